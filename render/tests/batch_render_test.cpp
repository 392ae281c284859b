// The renderer and picture output in batch use, in-process: the supersampling
// pass without a window against the right button pressed in a real window
// (Xvfb, xdotool), the output opened before any ray, and the PNG's samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "render/image.h"
#include "render/preview.h"
#include "render/renderer.h"
#include "render/settings.h"
#include "render/stats.h"
#include "render/tests/pnm.h"
#include "render/tests/synthetic_frame.h"
#include "tests/support/run_program.h"
#include "tests/support/xserver.h"

namespace {

char gProg[] = "lumdraw";
char* gArgv[] = {gProg, nullptr};

// What one render left: every trace in order, the stores and the count.
struct Rendered {
    std::vector<Trace> traces;
    std::vector<Color> linear;
    std::vector<uint8_t> levels;
    uint64_t supersampled = 0;
};

Rendered Collect(int w, int h) {
    Rendered r;
    r.traces = gTraces;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            r.linear.push_back(LinearColor(x, y));
            r.levels.push_back(SampleLevel(x, y));
        }
    }
    r.supersampled = gStats.supersampledPixels;
    return r;
}

// A frame as the program renders it, -S 3 asked for, jitter on.
void ProgramFrame(int w, int h, const std::string& out) {
    SyntheticFrame(w, h, 3, true, Noise);
    gSettings.samplesAsked = true;
    gSettings.outputFile = out;
    gStats = Stats{};
}

