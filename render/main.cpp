/*
 * Runs setup, then renders either a frame sequence or just the start frame; both paths share the
 * closing reports, after which the statistics stream closes.
 */
#include "render/renderer.h"
#include "render/report.h"
#include "render/sequence.h"
#include "render/settings.h"
#include "render/setup.h"

int main(int argc, char** argv) {
    RendererSetup(argc, argv);
    if (gSettings.outputPattern) {
        RenderSequence(argc, argv);
    } else {
        FrameBegin(gSettings.startFrame);
        TraceStart();
        ProgressiveRender(argc, argv);
    }
    ReportStatistics();
    ReportPhases();
    CloseStatsStream();
    return 0;
}
