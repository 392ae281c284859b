/*
 * Fills the shared gSettings record from defaults and the command line, prints it back as a
 * report, and manages the stream that statistics go to. SettingsDefaults has to run before
 * ParseOptions, because many options flip the value they find. ParseOptions takes the words from
 * left to right through OptionReader and notes in the given flags which fields the command line
 * fixed. The statistics stream stays standard error until OpenStatsStream has checked the named
 * file against the scene and image names, and CloseStatsStream puts standard error back.
 */
#include "render/settings.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "render/messages.h"

Settings gSettings;

namespace {

constexpr const char* VERSION_STRING = "lumdraw 1.0 (progressive ray tracer)";
constexpr int PATCH_LEVEL = 6;

// Reads the arguments of one option, never past the end of the command line:
// an option whose arguments are missing prints the usage text and ends with status 1.
class OptionReader {
public:
    OptionReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

    bool done() const { return next_ >= argc_; }
    // Has no bounds check of its own, so done() must have returned false just before.
    const char* word() { return argv_[next_++]; }

    // Takes the next word whatever it looks like, so a negative number such as -1 can be an
    // argument; equally, "-O -v" names an output file "-v".
    const char* argument() {
        if (next_ >= argc_) {
            ShowUsage();
            std::exit(1);
        }
        return argv_[next_++];
    }
    // atoi reads a word that does not start with a number as 0, so the cases that need a positive
    // value test for it afterwards.
    int integer() { return std::atoi(argument()); }
    double real() { return std::atof(argument()); }
    // A double truncated toward zero; beyond the int range it stops at the
    // nearest end, and a word that reads as NaN gives 0.
    int truncated() {
        double v = real();
        if (std::isnan(v)) return 0;
        // Converting a double outside the int range is undefined, so both ends are tested before
        // the cast. 2.9 gives 2, -2.9 gives -2, and 3e9 gives INT_MAX.
        if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
        if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
        return static_cast<int>(v);
    }

private:
    int argc_;
    char** argv_;
    // Starts at 1 because argv[0] is the program name.
    int next_ = 1;
};

}  // namespace

void SettingsDefaults() {
    gSettings = Settings{};
    // The message code is told about quietness separately from the quiet field, so both have to be
    // reset together; -q likewise sets both.
    SetMessageQuiet(false);
}

