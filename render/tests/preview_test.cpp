// The preview window in a private X server (Xvfb), driven by the renderer with a
// synthetic picture and by real mouse events (xdotool). Each test starts its own
// server and so its own window.
#include "render/preview.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "render/camera.h"
#include "render/image.h"
#include "render/random.h"
#include "render/renderer.h"
#include "render/settings.h"
#include "render/tests/pnm.h"
#include "render/tests/synthetic_frame.h"
#include "tests/support/run_program.h"
#include "tests/support/xserver.h"

// Xlib last: its macros (None, Status) would clash with the test framework.
#include <X11/Xlib.h>

extern char** environ;

namespace {

std::unique_ptr<XServer> gServer;

// Four quadrants of different greys.
Color Quadrants(int x, int y, int w, int h) {
    bool right = x >= w / 2, top = y >= h / 2;
    if (!right && !top) return {0, 0, 0};
    if (right && !top) return {1, 1, 1};
    if (!right && top) return {0.8, 0.2, 0.1};
    return {0.1, 0.5, 0.9};
}

void StartServer(int depth) {
    gServer = std::make_unique<XServer>(320, 300, depth);
    setenv("DISPLAY", gServer->display().c_str(), 1);
}

RunResult RunX(std::vector<std::string> args) {
    args[0] = ToolPath(args[0]);
    RunOptions options;
    options.env = {{"DISPLAY", gServer->display()}};
    return RunProgram(args, options);
}

std::string WindowId() {
    RunResult r = RunX({"xdotool", "search", "--name", "^lumshow$"});
    std::istringstream lines(r.out);
    std::string id;
    lines >> id;
    return id;
}

// Starts xdotool without waiting for it, for gestures that must go on while the
// renderer is busy; the returned process is waited for by WaitProcess.
pid_t SpawnXdotool(const std::vector<std::string>& args) {
    std::string tool = ToolPath("xdotool");
    std::vector<char*> argv = {tool.data()};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int WaitProcess(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until the renderer's own view of button b is `down`.
bool WaitForButton(int b, bool down) {
    for (int i = 0; i < 500; i++) {
        if (PreviewButtonDown(b) == down) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The window's contents as an 8-bit RGB image: xwd, decoded by ImageMagick.
PnmImage Screenshot(const std::string& id) {
    TempDir dir;
    std::string xwd = (dir.path() / "shot.xwd").string();
    RunResult shot = RunX({"xwd", "-id", id, "-nobdrs", "-silent", "-out", xwd});
    EXPECT_EQ(shot.status, 0) << shot.err;
    RunResult ppm = RunProgram({ToolPath("convert"), "xwd:" + xwd, "-depth", "8", "ppm:-"});
    EXPECT_EQ(ppm.status, 0) << ppm.err;
    return ParsePnm(ppm.out);
}

// The 8-bit grey the window should show for a colour: the ramp level of its
// grey among ncolors, 65536 * (level / ncolors)^0.4, reduced to 8 bits.
int ExpectedGrey(Color c, int ncolors) {
    const uint8_t rgb[3] = {QuantizeChannel(c.r), QuantizeChannel(c.g), QuantizeChannel(c.b)};
    float g = (0.35f * rgb[0] + 0.55f * rgb[1] + 0.1f * rgb[2]) / 256.0f;
    int level = static_cast<int>(static_cast<float>(ncolors) * g);
    return static_cast<int>(65536.0 * std::pow(static_cast<double>(level) / ncolors, 0.4)) >> 8;
}

// Every pixel of the screenshot shows the picture there: its grey on the
// PseudoColor ramp, its own 8-bit colour on a colour visual.
void ExpectPictureShown(const PnmImage& shot, int w, int h, int ncolors) {
    ASSERT_TRUE(shot.ok());
    ASSERT_EQ(shot.width, w);
    ASSERT_EQ(shot.height, h);
    const bool colour = PreviewInColour();
    for (int row = 0; row < h; row++) {
        for (int x = 0; x < w; x++) {
            int y = h - 1 - row;  // screenshot rows from the top
            Color c = gPicture(x, y);
            if (colour) {
                const int want[3] = {QuantizeChannel(c.r), QuantizeChannel(c.g),
                                     QuantizeChannel(c.b)};
                for (int k = 0; k < 3; k++) {
                    ASSERT_EQ(shot.at(x, row, k), want[k]) << "pixel " << x << "," << y;
                }
                continue;
            }
            int want = ExpectedGrey(c, ncolors);
            for (int k = 0; k < 3; k++) {
                ASSERT_NEAR(shot.at(x, row, k), want, 1) << "pixel " << x << "," << y;
            }
        }
    }
}

class PreviewOnScreen : public testing::TestWithParam<int> {
  protected:
    void SetUp() override { StartServer(GetParam()); }
    void TearDown() override {
        PreviewClose();
        gServer.reset();
    }
};

TEST_P(PreviewOnScreen, WindowTitleFixedSizeAndGreyLevels) {
    const int w = 64, h = 48;
    SyntheticFrame(w, h, 1, false, [](int x, int y) { return Quadrants(x, y, 64, 48); });
    RenderPrepare();
    RenderRefine();
    ASSERT_TRUE(PreviewActive());
    const int ncolors = PreviewColorCount();
    EXPECT_GE(ncolors, 16);
    if (GetParam() == 24) {
        EXPECT_EQ(ncolors, 256);
    }
    // Colours on the 24-bit TrueColor screen; the grey ramp on PseudoColor.
    EXPECT_EQ(PreviewInColour(), GetParam() == 24);

    const std::string id = WindowId();
    ASSERT_FALSE(id.empty());
    RunResult info = RunX({"xwininfo", "-id", id});
    EXPECT_NE(info.out.find("Width: 64\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Height: 48\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Border width: 2\n"), std::string::npos) << info.out;
    RunResult props = RunX({"xprop", "-id", id, "WM_NAME", "WM_ICON_NAME", "WM_NORMAL_HINTS"});
    EXPECT_NE(props.out.find("WM_NAME(STRING) = \"lumshow\""), std::string::npos) << props.out;
    EXPECT_NE(props.out.find("WM_ICON_NAME(STRING) = \"lumshow\""), std::string::npos);
    EXPECT_NE(props.out.find("program specified minimum size: 64 by 48"), std::string::npos)
        << props.out;
    EXPECT_NE(props.out.find("program specified maximum size: 64 by 48"), std::string::npos);

    ExpectPictureShown(Screenshot(id), w, h, ncolors);
}

TEST_P(PreviewOnScreen, ExposureIsRepaintedWithoutTracingAgain) {
    // Large enough that the refinement loop, which serves exposures, has work
    // after the uniform tree: 8 x 6 leaves.
    const int w = 256, h = 192;
    SyntheticFrame(w, h, 1, false, [](int x, int y) { return Quadrants(x, y, 256, 192); });
    Display* other = XOpenDisplay(gServer->display().c_str());
    ASSERT_NE(other, nullptr);
    // Part way through, another client clears the whole window, which blanks
    // it and exposes it (a server that keeps the window's contents in backing
    // store sends no exposure when a covering window goes away).
    gOnTrace = [other](size_t count) {
        if (count != 10000) return;
        Window window = std::stoul(WindowId());
        XClearArea(other, window, 0, 0, 0, 0, True);
        XSync(other, False);
    };
    RenderPrepare();
    RenderRefine();
    XCloseDisplay(other);

    EXPECT_EQ(gTraces.size(), static_cast<size_t>(w * h));  // no pixel traced twice
    EXPECT_FALSE(PreviewExposed());                         // the exposure was served
    // Without the repaint the parts finished before the exposure would stay black.
    ExpectPictureShown(Screenshot(WindowId()), w, h, PreviewColorCount());
}

TEST_P(PreviewOnScreen, PictureIsTheSameWithAndWithoutAWindow) {
    auto render = [](const std::string& rle) {
        SyntheticFrame(96, 80, 3, true, Noise);
        gSettings.outputFile = rle;
        char prog[] = "lumdraw";
        char* argv[] = {prog, nullptr};
        RenderPrepare();
        RenderRefine();
        RenderOutput(argv);
    };
    TempDir dir;
    const std::string headless = (dir.path() / "headless.rle").string();
    const std::string windowed = (dir.path() / "windowed.rle").string();
    const std::string display = gServer->display();
    unsetenv("DISPLAY");
    render(headless);
    ASSERT_FALSE(PreviewActive());
    setenv("DISPLAY", display.c_str(), 1);
    render(windowed);
    ASSERT_TRUE(PreviewActive());

    for (const char* plane : {"colour", "alpha"}) {
        SCOPED_TRACE(plane);
        std::vector<std::string> decoded;
        for (const std::string& file : {headless, windowed}) {
            const std::string alpha = file + ".alpha.pgm";
            RunResult r = RunProgram({ToolPath("rletopnm"), "--alphaout=" + alpha, file});
            ASSERT_EQ(r.status, 0) << r.err;
            decoded.push_back(std::string(plane) == "alpha" ? ReadFile(alpha) : r.out);
        }
        ASSERT_TRUE(ParsePnm(decoded[0]).ok());
        EXPECT_EQ(decoded[0], decoded[1]);
    }
}

TEST_P(PreviewOnScreen, RightButtonSwitchesToSupersamplingUnderThePointer) {
    const int w = 64, h = 48;
    SyntheticFrame(w, h, 2, false, Noise);
    std::string id;
    gOnTrace = [&id](size_t count) {
        if (count == 100) {
            id = WindowId();
            RunX({"xdotool", "mousemove", "--window", id, "40", "10", "mousedown", "3"});
            ASSERT_TRUE(WaitForButton(3, true));
        } else if (count == 64 * 48 + 50) {
            // Everything is finished at level 0 with the uniform tree, so this
            // is during the supersampling refinement.
            RunX({"xdotool", "mouseup", "3"});
            ASSERT_TRUE(WaitForButton(3, false));
        }
    };
    TempDir dir;
    gSettings.outputFile = (dir.path() / "out.rle").string();
    char prog[] = "lumdraw";
    char* argv[] = {prog, nullptr};
    RenderPrepare();
    RenderRefine();
    RenderOutput(argv);

    // The first pixel traced a second time is in the leaf under the pointer:
    // window (40, 10) is image pixel (40, 37).
    std::vector<int> seen(static_cast<size_t>(w * h), 0);
    bool found = false;
    for (const Trace& t : gTraces) {
        if (++seen[static_cast<size_t>(t.y * w + t.x)] == 2) {
            EXPECT_LE(std::abs(t.x - 40), 1) << t.x;
            EXPECT_LE(std::abs(t.y - 37), 1) << t.y;
            found = true;
            break;
        }
    }
    EXPECT_TRUE(found);
    // The pass stays at supersampling after the release: the whole image ends
    // with the full grid, each pixel 1 + 4 rays.
    EXPECT_EQ(gTraces.size(), static_cast<size_t>(w * h * 5));
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) ASSERT_EQ(SampleLevel(x, y), SAMPLE_FULL) << x << "," << y;
    }
    const std::string alpha = (dir.path() / "alpha.pgm").string();
    RunResult r = RunProgram({ToolPath("rletopnm"), "--alphaout=" + alpha, *gSettings.outputFile});
    ASSERT_EQ(r.status, 0) << r.err;
    PnmImage mask = ParsePnm(ReadFile(alpha));
    ASSERT_TRUE(mask.ok());
    for (uint8_t a : mask.data) ASSERT_EQ(a, 255);
}

TEST_P(PreviewOnScreen, LeftButtonRefinesUnderThePointerFirst) {
    const int w = 256, h = 256;
    SyntheticFrame(w, h, 1, false, [](int, int) { return Color(0.5, 0.5, 0.5); });
    size_t pressed = 0;
    gOnTrace = [&pressed](size_t count) {
        // 4096 traces make the uniform tree; the loop then works from the lower left.
        if (count == 4200) {
            RunX({"xdotool", "mousemove", "--window", WindowId(), "200", "50", "mousedown", "1"});
            ASSERT_TRUE(WaitForButton(1, true));
            pressed = count;
        } else if (count == 4600) {
            RunX({"xdotool", "mouseup", "1"});
            ASSERT_TRUE(WaitForButton(1, false));
        }
    };
    RenderPrepare();
    RenderRefine();

    // Window (200, 50) is image pixel (200, 205), far from where the
    // uniform picture's refinement stood.
    size_t at = 0;
    for (size_t i = 0; i < gTraces.size(); i++) {
        if (gTraces[i].x == 200 && gTraces[i].y == 205) at = i;
    }
    ASSERT_GT(pressed, 0u);
    EXPECT_GT(at, pressed);
    EXPECT_LT(at, pressed + 60);
    EXPECT_EQ(gTraces.size(), static_cast<size_t>(w * h));
}

TEST_P(PreviewOnScreen, MiddleButtonDragRestrictsRefinementToTheRectangle) {
    const int w = 256, h = 256;
    SyntheticFrame(w, h, 1, false, [](int, int) { return Color(0.5, 0.5, 0.5); });
    size_t regionStart = 0;
    pid_t gesture = -1;
    gOnTrace = [&](size_t count) {
        if (regionStart == 0 && gRender.regionOn) regionStart = count;
        if (count != 4200) return;
        // The drag goes on while the renderer waits for the release.
        gesture = SpawnXdotool({"mousemove", "--window", WindowId(), "150", "30", "mousedown", "2",
                                "sleep", "0.3", "mousemove", "--window", WindowId(), "220", "90",
                                "mouseup", "2"});
        ASSERT_GT(gesture, 0);
        ASSERT_TRUE(WaitForButton(2, true));
    };
    RenderPrepare();
    RenderRefine();
    ASSERT_GT(gesture, 0);
    EXPECT_EQ(WaitProcess(gesture), 0);
    EXPECT_FALSE(gRender.regionOn);  // dropped once it was finished
    // Window (150, 30)..(220, 90) is image columns 150..220 and rows 165..225.
    EXPECT_EQ(gRender.rx0, 150);
    EXPECT_EQ(gRender.rx1, 220);
    EXPECT_EQ(gRender.ry0, 165);
    EXPECT_EQ(gRender.ry1, 225);
    ASSERT_GT(regionStart, 4200u);

    // While the region is on, only the 8 x 8 leaves that meet it are split
    // (columns 144..223, rows 160..231), and their 4 x 4 children that meet it
    // (columns 148..223, rows 164..227) are refined to the last pixel, before
    // anything outside is traced.
    size_t firstOutside = regionStart;
    while (firstOutside < gTraces.size()) {
        const Trace& t = gTraces[firstOutside];
        if (t.x < 144 || t.x > 223 || t.y < 160 || t.y > 231) break;
        firstOutside++;
    }
    std::vector<bool> traced(static_cast<size_t>(w * h), false);
    for (size_t i = 0; i < firstOutside; i++) {
        traced[static_cast<size_t>(gTraces[i].y * w + gTraces[i].x)] = true;
    }
    for (int y = 164; y <= 227; y++) {
        for (int x = 148; x <= 223; x++) {
            ASSERT_TRUE(traced[static_cast<size_t>(y * w + x)]) << "region pixel " << x << "," << y;
        }
    }
    EXPECT_GT(firstOutside - regionStart, 4000u);
    EXPECT_EQ(gTraces.size(), static_cast<size_t>(w * h));
}

// The window's rows run from the top, the image's from the bottom: painting,
// exposure rectangles (given in window rows) and the pointer are turned over
// accordingly, and the pointer is reported even off the window.
TEST_P(PreviewOnScreen, PaintingExposureAndPointerInImageRows) {
    const int w = 64, h = 48;
    SyntheticFrame(w, h, 1, false, [](int, int) { return Color(1, 1, 1); });
    PreviewOpen(w, h, "lumshow");
    ASSERT_TRUE(PreviewActive());
    const std::string id = WindowId();
    ASSERT_FALSE(id.empty());
    // Serve the exposure of the window's mapping before painting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while (PreviewExposed()) {
    }

    const uint8_t white[3] = {255, 255, 255};
    const int shown = ExpectedGrey(Color(1, 1, 1), PreviewColorCount());
    auto expectShot = [&](const std::function<bool(int x, int row)>& lit, const char* what) {
        SCOPED_TRACE(what);
        PnmImage shot = Screenshot(id);
        ASSERT_TRUE(shot.ok());
        ASSERT_EQ(shot.width, w);
        ASSERT_EQ(shot.height, h);
        for (int row = 0; row < h; row++) {
            for (int x = 0; x < w; x++) {
                ASSERT_NEAR(shot.at(x, row, 0), lit(x, row) ? shown : 0, 1)
                    << "window column " << x << ", row " << row;
            }
        }
    };

    // The lower-left 16 x 16 block is window rows 32..47; image pixel (63, 47)
    // is the window's top-right pixel.
    PreviewRect(0, 0, 15, 15, white);
    PreviewPixel(63, 47, white);
    PreviewFlush();
    expectShot([](int x, int row) { return (x <= 15 && row >= 32) || (x == 63 && row == 0); },
               "rectangle and pixel");

    // An exposure of window rows 10..15, columns 20..27 is painted with level 0
    // there and nowhere else, and reported once.
    PreviewRect(0, 0, w - 1, h - 1, white);
    Display* other = XOpenDisplay(gServer->display().c_str());
    ASSERT_NE(other, nullptr);
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.window = std::stoul(id);
    event.xexpose.x = 20;
    event.xexpose.y = 10;
    event.xexpose.width = 8;
    event.xexpose.height = 6;
    XSendEvent(other, event.xexpose.window, False, ExposureMask, &event);
    XSync(other, False);
    XCloseDisplay(other);
    bool exposed = false;
    for (int i = 0; i < 200 && !exposed; i++) {
        exposed = PreviewExposed();
        if (!exposed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(exposed);
    EXPECT_FALSE(PreviewExposed());
    expectShot([](int x, int row) { return !(x >= 20 && x <= 27 && row >= 10 && row <= 15); },
               "exposed rectangle");

    // The pointer at the screen's corners: left of and above the window (its
    // border keeps it off the corner), then right of and below it.
    int left = 0, top = 0;
    {
        Display* d = XOpenDisplay(gServer->display().c_str());
        ASSERT_NE(d, nullptr);
        Window child;
        XTranslateCoordinates(d, std::stoul(id), DefaultRootWindow(d), 0, 0, &left, &top, &child);
        XCloseDisplay(d);
    }
    ASSERT_GT(left, 0);
    ASSERT_GT(top, 0);
    for (auto [sx, sy] : {std::pair{0, 0}, {300, 290}}) {
        RunX({"xdotool", "mousemove", std::to_string(sx), std::to_string(sy)});
        const int wantX = sx - left, wantY = h - 1 - (sy - top);
        PreviewPoint p{};
        for (int i = 0; i < 200; i++) {
            p = PreviewPointer();
            if (p.x == wantX && p.y == wantY) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(p.x, wantX) << "screen " << sx << "," << sy;
        EXPECT_EQ(p.y, wantY) << "screen " << sx << "," << sy;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, PreviewOnScreen, testing::Values(8, 24),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 8 ? "PseudoColor8" : "TrueColor24";
                         });

// Colour visuals show the picture's own colours, whether the image goes to the
// server through shared memory or through the connection, and on a DirectColor
// visual through a colormap of the preview's own. The picture is a colour
// gradient that is no multiple of the tiles in which changes are sent.
TEST(PreviewColour, TrueColorWithAndWithoutSharedMemoryAndDirectColor) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool shared;
    } cases[] = {
        {"TrueColor", {}, true},
        {"TrueColor without MIT-SHM", {"-extension", "MIT-SHM"}, false},
        {"DirectColor", {"-cc", "5"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gServer = std::make_unique<XServer>(320, 300, 24, c.args);
        setenv("DISPLAY", gServer->display().c_str(), 1);
        const int w = 150, h = 70;
        SyntheticFrame(w, h, 1, false, [](int x, int y) {
            return Color(x / 149.0, y / 69.0, ((x * 7 + y * 3) % 256) / 255.0);
        });
        RenderPrepare();
        RenderRefine();
        ASSERT_TRUE(PreviewActive());
        EXPECT_TRUE(PreviewInColour());
        EXPECT_EQ(PreviewSharedImage(), c.shared);
        ExpectPictureShown(Screenshot(WindowId()), w, h, PreviewColorCount());
        PreviewClose();
        gServer.reset();
    }
}

// Cells left free in the default colormap of an 8-bit screen decide the ramp:
// 256 levels need 171 distinct cells at 8 bits per component, 128 need 122,
// 64 need 63, 16 need 15 (black is shared). Too few for 16 gives a private map.
TEST(PreviewColormapFallback, FewerSharedLevelsThenAPrivateColormap) {
    struct Case {
        int freeCells;
        int ncolors;
    } cases[] = {{140, 128}, {100, 64}, {10, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freeCells << " free cells");
        StartServer(8);
        // Another client takes every free cell of the default colormap, then
        // gives back as many as the case leaves free.
        Display* other = XOpenDisplay(gServer->display().c_str());
        ASSERT_NE(other, nullptr);
        Colormap map = DefaultColormap(other, DefaultScreen(other));
        std::vector<unsigned long> held;
        unsigned long pixel;
        while (XAllocColorCells(other, map, False, nullptr, 0, &pixel, 1)) held.push_back(pixel);
        ASSERT_GE(held.size(), static_cast<size_t>(c.freeCells));
        XFreeColors(other, map, held.data(), c.freeCells, 0);
        XSync(other, False);

        const int w = 32, h = 32;
        SyntheticFrame(w, h, 1, false, [](int x, int y) { return Quadrants(x, y, 32, 32); });
        RenderPrepare();
        RenderRefine();
        EXPECT_EQ(PreviewColorCount(), c.ncolors);
        ExpectPictureShown(Screenshot(WindowId()), w, h, PreviewColorCount());

        PreviewClose();
        XCloseDisplay(other);
        gServer.reset();
    }
}

TEST(PreviewFailures, UnreachableDisplayEndsWithStatusOne) {
    setenv("DISPLAY", ":65534", 1);
    EXPECT_EXIT(PreviewOpen(10, 10, "lumshow"), testing::ExitedWithCode(1),
                "^lumshow: Can't open display :65534\n$");
}

TEST(PreviewFailures, NoDisplayNamedMeansNoWindow) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        if (value == nullptr) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", value, 1);
        }
        PreviewOpen(10, 10, "lumshow");
        EXPECT_FALSE(PreviewActive());
        EXPECT_FALSE(PreviewButtonDown(1));
        EXPECT_FALSE(PreviewExposed());
        PreviewPoint p = PreviewPointer();
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 0);
    }
}

TEST(PreviewGrey, RampValuesAndLevels) {
    EXPECT_EQ(PreviewRampValue(128, 256), 49667u);  // 65536 * 0.5^0.4, truncated
    EXPECT_EQ(PreviewRampValue(0, 256), 0u);
    struct Case {
        uint8_t rgb[3];
        int ncolors, level;
    } cases[] = {
        {{255, 255, 255}, 256, 255}, {{255, 255, 255}, 64, 63}, {{0, 0, 0}, 256, 0},
        {{255, 0, 0}, 256, 89},      {{0, 255, 0}, 256, 140},   {{0, 0, 255}, 256, 25},
        {{255, 255, 255}, 5, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreviewGreyLevel(c.rgb, c.ncolors), c.level)
            << int(c.rgb[0]) << " " << int(c.rgb[1]) << " " << int(c.rgb[2]) << " of " << c.ncolors;
    }
}

}  // namespace
