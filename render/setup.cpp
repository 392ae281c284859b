#include "render/setup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <sys/resource.h>

#include "geom/clock.h"
#include "geom/object.h"
#include "render/camera.h"
#include "render/messages.h"
#include "render/parallel.h"
#include "render/random.h"
#include "render/sequence.h"
#include "render/settings.h"
#include "render/stats.h"
#include "render/world.h"
#include "scene/build.h"
#include "scene/input.h"
#include "shade/light.h"
#include "shade/shade.h"
#include "texture/noise.h"

namespace {

// CPU seconds (user and system) of this process, or of its waited-for children.
double CpuSeconds(int who) {
    struct rusage u;
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

bool PhasesWanted() {
    const char* v = std::getenv("LUMDRAW_PHASES");
    return v != nullptr && v[0] != '\0';
}

// The ends of the phases, in CPU seconds of this process.
double readStart = 0, readEnd = 0, preprocessor = 0, traceStart = -1;

}  // namespace

void LoadDefaults() {
    SettingsDefaults();
    worldIndex = 1.0;
    worldExtinct = 1.0;
    // The noise tables seed the generator with 1 as they are built.
    NoiseTablesInit();
    SceneInit();
}

void FinishSettings() {
    Settings& s = gSettings;
    InputStream = nullptr;  // messages no longer carry the scene position
    s.samplesAsked = s.samples != NO_VALUE;
    if (s.samples == NO_VALUE) s.samples = 3;
    if (s.filterWidth == NO_VALUE) s.filterWidth = s.gaussian ? 1.8 : 1.0;
    // Summed in 64 bits: a frame range that runs past the int range ends at its limit.
    long long endFrame = static_cast<long long>(s.startFrame) + s.frames - 1;
    s.endFrame = static_cast<int>(std::clamp<long long>(endFrame, INT_MIN, INT_MAX));
    OpenStatsStream();
    if (s.outputFile && HasFrameRun(*s.outputFile)) s.outputPattern = s.outputFile;
    ImageGeometry();
    if (s.cutoff.r == NO_VALUE) s.cutoff = Color(0.002, 0.002, 0.002);
    if (s.contrast.r == NO_VALUE) s.contrast = Color(0.2, 0.15, 0.3);
    s.gamma = std::fabs(s.gamma) > 1e-5 ? 1.0 / s.gamma : 1e14;
    if (s.maxDepth < 0) s.maxDepth = 0;
    if (s.maxDepth > MAX_RAY_DEPTH) {
        ReportMessage(MSG_WARNING, "Maximum ray depth %d reduced to %d.\n", s.maxDepth,
                      MAX_RAY_DEPTH);
        s.maxDepth = MAX_RAY_DEPTH;
    }
    LightsPrepare();
}

void RendererSetup(int argc, char** argv) {
    LoadDefaults();
    ParseOptions(argc, argv);
    RenderThreadsSetup();
    if (gSettings.verbose) {
        ShowVersion();
        std::fprintf(gSettings.statsStream, "Reading input file...\n");
        std::fflush(gSettings.statsStream);
    }
    readStart = CpuSeconds(RUSAGE_SELF);
    ReadScene();
    readEnd = CpuSeconds(RUSAGE_SELF);
    preprocessor = CpuSeconds(RUSAGE_CHILDREN);
    FinishSettings();
    FilterSetup(gSettings.samples, gSettings.gaussian, gSettings.filterWidth);
}

void FrameBegin(int frame) {
    Settings& s = gSettings;
    s.curTime = s.startTime + s.frameLength * frame;
    s.curFrame = frame;
    // The renderer takes at most MAX_SAMPLE_SIDE samples per side; a larger rate
    // is refused before any ray, so animated bounds need no more samples than that.
    BoundsSampling(std::clamp(s.samples, 1, MAX_SAMPLE_SIDE), Uniform);
    FrameClock(s.curTime, s.shutter, frame);
    CameraSetup();
    if (gWorld == nullptr && SceneDefStackUnbalanced()) {
        ReportError("Geom def stack is screwey.\n");
    }
    WorldConvert(SceneWorld(), SceneWorldChildren());
}

void TraceStart() {
    if (gSettings.verbose) {
        ObjectPrint(gWorld, gSettings.statsStream);
        ReportSettings();
    }
    CpuTime t = CpuTimes();
    std::fprintf(gSettings.statsStream, "Preprocessing time:\t");
    std::fprintf(gSettings.statsStream, "%2.2fu  %2.2fs\n", t.user, t.system);
    traceStart = CpuSeconds(RUSAGE_SELF);
    if (PhasesWanted()) {
        std::fprintf(gSettings.statsStream, "Scene reading time:\t%.3f s (preprocessor %.3f s)\n",
                     readEnd - readStart, preprocessor);
        std::fprintf(gSettings.statsStream, "World preparation time:\t%.3f s\n",
                     traceStart - readEnd);
    }
    std::fprintf(gSettings.statsStream, "Starting trace.\n");
    std::fflush(gSettings.statsStream);
}

void ReportPhases() {
    if (!PhasesWanted() || traceStart < 0) return;
    std::fprintf(gSettings.statsStream, "Rendering time:\t\t%.3f s\n",
                 CpuSeconds(RUSAGE_SELF) - traceStart);
}