// Only the character after the dash selects the option, and its arguments are the words that
// follow: "-S 4", not "-S4". When an option that stores a value is repeated, the last one counts,
// while a repeated toggle cancels itself, so "-a -a" leaves alpha as it was.
void ParseOptions(int argc, char** argv) {
    Settings& s = gSettings;
    // Set before the first option is read, since ShowUsage prints the name and may be called from
    // any point of the loop. An empty argument vector falls back to a fixed name.
    s.progName = (argc > 0 && argv[0] != nullptr) ? argv[0] : "lumdraw";
    SetMessageProgram(s.progName);

    OptionReader in(argc, argv);
    bool statsNamed = false;
    while (!in.done()) {
        const char* w = in.word();
        // A word without a dash is the scene file. There can be only one, so a second ends the
        // program with status 1.
        if (w[0] != '-') {
            if (s.inputFile) {
                ShowUsage();
                std::exit(1);
            }
            s.inputFile = w;
            continue;
        }
        switch (w[1]) {
            case 'A': s.startFrame = in.integer(); break;
            case 'a': s.alpha = !s.alpha; break;
            case 'C':
                s.cutoff.r = in.real();
                s.cutoff.g = in.real();
                s.cutoff.b = in.real();
                // atof accepts words such as "inf" and "nan", so the colour is checked once all
                // three channels are in.
                if (!ColorFinite(s.cutoff)) ReportFatal("Bad argument: %s\n", w);
                s.given.cutoff = true;
                break;
            case 'c': s.resume = true; break;
            case 'D':
                s.maxDepth = in.integer();
                s.given.depth = true;
                break;
            case 'E':
                s.eyeSep = in.real();
                s.given.eyeSep = true;
                break;
            case 'e': s.exponential = true; break;
            case 'F':
                s.reportFreq = in.integer();
                // Zero, a negative number or a word that is no number all become a frequency of 1.
                if (s.reportFreq <= 0) s.reportFreq = 1;
                s.given.reportFreq = true;
                break;
            case 'f': s.flipTriangles = !s.flipTriangles; break;
            case 'G':
                s.gamma = in.real();
                if (!std::isfinite(s.gamma)) ReportFatal("Bad argument: %s\n", w);
                break;
            case 'g': s.gaussian = !s.gaussian; break;
            case 'h':
                ShowUsage();
                std::exit(0);
            case 'j':
                s.jitter = !s.jitter;
                s.given.jitter = true;
                break;
            case 'l': s.eyeMode = 1; break;
            case 'm': s.mapInAlpha = !s.mapInAlpha; break;
            // Read as a real number, so "1e3" means 1000 frames, where atoi would stop at the e
            // and give 1.
            case 'N':
                s.frames = in.truncated();
                s.given.frames = true;
                break;
            case 'n': s.noShadows = !s.noShadows; break;
            case 'O': s.outputFile = in.argument(); break;
            case 'o': s.shadowOpacity = !s.shadowOpacity; break;
            case 'P': s.cppArgs = in.argument(); break;
            // Preview assigns its values rather than toggling them, so the place on the command
            // line matters: "-j -p" leaves jitter on, but "-p -j" turns it off again. The given
            // flags keep the scene from raising the depth or the sample count afterwards.
            case 'p':
                s.noShadows = true;
                s.maxDepth = 0;
                s.jitter = true;
                s.samples = 1;
                s.given.depth = s.given.jitter = s.given.samples = true;
                break;
            case 'q':
                s.quiet = true;
                SetMessageQuiet(true);
                break;
            case 'R':
                s.xres = in.integer();
                s.yres = in.integer();
                // Below 1 is no resolution (and -1 would read as unset).
                if (s.xres < 1 || s.yres < 1)
                    ReportFatal("Invalid window specification.\n");
                s.given.resolution = true;
                break;
            // Shares eyeMode with -l, so the later of the two decides.
            case 'r': s.eyeMode = 2; break;
            case 'S':
                s.samples = in.integer();
                if (s.samples <= 0) s.samples = 1;
                s.given.samples = true;
                break;
            case 's': s.shadowCache = !s.shadowCache; break;
            case 'T':
                s.contrast.r = in.real();
                s.contrast.g = in.real();
                s.contrast.b = in.real();
                if (!ColorFinite(s.contrast)) ReportFatal("Bad argument: %s\n", w);
                s.given.contrast = true;
                break;
            case 'u': s.useCpp = !s.useCpp; break;
            case 'V': {
                s.verbose = true;
                const char* file = in.argument();
                // A name starting with a dash is taken as a forgotten file name and the next
                // option. This ends with status 2, whereas a missing last argument ends with
                // status 1 inside argument().
                if (file[0] == '-') {
                    ShowUsage();
                    std::exit(2);
                }
                // Opened once every option is read, when the scene and image names
                // that it must not be are known; the first one named is used.
                if (!statsNamed) s.statsFile = file;
                statsNamed = true;
                break;
            }
            case 'v': s.verbose = true; break;
            // Both x limits come before both y limits: "-W 10 200 20 100" covers x from 10 to 200
            // and y from 20 to 100. -X has the same order, left and right before bottom and top.
            case 'W':
                s.winXMin = in.integer();
                s.winXMax = in.integer();
                s.winYMin = in.integer();
                s.winYMax = in.integer();
                s.given.window = true;
                break;
            case 'X':
                s.cropLeft = in.real();
                s.cropRight = in.real();
                s.cropBottom = in.real();
                s.cropTop = in.real();
                s.given.crop = true;
                break;
            default:
                ReportFatal("Bad argument: %s\n", w);
        }
    }
    if (statsNamed) OpenStatsStream();
}

