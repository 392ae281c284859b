// lumdraw in batch use, through the real program on real scene files: PNG output,
// the supersampling pass without a window, frame sequences and their
// continuation, and the output checked before the render.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>

#include "render/tests/pnm.h"
#include "rle/rle.h"
#include "tests/support/run_program.h"
#include "tests/support/xserver.h"

namespace {

namespace fs = std::filesystem;

// A lit red sphere on a blue background: shading, highlights and edges.
const char* const kScene =
    "background 0.2 0.3 0.5\n"
    "light 1 point -5 -10 5\n"
    "surface red diffuse .8 .2 .1 specular .5 .5 .5 specpow 20\n"
    "sphere red 2.5 0 0 0\n";

// The sphere crosses the picture from left to right, one step per frame.
const char* const kMovingScene =
    "background 0.2 0.3 0.5\n"
    "sphere 1 0 0 0 translate ((frame - 1.5) * 2.2) 0 0\n";

RunResult Lumdraw(std::vector<std::string> args, const RunOptions& options = {}) {
    args.insert(args.begin(), Program("lumdraw"));
    return RunProgram(args, options);
}

// A number that follows `label` in the statistics report; -1 when absent.
long Stat(const std::string& report, const std::string& label) {
    size_t at = report.find(label);
    if (at == std::string::npos) return -1;
    return std::strtol(report.c_str() + at + label.size(), nullptr, 10);
}

std::string Tool(std::vector<std::string> args) {
    args[0] = ToolPath(args[0]);
    RunResult r = RunProgram(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    return r.out;
}

// Colour and alpha planes (netpbm) of an RLE or a PNG image.
struct Planes {
    std::string colour, alpha;
};

Planes DecodeRle(const std::string& file) {
    std::string alpha = file + ".alpha.pgm";
    std::string colour = Tool({"rletopnm", "--alphaout=" + alpha, file});
    return {colour, fs::exists(alpha) ? ReadFile(alpha) : ""};
}

Planes DecodePng(const std::string& file) {
    return {Tool({"pngtopnm", file}), Tool({"pngtopnm", "-alpha", file})};
}

// The bit depth and colour type of a PNG's header (2 RGB, 6 RGBA).
std::pair<int, int> PngForm(const std::string& file) {
    std::string bytes = ReadFile(file);
    if (bytes.size() < 26 || bytes.compare(1, 3, "PNG") != 0) return {-1, -1};
    return {static_cast<uint8_t>(bytes[24]), static_cast<uint8_t>(bytes[25])};
}

// A binary netpbm image with 16-bit samples (maxval 65535).
struct WideImage {
    int width = 0, height = 0, channels = 0;
    std::vector<int> data;  // rows from the top
    int at(int x, int y, int c) const {
        return data[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};

WideImage ParseWide(const std::string& bytes) {
    WideImage image;
    std::smatch m;
    std::regex header("^P([56])\\s+([0-9]+)\\s+([0-9]+)\\s+65535\\s");
    if (!std::regex_search(bytes, m, header)) return image;
    image.channels = m[1] == "5" ? 1 : 3;
    image.width = std::stoi(m[2]);
    image.height = std::stoi(m[3]);
    size_t pos = static_cast<size_t>(m.length(0));
    size_t count = static_cast<size_t>(image.width) * image.height * image.channels;
    if (bytes.size() < pos + 2 * count) return {};
    for (size_t i = 0; i < count; i++) {
        image.data.push_back(static_cast<uint8_t>(bytes[pos + 2 * i]) << 8 |
                             static_cast<uint8_t>(bytes[pos + 2 * i + 1]));
    }
    return image;
}

// --- PNG output ------------------------------------------------------------------------

TEST(PngOutput, DecodesToTheSamePixelsAsTheRleWithTheSameOptions) {
    TempDir dir;
    const std::string scene = dir.Write("s.ray", kScene);
    const struct {
        const char* name;  // of the PNG file
        std::vector<std::string> options;
    } cases[] = {
        {"a.png", {"-R", "33", "17"}},
        {"b.PNG", {"-R", "1", "1"}},
        {"c.Png", {"-R", "7", "5", "-a"}},
        {"d.png", {"-R", "20", "9", "-G", "2.2"}},
        {"e.png", {"-R", "16", "12", "-S", "2", "-a", "-a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        const bool alpha = std::count(args.begin(), args.end(), "-a") % 2 == 0;
        const std::string rle = (dir.path() / (std::string(c.name) + ".rle")).string();
        const std::string png = (dir.path() / c.name).string();
        for (const std::string& out : {rle, png}) {
            std::vector<std::string> run = args;
            run.insert(run.end(), {"-O", out, scene});
            RunResult r = Lumdraw(run);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        EXPECT_EQ(PngForm(png), std::make_pair(8, alpha ? 6 : 2));
        Planes fromRle = DecodeRle(rle), fromPng = DecodePng(png);
        ASSERT_TRUE(ParsePnm(fromPng.colour).ok());
        EXPECT_EQ(fromPng.colour, fromRle.colour);
        // An independent second reader agrees.
        EXPECT_EQ(Tool({"convert", png, "-depth", "8", "ppm:-"}), fromRle.colour);
        if (alpha) {
            ASSERT_TRUE(ParsePnm(fromPng.alpha).ok());
            EXPECT_EQ(fromPng.alpha, fromRle.alpha);
        }
    }

    // The gamma and history comments are the PNG's text chunks.
    std::string text = Tool(
        {"identify", "-format", "%[display_gamma]|%[HISTORY]", (dir.path() / "d.png").string()});
    EXPECT_TRUE(text.starts_with("2.2|" + Program("lumdraw") + " -R 20 9 -G 2.2 -O ")) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("d\\.png .*s\\.ray on [A-Z][a-z]{2} "))) << text;
}

// -e gives 16 bits per sample: the RLE's shared-exponent colours, clamped at 1.
TEST(PngOutput, ExponentialIsSixteenBitsClampedAboveOne) {
    TempDir dir;
    // A strong light drives the middle of the sphere above 1; the background
    // (0.25, 0.5, 0.75) is exact in both forms.
    const std::string scene =
        dir.Write("bright.ray",
                  "background 0.25 0.5 0.75\nlight 3 point 0 -10 0\nsurface s diffuse .6 .6 .3\n"
                  "sphere s 3 0 0 0\n");
    const int w = 19, h = 13;
    const std::string rle = (dir.path() / "e.rle").string();
    const std::string png = (dir.path() / "e.png").string();
    for (const std::string& out : {rle, png}) {
        RunResult r = Lumdraw({"-R", std::to_string(w), std::to_string(h), "-e", "-O", out, scene});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(PngForm(png), std::make_pair(16, 6));
    WideImage image = ParseWide(Tool({"pngtopnm", png}));
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    WideImage alpha = ParseWide(Tool({"pngtopnm", "-alpha", png}));
    ASSERT_EQ(alpha.width, w);
    for (int a : alpha.data) EXPECT_EQ(a, 65535);

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(rle.c_str(), "rb"), &std::fclose);
    ASSERT_TRUE(file);
    rle::Reader reader(file.get());
    rle::Header header;
    ASSERT_TRUE(reader.ReadHeader(header)) << reader.error();
    ASSERT_EQ(header.ncolors, 4);
    rle::Scanline rows(header);
    int clamped = 0, between = 0, background = 0;
    for (int y = 0; y < h; y++) {  // RLE rows from the bottom, PNG rows from the top
        ASSERT_TRUE(reader.GetRow(rows)) << reader.error();
        for (int x = 0; x < w; x++) {
            uint8_t bytes[4] = {rows[0][x], rows[1][x], rows[2][x], rows[3][x]};
            float v[3];
            rle::ExpToFloat(3, bytes, v);
            // The shared-exponent form keeps 8 bits of the largest channel.
            const double step = std::ldexp(1.0, bytes[3] - 135);
            for (int c = 0; c < 3; c++) {
                int got = image.at(x, h - 1 - y, c);
                if (v[c] >= 1) {
                    EXPECT_EQ(got, 65535) << x << "," << y;
                    clamped++;
                } else {
                    EXPECT_NEAR(got, 65535.0 * v[c], 65535.0 * step + 1) << x << "," << y;
                    if (v[c] > 0.05 && v[c] < 0.95) between++;
                }
            }
            if (v[0] == 0.25f && v[1] == 0.5f && v[2] == 0.75f) {
                background++;
                EXPECT_EQ(image.at(x, h - 1 - y, 0), 16383);
                EXPECT_EQ(image.at(x, h - 1 - y, 1), 32767);
                EXPECT_EQ(image.at(x, h - 1 - y, 2), 49151);
            }
        }
    }
    EXPECT_GT(clamped, 0);
    EXPECT_GT(between, 0);
    EXPECT_GT(background, 0);
}

TEST(PngOutput, ContinuingAPngIsRefused) {
    TempDir dir;
    const std::string scene = dir.Write("s.ray", kScene);
    const std::string png = (dir.path() / "c.png").string();
    ASSERT_EQ(Lumdraw({"-R", "8", "8", "-O", png, scene}).status, 0);
    const std::string before = ReadFile(png);
    RunResult r = Lumdraw({"-R", "8", "8", "-c", "-O", png, scene});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              Program("lumdraw") + ": Error: Cannot continue " + png +
                  ": a PNG image is written whole, so only an RLE image can be continued.\n");
    EXPECT_EQ(ReadFile(png), before);
}

// A PNG that cannot be written (a full device) ends the run with an error.
TEST(PngOutput, AFailedWriteIsAnError) {
    TempDir dir;
    const std::string scene = dir.Write("s.ray", kScene);
    const fs::path full = dir.path() / "full.png";
    fs::create_symlink("/dev/full", full);
    RunResult r = Lumdraw({"-R", "64", "64", "-O", full.string(), scene});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with(": Error: Cannot write the image to " + full.string() + ".\n"))
        << r.err;
}

// --- Supersampling without a window ------------------------------------------------------

TEST(HeadlessSupersampling, ARateAskedForRunsTheSupersamplingPass) {
    TempDir dir;
    const std::string plain = dir.Write("plain.ray", kScene);
    const std::string sampled = dir.Write("sampled.ray", std::string("sample 3\n") + kScene);
    const int w = 24, h = 18, pixels = w * h;
    const struct {
        const char* what;
        std::vector<std::string> args;
        long eyeRays, supersampled;
    } cases[] = {
        {"-S 3", {"-S", "3", plain}, pixels * 10L, pixels},
        {"sample 3", {sampled}, pixels * 10L, pixels},
        {"-S 2 over sample 3", {"-S", "2", sampled}, pixels * 5L, pixels},
        {"nothing asked", {plain}, pixels, 0},
        {"-S 1", {"-S", "1", sampled}, pixels, 0},
        {"-p", {"-p", sampled}, pixels, 0},
    };
    std::string firstPicture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = (dir.path() / "out.rle").string();
        std::vector<std::string> args = {"-R", std::to_string(w), std::to_string(h), "-O", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = Lumdraw(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Stat(r.err, "Eye rays:"), c.eyeRays) << r.err;
        EXPECT_EQ(Stat(r.err, "Supersampled pixels:"), c.supersampled) << r.err;
        Planes p = DecodeRle(out);
        PnmImage alpha = ParsePnm(p.alpha);
        ASSERT_TRUE(alpha.ok());
        for (uint8_t a : alpha.data) ASSERT_EQ(a, 255);
        // -S 3 and the scene's sample 3 ask for the same picture.
        if (firstPicture.empty()) {
            firstPicture = p.colour;
        } else if (std::string(c.what) == "sample 3") {
            EXPECT_EQ(p.colour, firstPicture);
        }
    }
}

// The file of a run, with its history comment's date blanked out.
std::string WithoutDate(std::string bytes) {
    static const std::regex date("on [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}");
    return std::regex_replace(bytes, date, "on (date)");
}

class WindowedRun : public testing::Test {
  protected:
    void SetUp() override { server_ = std::make_unique<XServer>(200, 200, 24); }
    void TearDown() override {
        XTool({"xdotool", "mouseup", "3"});
        server_.reset();
    }
    RunResult XTool(std::vector<std::string> args) {
        args[0] = ToolPath(args[0]);
        RunOptions options;
        options.env = {{"DISPLAY", server_->display()}};
        return RunProgram(args, options);
    }
    // lumdraw with the output name "out.rle" in `where`, with or without the window.
    RunResult Run(std::vector<std::string> args, const fs::path& where, bool window) {
        fs::create_directories(where);
        RunOptions options;
        options.workDir = where.string();
        if (window) options.env = {{"DISPLAY", server_->display()}};
        args.insert(args.end(), {"-O", "out.rle"});
        return Lumdraw(args, options);
    }
    TempDir dir_;
    std::unique_ptr<XServer> server_;
};

// Without a rate asked for, a render without a window writes the very file a
// render with one does; with a window, -S alone changes nothing.
TEST_F(WindowedRun, WithoutARateAskedForTheFileIsTheWindowedOne) {
    const std::string scene = dir_.Write("s.ray", kScene);
    const std::vector<std::string> args = {"-R", "40", "30", scene};
    RunResult headless = Run(args, dir_.path() / "headless", false);
    RunResult windowed = Run(args, dir_.path() / "windowed", true);
    ASSERT_EQ(headless.status, 0) << headless.err;
    ASSERT_EQ(windowed.status, 0) << windowed.err;
    EXPECT_EQ(Stat(headless.err, "Eye rays:"), 40 * 30);
    const std::string file = WithoutDate(ReadFile((dir_.path() / "headless/out.rle").string()));
    EXPECT_NE(file.find("on (date)"), std::string::npos);
    EXPECT_EQ(file, WithoutDate(ReadFile((dir_.path() / "windowed/out.rle").string())));

    RunResult asked = Run({"-R", "40", "30", "-S", "3", scene}, dir_.path() / "asked", true);
    ASSERT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(Stat(asked.err, "Eye rays:"), 40 * 30);
    EXPECT_EQ(Stat(asked.err, "Supersampled pixels:"), 0);
}

// Without jitter a supersampled pixel does not depend on when it was traced, so
// the headless picture must be the one the right button gives, whenever it is
// pressed. (The in-process renderer tests check the order, jitter included.)
TEST_F(WindowedRun, HeadlessPictureIsTheOneTheRightButtonGives) {
    const std::string scene = dir_.Write("s.ray", kScene);
    const std::vector<std::string> args = {"-R", "40", "30", "-S", "3", "-j", scene};
    RunResult headless = Run(args, dir_.path() / "headless", false);
    ASSERT_EQ(headless.status, 0) << headless.err;
    XTool({"xdotool", "mousedown", "3"});
    RunResult windowed = Run(args, dir_.path() / "windowed", true);
    ASSERT_EQ(windowed.status, 0) << windowed.err;
    EXPECT_EQ(Stat(headless.err, "Supersampled pixels:"), 40 * 30);
    EXPECT_EQ(Stat(windowed.err, "Supersampled pixels:"), 40 * 30);
    Planes a = DecodeRle((dir_.path() / "headless/out.rle").string());
    Planes b = DecodeRle((dir_.path() / "windowed/out.rle").string());
    ASSERT_TRUE(ParsePnm(a.colour).ok());
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_EQ(a.alpha, b.alpha);
}

// --- Sequences ---------------------------------------------------------------------------

// The mean column of the pixels that are not background (blue 0.5 → 127).
double SphereColumn(const PnmImage& image) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height; y++) {
        for (int x = 0; x < image.width; x++) {
            if (image.at(x, y, 2) != 127) {
                sum += x;
                count++;
            }
        }
    }
    return count > 0 ? sum / count : -1;
}

TEST(Sequence, FourFramesShowTheMotionAndEachIsTheFrameRenderedAlone) {
    TempDir dir;
    const std::string scene = dir.Write("m.ray", kMovingScene);
    const std::string pattern = (dir.path() / "frame####.png").string();
    // Jittered supersampling draws many random numbers: every frame must still
    // start from the generator's start-up state.
    const std::vector<std::string> common = {"-R", "48", "16", "-S", "2"};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"-N", "4", "-O", pattern, scene});
    RunResult r = Lumdraw(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Stat(r.err, "Eye rays:"), 4L * 48 * 16 * 5);
    EXPECT_EQ(Stat(r.err, "Supersampled pixels:"), 4L * 48 * 16);

    double previous = -1;
    for (int frame = 0; frame < 4; frame++) {
        SCOPED_TRACE(frame);
        const std::string file =
            (dir.path() / ("frame000" + std::to_string(frame) + ".png")).string();
        ASSERT_TRUE(fs::exists(file));
        PnmImage image = ParsePnm(DecodePng(file).colour);
        ASSERT_TRUE(image.ok());
        double column = SphereColumn(image);
        EXPECT_GT(column, previous + 5);  // about 10 columns per frame
        previous = column;

        const std::string alone = (dir.path() / "alone.png").string();
        std::vector<std::string> single = common;
        single.insert(single.end(), {"-A", std::to_string(frame), "-O", alone, scene});
        ASSERT_EQ(Lumdraw(single).status, 0);
        EXPECT_EQ(DecodePng(file).colour, DecodePng(alone).colour);
    }
}