TEST(HeadlessSupersampling, SameRenderAsTheRightButtonPressedAtTheEndOfTheNormalPass) {
    const int w = 40, h = 30;
    TempDir dir;
    XServer server(200, 200, 24);
    auto xdotool = [&server](std::vector<std::string> args) {
        args.insert(args.begin(), ToolPath("xdotool"));
        RunOptions options;
        options.env = {{"DISPLAY", server.display()}};
        return RunProgram(args, options);
    };

    // In the window, the right button goes down over the lower-left pixel
    // while the last pixel of the normal pass is traced, and stays down.
    setenv("DISPLAY", server.display().c_str(), 1);
    ProgramFrame(w, h, (dir.path() / "windowed.rle").string());
    bool pressed = false;
    gOnTrace = [&](size_t count) {
        if (count != static_cast<size_t>(w * h - 1)) return;
        std::istringstream ids(xdotool({"search", "--name", "^lumshow$"}).out);
        std::string id;
        ids >> id;
        xdotool({"mousemove", "--window", id, "0", std::to_string(h - 1), "mousedown", "3"});
        for (int i = 0; i < 500 && !pressed; i++) {
            pressed = PreviewButtonDown(3);
            if (!pressed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    ProgressiveRender(1, gArgv);
    ASSERT_TRUE(PreviewActive());
    ASSERT_TRUE(pressed);
    xdotool({"mouseup", "3"});
    Rendered windowed = Collect(w, h);
    PreviewClose();

    unsetenv("DISPLAY");
    ProgramFrame(w, h, (dir.path() / "headless.rle").string());
    ProgressiveRender(1, gArgv);
    ASSERT_FALSE(PreviewActive());
    Rendered headless = Collect(w, h);

    // One ray per pixel, then the 3 x 3 grid per pixel, in the same order with
    // the same jitter.
    ASSERT_EQ(headless.traces.size(), static_cast<size_t>(w * h * 10));
    ASSERT_EQ(windowed.traces.size(), headless.traces.size());
    for (size_t i = 0; i < headless.traces.size(); i++) {
        const Trace &a = windowed.traces[i], &b = headless.traces[i];
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.sx == b.sx && a.sy == b.sy &&
                    a.sample == b.sample)
            << "trace " << i;
    }
    EXPECT_EQ(headless.supersampled, static_cast<uint64_t>(w * h));
    EXPECT_EQ(windowed.supersampled, headless.supersampled);
    for (size_t i = 0; i < headless.levels.size(); i++) {
        ASSERT_EQ(headless.levels[i], SAMPLE_FULL);
        ASSERT_EQ(windowed.levels[i], SAMPLE_FULL);
        ASSERT_TRUE(headless.linear[i] == windowed.linear[i]) << i;
    }
    std::string pictures[2];
    for (int i = 0; i < 2; i++) {
        RunResult r = RunProgram(
            {ToolPath("rletopnm"), (dir.path() / (i ? "headless.rle" : "windowed.rle")).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        pictures[i] = r.out;
    }
    ASSERT_TRUE(ParsePnm(pictures[0]).ok());
    EXPECT_EQ(pictures[0], pictures[1]);

    // Without a rate asked for, the normal pass alone, as before.
    ProgramFrame(w, h, (dir.path() / "plain.rle").string());
    gSettings.samplesAsked = false;
    ProgressiveRender(1, gArgv);
    EXPECT_EQ(gTraces.size(), static_cast<size_t>(w * h));
    EXPECT_EQ(gStats.supersampledPixels, 0u);
}

// Without a window the output is opened first: a file that cannot be created
// ends the run (status 1) before the tracer is ever called (status 3).
TEST(HeadlessOutputDeathTest, AFileThatCannotBeCreatedEndsTheRunBeforeAnyRay) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* name : {"/nonexistent-folder/out.rle", "/nonexistent-folder/out.png"}) {
        EXPECT_EXIT(
            {
                unsetenv("DISPLAY");
                SyntheticFrame(8, 8, 2, true, Noise);
                gSettings.outputFile = name;
                gOnTrace = [](size_t) { _exit(3); };
                ProgressiveRender(1, gArgv);
                _exit(0);
            },
            testing::ExitedWithCode(1), std::string("Cannot open ") + name + " for writing")
            << name;
    }
}

// --- PNG samples -------------------------------------------------------------------------

// Two rows of values at the edges of the sample range; alpha as the renderer
// hands it (0 untraced, 128 and 129 traced).
const double kValues[] = {-0.2, 0,   0.25, 0.5,
                          0.99, 1.0, 1.5,  std::numeric_limits<double>::quiet_NaN()};
const double kAlphas[] = {0, 128, 129, 128, 0, 129, 128, 129};
constexpr int kWidth = 8;

void WritePng(const std::string& path, bool alpha, bool exponential, double gammaExponent) {
    SettingsDefaults();
    Settings& s = gSettings;
    s.progName = "lumdraw";
    s.outputFile = path;
    s.xStart = 0;
    s.xEnd = kWidth - 1;
    s.yStart = 0;
    s.yEnd = 1;
    s.width = kWidth;
    s.height = 2;
    s.alpha = alpha;
    s.exponential = exponential;
    s.gamma = gammaExponent;
    ImageOpen(gArgv);
    // Row 0 (the bottom one) holds the values in red, row 1 in blue.
    for (int y = 0; y < 2; y++) {
        std::vector<PixelValue> row(kWidth);
        for (int x = 0; x < kWidth; x++) {
            row[x].red = y == 0 ? kValues[x] : 0;
            row[x].blue = y == 1 ? kValues[x] : 0;
            row[x].green = 0.5;
            row[x].alpha = kAlphas[x];
        }
        ImageWriteRow(row.data());
    }
    ImageClose();
}

// Samples of a netpbm image with any maxval, rows from the top.
std::vector<int> Samples(const std::string& pnm, int* maxval) {
    std::smatch m;
    std::regex header("^P[56]\\s+[0-9]+\\s+[0-9]+\\s+([0-9]+)\\s");
    if (!std::regex_search(pnm, m, header)) return {};
    *maxval = std::stoi(m[1]);
    std::vector<int> out;
    for (size_t i = static_cast<size_t>(m.length(0)); i<pnm.size(); i += *maxval> 255 ? 2 : 1) {
        int v = static_cast<uint8_t>(pnm[i]);
        if (*maxval > 255) v = v << 8 | static_cast<uint8_t>(pnm[i + 1]);
        out.push_back(v);
    }
    return out;
}

TEST(PngSamples, EightAndSixteenBitsClampAndTruncateWithTheExponentOnce) {
    const struct {
        bool exponential;
        double gamma;
        std::vector<int> want;  // red of the bottom row, in image order
        int green, opaque;
    } cases[] = {
        {false, 1.0, {0, 0, 63, 127, 252, 255, 255, 0}, 127, 255},
        {true, 1.0, {0, 0, 16383, 32767, 64879, 65535, 65535, 0}, 32767, 65535},
        // The exponent 0.5 (-G 2): 0.25 is written as 0.5, 0.5 as 0.7071.
        {false, 0.5, {0, 0, 127, 180, 253, 255, 255, 0}, 180, 255},
        {true, 0.5, {0, 0, 32767, 46340, 65206, 65535, 65535, 0}, 46340, 65535},
    };
    TempDir dir;
    for (const auto& c : cases) {
        for (bool alpha : {true, false}) {
            SCOPED_TRACE(testing::Message() << "exponential " << c.exponential << " gamma "
                                            << c.gamma << " alpha " << alpha);
            const std::string png = (dir.path() / "v.png").string();
            WritePng(png, alpha, c.exponential, c.gamma);
            int maxval = 0;
            std::vector<int> colour = Samples(RunProgram({ToolPath("pngtopnm"), png}).out, &maxval);
            ASSERT_EQ(colour.size(), static_cast<size_t>(2 * kWidth * 3));
            EXPECT_EQ(maxval, c.exponential ? 65535 : 255);
            for (int x = 0; x < kWidth; x++) {
                // PNG rows run from the top: the bottom row comes second.
                EXPECT_EQ(colour[static_cast<size_t>((kWidth + x) * 3)], c.want[x]) << x;
                EXPECT_EQ(colour[static_cast<size_t>(x * 3 + 2)], c.want[x]) << x;
                EXPECT_EQ(colour[static_cast<size_t>(x * 3 + 1)], c.green);
            }
            RunResult a = RunProgram({ToolPath("pngtopnm"), "-alpha", png});
            std::vector<int> mask = Samples(a.out, &maxval);
            ASSERT_EQ(mask.size(), static_cast<size_t>(2 * kWidth));
            for (int x = 0; x < kWidth; x++) {
                EXPECT_EQ(mask[static_cast<size_t>(x)], alpha && kAlphas[x] == 0 ? 0 : c.opaque);
            }
        }
    }
}

}  // namespace