// Returns to its caller, which picks the exit status: 0 for -h, 1 or 2 for a faulty command line.
void ShowUsage() {
    static const char* const lines[] = {
        "\t-A frame\t(Begin with given frame #.)\n",
        "\t-a \t\t(Toggle writing of alpha channel.)\n",
        "\t-C thresh\t(Set adaptive ray tree cutoff value.)\n",
        "\t-c \t\t(Continue interrupted rendering.)\n",
        "\t-D depth\t(Set maximum ray tree depth.)\n",
        "\t-E eye_sep\t(Set eye separation in stereo pairs.)\n",
        "\t-e \t\t(Write exponential RLE file.)\n",
        "\t-F freq\t\t(Set frequency of status report.)\n",
        "\t-f \t\t(Flip all triangle normals.)\n",
        "\t-G gamma\t(Use given gamma correction exponent.)\n",
        "\t-g \t\t(Use Gaussian pixel filter.)\n",
        "\t-h \t\t(Print this message.)\n",
        "\t-j \t\t(Toggle jittered sampling.)\n",
        "\t-l \t\t(Render image for left eye view.)\n",
        "\t-m \t\t(Output sample map in alpha channel.)\n",
        "\t-N number\t(Render given number of frames.)\n",
        "\t-n \t\t(Do not render shadows.)\n",
        "\t-O outfile \t(Set output file name.)\n",
        "\t-o \t\t(Toggle opacity effect on shadowing.)\n",
        "\t-P cpp-args\t(Options to pass to C pre-processor.\n",
        "\t-p \t\t(Preview-quality rendering.)\n",
        "\t-q \t\t(Run quietly.)\n",
        "\t-R xres yres\t(Render at given resolution.)\n",
        "\t-r \t\t(Render image for right eye view.)\n",
        "\t-S samples\t(Max density of samples^2 samples.)\n",
        "\t-s \t\t(Don't cache shadowing information.)\n",
        "\t-T r g b\t(Set contrast threshold (0. - 1.).)\n",
        "\t-V filename \t(Write verbose output to filename.)\n",
        "\t-v \t\t(Verbose output.)\n",
        "\t-W x x y y \t(Render subwindow.)\n",
        "\t-X l r b t \t(Crop window.)\n",
    };
    std::fprintf(stderr, "usage: %s [options] [filename]\n", gSettings.progName.c_str());
    std::fprintf(stderr, "Where options include:\n");
    for (const char* line : lines) std::fputs(line, stderr);
}

// Has to follow ParseOptions if the version is to land in a file named with -V.
void ShowVersion() {
    std::fprintf(gSettings.statsStream, "lumdraw: %s\nPatch level %d\n", VERSION_STRING,
                 PATCH_LEVEL);
}

