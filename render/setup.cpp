#include "render/setup.h"

#include <algorithm>
#include <climits>
#include <cmath>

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
    ReadScene();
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
    std::fprintf(gSettings.statsStream, "Starting trace.\n");
    std::fflush(gSettings.statsStream);
}
