#include <cstdio>

#include "render/report.h"
#include "render/settings.h"
#include "render/setup.h"
#include "render/stats.h"

int main(int argc, char** argv) {
    RendererSetup(argc, argv);
    FrameBegin(gSettings.startFrame);
    if (gSettings.verbose) ReportSettings();
    CpuTime t = CpuTimes();
    std::fprintf(gSettings.statsStream, "Preprocessing time:\t");
    std::fprintf(gSettings.statsStream, "%2.2fu  %2.2fs\n", t.user, t.system);
    std::fprintf(gSettings.statsStream, "Starting trace.\n");
    std::fflush(gSettings.statsStream);
    ReportStatistics();
    return 0;
}