// The stereo set-up moves the eye: every frame must move it from where the
// scene put it, not from where the previous frame left it.
TEST(Sequence, StereoFramesEachMoveTheEyeOnce) {
    TempDir dir;
    const std::string scene = dir.Write("m.ray", kMovingScene);
    const std::string pattern = (dir.path() / "l#.rle").string();
    RunResult r = Lumdraw({"-R", "24", "8", "-l", "-E", "2", "-N", "3", "-O", pattern, scene});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string alone = (dir.path() / "alone.rle").string();
    ASSERT_EQ(Lumdraw({"-R", "24", "8", "-l", "-E", "2", "-A", "2", "-O", alone, scene}).status, 0);
    EXPECT_EQ(DecodeRle((dir.path() / "l2.rle").string()).colour, DecodeRle(alone).colour);
}

// The shadow cache keeps the last shadowing object with the matrix of its
// surroundings at that frame's time: a large occluder, moved away in the next
// frame, must not go on shadowing the floor there.
TEST(Sequence, ACachedShadowDoesNotOutliveItsFrame) {
    TempDir dir;
    const std::string scene =
        dir.Write("occluder.ray",
                  "light 1 point 0 0 200\n"
                  "list\n  sphere 20 0 0 30\nend translate (frame * 1000) 0 0\n"
                  "sphere 1 0 0 0 scale 40 40 .05 translate 0 0 -1\n");
    RunResult r =
        Lumdraw({"-R", "32", "24", "-N", "2", "-O", (dir.path() / "f#.rle").string(), scene});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string alone = (dir.path() / "alone.rle").string();
    ASSERT_EQ(Lumdraw({"-R", "32", "24", "-A", "1", "-O", alone, scene}).status, 0);
    const std::string shadowed = DecodeRle((dir.path() / "f0.rle").string()).colour;
    const std::string lit = DecodeRle((dir.path() / "f1.rle").string()).colour;
    EXPECT_NE(lit, shadowed);
    EXPECT_EQ(lit, DecodeRle(alone).colour);
}

