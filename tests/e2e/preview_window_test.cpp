// The real lumdraw with its preview window in a private X server (Xvfb), steered
// by real mouse events (xdotool) while it renders a real scene file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "render/tests/pnm.h"
#include "tests/support/run_program.h"
#include "tests/support/xserver.h"

// Xlib last: its macros (None, Status) would clash with the test framework.
#include <X11/Xlib.h>

namespace {

// Every ray misses: the picture is the background everywhere.
const char* const kBackgroundScene = "background 0.3 0.6 0.9\nsphere 0.1 100 0 0\n";
// A sphere in the middle of the picture.
const char* const kSphereScene = "sphere 1 0 0 0\n";

// lumdraw runs only once it can read a scene; until then these tests skip.
bool ReadsScenes(const TempDir& dir, std::string* why) {
    std::string scene = dir.Write("probe.ray", kSphereScene);
    RunResult r = RunProgram(
        {Program("lumdraw"), "-R", "8", "8", "-O", (dir.path() / "probe.rle").string(), scene});
    *why = r.err;
    return r.status == 0;
}

#define SKIP_UNLESS_SCENES_ARE_READ(dir)                                                    \
    do {                                                                                    \
        std::string why;                                                                    \
        if (!ReadsScenes(dir, &why)) GTEST_SKIP() << "lumdraw reads no scene yet: " << why; \
    } while (0)

// "Eye rays:\t\t\t%lu" of the statistics report; -1 when absent.
long EyeRays(const std::string& report) {
    size_t at = report.find("Eye rays:");
    if (at == std::string::npos) return -1;
    return std::strtol(report.c_str() + at + 9, nullptr, 10);
}

// lumdraw started without waiting for it, its standard error going to a file.
class Running {
  public:
    Running(const std::vector<std::string>& args, const std::string& display,
            const std::string& errFile)
        : errFile_(errFile) {
        pid_ = fork();
        if (pid_ == 0) {
            int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err, 2);
            setenv("DISPLAY", display.c_str(), 1);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Running() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits for the program's end; its exit status.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Err() const { return ReadFile(errFile_); }

  private:
    pid_t pid_ = -1;
    bool waited_ = false;
    std::string errFile_;
};

class RealPreview : public testing::TestWithParam<int> {
  protected:
    RunResult X(std::vector<std::string> args) {
        args[0] = ToolPath(args[0]);
        RunOptions options;
        options.env = {{"DISPLAY", server_->display()}};
        return RunProgram(args, options);
    }
    // The preview window's id, waiting up to 20 s for it to appear; empty if it never does.
    std::string WaitForWindow() {
        for (int attempt = 0; attempt < 400; attempt++) {
            RunResult r = X({"xdotool", "search", "--name", "^lumshow$"});
            std::istringstream lines(r.out);
            std::string id;
            if (lines >> id) return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }
    PnmImage Screenshot(const std::string& id) {
        std::string xwd = (dir_.path() / "shot.xwd").string();
        if (X({"xwd", "-id", id, "-nobdrs", "-silent", "-out", xwd}).status != 0) return {};
        return ParsePnm(
            RunProgram({ToolPath("convert"), "xwd:" + xwd, "-depth", "8", "ppm:-"}).out);
    }
    // Decoded colour and alpha planes of an RLE image (netpbm).
    std::pair<std::string, std::string> Decode(const std::string& rle) {
        std::string alpha = rle + ".alpha.pgm";
        RunResult r = RunProgram({ToolPath("rletopnm"), "--alphaout=" + alpha, rle});
        EXPECT_EQ(r.status, 0) << r.err;
        return {r.out, ReadFile(alpha)};
    }

    void StartServer() { server_ = std::make_unique<XServer>(320, 300, GetParam()); }
    void TearDown() override {
        if (server_) {
            X({"xdotool", "mouseup", "1", "mouseup", "2", "mouseup", "3"});
            server_.reset();
        }
    }

    TempDir dir_;
    std::unique_ptr<XServer> server_;
};

// The 8-bit grey shown for an 8-bit colour with a ramp of 256 levels.
int ExpectedGrey(int r, int g, int b) {
    float grey = (0.35f * r + 0.55f * g + 0.1f * b) / 256.0f;
    int level = static_cast<int>(256.0f * grey);
    return static_cast<int>(65536.0 * std::pow(level / 256.0, 0.4)) >> 8;
}

TEST_P(RealPreview, WindowExposureAndRegionDragLeaveThePictureAsWithoutAWindow) {
    SKIP_UNLESS_SCENES_ARE_READ(dir_);
    const std::string scene = dir_.Write("background.ray", kBackgroundScene);
    const std::string headless = (dir_.path() / "headless.rle").string();
    const std::string windowed = (dir_.path() / "windowed.rle").string();
    RunResult base = RunProgram({Program("lumdraw"), "-R", "256", "256", "-O", headless, scene});
    ASSERT_EQ(base.status, 0) << base.err;
    ASSERT_EQ(EyeRays(base.err), 256 * 256);

    StartServer();
    // The middle button is down before the program starts: after its first
    // refinement step it waits for the release to take the region, so the
    // window can be looked at meanwhile.
    X({"xdotool", "mousemove", "150", "40", "mousedown", "2"});
    Running run({Program("lumdraw"), "-R", "256", "256", "-O", windowed, scene}, server_->display(),
                (dir_.path() / "windowed.err").string());
    const std::string id = WaitForWindow();
    ASSERT_FALSE(id.empty());

    RunResult info = X({"xwininfo", "-id", id});
    EXPECT_NE(info.out.find("Width: 256\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Height: 256\n"), std::string::npos) << info.out;
    RunResult props = X({"xprop", "-id", id, "WM_NAME", "WM_NORMAL_HINTS"});
    EXPECT_NE(props.out.find("WM_NAME(STRING) = \"lumshow\""), std::string::npos) << props.out;
    EXPECT_NE(props.out.find("program specified minimum size: 256 by 256"), std::string::npos);
    EXPECT_NE(props.out.find("program specified maximum size: 256 by 256"), std::string::npos);

    // The coarse picture is all background: (0.3, 0.6, 0.9) is (76, 153, 229),
    // shown as its grey on PseudoColor and as it is on TrueColor.
    const int grey = ExpectedGrey(76, 153, 229);
    const int want[3] = {GetParam() == 8 ? grey : 76, GetParam() == 8 ? grey : 153,
                         GetParam() == 8 ? grey : 229};
    bool shown = false;
    for (int attempt = 0; attempt < 200 && !shown; attempt++) {
        PnmImage shot = Screenshot(id);
        shown = shot.ok() && shot.width == 256 && shot.height == 256;
        for (size_t i = 0; shown && i < shot.data.size(); i++) {
            shown = std::abs(shot.data[i] - want[i % 3]) <= 1;
        }
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown) << "the window never showed the background";

    // Blank and expose the window, then finish the drag.
    Display* other = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(other, nullptr);
    XClearArea(other, std::stoul(id), 0, 0, 0, 0, True);
    XSync(other, False);
    XCloseDisplay(other);
    X({"xdotool", "mousemove", "230", "100", "mouseup", "2"});

    ASSERT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_EQ(EyeRays(run.Err()), 256 * 256);  // the exposure traced nothing again
    EXPECT_EQ(Decode(windowed), Decode(headless));
}

TEST_P(RealPreview, RightButtonSupersamplesEveryPixelWithFullAlpha) {
    SKIP_UNLESS_SCENES_ARE_READ(dir_);
    const std::string scene = dir_.Write("sphere.ray", kSphereScene);
    const std::string out = (dir_.path() / "out.rle").string();
    StartServer();
    X({"xdotool", "mousemove", "20", "20", "mousedown", "3"});
    Running run({Program("lumdraw"), "-R", "64", "48", "-O", out, scene}, server_->display(),
                (dir_.path() / "run.err").string());
    ASSERT_EQ(run.Wait(), 0) << run.Err();
    // One ray per pixel, then the full 3 x 3 grid per pixel.
    EXPECT_EQ(EyeRays(run.Err()), 64 * 48 * (1 + 9));
    PnmImage alpha = ParsePnm(Decode(out).second);
    ASSERT_TRUE(alpha.ok());
    for (uint8_t a : alpha.data) ASSERT_EQ(a, 255);
}

INSTANTIATE_TEST_SUITE_P(Depths, RealPreview, testing::Values(8, 24),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 8 ? "PseudoColor8" : "TrueColor24";
                         });

// The statistics report without the lines that carry times.
std::string Untimed(const std::string& report) {
    std::istringstream lines(report);
    std::string line, kept;
    while (std::getline(lines, line)) {
        if (line.find("time") != std::string::npos || line.find("Seconds /") == 0) continue;
        kept += line + "\n";
    }
    return kept;
}

// lumdraw writing its picture to standard output through a pipe of one page,
// so that it stops once it has begun to write the picture, with the finished
// frame in the window.
struct Paused {
    pid_t pid = -1;
    int out = -1;
    std::string errFile;
    Paused(const std::vector<std::string>& args, const std::string& display, std::string err)
        : errFile(std::move(err)) {
        int fds[2];
        if (pipe(fds) != 0) return;
        fcntl(fds[1], F_SETPIPE_SZ, 4096);
        pid = fork();
        if (pid == 0) {
            int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(fds[1], 1);
            dup2(e, 2);
            close(fds[0]);
            setenv("DISPLAY", display.c_str(), 1);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
    }
    // Waits up to 60 s until the picture begins to arrive.
    bool WaitForPicture() {
        pollfd p{out, POLLIN, 0};
        return poll(&p, 1, 60000) == 1;
    }
    // Reads the rest of the picture and waits for the program; its exit status.
    int Finish(std::string* picture) {
        char buf[65536];
        ssize_t k;
        while ((k = read(out, buf, sizeof buf)) > 0) picture->append(buf, static_cast<size_t>(k));
        close(out);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~Paused() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The finished frame in the window is the written picture: its own colours on
// TrueColor and DirectColor screens (with a gamma exponent too), its greys on
// PseudoColor; and picture and statistics are those of the run without a window.
TEST(RealPreviewColour, TheWindowShowsTheWrittenPicture) {
    TempDir dir;
    SKIP_UNLESS_SCENES_ARE_READ(dir);
    const std::string scene = dir.Write("colour.ray",
                                        "eyep 0 -4 0\n"
                                        "background 0.3 0.6 0.9\n"
                                        "surface red diffuse .8 .1 .1 specular .6 .6 .6 "
                                        "specpow 40\n"
                                        "sphere red 1 0 0 0\n");
    struct Case {
        const char* name;
        int depth;
        std::vector<std::string> serverArgs;
        std::vector<std::string> options;
    } cases[] = {
        {"TrueColor", 24, {}, {}},
        {"TrueColor, gamma 0.6", 24, {}, {"-G", "0.6"}},
        {"DirectColor", 24, {"-cc", "5"}, {}},
        {"PseudoColor", 8, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {Program("lumdraw"), "-R", "96", "72"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<std::string> headlessArgs = args;
        headlessArgs.insert(headlessArgs.end(), {"-O", (dir.path() / "headless.rle").string(),
                                                 scene});
        RunResult headless = RunProgram(headlessArgs);
        ASSERT_EQ(headless.status, 0) << headless.err;
        args.push_back(scene);

        XServer server(320, 300, c.depth, c.serverArgs);
        Paused run(args, server.display(), (dir.path() / "run.err").string());
        ASSERT_GT(run.pid, 0);
        ASSERT_TRUE(run.WaitForPicture());
        RunOptions x;
        x.env = {{"DISPLAY", server.display()}};
        RunResult search = RunProgram({ToolPath("xdotool"), "search", "--name", "^lumshow$"}, x);
        std::istringstream ids(search.out);
        std::string id;
        ASSERT_TRUE(ids >> id) << search.err;
        const std::string xwd = (dir.path() / "shot.xwd").string();
        ASSERT_EQ(RunProgram({ToolPath("xwd"), "-id", id, "-nobdrs", "-silent", "-out", xwd}, x)
                      .status,
                  0);
        PnmImage shot =
            ParsePnm(RunProgram({ToolPath("convert"), "xwd:" + xwd, "-depth", "8", "ppm:-"}).out);

        std::string picture;
        ASSERT_EQ(run.Finish(&picture), 0) << ReadFile(run.errFile);
        const std::string rle = dir.Write("windowed.rle", picture);
        RunResult decoded = RunProgram({ToolPath("rletopnm"), rle});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_EQ(decoded.out, RunProgram({ToolPath("rletopnm"),
                                           (dir.path() / "headless.rle").string()})
                                   .out);
        EXPECT_EQ(Untimed(ReadFile(run.errFile)), Untimed(headless.err));

        PnmImage written = ParsePnm(decoded.out);
        ASSERT_TRUE(written.ok());
        ASSERT_TRUE(shot.ok());
        ASSERT_EQ(shot.width, written.width);
        ASSERT_EQ(shot.height, written.height);
        int colours = 0;  // distinct colours seen, so that the picture is no flat field
        std::vector<int> seen;
        for (int y = 0; y < written.height; y++) {
            for (int px = 0; px < written.width; px++) {
                const int r = written.at(px, y, 0), g = written.at(px, y, 1),
                          b = written.at(px, y, 2);
                const int key = (r << 16) | (g << 8) | b;
                if (std::find(seen.begin(), seen.end(), key) == seen.end() && seen.size() < 64) {
                    seen.push_back(key);
                    colours++;
                }
                const int want[3] = {c.depth == 8 ? ExpectedGrey(r, g, b) : r,
                                     c.depth == 8 ? ExpectedGrey(r, g, b) : g,
                                     c.depth == 8 ? ExpectedGrey(r, g, b) : b};
                for (int k = 0; k < 3; k++) {
                    ASSERT_NEAR(shot.at(px, y, k), want[k], c.depth == 8 ? 1 : 0)
                        << "pixel " << px << ", row " << y << " from the top";
                }
            }
        }
        EXPECT_GT(colours, 20);
    }
}

TEST(RealPreviewFailures, UnreachableDisplayEndsWithStatusOne) {
    TempDir dir;
    SKIP_UNLESS_SCENES_ARE_READ(dir);
    const std::string scene = dir.Write("sphere.ray", kSphereScene);
    RunOptions options;
    options.env = {{"DISPLAY", ":65534"}};
    RunResult r = RunProgram(
        {Program("lumdraw"), "-R", "8", "8", "-O", (dir.path() / "o.rle").string(), scene},
        options);
    EXPECT_EQ(r.status, 1);
    const std::string message = "lumshow: Can't open display :65534\n";
    ASSERT_GE(r.err.size(), message.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message);
}

}  // namespace
