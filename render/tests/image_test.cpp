// Picture output: the image written through ImageOpen / ImageWriteRow / ImageClose,
// decoded by netpbm's rletopnm and by our reader, and the continuation of a
// partial image by ImageResume.
#include "render/image.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "render/settings.h"
#include "rle/rle.h"
#include "tests/support/run_program.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// The samples rletopnm decodes: colour (3 per pixel) and alpha, both bottom row first.
struct Decoded {
    int width = 0, height = 0;
    // Both vectors hold one byte per sample. alpha stays empty when the caller did not ask for it.
    std::vector<uint8_t> rgb, alpha;
};

// Runs a command and returns its standard output, read in blocks and appended by length so that
// binary data with zero bytes survives. A command that cannot be started gives an empty string;
// one that fails is reported as a test failure, but its output is still returned.
std::string Shell(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return text;
}

// Binary PGM/PPM to samples, flipped so that the bottom row comes first.
std::vector<uint8_t> PnmSamples(const std::string& bytes, int depth, int* w, int* h) {
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> *w >> *h >> maxval;
    // Exactly one whitespace byte separates the header from the samples. Skipping more would
    // swallow samples whose value happens to be that of a space or newline, which is also why the
    // rest is read with istreambuf_iterator.
    in.get();
    std::vector<uint8_t> top(std::istreambuf_iterator<char>(in), {});
    size_t row = static_cast<size_t>(*w) * depth;
    // The size must match one byte per sample exactly, which catches a truncated picture and also
    // two-byte samples. The empty result then makes the comparisons in the caller fail too.
    if (top.size() != row * *h) {
        ADD_FAILURE() << "bad PNM from rletopnm";
        return {};
    }
    std::vector<uint8_t> bottom;
    // For four rows the copy order is 3, 2, 1, 0, so that afterwards row y of the result is the
    // y-th row handed to ImageWriteRow.
    for (int y = *h - 1; y >= 0; --y) bottom.insert(bottom.end(), &top[y * row], &top[y * row] + row);
    return bottom;
}

// Colour arrives on the command's standard output and alpha in a side file. Shell waits for the
// command to end, so the side file is complete when it is read. A second call in the same
// directory overwrites it, which does no harm because the samples are already in memory.
Decoded Rletopnm(const TempDir& dir, const std::string& path, bool alpha) {
    Decoded d;
    std::string alphaPath = (dir.path() / "alpha.pgm").string();
    d.rgb = PnmSamples(
        Shell("rletopnm " + (alpha ? "--alphaout=" + alphaPath + " " : "") + path + " 2>/dev/null"),
        3, &d.width, &d.height);
    if (alpha) {
        int w, h;
        d.alpha = PnmSamples(ReadFile(alphaPath), 1, &w, &h);
    }
    return d;
}

// The reader is declared after the file and so is destroyed before it. An unreadable header is
// only recorded as a failure, and the caller then gets whatever was filled in.
rle::Header ReadHeader(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "rb"), &std::fclose);
    rle::Reader r(f.get());
    rle::Header h;
    EXPECT_TRUE(r.ReadHeader(h)) << r.error();
    return h;
}

// Settings as FinishSettings leaves them for a width x height image written to `path`.
void SettingsFor(const std::string& path, int width, int height) {
    // gSettings is shared by all tests, so the defaults come first and wipe what an earlier test
    // left. Fields such as alpha, gamma or resume must be set after this call, never before it.
    // The window bounds are inclusive, hence the minus one.
    SettingsDefaults();
    gSettings.progName = "lumdraw";
    gSettings.outputFile = path;
    gSettings.xStart = 0;
    gSettings.xEnd = width - 1;
    gSettings.yStart = 0;
    gSettings.yEnd = height - 1;
    gSettings.width = width;
    gSettings.height = height;
}