TEST(Sequence, FrameNumbersTakeThePlaceOfTheLastRunOfHashes) {
    const struct {
        std::string pattern;
        std::vector<std::string> args;
        std::set<std::string> files;
    } cases[] = {
        {"f#.png", {"-N", "2"}, {"f0.png", "f1.png"}},
        {"f##.rle", {"-N", "2"}, {"f00.rle", "f01.rle"}},
        {"f###.png", {"-N", "2"}, {"f000.png", "f001.png"}},
        {"####f", {"-N", "2"}, {"0000f", "0001f"}},
        {"f#####.png", {"-N", "2"}, {"f00000.png", "f00001.png"}},
        {"f######.png", {"-N", "2"}, {"f000000.png", "f000001.png"}},
        {"f#.png", {"-A", "9", "-N", "2"}, {"f9.png", "f10.png"}},
        {"f###.png", {"-A", "-1", "-N", "2"}, {"f-01.png", "f000.png"}},
        {"a##b###.png", {"-A", "7", "-N", "1"}, {"a##b007.png"}},
        {"f" + std::string(40, '#') + ".png",
         {"-N", "2"},
         {"f" + std::string(39, '0') + "0.png", "f" + std::string(39, '0') + "1.png"}},
        {"f" + std::string(40, '#') + ".png",
         {"-A", "-3", "-N", "2"},
         {"f-" + std::string(38, '0') + "3.png", "f-" + std::string(38, '0') + "2.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        TempDir dir;
        const std::string scene = dir.Write("m.ray", kMovingScene);
        std::vector<std::string> args = {"-R", "4", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-O", (dir.path() / c.pattern).string(), scene});
        RunResult r = Lumdraw(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename() != "m.ray") files.insert(entry.path().filename().string());
        }
        EXPECT_EQ(files, c.files);
    }

    // The frame count may come from the scene's frames statement, and the
    // scene's outfile statement may ask for a PNG.
    TempDir dir;
    const std::string scene =
        dir.Write("m.ray", std::string("frames 3\noutfile still.PNG\n") + kMovingScene);
    RunOptions options;
    options.workDir = dir.path().string();
    RunResult r = Lumdraw({"-R", "4", "3", "-O", "s##.png", scene}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"s00.png", "s01.png", "s02.png"}) {
        EXPECT_EQ(PngForm((dir.path() / name).string()), std::make_pair(8, 6)) << name;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "s03.png"));
    r = Lumdraw({"-R", "4", "3", scene}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(PngForm((dir.path() / "still.PNG").string()), std::make_pair(8, 6));
}

TEST(Sequence, WithoutFramesOrWithoutTimeBetweenThemItIsAnError) {
    TempDir dir;
    const std::string scene = dir.Write("m.ray", kMovingScene);
    const std::string pattern = (dir.path() / "f#.png").string();
    RunResult r = Lumdraw({"-R", "4", "3", "-N", "0", "-O", pattern, scene});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Program("lumdraw") + ": Error: No frames to render into " + pattern +
                         ": the frame count is 0.\n");
    // Frames at one time could not differ (a value varying with time is cached
    // by the time): refused, unless there is only one frame.
    const std::string still = dir.Write("still.ray", std::string("framelength 0\n") + kMovingScene);
    r = Lumdraw({"-R", "4", "3", "-N", "3", "-O", pattern, still});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Program("lumdraw") + ": Error: The frames of " + pattern +
                         " would share one time: a frame length of 0 cannot make a sequence.\n");
    EXPECT_FALSE(fs::exists(dir.path() / "f0.png"));
    r = Lumdraw({"-R", "4", "3", "-N", "1", "-O", pattern, still});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.path() / "f0.png"));

    // The statistics file may not be the file of any frame.
    const std::string stats = (dir.path() / "f2.png").string();
    r = Lumdraw({"-R", "4", "3", "-N", "3", "-V", stats, "-O", pattern, scene});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, Program("lumdraw") + ": Fatal error: The stats file " + stats +
                         " is the image file.\n");
}

