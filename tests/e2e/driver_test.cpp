// The program's run as a whole: progress lines, the verbose report, frames, and
// continuing an interrupted image.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/run_program.h"
#include "tests/support/xserver.h"

namespace {

const char* const kSphereScene = "sphere 1 0 0 0\n";

// Takes the arguments by value so that the program's path can be put in front of them; callers
// list only the options and the scene file.
RunResult Lumdraw(std::vector<std::string> args) {
    args.insert(args.begin(), Program("lumdraw"));
    return RunProgram(args);
}

// The lines of the statistics report start with these words.
bool IsReportLine(const std::string& line) { return line.starts_with("Eye rays:"); }

// Splits at newlines and drops them. A final newline adds no empty last line, while an empty line
// in the middle is kept: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Text without a final newline still yields its last piece; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(LumdrawRun, PrintsTwoProgressLinesThenTheReport) {
    TempDir dir;
    std::string scene = dir.Write("s.ray", kSphereScene);
    std::string image = (dir.path() / "out.rle").string();
    RunResult r = Lumdraw({"-R", "8", "6", "-O", image, scene});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.err);
    // Must stop the test here when lines are missing, since lines[0] to lines[2] are indexed
    // below.
    ASSERT_GE(lines.size(), 3u) << r.err;
    // regex_match has to cover the whole line, so extra text before or after the two times fails;
    // "Preprocessing time:\t0.01u  0.02s" would pass.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Preprocessing time:\t[0-9]+\\.[0-9]{2}u  [0-9]+\\.[0-9]{2}s")))
        << lines[0];
    EXPECT_EQ(lines[1], "Starting trace.");
    EXPECT_TRUE(IsReportLine(lines[2])) << lines[2];
    // Equal first and last positions mean that the memory line is not repeated.
    EXPECT_EQ(r.err.find("Total memory allocated:"), r.err.rfind("Total memory allocated:"));
    EXPECT_TRUE(r.err.ends_with(" bytes\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::file_size(image) > 0);
}

TEST(LumdrawRun, VerboseOrderAndFrames) {
    TempDir dir;
    // The sphere is in view at frame 5 only.
    std::string scene = dir.Write("s.ray", "sphere 1 0 0 0 translate ((frame - 5) * 100) 0 0\n");
    std::string image = (dir.path() / "out.rle").string();
    // Starting at 5 with a count of 3 gives frames 5, 6 and 7, where the sphere's x offsets are 0,
    // 100 and 200.
    RunResult r = Lumdraw({"-v", "-A", "5", "-N", "3", "-R", "8", "6", "-O", image, scene});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& e = r.err;
    size_t version = e.find("Patch level 6\n");
    size_t reading = e.find("Reading input file...\n");
    size_t world = e.find("list \"World\":\n");
    size_t frames = e.find("Rendering frames 5 through 7.\n");
    size_t count = e.find("Rendering 3 frames.\n");
    size_t preprocessing = e.find("Preprocessing time:");
    // These checks come before the order comparisons because npos is the largest size_t: a missing
    // text on the right of EXPECT_LT would otherwise count as coming later.
    ASSERT_NE(version, std::string::npos) << e;
    ASSERT_NE(reading, std::string::npos) << e;
    ASSERT_NE(world, std::string::npos) << e;
    ASSERT_NE(frames, std::string::npos) << e;
    ASSERT_NE(count, std::string::npos) << e;
    EXPECT_LT(version, reading);
    EXPECT_LT(reading, world);
    EXPECT_LT(world, frames);
    EXPECT_LT(count, preprocessing);
    EXPECT_NE(e.find("Screen resolution: 8 x 6\n"), std::string::npos);
    EXPECT_NE(e.find("Image window: (0 - 7), (0 - 5).\n"), std::string::npos);
    // Only frame 5 is rendered: one frame's worth of eye rays at most.
    std::smatch m;
    // The match holds iterators into r.err, not copies, so r must stay alive and unchanged while
    // m[1] is read.
    ASSERT_TRUE(std::regex_search(e, m, std::regex("Eye rays:\t\t\t([0-9]+)\n")));
    // 48 pixels at the default maximum of 9 samples make 432 rays for one frame, so the bound of
    // 480 leaves a little room.
    EXPECT_LE(std::stoul(m[1]), 8u * 6u * 10u);
    ASSERT_TRUE(std::regex_search(e, m, std::regex("Intersecting rays:\t\t([0-9]+) ")));
    // A hit can only come from the frame with the sphere in view, so a positive count tells frame
    // 5 from the two empty ones.
    EXPECT_GT(std::stoul(m[1]), 0u) << "frame 5 was not the one rendered";
}

TEST(LumdrawRun, DefaultsAfterCompletion) {
    TempDir dir;
    std::string scene = dir.Write("s.ray", kSphereScene);
    // No resolution or sampling option is given, so the report shows the defaults; the small
    // window limits how much of the 512 x 512 picture is traced.
    RunResult r = Lumdraw({"-v", "-W", "0", "3", "0", "1", "-O", (dir.path() / "o.rle").string(), scene});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Screen resolution: 512 x 512\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Using jittered sampling, Max sampling rate 9 samples/pixel.\n"), std::string::npos);
    EXPECT_NE(r.err.find("Maximum contrast: 0.2 red, 0.15 green, 0.3 blue.\n"), std::string::npos);
    EXPECT_NE(r.err.find("Maximum ray depth: 5.  Cutoff thresh: 0.002 0.002 0.002.\n"), std::string::npos);
}

TEST(LumdrawRun, EmptySceneIsNothingToRender) {
    TempDir dir;
    std::string scene = dir.Write("empty.ray", "/* nothing */\n");
    RunResult r = Lumdraw({scene});
    EXPECT_EQ(r.status, 2);
    // The whole of standard error is compared, so a progress line before the fatal error would
    // fail the test too.
    EXPECT_EQ(r.err, Program("lumdraw") + ": Fatal error: Nothing to be rendered.\n");
    EXPECT_EQ(r.out, "");
}

// Decodes an RLE image with netpbm into PAM-free PPM bytes (and the alpha plane).
std::string Decode(const std::string& image, const std::string& alphaOut = "") {
    std::vector<std::string> args = {ToolPath("rletopnm")};
    // The alpha plane goes to a file of its own, as the colours already take standard output.
    if (!alphaOut.empty()) args.push_back("--alphaout=" + alphaOut);
    args.push_back(image);
    RunResult r = RunProgram(args);
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value and so cannot be used in
    // a function that returns a string.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Renders a complete 16 x 12 image with alpha before each test, the reference that the tests cut
// short, resume and compare with. Every test gets its own fixture object, so one test's files do
// not reach another through these members.
class Resume : public testing::Test {
protected:
    void SetUp() override {
        scene = dir.Write("s.ray", kSphereScene);
        full = (dir.path() / "full.rle").string();
        // Runs whose pixels are compared with this image must repeat its resolution and sampling
        // options, or the rows would differ for reasons unrelated to resuming.
        RunResult r = Lumdraw({"-R", "16", "12", "-S", "1", "-j", "-O", full, scene});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    TempDir dir;
    std::string scene, full;
};

TEST_F(Resume, ContinuesAnInterruptedImageToTheFullPicture) {
    std::string bytes = ReadFile(full);
    for (double fraction : {0.35, 0.6, 0.9}) {
        // The cut is made by byte count and may fall inside a scanline. Each round overwrites the
        // same file from the untouched bytes, so no round builds on the previous one's result.
        std::string partial = dir.Write("partial.rle", bytes.substr(0, static_cast<size_t>(bytes.size() * fraction)));
        RunResult r = Lumdraw({"-R", "16", "12", "-S", "1", "-j", "-c", "-O", partial, scene});
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, std::regex("Continuing \"" + partial + "\" at scanline #([0-9]+)\\.\n")))
            << r.err;
        int row = std::stoi(m[1]);
        // A row from 1 to 11 proves that some rows were kept and some were left to trace; row 0
        // would mean a picture rendered afresh.
        EXPECT_GT(row, 0);
        EXPECT_LT(row, 12);
        std::string fullAlpha = (dir.path() / "fa.pgm").string();
        std::string partAlpha = (dir.path() / "pa.pgm").string();
        // Decode also writes the alpha files, so this comparison has to run before the one that
        // reads them.
        EXPECT_EQ(Decode(partial, partAlpha), Decode(full, fullAlpha)) << fraction;
        EXPECT_EQ(ReadFile(partAlpha), ReadFile(fullAlpha)) << fraction;
    }
    // Cut inside the top scanline: that row alone is traced and appended.
    std::string partial = dir.Write("top.rle", bytes.substr(0, bytes.size() - 1));
    RunResult r = Lumdraw({"-R", "16", "12", "-S", "1", "-j", "-c", "-O", partial, scene});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Continuing \"" + partial + "\" at scanline #11.\n"), std::string::npos) << r.err;
    // One row of 16 pixels at one sample each makes 16 eye rays; a larger count would show that
    // finished rows were traced again.
    EXPECT_NE(r.err.find("Eye rays:\t\t\t16\n"), std::string::npos) << r.err;
    EXPECT_EQ(Decode(partial), Decode(full));
}

