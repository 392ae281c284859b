// Command-line options: the fields they set, the given flags, and the runs they end.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "render/settings.h"
#include "render/setup.h"

namespace {

// Runs the parser on a fresh set of defaults, so no case sees the options of the one before. The
// pointers are taken after the program name is inserted, because inserting moves the strings. The
// closing null is not counted in argc. The words are gone once this returns, so the settings need
// their own copies of file names and arguments.
void Parse(std::vector<std::string> words) {
    SettingsDefaults();
    words.insert(words.begin(), "lumdraw");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ParseOptions(static_cast<int>(words.size()), argv.data());
}

// A case lists the words after the program name, a test of the resulting settings, and a label for
// the failure message.
struct OptionCase {
    std::vector<std::string> words;
    std::function<bool(const Settings&)> check;
    const char* what;
};

// Parsing stores values mostly as given: samples stays NO_VALUE, a red of -1 is kept, and -G 2 is
// still 2, because FinishSettings deals with these later. Conversion to int truncates toward zero,
// stops at INT_MAX and turns NaN into 0. Order matters where options share a field: -p switches
// jitter on and -j flips it, so whichever comes last decides.
TEST(ParseOptions, SetsFieldsAndGivenFlags) {
    const OptionCase cases[] = {
        {{}, [](const Settings& s) { return !s.inputFile && s.alpha && s.jitter && s.useCpp && s.maxDepth == 5 && s.samples == NO_VALUE; }, "defaults"},
        {{"-A", "5"}, [](const Settings& s) { return s.startFrame == 5; }, "-A"},
        {{"-a"}, [](const Settings& s) { return !s.alpha; }, "-a toggles"},
        {{"-a", "-a"}, [](const Settings& s) { return s.alpha; }, "-a twice restores"},
        {{"-C", "-1", "0.5", "0.5"}, [](const Settings& s) { return s.cutoff == Color(-1, 0.5, 0.5) && s.given.cutoff; }, "-C"},
        {{"-c"}, [](const Settings& s) { return s.resume; }, "-c"},
        {{"-D", "3"}, [](const Settings& s) { return s.maxDepth == 3 && s.given.depth; }, "-D"},
        {{"-E", "0.25"}, [](const Settings& s) { return s.eyeSep == 0.25 && s.given.eyeSep; }, "-E"},
        {{"-e"}, [](const Settings& s) { return s.exponential; }, "-e"},
        {{"-F", "0"}, [](const Settings& s) { return s.reportFreq == 1 && s.given.reportFreq; }, "-F 0 becomes 1"},
        {{"-F", "7"}, [](const Settings& s) { return s.reportFreq == 7; }, "-F 7"},
        {{"-f", "-f", "-f"}, [](const Settings& s) { return s.flipTriangles; }, "-f three times"},
        {{"-G", "2"}, [](const Settings& s) { return s.gamma == 2; }, "-G"},
        {{"-g"}, [](const Settings& s) { return s.gaussian; }, "-g"},
        {{"-j"}, [](const Settings& s) { return !s.jitter && s.given.jitter; }, "-j"},
        {{"-l"}, [](const Settings& s) { return s.eyeMode == 1; }, "-l"},
        {{"-l", "-r"}, [](const Settings& s) { return s.eyeMode == 2; }, "-r after -l"},
        {{"-m"}, [](const Settings& s) { return s.mapInAlpha; }, "-m"},
        {{"-N", "2.9"}, [](const Settings& s) { return s.frames == 2 && s.given.frames; }, "-N truncates"},
        {{"-N", "-2.9"}, [](const Settings& s) { return s.frames == -2; }, "-N toward zero"},
        {{"-N", "1e20"}, [](const Settings& s) { return s.frames == INT_MAX; }, "-N beyond int"},
        {{"-N", "nan"}, [](const Settings& s) { return s.frames == 0; }, "-N NaN"},
        {{"-n"}, [](const Settings& s) { return s.noShadows; }, "-n"},
        {{"-O", "a.rle"}, [](const Settings& s) { return s.outputFile == "a.rle"; }, "-O"},
        {{"-o"}, [](const Settings& s) { return !s.shadowOpacity; }, "-o"},
        {{"-P", "-DX=1 -I inc"}, [](const Settings& s) { return s.cppArgs == "-DX=1 -I inc"; }, "-P"},
        {{"-p"}, [](const Settings& s) { return s.noShadows && s.maxDepth == 0 && s.jitter && s.samples == 1 && s.given.depth && s.given.jitter && s.given.samples; }, "-p"},
        {{"-j", "-p"}, [](const Settings& s) { return s.jitter; }, "-j -p leaves jitter on"},
        {{"-p", "-j"}, [](const Settings& s) { return !s.jitter; }, "-p -j leaves jitter off"},
        {{"-q"}, [](const Settings& s) { return s.quiet; }, "-q"},
        {{"-R", "640", "480"}, [](const Settings& s) { return s.xres == 640 && s.yres == 480 && s.given.resolution; }, "-R"},
        {{"-S", "0"}, [](const Settings& s) { return s.samples == 1 && s.given.samples; }, "-S 0"},
        {{"-S", "-3"}, [](const Settings& s) { return s.samples == 1; }, "-S -3"},
        {{"-S", "4"}, [](const Settings& s) { return s.samples == 4; }, "-S 4"},
        {{"-s"}, [](const Settings& s) { return !s.shadowCache; }, "-s"},
        {{"-T", "0.1", "0.2", "0.3"}, [](const Settings& s) { return s.contrast == Color(0.1, 0.2, 0.3) && s.given.contrast; }, "-T"},
        {{"-u"}, [](const Settings& s) { return !s.useCpp; }, "-u"},
        {{"-v"}, [](const Settings& s) { return s.verbose; }, "-v"},
        {{"-vq"}, [](const Settings& s) { return s.verbose && !s.quiet; }, "only the second character counts"},
        {{"-W", "10", "20", "30", "40"}, [](const Settings& s) { return s.winXMin == 10 && s.winXMax == 20 && s.winYMin == 30 && s.winYMax == 40 && s.given.window; }, "-W"},
        {{"-X", "0.25", "0.75", "0.1", "0.9"}, [](const Settings& s) { return s.cropLeft == 0.25 && s.cropRight == 0.75 && s.cropBottom == 0.1 && s.cropTop == 0.9 && s.given.crop; }, "-X"},
        {{"-R", "7abc", "12x"}, [](const Settings& s) { return s.xres == 7 && s.yres == 12; }, "numbers read as atoi"},
        {{"scene.ray"}, [](const Settings& s) { return s.inputFile == "scene.ray"; }, "scene file"},
    };
    for (const auto& c : cases) {
        Parse(c.words);
        EXPECT_TRUE(c.check(gSettings)) << c.what;
    }
}

TEST(ParseOptions, GivenFlagsStayOffWithoutTheirOptions) {
    // These options do change their fields, but none of them has a flag among those checked below.
    // Options such as -j or -D must stay out of this list, since they set one.
    Parse({"-a", "-c", "-e", "-g", "-n", "-o", "-s", "-u", "-l", "-G", "2", "-A", "3", "-O", "x"});
    const GivenFlags& g = gSettings.given;
    // One assertion covers all the flags, so a failure tells that one is set but not which.
    EXPECT_FALSE(g.resolution || g.contrast || g.samples || g.cutoff || g.depth || g.window ||
                 g.crop || g.reportFreq || g.jitter || g.eyeSep || g.frames);
}

// The pattern is matched against everything the child process wrote to stderr; most patterns leave
// the end open because the usage text is long.
struct ExitCase {
    std::vector<std::string> words;
    int status;
    const char* stderrPattern;
};

// Status 0 is for help that was asked for, 1 for a missing argument or a second scene file, and 2
// for an argument that is present but unacceptable. A resolution of "abc" reads as 0 and is
// refused with the other sizes below 1. NaN is refused for -G and -T, although -N accepts it as 0.
TEST(ParseOptionsDeathTest, EndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ExitCase cases[] = {
        {{"-h"}, 0, "^usage: lumdraw \\[options\\] \\[filename\\]\n"},
        {{"a.ray", "b.ray"}, 1, "^usage: lumdraw"},
        {{"-V", "-v"}, 2, "^usage: lumdraw"},
        {{"-Z"}, 2, "^lumdraw: Fatal error: Bad argument: -Zx?\n$"},
        {{"-"}, 2, "^lumdraw: Fatal error: Bad argument: -\n$"},
        {{"-R", "640"}, 1, "^usage: lumdraw"},
        {{"-W", "1", "2", "3"}, 1, "^usage: lumdraw"},
        {{"-O"}, 1, "^usage: lumdraw"},
        {{"-V"}, 1, "^usage: lumdraw"},
        // A resolution below 1 is none; -1 must not read as "unset".
        {{"-R", "-1", "5"}, 2, "^lumdraw: Fatal error: Invalid window specification\\.\n$"},
        {{"-R", "5", "-1"}, 2, "^lumdraw: Fatal error: Invalid window specification\\.\n$"},
        {{"-R", "0", "0"}, 2, "^lumdraw: Fatal error: Invalid window specification\\.\n$"},
        {{"-R", "abc", "12"}, 2, "^lumdraw: Fatal error: Invalid window specification\\.\n$"},
        // Non-finite thresholds and gamma are refused.
        {{"-G", "nan"}, 2, "^lumdraw: Fatal error: Bad argument: -G\n$"},
        {{"-C", "0.1", "inf", "0.1"}, 2, "^lumdraw: Fatal error: Bad argument: -C\n$"},
        {{"-T", "nan", "0.1", "0.1"}, 2, "^lumdraw: Fatal error: Bad argument: -T\n$"},
    };
    for (const auto& c : cases) {
        // Parse runs in a child process and has to end it; returning normally fails the case. The
        // label is the first word, so every case here needs at least one.
        EXPECT_EXIT(Parse(c.words), testing::ExitedWithCode(c.status), c.stderrPattern)
            << c.words[0];
    }
}

}  // namespace