class ContinuedSequence : public testing::Test {
  protected:
    // The whole sequence, once, as the reference. Without jitter a continued
    // frame is traced exactly as in one run.
    void Render(const std::string& suffix) {
        scene_ = dir_.Write("m.ray", kMovingScene);
        pattern_ = (dir_.path() / ("f##" + suffix)).string();
        RunResult r = Lumdraw(Args({}));
        ASSERT_EQ(r.status, 0) << r.err;
        for (int frame = 0; frame < 4; frame++) full_.push_back(ReadFile(Name(frame)));
    }
    std::vector<std::string> Args(std::vector<std::string> extra) {
        std::vector<std::string> args = {"-R", "24", "10", "-S", "1", "-j", "-N", "4"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"-O", pattern_, scene_});
        return args;
    }
    std::string Name(int frame) { return FrameName(pattern_, frame); }
    static std::string FrameName(const std::string& pattern, int frame) {
        return pattern.substr(0, pattern.find('#')) + (frame < 10 ? "0" : "") +
               std::to_string(frame) + pattern.substr(pattern.find('#') + 2);
    }
    void Cut(int frame, size_t size) {
        dir_.Write(fs::path(Name(frame)).filename().string(), full_[frame].substr(0, size));
    }
    TempDir dir_;
    std::string scene_, pattern_;
    std::vector<std::string> full_;
};