TEST_F(Resume, CompleteImageEndsWithStatusZero) {
    // The sampling options can be left out here, since the run ends without tracing; the exact
    // match on standard error below confirms that no progress line appears.
    RunResult r = Lumdraw({"-R", "16", "12", "-c", "-O", full, scene});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\"" + full + "\" is a complete image.\n");
}

TEST_F(Resume, AlphaMismatchWarnsAndKeepsTheFilesForm) {
    std::string bytes = ReadFile(full);
    std::string partial = dir.Write("p.rle", bytes.substr(0, bytes.size() / 2));
    // Here -a asks for no alpha while the file has it, so the request and the file disagree.
    RunResult r = Lumdraw({"-R", "16", "12", "-S", "1", "-j", "-a", "-c", "-O", partial, scene});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(Program("lumdraw") + ": Warning: Image " + partial + " has an alpha channel.\n"),
              std::string::npos)
        << r.err;
    // The appended rows carry alpha, as the file's first rows do.
    std::string fullAlpha = (dir.path() / "fa.pgm").string();
    std::string partAlpha = (dir.path() / "pa.pgm").string();
    EXPECT_EQ(Decode(partial, partAlpha), Decode(full, fullAlpha));
    EXPECT_EQ(ReadFile(partAlpha), ReadFile(fullAlpha));

    std::string noAlpha = (dir.path() / "na.rle").string();
    // The opposite mismatch: the file is made without alpha and then continued without -a. Only
    // the status and the warning are checked, so default sampling will do.
    ASSERT_EQ(Lumdraw({"-R", "16", "12", "-a", "-O", noAlpha, scene}).status, 0);
    std::string b2 = ReadFile(noAlpha);
    std::string partial2 = dir.Write("p2.rle", b2.substr(0, b2.size() / 2));
    r = Lumdraw({"-R", "16", "12", "-c", "-O", partial2, scene});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: Image " + partial2 + " does not have an alpha channel.\n"), std::string::npos)
        << r.err;
}