// A scanline of linear colours: a ramp through [0, 1.5] that varies with the row,
// with alpha as the renderer hands it (0 untraced, 128 or 129 traced).
std::vector<PixelValue> Row(int width, int y) {
    std::vector<PixelValue> row(width);
    for (int x = 0; x < width; ++x) {
        // For x = 2 and y = 1 this is 27 % 31 / 20 = 1.35, which gives red 1.35, green 0.15 and
        // blue 0.81. Here x + y is 3, so the pixel counts as untraced. Values above 1 are wanted,
        // since they exercise the clamping.
        double t = (x * 7 + y * 13) % 31 / 20.0;
        row[x] = {t, 1.5 - t, t * t / 2.25, static_cast<double>((x + y) % 3 == 0 ? 0 : 128 + (x & 1))};
    }
    return row;
}

void WriteRows(int from, int to, int width) {
    // ImageWriteRow is given no row number, so rows land in the file in the order of the calls.
    // Here y only selects the contents, and a continued image must start with the row that follows
    // the last one stored.
    for (int y = from; y < to; ++y) ImageWriteRow(Row(width, y).data());
}

// Writable arrays, because argv holds plain char pointers. The words only feed the history comment
// in the header: the "2.2" here has no effect on the gamma, which comes from gSettings.
char gProg[] = "lumdraw", gOpt[] = "-G", gVal[] = "2.2", gScene[] = "scene.ray";
char* gArgv[] = {gProg, gOpt, gVal, gScene, nullptr};

// The scaled value is truncated and not rounded: 0.5 * 255 = 127.5 gives 127, and a value just
// below 1 gives 254. Clamping has to come before the conversion to an integer, since converting
// 1e300 or an infinity directly would be undefined, and NaN must end up as 0.
TEST(QuantizeChannel, Table) {
    const std::pair<double, int> cases[] = {{-0.1, 0}, {0, 0},     {0.5, 127},    {0.99, 252},
                                            {1.0, 255}, {1.5, 255}, {NAN, 0},     {1e300, 255},
                                            {-INFINITY, 0}, {1 - 1e-12, 254}};
    for (auto [in, out] : cases) EXPECT_EQ(QuantizeChannel(in), out) << in;
}

struct OutputCase {
    const char* name;
    double g;    // the -G value
    bool alpha;  // alpha on (the default) or off (-a)
};

// Lets the test framework print a case by its name instead of as raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// The instances run under the suite name Settings/PictureOutput, so the plain tests further down
// can use PictureOutput without clashing with this fixture.
class PictureOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(PictureOutput, DecodesToTheQuantisedColoursWithTheExponentAppliedOnce) {
    OutputCase oc = GetParam();
    TempDir dir;
    std::string path = (dir.path() / "out.rle").string();
    const int w = 13, h = 4;
    SettingsFor(path, w, h);
    gSettings.alpha = oc.alpha;
    gSettings.gamma = 1 / oc.g;  // the exponent, as FinishSettings leaves it
    ImageOpen(gArgv);
    WriteRows(0, h, w);
    ImageClose();
    EXPECT_EQ(gSettings.imageStream, nullptr);

    rle::Header hd = ReadHeader(path);
    EXPECT_EQ(hd.alpha, oc.alpha);
    EXPECT_EQ(hd.ncolors, 3);
    // ASSERT and not EXPECT, because the lines below index into the comments.
    ASSERT_EQ(hd.comments.size(), 2u);
    std::ostringstream gammaText;
    // The header records the -G value although the settings hold its inverse, so the writer has to
    // invert it back: an exponent of 1 / 2.2 is written as 2.2.
    gammaText << "display_gamma=" << oc.g;
    EXPECT_EQ(hd.comments[0], gammaText.str());
    // rfind from position 0 tests for a prefix. The command words are those of gArgv in every
    // case, and of the text after "on " only the closing tab is checked.
    EXPECT_EQ(hd.comments[1].rfind("HISTORY=lumdraw -G 2.2 scene.ray on ", 0), 0u) << hd.comments[1];
    EXPECT_EQ(hd.comments[1].back(), '\t');