TEST_F(ContinuedSequence, SkipsCompleteFramesAndContinuesTheFirstIncompleteOne) {
    Render(".rle");
    // Frame 0 is complete, frame 1 was stopped while it was written, frame 2
    // was stopped before (its file was created empty), frame 3 never started.
    Cut(1, full_[1].size() * 6 / 10);
    Cut(2, 0);
    fs::remove(Name(3));
    RunResult r = Lumdraw(Args({"-c"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("\"" + Name(0) + "\" is a complete image.\n")) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.err, m, std::regex("Continuing \"" + Name(1) + "\" at scanline #([0-9]+)\\.\n")))
        << r.err;
    const int row = std::stoi(m[1]);
    EXPECT_GT(row, 0);
    EXPECT_LT(row, 10);
    // The rest of frame 1 and all of frames 2 and 3, nothing of frame 0.
    EXPECT_EQ(Stat(r.err, "Eye rays:"), 24L * (10 - row) + 2 * 24 * 10) << r.err;
    EXPECT_EQ(ReadFile(Name(0)), full_[0]);
    EXPECT_EQ(ReadFile(Name(1)), full_[1]);  // the appended rows complete the very file
    for (int frame = 2; frame < 4; frame++) {
        Planes got = DecodeRle(Name(frame));
        dir_.Write("reference.rle", full_[frame]);
        Planes want = DecodeRle((dir_.path() / "reference.rle").string());
        EXPECT_EQ(got.colour, want.colour) << frame;
        EXPECT_EQ(got.alpha, want.alpha) << frame;
    }

    // Every frame complete: nothing is rendered and the run ends with status 0.
    RunResult again = Lumdraw(Args({"-c"}));
    EXPECT_EQ(again.status, 0);
    std::string expected;
    for (int frame = 0; frame < 4; frame++)
        expected += "\"" + Name(frame) + "\" is a complete image.\n";
    EXPECT_EQ(again.err, expected);
}