TEST_F(Resume, MissingFileErrors) {
    RunResult r = Lumdraw({"-c", scene});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Program("lumdraw") + ": Error: No partially-completed image file specified.\n");
    std::string missing = (dir.path() / "missing.rle").string();
    // The directory exists but the file was never written, so continuing fails on opening it
    // instead of starting a new image.
    r = Lumdraw({"-c", "-O", missing, scene});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Program("lumdraw") + ": Error: Cannot open image file " + missing + ".\n");
}

TEST_F(Resume, ImageGoesToStandardOutputWithoutOutputFile) {
    RunResult r = Lumdraw({"-R", "16", "12", "-S", "1", "-j", scene});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_GT(r.out.size(), 16u);
    // Standard output is saved to a file because Decode takes a path; the decoded pictures are
    // compared, not the raw RLE bytes.
    std::string piped = dir.Write("piped.rle", r.out);
    EXPECT_EQ(Decode(piped), Decode(full));
    // The report stays on standard error.
    EXPECT_NE(r.err.find("Eye rays:"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Eye rays:"), std::string::npos);
}

}  // namespace

namespace {

// A rate beyond the renderer's sample orders is refused with its square, also
// when the side is too large to square in 32 bits, and nothing on the way (the
// pixel filter, the bounds of a moving object over the shutter) prepares for it.
TEST(LumdrawRun, UnsupportedSampleRates) {
    TempDir dir;
    std::string scene = dir.Write("moving.ray", "shutter 1\nsphere 1 0 0 0 translate (time) 0 0\n");
    const struct {
        const char* side;
        // The expected square as text: 9 * 9 = 81, and 100000 * 100000 = 10000000000, which would
        // wrap to 1410065408 in 32 bits.
        const char* rays;
    } cases[] = {{"9", "81"}, {"100000", "10000000000"}};
    for (const auto& c : cases) {
        RunResult r = Lumdraw({"-S", c.side, "-R", "4", "4", "-O", (dir.path() / "o.rle").string(), scene});
        EXPECT_EQ(r.status, 2) << c.side;
        EXPECT_TRUE(r.err.ends_with(Program("lumdraw") + ": Fatal error: Sorry, " + c.rays +
                                    " rays/pixel not supported.\n"))
            << r.err;
    }
}

}  // namespace

namespace {

// A picture that cannot be written (a full device, for a file or for standard
// output) ends the run with an error, not with success.
TEST(LumdrawRun, FailedImageWriteIsAnError) {
    TempDir dir;
    std::string scene = dir.Write("s.ray", kSphereScene);
    // On Linux, /dev/full opens normally and fails each write with "no space left", so the error
    // arises while writing, not on opening.
    RunResult toFile = Lumdraw({"-R", "8", "6", "-O", "/dev/full", scene});
    EXPECT_EQ(toFile.status, 1);
    EXPECT_TRUE(toFile.err.ends_with(Program("lumdraw") +
                                     ": Error: Cannot write the image to /dev/full.\n"))
        << toFile.err;

    // The shell is needed to point standard output at the device. The arguments after the script
    // become $0 and $1, which avoids quoting the paths, and exec replaces the shell, so the status
    // is the program's own.
    RunResult toStdout = RunProgram(
        {"/bin/sh", "-c", "exec \"$0\" -R 8 6 \"$1\" > /dev/full", Program("lumdraw"), scene});
    EXPECT_EQ(toStdout.status, 1);
    EXPECT_TRUE(toStdout.err.ends_with(": Error: Cannot write the image to standard output.\n"))
        << toStdout.err;
}

}  // namespace