    Decoded d = Rletopnm(dir, path, oc.alpha);
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    for (int y = 0; y < h; ++y) {
        std::vector<PixelValue> row = Row(w, y);
        for (int x = 0; x < w; ++x) {
            const PixelValue& p = row[x];
            const double channels[3] = {p.red, p.green, p.blue};
            for (int c = 0; c < 3; ++c) {
                // For a channel of 0.5 and g = 2.2 the exponent gives about 0.7297, stored as 186.
                // Applying it a second time would store 220, so a doubled exponent cannot pass
                // unnoticed.
                int want = QuantizeChannel(std::pow(channels[c], 1 / oc.g));
                EXPECT_EQ(d.rgb[(y * w + x) * 3 + c], want) << x << "," << y << " channel " << c;
            }
            if (oc.alpha) {
                // The file holds coverage only as all or nothing: 128 and 129 both become 255.
                EXPECT_EQ(d.alpha[y * w + x], p.alpha > 0 ? 255 : 0) << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, PictureOutput,
                         ::testing::Values(OutputCase{"Default", 1.0, true},
                                           OutputCase{"NoAlpha", 1.0, false},
                                           OutputCase{"Gamma22", 2.2, true},
                                           OutputCase{"Gamma045NoAlpha", 0.45, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureOutput, DefaultGammaWritesExactlyThePreviewBytes) {
    // The renderer's preview bytes are QuantizeChannel of the same linear colour:
    // with no exponent the file must hold those bytes exactly, even for values
    // that a second pass through 8 bits would round differently.
    TempDir dir;
    std::string path = (dir.path() / "p.rle").string();
    SettingsFor(path, 256, 1);
    gSettings.alpha = false;
    ImageOpen(nullptr);
    std::vector<PixelValue> row(256);
    // Red lies on the steps between bytes and green just below the next step, where rounding would
    // go wrong: at x = 100 green is 100.999 / 255, which truncates to 100 but would round to 101.
    // Blue uses a different divisor to fall in between.
    for (int x = 0; x < 256; ++x) row[x] = {x / 255.0, (x + 0.999) / 255.0, x / 256.0, 0};
    ImageWriteRow(row.data());
    ImageClose();
    Decoded d = Rletopnm(dir, path, false);
    ASSERT_EQ(d.rgb.size(), 256u * 3);
    for (int x = 0; x < 256; ++x) {
        EXPECT_EQ(d.rgb[x * 3 + 0], QuantizeChannel(row[x].red)) << x;
        EXPECT_EQ(d.rgb[x * 3 + 1], QuantizeChannel(row[x].green)) << x;
        EXPECT_EQ(d.rgb[x * 3 + 2], QuantizeChannel(row[x].blue)) << x;
    }
}

TEST(PictureOutput, ExponentialKeepsColoursAboveOne) {
    TempDir dir;
    std::string path = (dir.path() / "e.rle").string();
    const int w = 5;
    SettingsFor(path, w, 2);
    gSettings.exponential = true;
    ImageOpen(gArgv);
    const PixelValue values[w] = {
        {0, 0, 0, 0}, {1, 0.5, 0.25, 128}, {3, 1.5, 0.75, 129}, {0.2, 0.1, 0.05, 128}, {40, -1, NAN, 0}};
    ImageWriteRow(values);
    // The exponent is looked up for each row, so changing it after ImageOpen affects the second
    // row only. The header was made while it was still 1, which is why display_gamma=1 is expected
    // below.
    gSettings.gamma = 0.5;  // the exponent applies before the conversion
    ImageWriteRow(values);
    ImageClose();

    FilePtr f(std::fopen(path.c_str(), "rb"), &std::fclose);
    rle::Reader r(f.get());
    rle::Header hd;
    ASSERT_TRUE(r.ReadHeader(hd));
    // Three mantissas and the exponent they share make up the four channels; alpha is not counted
    // among them.
    EXPECT_EQ(hd.ncolors, 4);
    EXPECT_TRUE(hd.alpha);
    ASSERT_GE(hd.comments.size(), 2u);
    EXPECT_EQ(hd.comments[0], "exponential_data");
    EXPECT_EQ(hd.comments[1], "display_gamma=1");
    rle::Scanline rows(hd);
    // Row 0 without an exponent: the bytes of the shared-exponent table; the last
    // pixel's negative and NaN channels are stored as 0.
    const int want[w][4] = {{0, 0, 0, 127}, {128, 64, 32, 128}, {192, 96, 48, 129},
                            {204, 102, 51, 125}, {160, 0, 0, 133}};
    // A mantissa m with exponent byte e stands for m * 2^(e - 135). The third pixel's red is 192 *
    // 2^-6 = 3 and the last one's is 160 * 2^-2 = 40, so values above 1 survive. Each GetRow call
    // moves on to the next row, so the two rows must be read in this order.
    ASSERT_TRUE(r.GetRow(rows));
    for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(rows[c][x], want[x][c]) << x << " channel " << c;
        EXPECT_EQ(rows[rle::ALPHA][x], values[x].alpha > 0 ? 255 : 0);
    }
    // Row 1 with the exponent 0.5: decodes back to the square roots.
    ASSERT_TRUE(r.GetRow(rows));
    // The last pixel is left out because its negative and NaN channels have no square root to
    // compare with.
    for (int x = 0; x < 4; ++x) {
        uint8_t bytes[4] = {rows[0][x], rows[1][x], rows[2][x], rows[3][x]};
        float back[3];
        rle::ExpToFloat(3, bytes, back);
        const double in[3] = {values[x].red, values[x].green, values[x].blue};
        // One unit of the mantissa, which is the most that storing can lose. The square root of 3
        // is about 1.732 and uses exponent byte 128, so its step is 2^-7.
        double step = std::ldexp(1.0, bytes[3] - 135);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], std::sqrt(in[c]), step) << x;
    }
}

// --- Continuing an interrupted image ---------------------------------------------------

// Writes rows [0, k) of a w x h image, as an interrupted run leaves it.
void WritePartial(const std::string& path, int w, int h, int k, bool alpha) {
    // The header declares the full height h while only k rows follow, and that difference is what
    // ImageResume works from. With k equal to h the result is a complete image, used below as the
    // reference.
    SettingsFor(path, w, h);
    gSettings.alpha = alpha;
    ImageOpen(gArgv);
    WriteRows(0, k, w);
    ImageClose();
}

TEST(PictureResume, ContinuedImageDecodesToTheFullImage) {
    // The cases cover a file with no rows at all, one row, a middle position and a single missing
    // row. A file with all seven rows would end the run instead and is tested separately.
    for (int k : {0, 1, 4, 6}) {
        SCOPED_TRACE(k);
        TempDir dir;
        std::string path = (dir.path() / "part.rle").string();
        std::string full = (dir.path() / "full.rle").string();
        const int w = 11, h = 7;
        WritePartial(full, w, h, h, true);
        WritePartial(path, w, h, k, true);

        // A new run with other bounds: the file's replace them.
        SettingsFor(path, 50, 50);
        gSettings.resume = true;
        FilePtr stats(std::tmpfile(), &std::fclose);
        gSettings.statsStream = stats.get();
        ImageResume();
        EXPECT_EQ(gSettings.xStart, 0);
        EXPECT_EQ(gSettings.xEnd, w - 1);
        EXPECT_EQ(gSettings.yStart, k);
        EXPECT_EQ(gSettings.yEnd, h - 1);
        // Going back to the start also permits the change from writing to reading on the same
        // stream.
        std::rewind(stats.get());
        char line[256] = "";
        std::fgets(line, sizeof line, stats.get());
        EXPECT_EQ(std::string(line), "Continuing \"" + path + "\" at scanline #" + std::to_string(k) + ".\n");
        // The temporary file is closed at the end of this pass, so the settings must not go on
        // pointing at it.
        gSettings.statsStream = stderr;

        // The width has to follow the bounds taken from the file: 10 - 0 + 1 = 11, and not the 50
        // set before.
        gSettings.width = gSettings.xEnd - gSettings.xStart + 1;
        // resume is still set, so this call adds to the file instead of starting it over; rows 0
        // to k - 1 come from the first run.
        ImageOpen(gArgv);
        WriteRows(k, h, w);
        ImageClose();
        Decoded got = Rletopnm(dir, path, true), want = Rletopnm(dir, full, true);
        EXPECT_EQ(got.height, h);
        EXPECT_EQ(got.rgb, want.rgb);
        EXPECT_EQ(got.alpha, want.alpha);
    }
}

TEST(PictureResume, CutOffEndIsTrimmedBeforeAppending) {
    TempDir dir;
    std::string path = (dir.path() / "cut.rle").string();
    std::string full = (dir.path() / "full.rle").string();
    const int w = 9, h = 5;
    WritePartial(full, w, h, h, false);
    // The interrupted run was killed in the middle of its fourth row.
    WritePartial(path, w, h, 4, false);
    // Five bytes off the end damage the fourth row, leaving rows 0 to 2 whole. ImageResume
    // therefore reports 3, and the damaged row is written again in full. A remnant of it left in
    // the file would spoil the rows appended after it.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 5);
    SettingsFor(path, w, h);
    gSettings.resume = true;
    gSettings.alpha = false;
    FilePtr stats(std::tmpfile(), &std::fclose);
    gSettings.statsStream = stats.get();
    ImageResume();
    int k = gSettings.yStart;
    EXPECT_EQ(k, 3);
    ImageOpen(gArgv);
    WriteRows(k, h, w);
    ImageClose();
    EXPECT_EQ(Rletopnm(dir, path, false).rgb, Rletopnm(dir, full, false).rgb);
}

TEST(PictureResume, AlphaSettingFollowsTheFile) {
    for (bool fileAlpha : {true, false}) {
        TempDir dir;
        std::string path = (dir.path() / "a.rle").string();
        WritePartial(path, 4, 3, 1, fileAlpha);
        // The statement runs in a child process, so its settings cannot be inspected from here;
        // they are printed and matched as text. Status 7 shows that ImageResume returned, since
        // its own exits use other codes.
        EXPECT_EXIT(
            {
                SettingsFor(path, 4, 3);
                gSettings.resume = true;
                gSettings.alpha = !fileAlpha;
                ImageResume();
                std::fprintf(stderr, "alpha now %d\n", gSettings.alpha);
                std::exit(7);
            },
            ::testing::ExitedWithCode(7),
            "^lumdraw: Warning: Image " + path + (fileAlpha ? " has" : " does not have") +
                " an alpha channel.\nContinuing \"" + path + "\" at scanline #1.\nalpha now " +
                (fileAlpha ? "1" : "0") + "\n$");
    }
}

TEST(PictureResume, ExponentialFormFollowsTheFile) {
    // Appending 8-bit rows to a shared-exponent file (or the reverse) would mix
    // two forms in one image: the file's form wins, with a warning.
    for (bool fileExp : {true, false}) {
        TempDir dir;
        std::string path = (dir.path() / "x.rle").string();
        // The steps are written out because WritePartial resets the settings itself and would lose
        // the exponential flag.
        SettingsFor(path, 4, 3);
        gSettings.exponential = fileExp;
        ImageOpen(gArgv);
        WriteRows(0, 1, 4);
        ImageClose();
        EXPECT_EXIT(
            {
                SettingsFor(path, 4, 3);
                gSettings.resume = true;
                gSettings.exponential = !fileExp;
                ImageResume();
                std::fprintf(stderr, "exponential now %d\n", gSettings.exponential);
                std::exit(7);
            },
            ::testing::ExitedWithCode(7),
            "^lumdraw: Warning: Image " + path + (fileExp ? " has" : " does not have") +
                " exponential data.\nContinuing \"" + path + "\" at scanline #1.\nexponential now " +
                (fileExp ? "1" : "0") + "\n$");
    }
}

TEST(PictureResume, CompleteImageAndErrors) {
    TempDir dir;
    std::string path = (dir.path() / "done.rle").string();
    // Both of the two rows are present, so there is nothing left to continue. That ends the run
    // with status 0, unlike the other cases, which are errors.
    WritePartial(path, 3, 2, 2, true);
    struct Case {
        const char* name;
        std::optional<std::string> file;
        int status;
        std::string message;
    };
    std::string missing = (dir.path() / "missing.rle").string();
    std::string junk = dir.Write("junk.rle", "not an image");
    // A grey image: three or four colour channels are needed to continue it.
    std::string grey = (dir.path() / "grey.rle").string();
    {
        // The bounds are inclusive, so this describes a 3 x 2 image, of which only the header is
        // written. The enclosing block closes the file, and so flushes it, before a child process
        // opens it.
        rle::Header h;
        h.ncolors = 1;
        h.xmax = 2;
        h.ymax = 1;
        FilePtr f(std::fopen(grey.c_str(), "wb"), &std::fclose);
        rle::Writer w;
        ASSERT_TRUE(w.PutSetup(h, f.get()));
    }
    const Case cases[] = {
        {"grey", grey, 1, "^lumdraw: Error: Image " + grey + " has 1 colour channels; only 3 or 4 can be continued.\n$"},
        {"complete", path, 0, "^\"" + path + "\" is a complete image.\n$"},
        {"no file named", std::nullopt, 1, "^lumdraw: Error: No partially-completed image file specified.\n$"},
        {"missing", missing, 1, "^lumdraw: Error: Cannot open image file " + missing + ".\n$"},
        {"not an image", junk, 1, "^lumdraw: Error: Cannot read the image header of " + junk},
    };
    for (const Case& c : cases) {
        // The file name is replaced after SettingsFor so that it can also be absent altogether.
        // Should ImageResume return, status 9 makes the case fail.
        EXPECT_EXIT(
            {
                SettingsFor("", 3, 2);
                gSettings.outputFile = c.file;
                gSettings.resume = true;
                ImageResume();
                std::exit(9);
            },
            ::testing::ExitedWithCode(c.status), c.message)
            << c.name;
    }
}

TEST(PictureOutput, UnwritableFileIsAnError) {
    TempDir dir;
    // The parent directories do not exist, so the open fails whatever rights the test runs with.
    std::string path = (dir.path() / "no" / "such" / "dir.rle").string();
    EXPECT_EXIT(
        {
            SettingsFor(path, 2, 2);
            ImageOpen(gArgv);
            std::exit(9);
        },
        ::testing::ExitedWithCode(1), "^lumdraw: Error: Cannot open " + path + " for writing.$");
}

// A command line longer than the header's comments can hold still gives the
// image, with its history cut short.
TEST(PictureOutput, OverlongCommandLineStillWritesTheImage) {
    TempDir dir;
    std::string path = (dir.path() / "long.rle").string();
    std::string define = "-DX=" + std::string(40000, 'y');
    char opt[] = "-P";
    // The pointer refers to the buffer of define, which therefore has to outlive ImageOpen.
    char* argv[] = {gProg, opt, define.data(), gScene, nullptr};
    SettingsFor(path, 5, 2);
    ImageOpen(argv);
    WriteRows(0, 2, 5);
    ImageClose();
    Decoded d = Rletopnm(dir, path, true);
    EXPECT_EQ(d.width, 5);
    EXPECT_EQ(d.height, 2);
    rle::Header hd = ReadHeader(path);
    ASSERT_EQ(hd.comments.size(), 2u);
    EXPECT_EQ(hd.comments[1].rfind("HISTORY=lumdraw -P -DX=yyy", 0), 0u);
    // The cut is marked by three dots and falls inside the command only: the "on" part still
    // follows it.
    EXPECT_NE(hd.comments[1].find("yyy... on "), std::string::npos);
}

}  // namespace
