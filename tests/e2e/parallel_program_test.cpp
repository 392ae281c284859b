// The real lumdraw rendering on several threads (LUMDRAW_THREADS): the same file
// for every number of threads, with and without a window, continued, in
// sequences and with a region dragged; the sequential renderer untouched.
// These tests also run in the ThreadSanitizer build (make test-tsan), where a
// data race ends lumdraw with a report and a failing status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "render/tests/pnm.h"
#include "tests/support/run_program.h"
#include "tests/support/xserver.h"

namespace {

namespace fs = std::filesystem;

// Everything that draws random numbers while a ray is traced, and every kind of
// shared state a ray meets: jitter and a supersampling rate, depth of field, a
// moving glass sphere under an open shutter, area, extended and spot lights with
// transparent shadows and the shadow cache, and procedural textures with gloss.
const std::string kMixScene =
    std::string() +
    "eyep 0 -10 3\nlookp 0 0 0.3\nup 0 0 1\nfov 40\n"
    "aperture 0.15\nfocaldist 10\nshutter 0.5\nsample 2 jitter\n"
    "background .3 .4 .6\nshadowtransp\n"
    "light .5 area -4 -4 8 4 -4 8 3 -4 4 8 3\n"
    "light .4 extended .8 6 -6 6\n"
    "light .3 spot -6 -6 6 0 0 0 2 10 25\n"
    "surface glass ambient .02 .02 .02 diffuse .1 .1 .1 specular .8 .8 .8 specpow 60 "
    "transp .7 index 1.4 reflect .2\n"
    "surface stone ambient .08 .08 .08 diffuse .8 .75 .7 specular .3 .3 .3 specpow 20\n"
    "surface shiny ambient .05 .05 .05 diffuse .4 .3 .2 specular .7 .7 .7 specpow 40 reflect .5\n"
    "sphere stone 1 0 0 0 scale 20 20 .05 translate 0 0 -1.05 texture checker shiny\n"
    "sphere glass .8 -1.5 0 0 translate 0 0 (time)\n"
    "sphere stone .8 1.5 0 0 texture marble\n"
    "sphere shiny .6 0 1.5 0 texture gloss .3\n"
    "box stone -3 1 -1 -2 2 0 texture wood\n"
    "cone shiny .5 2.5 -1.5 -1 0 2.5 -1.5 .5\n"
    "torus stone .5 .15 -2.5 -1.5 0 0 0 1\n"
    "triangle shiny -1 -2 -1 1 -2 -1 0 -2 .5\n"
    // A CSG object (a glass sphere with a bite out of it) in the shadow cache, a
    // grid over a lattice of small spheres, and instances of a named one.
    "difference sphere glass .7 0 -1 .2 box glass -.2 -1.8 0 .8 -.6 1 end\n"
    "grid 2 2 2\n" +
    [] {
        std::string lattice;
        for (int i = 0; i < 64; i++)
            lattice += "sphere stone .05 " + std::to_string(2 + .15 * (i % 4)) + " " +
                       std::to_string(.5 + .15 * (i / 4 % 4)) + " " +
                       std::to_string(-.6 + .15 * (i / 16)) + "\n";
        return lattice;
    }() +
    "end\n"
    "name pebble sphere shiny .25 0 0 0\n"
    "object pebble translate -.8 -2.5 -.7\nobject stone pebble translate .8 -2.5 -.7\n";

// The kinds that keep something of their own while a ray is traced: a height
// field (its triangles and the triangle of the latest hit), a blob (the
// boundaries of a ray), an image texture and the atmosphere, with an area
// light's soft shadows.
const char* const kFieldScene =
    "eyep 0.5 -2.5 2\nlookp 0.5 0.5 0\nup 0 0 1\nfov 45\nbackground .5 .6 .7\n"
    "light .8 area -2 -3 4 0 -3 4 2 -2 -3 6 2\n"
    "surface clay ambient .05 .05 .05 diffuse .7 .6 .5 specular .3 .3 .3 specpow 20\n"
    "heightfield clay field.hf\n"
    "blob clay 0.5 1 .3 .3 .5 .5 1 .3 .6 .5 .6 1 .25 .45 .7 .7\n"
    "sphere clay .3 1.2 .8 .4 texture image picture.rle map spherical 1.2 .8 .4 0 0 1 1 0 0 "
    "smooth\n"
    "atmosphere mist .6 .65 .7 6 6 6 0 2\n";

// A height-field file of size x size samples: a wave with a hole in it.
std::string FieldFile(int size) {
    std::string bytes(reinterpret_cast<const char*>(&size), 4);
    for (int j = 0; j < size; j++) {
        for (int k = 0; k < size; k++) {
            const double x = k / (size - 1.0), y = j / (size - 1.0);
            float h = static_cast<float>(0.15 * std::sin(9 * x) * std::cos(7 * y) + 0.1);
            if (k == size / 2 && j == size / 3) h = -1000;
            bytes.append(reinterpret_cast<const char*>(&h), 4);
        }
    }
    return bytes;
}

// The same without a sampling rate of its own (jitter stays on, the default).
std::string WithoutRate(const std::string& scene) {
    return std::regex_replace(scene, std::regex("sample 2 jitter\n"), "");
}

// The sphere crosses the picture from left to right, one step per frame.
const char* const kMovingScene =
    "background 0.2 0.3 0.5\nlight 1 area -5 -10 5 -3 -10 5 2 -5 -10 7 2\n"
    "sphere 1 0 0 0 translate ((frame - 1.5) * 2.2) 0 0\n";

RunResult Lumdraw(std::vector<std::string> args, int threads, RunOptions options = {}) {
    args.insert(args.begin(), Program("lumdraw"));
    if (threads > 0) options.env.push_back({"LUMDRAW_THREADS", std::to_string(threads)});
    return RunProgram(args, options);
}

// The file with its history comment's date blanked out.
std::string WithoutDate(std::string bytes) {
    static const std::regex date("on [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}");
    return std::regex_replace(bytes, date, "on (date)");
}

// The statistics report without the lines of times and memory, which vary.
std::string Counts(const std::string& report) {
    std::istringstream in(report);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.find("time") != std::string::npos || line.find("Seconds") != std::string::npos ||
            line.find("memory") != std::string::npos || line.find("CPU") != std::string::npos)
            continue;
        out += line + "\n";
    }
    return out;
}