// A PNG is written whole, so a PNG frame that is not complete is made anew.
TEST_F(ContinuedSequence, PngFramesThatAreNotCompleteAreMadeAnew) {
    Render(".png");
    Cut(2, full_[2].size() - 20);  // without its end
    RunResult r = Lumdraw(Args({"-c"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("\"" + Name(2) + "\" is a complete image."), std::string::npos);
    EXPECT_NE(r.err.find("\"" + Name(1) + "\" is a complete image.\n"), std::string::npos);
    EXPECT_EQ(Stat(r.err, "Eye rays:"), 2L * 24 * 10) << r.err;
    for (int frame = 0; frame < 4; frame++) {
        const std::string reference = dir_.Write("reference.png", full_[frame]);
        EXPECT_EQ(DecodePng(Name(frame)).colour, DecodePng(reference).colour) << frame;
    }
}

// --- The output checked before the render -----------------------------------------------

TEST(BatchOutput, AnOutputThatCannotBeWrittenFailsBeforeTheRender) {
    TempDir dir;
    const std::string scene = dir.Write("s.ray", kScene);
    const std::string missing = (dir.path() / "no-such-folder").string();
    for (const std::string& out : {missing + "/x.rle", missing + "/x.png", missing + "/f#.png"}) {
        SCOPED_TRACE(out);
        // Large enough that a render before the check would be noticed.
        RunResult r = Lumdraw({"-R", "1000", "1000", "-S", "8", "-O", out, scene});
        EXPECT_EQ(r.status, 1);
        std::string name = out.ends_with("#.png") ? missing + "/f0.png" : out;
        EXPECT_TRUE(
            r.err.ends_with(Program("lumdraw") + ": Error: Cannot open " + name + " for writing."))
            << r.err;
        EXPECT_EQ(r.err.find("Eye rays:"), std::string::npos);
    }
}

// With no output named, standard output as a terminal gets no binary image.
TEST(BatchOutput, ATerminalAsStandardOutputIsRefused) {
    TempDir dir;
    const std::string scene = dir.Write("s.ray", kScene);
    const std::string errFile = (dir.path() / "err").string();
    auto runOnTerminal = [&](std::vector<std::string> args, std::string* terminal) {
        int master = -1, slave = -1;
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        args.insert(args.begin(), Program("lumdraw"));
        pid_t pid = fork();
        if (pid == 0) {
            int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(slave, 1);
            dup2(err, 2);
            close(master);
            unsetenv("DISPLAY");
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(slave);
        char buf[4096];
        for (;;) {  // until the terminal closes (EIO once the program has ended)
            ssize_t k = read(master, buf, sizeof buf);
            if (k <= 0) break;
            terminal->append(buf, static_cast<size_t>(k));
        }
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    std::string terminal;
    EXPECT_EQ(runOnTerminal({"-R", "8", "8", scene}, &terminal), 1);
    EXPECT_EQ(terminal, "");
    std::string err = ReadFile(errFile);
    EXPECT_TRUE(err.ends_with(Program("lumdraw") +
                              ": Error: Not writing the image to a terminal: name an output "
                              "file with -O or redirect standard output.\n"))
        << err;
    EXPECT_EQ(err.find("Eye rays:"), std::string::npos);

    // With a file named, the terminal is no concern.
    terminal.clear();
    const std::string out = (dir.path() / "o.png").string();
    EXPECT_EQ(runOnTerminal({"-R", "8", "8", "-O", out, scene}, &terminal), 0) << ReadFile(errFile);
    EXPECT_EQ(terminal, "");
    EXPECT_EQ(PngForm(out), std::make_pair(8, 6));
}

}  // namespace
