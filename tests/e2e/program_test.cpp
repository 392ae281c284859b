// The lumdraw program's command line, run as a real process.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace {

// Builds the whole usage message to compare byte for byte, so the tabs and the spaces before them
// count, and a change to an option's help line must be made here too. prog has to be the same
// string the program is started with.
std::string UsageText(const std::string& prog) {
    return "usage: " + prog + " [options] [filename]\n"
           "Where options include:\n"
           "\t-A frame\t(Begin with given frame #.)\n"
           "\t-a \t\t(Toggle writing of alpha channel.)\n"
           "\t-C thresh\t(Set adaptive ray tree cutoff value.)\n"
           "\t-c \t\t(Continue interrupted rendering.)\n"
           "\t-D depth\t(Set maximum ray tree depth.)\n"
           "\t-E eye_sep\t(Set eye separation in stereo pairs.)\n"
           "\t-e \t\t(Write exponential RLE file.)\n"
           "\t-F freq\t\t(Set frequency of status report.)\n"
           "\t-f \t\t(Flip all triangle normals.)\n"
           "\t-G gamma\t(Use given gamma correction exponent.)\n"
           "\t-g \t\t(Use Gaussian pixel filter.)\n"
           "\t-h \t\t(Print this message.)\n"
           "\t-j \t\t(Toggle jittered sampling.)\n"
           "\t-l \t\t(Render image for left eye view.)\n"
           "\t-m \t\t(Output sample map in alpha channel.)\n"
           "\t-N number\t(Render given number of frames.)\n"
           "\t-n \t\t(Do not render shadows.)\n"
           "\t-O outfile \t(Set output file name.)\n"
           "\t-o \t\t(Toggle opacity effect on shadowing.)\n"
           "\t-P cpp-args\t(Options to pass to C pre-processor.\n"
           "\t-p \t\t(Preview-quality rendering.)\n"
           "\t-q \t\t(Run quietly.)\n"
           "\t-R xres yres\t(Render at given resolution.)\n"
           "\t-r \t\t(Render image for right eye view.)\n"
           "\t-S samples\t(Max density of samples^2 samples.)\n"
           "\t-s \t\t(Don't cache shadowing information.)\n"
           "\t-T r g b\t(Set contrast threshold (0. - 1.).)\n"
           "\t-V filename \t(Write verbose output to filename.)\n"
           "\t-v \t\t(Verbose output.)\n"
           "\t-W x x y y \t(Render subwindow.)\n"
           "\t-X l r b t \t(Crop window.)\n";
}

TEST(LumdrawCommandLine, UsageAndOptionErrors) {
    const std::string prog = Program("lumdraw");
    struct Case {
        std::vector<std::string> args;
        // 0 when help is asked for, 1 for two file names or too few numbers after -R or -X, 2 for
        // an unknown argument and for -V followed by -x.
        int status;
        // All of standard error, not just a part of it: "-hv" must print the usage once and
        // nothing for the v.
        std::string err;
    } cases[] = {
        {{"-h"}, 0, UsageText(prog)},
        {{"-hv"}, 0, UsageText(prog)},
        {{"a.ray", "b.ray"}, 1, UsageText(prog)},
        {{"-V", "-x"}, 2, UsageText(prog)},
        {{"-R", "640"}, 1, UsageText(prog)},
        {{"-X", "0", "1", "0"}, 1, UsageText(prog)},
        {{"-k"}, 2, prog + ": Fatal error: Bad argument: -k\n"},
        {{"-"}, 2, prog + ": Fatal error: Bad argument: -\n"},
    };
    // The checks don't stop the loop, so one run reports every failing case. Each is labelled by
    // its first argument, which means a case needs at least one.
    for (const auto& c : cases) {
        std::vector<std::string> argv = {prog};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = RunProgram(argv);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        // Standard output stays empty even for -h; the usage goes to standard error.
        EXPECT_EQ(r.out, "") << c.args[0];
    }
}

TEST(LumdrawCommandLine, UnwritableStatsFileIsFatal) {
    TempDir dir;
    // Opening a file for writing doesn't create parent directories, and nothing here makes
    // "no/such", so the open has to fail.
    std::string missing = (dir.path() / "no" / "such" / "stats").string();
    RunResult r = RunProgram({Program("lumdraw"), "-V", missing});
    EXPECT_EQ(r.status, 2);
    // An exact match, so the run must end at this message with nothing printed before or after it.
    EXPECT_EQ(r.err, Program("lumdraw") + ": Fatal error: Cannot open stats file " + missing + ".\n");
}

}  // namespace