namespace {

// The options, then the completion that follows reading a scene that sets nothing.
void Complete(std::vector<std::string> words) {
    // Parse comes first because it resets the settings, which would undo anything FinishSettings
    // had filled in.
    Parse(std::move(words));
    FinishSettings();
}

// The end frame is start + frames - 1, so 5 and 3 give 7, and sums outside int stop at INT_MAX or
// INT_MIN instead of wrapping. A gamma near zero becomes 1e14 in place of a huge or infinite
// inverse, while -2 simply gives -0.5. Depth is held between 0 and 3000. A red of -1 marks the
// whole colour as unset, but -1 in green is kept as a value.
TEST(FinishSettings, CompletesWhatOptionsLeftOpen) {
    const OptionCase cases[] = {
        {{}, [](const Settings& s) {
             // Samples go from NO_VALUE to 3 here, and the filter width of 1.0 belongs to the
             // plain filter; -g alone changes it to 1.8. The window covers the whole 512 x 512
             // screen with inclusive bounds, hence 511.
             return s.xres == 512 && s.yres == 512 && s.samples == 3 && s.jitter && !s.gaussian &&
                    s.filterWidth == 1.0 && s.contrast == Color(0.2, 0.15, 0.3) &&
                    s.cutoff == Color(0.002, 0.002, 0.002) && s.maxDepth == 5 && s.gamma == 1 &&
                    s.endFrame == 0 && s.xStart == 0 && s.xEnd == 511 && s.yEnd == 511;
         }, "defaults"},
        {{"-g"}, [](const Settings& s) { return s.gaussian && s.filterWidth == 1.8; }, "-g"},
        {{"-G", "0"}, [](const Settings& s) { return s.gamma == 1e14; }, "-G 0"},
        {{"-G", "0.000001"}, [](const Settings& s) { return s.gamma == 1e14; }, "-G tiny"},
        {{"-G", "2"}, [](const Settings& s) { return s.gamma == 0.5; }, "-G 2"},
        {{"-G", "-2"}, [](const Settings& s) { return s.gamma == -0.5; }, "-G -2"},
        {{"-C", "-1", "0.5", "0.5"}, [](const Settings& s) { return s.cutoff == Color(0.002, 0.002, 0.002); }, "-C red unset"},
        {{"-C", "0.1", "-1", "0.5"}, [](const Settings& s) { return s.cutoff == Color(0.1, -1, 0.5); }, "-C only red is the marker"},
        {{"-T", "-1", "0", "0"}, [](const Settings& s) { return s.contrast == Color(0.2, 0.15, 0.3); }, "-T red unset"},
        {{"-D", "-4"}, [](const Settings& s) { return s.maxDepth == 0; }, "-D negative"},
        {{"-D", "3001"}, [](const Settings& s) { return s.maxDepth == 3000; }, "-D beyond the deepest tree"},
        {{"-A", "5", "-N", "3"}, [](const Settings& s) { return s.endFrame == 7; }, "end frame"},
        {{"-A", "2147483647", "-N", "3"}, [](const Settings& s) { return s.endFrame == INT_MAX; }, "end frame past int"},
        {{"-A", "-2147483648", "-N", "-5"}, [](const Settings& s) { return s.endFrame == INT_MIN; }, "end frame below int"},
        {{"-R", "640", "480"}, [](const Settings& s) { return s.vfov == 45.0 * 480 / 640; }, "vfov from hfov"},
    };
    for (const auto& c : cases) {
        // The checks compare doubles exactly, which works because the expected values are the same
        // constants or come out exact, such as 45 * 480 / 640 = 33.75. A new case with an inexact
        // result would need a tolerance.
        Complete(c.words);
        EXPECT_TRUE(c.check(gSettings)) << c.what;
    }
}

}  // namespace
