#include "render/sequence.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "render/camera.h"
#include "render/image.h"
#include "render/messages.h"
#include "render/random.h"
#include "render/renderer.h"
#include "render/settings.h"
#include "render/setup.h"
#include "shade/light.h"

bool HasFrameRun(const std::string& name) {
    return name.find('#') != std::string::npos;
}

std::string FrameFileName(const std::string& pattern, int frame) {
    size_t end = pattern.rfind('#');
    if (end == std::string::npos) return pattern;
    size_t start = end;
    while (start > 0 && pattern[start - 1] == '#') start--;
    // The number is padded to the run's length however long the run is: a
    // fixed buffer would cut a long run's number short and give every frame
    // the same name.
    const size_t digits = end + 1 - start;
    std::string number = std::to_string(frame < 0 ? -static_cast<long long>(frame) : frame);
    if (number.size() + (frame < 0 ? 1 : 0) < digits)
        number.insert(0, digits - number.size() - (frame < 0 ? 1 : 0), '0');
    if (frame < 0) number.insert(0, 1, '-');
    return pattern.substr(0, start) + number + pattern.substr(end + 1);
}

void RenderSequence(int argc, char** argv) {
    const Settings base = gSettings;
    const std::string pattern = *base.outputPattern;
    const rng::State start = rng::SaveState();

    long long first = base.startFrame;
    const long long last = base.endFrame;
    if (last < first) {
        ReportError("No frames to render into %s: the frame count is %d.\n", pattern.c_str(),
                    base.frames);
    }
    // Values that vary with time are cached by time alone: frames closer in time
    // than the cache can tell apart would all show the first one's values.
    if (last > first && !(std::fabs(base.frameLength) >= 1e-5)) {
        ReportError(
            "The frames of %s would share one time: a frame length of %g "
            "cannot make a sequence.\n",
            pattern.c_str(), base.frameLength);
    }
    // The statistics file must not be one of the frames' files.
    if (base.statsFile) {
        for (long long frame = first; frame <= last; frame++) {
            gSettings.outputFile = FrameFileName(pattern, static_cast<int>(frame));
            OpenStatsStream();
        }
        gSettings.outputFile = base.outputFile;
    }
    bool continueFirst = false;
    if (base.resume) {
        for (; first <= last; first++) {
            const std::string name = FrameFileName(pattern, static_cast<int>(first));
            ImageState state = ImageInspect(name);
            if (state != ImageState::Complete) {
                continueFirst = state == ImageState::Partial;
                break;
            }
            std::fprintf(stderr, "\"%s\" is a complete image.\n", name.c_str());
        }
        if (first > last) std::exit(0);
    }

    for (long long frame = first; frame <= last; frame++) {
        if (frame != first) {
            RenderRelease();
            ShadowCachesClear();
        }
        // Each frame starts from the completed settings: a continued frame's
        // bounds and alpha, and the stereo eye that the camera set-up moves,
        // must not carry over to the next one.
        gSettings = base;
        gSettings.outputPattern.reset();
        gSettings.outputFile = FrameFileName(pattern, static_cast<int>(frame));
        gSettings.resume = frame == first && continueFirst;
        if (gSettings.resume) ImageGeometry();
        rng::RestoreState(start);
        FrameBegin(static_cast<int>(frame));
        if (frame == first) TraceStart();
        ProgressiveRender(argc, argv);
    }
}
