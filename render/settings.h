// Settings: the one record of render settings, filled by the defaults, the
// command line and the scene, then completed once the scene has been read.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "geom/vector.h"

// Marker of an unset numeric field; for a Color only the red channel carries it.
constexpr int NO_VALUE = -1;

// The renderer's sample orders cover 1 to 8 samples per pixel side; it refuses
// any other rate, so nothing needs to prepare for more.
constexpr int MAX_SAMPLE_SIDE = 8;

// Which fields the command line fixed, so that the scene's statement for the
// field does nothing.
struct GivenFlags {
    bool resolution = false;  // -R
    bool contrast = false;    // -T
    bool samples = false;     // -S, -p
    bool cutoff = false;      // -C
    bool depth = false;       // -D, -p
    bool window = false;      // -W, and the scene's window statement
    bool crop = false;        // -X
    bool reportFreq = false;  // -F
    bool jitter = false;      // -j, -p
    bool eyeSep = false;      // -E
    bool frames = false;      // -N
};

struct Settings {
    // Program, files and reporting
    std::string progName;
    std::optional<std::string> inputFile;   // none: standard input
    std::optional<std::string> cppArgs;     // extra preprocessor arguments
    bool useCpp = true;
    std::optional<std::string> outputFile;  // none: standard output
    // Set by FinishSettings when outputFile holds a run of '#': the name of every
    // frame's file, the frame number taking the place of the run.
    std::optional<std::string> outputPattern;
    std::optional<std::string> statsFile;
    FILE* statsStream = stderr;             // standard error until a file is opened
    FILE* imageStream = stdout;             // standard output unless -O
    bool verbose = false;
    bool quiet = false;
    int reportFreq = 10;

    // Image
    int xres = NO_VALUE, yres = NO_VALUE;
    int winXMin = NO_VALUE, winXMax = NO_VALUE, winYMin = NO_VALUE, winYMax = NO_VALUE;
    double cropLeft = 0, cropRight = 1, cropBottom = 0, cropTop = 1;
    int xStart = 0, xEnd = 0, yStart = 0, yEnd = 0;
    int width = 0, height = 0;
    bool alpha = true;
    bool exponential = false;
    double gamma = 1.0;  // after FinishSettings: the exponent 1/G applied to colour channels
    bool resume = false;
    bool mapInAlpha = false;

    // Sampling
    int samples = NO_VALUE;
    bool samplesAsked = false;  // FinishSettings: -S or the scene's sample statement set samples
    bool jitter = true;
    bool gaussian = false;
    double filterWidth = NO_VALUE;
    Color contrast{NO_VALUE, 0, 0};

    // Shading
    int maxDepth = 5;
    Color cutoff{NO_VALUE, 0, 0};
    bool noShadows = false;
    bool shadowOpacity = true;
    bool shadowCache = true;
    bool flipTriangles = false;
    bool csgPresent = false;
    Color ambient{1, 1, 1};
    Color background{0, 0, 0};

    // Camera
    Vector eyep{0, -10, 0};
    Vector lookp{0, 0, 0};
    Vector up{0, 0, 1};
    double hfov = 45;
    double vfov = NO_VALUE;
    double aperture = 0;
    double focalDist = NO_VALUE;
    double eyeSep = NO_VALUE;
    int eyeMode = 0;  // 0 mono, 1 left eye, 2 right eye

    // Animation
    int startFrame = 0;
    int frames = 1;
    int endFrame = 0;
    double startTime = 0;
    double frameLength = 1;
    double shutter = 0;
    int curFrame = 0;
    double curTime = 0;

    GivenFlags given;
};

extern Settings gSettings;

// Resets every field of gSettings to its default (the streams to stderr/stdout).
// This is the settings part of start-up; the program's LoadDefaults calls it first.
void SettingsDefaults();

// Fills gSettings from the command line; may end the program.
void ParseOptions(int argc, char** argv);

// The usage text on standard error.
void ShowUsage();
// "lumdraw: <version>\nPatch level 6\n" on the statistics stream.
void ShowVersion();
// The verbose settings report on the statistics stream.
void ReportSettings();
// Opens statsFile as the statistics stream, once, if one is named. A stats file
// that is the scene or the image file is fatal, also when the stream is open.
void OpenStatsStream();
// Flushes the statistics stream and closes a stats file; a write that failed is
// the error "Cannot write the statistics to %s.".
void CloseStatsStream();
