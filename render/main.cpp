#include <cstdio>

#include "geom/object.h"
#include "render/renderer.h"
#include "render/report.h"
#include "render/settings.h"
#include "render/setup.h"
#include "render/stats.h"
#include "render/world.h"

int main(int argc, char** argv) {
    RendererSetup(argc, argv);
    FrameBegin(gSettings.startFrame);
    if (gSettings.verbose) {
        ObjectPrint(gWorld, gSettings.statsStream);
        ReportSettings();
    }
    CpuTime t = CpuTimes();
    std::fprintf(gSettings.statsStream, "Preprocessing time:\t");
    std::fprintf(gSettings.statsStream, "%2.2fu  %2.2fs\n", t.user, t.system);
    std::fprintf(gSettings.statsStream, "Starting trace.\n");
    std::fflush(gSettings.statsStream);
    ProgressiveRender(argc, argv);
    ReportStatistics();
    CloseStatsStream();
    return 0;
}