// Expects settings completed by FinishSettings; before that, endFrame, samples, contrast and
// cutoff may still hold their defaults or the unset marker.
void ReportSettings() {
    const Settings& s = gSettings;
    FILE* out = s.statsStream;
    // With start frame 5 and 3 frames, endFrame is 5 + 3 - 1 = 7 and the line reads "5 through 7".
    if (s.frames > 1) {
        std::fprintf(out, "Rendering frames %d through %d.\n", s.startFrame, s.endFrame);
    } else {
        std::fprintf(out, "Rendering frame %d.\n", s.startFrame);
    }
    std::fprintf(out, "Screen resolution: %d x %d\n", s.xres, s.yres);
    std::fprintf(out, "Image window: (%d - %d), (%d - %d).\n", s.xStart, s.xEnd, s.yStart, s.yEnd);
    // Ends without a newline because the sampling rate continues the same line. With 3 samples per
    // side it goes on with "Max sampling rate 9 samples/pixel."
    if (s.jitter) std::fprintf(out, "Using jittered sampling, ");
    // Squared in 64 bits, so a side too large for the renderer is reported as given.
    long long rate = static_cast<long long>(s.samples) * s.samples;
    std::fprintf(out, "Max sampling rate %lld %s/pixel.\n", rate,
                 s.samples == 1 ? "sample" : "samples");
    std::fprintf(out, "Maximum contrast: %g red, %g green, %g blue.\n", s.contrast.r, s.contrast.g,
                 s.contrast.b);
    std::fprintf(out, "Maximum ray depth: %d.  Cutoff thresh: %g %g %g.\n", s.maxDepth, s.cutoff.r,
                 s.cutoff.g, s.cutoff.b);
    if (s.eyeMode == 1) std::fprintf(out, "Rendering image for left eye.\n");
    if (s.eyeMode == 2) std::fprintf(out, "Rendering image for right eye.\n");
    if (s.noShadows) {
        std::fprintf(out, "No shadows are rendered.\n");
    } else if (s.shadowOpacity) {
        std::fprintf(out, "Object opacity affects depth of shadowing.\n");
    }
    if (!s.shadowCache) std::fprintf(out, "Shadow caching is disabled.\n");
    if (s.frames != 1) std::fprintf(out, "Rendering %d frames.\n", s.frames);
}

namespace {

// True when the two names are one regular file (or would be, for a name that does
// not exist yet), which writing the one would destroy the other. Devices and
// pipes such as /dev/null may be named twice.
bool SameRegularFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    bool hasA = stat(a.c_str(), &sa) == 0, hasB = stat(b.c_str(), &sb) == 0;
    // Device and inode together identify a file, so two different spellings or a hard or symbolic
    // link are recognised as the same one.
    if (hasA && hasB) return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // If just one of the names exists, they cannot mean the same file.
    if (hasA || hasB) return false;
    // Neither exists yet, so there is no inode to compare. Both names are made absolute and
    // normalised instead, which makes "out" and "./out" equal. The error_code overloads report a
    // file system error here rather than throwing, and the names are then compared as written.
    std::error_code ea, eb;
    std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
    std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
    if (ea || eb) return a == b;
    return pa == pb;
}

}  // namespace

// Called after the options, again by FinishSettings, and by RenderSequence with each frame's file
// name in outputFile. The name checks come before fopen because mode "w" empties the file at once.
void OpenStatsStream() {
    Settings& s = gSettings;
    if (!s.statsFile) return;
    // Checked also when the stream is open already, since the scene may have named
    // the image since.
    if (s.inputFile && SameRegularFile(*s.statsFile, *s.inputFile))
        ReportFatal("The stats file %s is the scene file.\n", s.statsFile->c_str());
    if (s.outputFile && SameRegularFile(*s.statsFile, *s.outputFile))
        ReportFatal("The stats file %s is the image file.\n", s.statsFile->c_str());
    // Any stream other than stderr means the file is open already; opening it again would truncate
    // what has been written.
    if (s.statsStream != stderr) return;
    FILE* f = std::fopen(s.statsFile->c_str(), "w");
    if (f == nullptr) ReportFatal("Cannot open stats file %s.\n", s.statsFile->c_str());
    s.statsStream = f;
}

void CloseStatsStream() {
    Settings& s = gSettings;
    FILE* stream = s.statsStream;
    if (stream == nullptr) return;
    // A report that could not be written (a full disk) must not end as success.
    bool failed = std::fflush(stream) != 0 || std::ferror(stream) != 0;
    if (stream != stderr) {
        // fclose stands first in the condition so that it runs even when failed is already true.
        // It can also fail by itself while writing out the last data.
        failed = std::fclose(stream) != 0 || failed;
        // The closed FILE must not be used again, so later output goes to standard error.
        s.statsStream = stderr;
    }
    if (failed) {
        // Tests the local copy of the stream, since statsStream has been set back to stderr by now
        // and would no longer tell which one failed.
        ReportError("Cannot write the statistics to %s.\n",
                      stream != stderr && s.statsFile ? s.statsFile->c_str() : "standard error");
    }
}