long Stat(const std::string& report, const std::string& label) {
    size_t at = report.find(label);
    if (at == std::string::npos) return -1;
    return std::strtol(report.c_str() + at + label.size(), nullptr, 10);
}

struct Planes {
    std::string colour, alpha;
    bool operator==(const Planes&) const = default;
};

Planes Decode(const std::string& rle) {
    const std::string alpha = rle + ".alpha.pgm";
    RunResult r = RunProgram({ToolPath("rletopnm"), "--alphaout=" + alpha, rle});
    EXPECT_EQ(r.status, 0) << r.err;
    return {r.out, ReadFile(alpha)};
}

TEST(ParallelProgram, SameFileAndCountsForEveryNumberOfThreads) {
    TempDir dir;
    const std::string scene = dir.Write("mix.ray", kMixScene);
    std::string file, counts;
    for (int threads : {2, 3, 8, 15}) {
        SCOPED_TRACE(threads);
        // The same command line each time, for the same history comment.
        const fs::path where = dir.path() / std::to_string(threads);
        fs::create_directories(where);
        const std::string out = (where / "out.rle").string();
        RunOptions options;
        options.workDir = where.string();
        RunResult r = Lumdraw({"-R", "48", "36", "-O", "out.rle", scene}, threads, options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(Stat(r.err, "Supersampled pixels:"), 48 * 36);
        if (threads == 2) {
            file = WithoutDate(ReadFile(out));
            counts = Counts(r.err);
            ASSERT_TRUE(ParsePnm(Decode(out).colour).ok());
        } else {
            EXPECT_TRUE(WithoutDate(ReadFile(out)) == file);
            // The shadow caches too are emptied at the same samples, whatever
            // thread traces them: even their hits and misses agree.
            EXPECT_EQ(Counts(r.err), counts);
        }
    }
}

TEST(ParallelProgram, HeightFieldsBlobsImagesAndFogAreTheSameForEveryNumberOfThreads) {
    TempDir dir;
    dir.Write("field.hf", FieldFile(33));
    const std::string made = dir.Write("made.ray", "sphere 1 0 0 0 texture marble\n");
    RunOptions in;
    in.workDir = dir.path().string();
    ASSERT_EQ(Lumdraw({"-R", "16", "16", "-O", "picture.rle", made}, 0, in).status, 0);
    const std::string scene = dir.Write("field.ray", kFieldScene);
    std::string first, counts;
    for (int threads : {1, 2, 3, 8, 15}) {
        SCOPED_TRACE(threads);
        RunResult r = Lumdraw({"-R", "40", "30", "-S", "2", scene}, threads, in);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("Heighfield intersection tests"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Blob intersection tests"), std::string::npos) << r.err;
        if (threads == 1) continue;  // another picture: its own draws
        if (threads == 2) {
            first = WithoutDate(r.out);
            counts = Counts(r.err);
        } else {
            EXPECT_TRUE(WithoutDate(r.out) == first);
            EXPECT_EQ(Counts(r.err), counts);
        }
    }
}

TEST(ParallelProgram, OneThreadIsTheSequentialRenderer) {
    TempDir dir;
    const std::string scene = dir.Write("mix.ray", kMixScene);
    const std::vector<std::string> args = {"-R", "40", "30", scene};
    RunResult unset = Lumdraw(args, 0);
    RunResult one = Lumdraw(args, 1);
    RunResult two = Lumdraw(args, 2);
    ASSERT_EQ(unset.status, 0) << unset.err;
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_TRUE(WithoutDate(one.out) == WithoutDate(unset.out));
    EXPECT_EQ(Counts(one.err), Counts(unset.err));
    // The parallel renderer's samples draw from streams of their own.
    EXPECT_FALSE(WithoutDate(two.out) == WithoutDate(unset.out));
}

TEST(ParallelProgram, ThreadCountThatIsNotAWholeNumberIsAnError) {
    TempDir dir;
    const std::string scene = dir.Write("s.ray", "sphere 1 0 0 0\n");
    for (const char* bad : {"two", "-1", "", "1025", "3 "}) {
        SCOPED_TRACE(bad);
        RunOptions options;
        options.env = {{"LUMDRAW_THREADS", bad}};
        RunResult r = RunProgram({Program("lumdraw"), "-R", "8", "8", scene}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Error: LUMDRAW_THREADS must be a whole number from 0 to 1024"),
                  std::string::npos)
            << r.err;
    }
    // 0: one thread per processor.
    RunOptions options;
    options.env = {{"LUMDRAW_THREADS", "0"}};
    RunResult cores =
        Lumdraw({"-R", "8", "8", "-O", (dir.path() / "c.rle").string(), scene}, 0, options);
    EXPECT_EQ(cores.status, 0) << cores.err;
}

// With identity-seeded samples a continued picture is the very picture of one
// run, jitter and all.
TEST(ParallelProgram, ContinuedImageIsTheWholeImage) {
    TempDir dir;
    const std::string scene = dir.Write("mix.ray", WithoutRate(kMixScene));
    const std::string full = (dir.path() / "full.rle").string();
    ASSERT_EQ(Lumdraw({"-R", "40", "30", "-O", full, scene}, 4).status, 0);
    const std::string whole = ReadFile(full);
    for (size_t share : {35, 60}) {
        SCOPED_TRACE(share);
        const std::string cut = dir.Write("cut.rle", whole.substr(0, whole.size() * share / 100));
        RunResult r = Lumdraw({"-R", "40", "30", "-c", "-O", cut, scene}, 3);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("Continuing"), std::string::npos) << r.err;
        EXPECT_TRUE(Decode(cut) == Decode(full));
    }
}

TEST(ParallelProgram, SequenceFramesAreEachTheFrameRenderedAlone) {
    TempDir dir;
    const std::string scene = dir.Write("m.ray", kMovingScene);
    const std::string pattern = (dir.path() / "f#.rle").string();
    RunResult all = Lumdraw({"-R", "32", "16", "-S", "2", "-N", "3", "-O", pattern, scene}, 4);
    ASSERT_EQ(all.status, 0) << all.err;
    std::vector<Planes> frames;
    for (int frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(frame);
        const std::string alone =
            (dir.path() / ("alone" + std::to_string(frame) + ".rle")).string();
        RunResult r = Lumdraw(
            {"-R", "32", "16", "-S", "2", "-A", std::to_string(frame), "-O", alone, scene}, 2);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string name = (dir.path() / ("f" + std::to_string(frame) + ".rle")).string();
        frames.push_back(Decode(name));
        EXPECT_TRUE(frames.back() == Decode(alone));
    }
    EXPECT_FALSE(frames[0].colour == frames[1].colour);
    EXPECT_FALSE(frames[1].colour == frames[2].colour);
}

class ParallelWindow : public testing::Test {
  protected:
    void SetUp() override { server_ = std::make_unique<XServer>(200, 200, 24); }
    void TearDown() override {
        X({"xdotool", "mouseup", "1", "mouseup", "2", "mouseup", "3"});
        server_.reset();
    }
    RunResult X(std::vector<std::string> args) {
        args[0] = ToolPath(args[0]);
        RunOptions options;
        options.env = {{"DISPLAY", server_->display()}};
        return RunProgram(args, options);
    }
    RunOptions Windowed() {
        RunOptions options;
        options.env = {{"DISPLAY", server_->display()}};
        return options;
    }
    TempDir dir_;
    std::unique_ptr<XServer> server_;
};

TEST_F(ParallelWindow, WindowedFileIsTheHeadlessOne) {
    const std::string scene = dir_.Write("mix.ray", WithoutRate(kMixScene));
    RunResult a = Lumdraw({"-R", "48", "36", scene}, 3);
    RunResult b = Lumdraw({"-R", "48", "36", scene}, 8, Windowed());
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_TRUE(WithoutDate(a.out) == WithoutDate(b.out));
}

// A supersampled pixel does not depend on when it was traced, so the picture the
// right button gives, held from the start, is the headless supersampled one,
// jitter included.
TEST_F(ParallelWindow, RightButtonGivesTheHeadlessSupersampledPicture) {
    const std::string scene = dir_.Write("mix.ray", kMixScene);
    const std::string headless = (dir_.path() / "headless.rle").string();
    const std::string windowed = (dir_.path() / "windowed.rle").string();
    RunResult a = Lumdraw({"-R", "48", "36", "-O", headless, scene}, 2);
    ASSERT_EQ(a.status, 0) << a.err;
    X({"xdotool", "mousemove", "5", "5", "mousedown", "3"});
    RunResult b = Lumdraw({"-R", "48", "36", "-O", windowed, scene}, 4, Windowed());
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(Stat(b.err, "Supersampled pixels:"), 48 * 36);
    EXPECT_TRUE(Decode(windowed) == Decode(headless));
}

// A region dragged with the middle button while the threads render is refined
// first; the finished picture is the one without a window.
TEST_F(ParallelWindow, RegionDragLeavesThePictureAsWithoutAWindow) {
    const std::string scene = dir_.Write("mix.ray", WithoutRate(kMixScene));
    const std::string headless = (dir_.path() / "headless.rle").string();
    const std::string windowed = (dir_.path() / "windowed.rle").string();
    RunResult a = Lumdraw({"-R", "120", "90", "-O", headless, scene}, 2);
    ASSERT_EQ(a.status, 0) << a.err;
    // The button is down before the program starts: after its first batch it
    // waits for the release to take the region.
    X({"xdotool", "mousemove", "30", "20", "mousedown", "2"});
    const std::string err = (dir_.path() / "windowed.err").string();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", server_->display().c_str(), 1);
        setenv("LUMDRAW_THREADS", "5", 1);
        freopen(err.c_str(), "w", stderr);
        execl(Program("lumdraw").c_str(), "lumdraw", "-R", "120", "90", "-O", windowed.c_str(),
              scene.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    X({"xdotool", "mousemove", "90", "70", "mouseup", "2"});
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(err);
    EXPECT_EQ(Stat(ReadFile(err), "Eye rays:"), 120 * 90);
    EXPECT_TRUE(Decode(windowed) == Decode(headless));
}

}  // namespace
