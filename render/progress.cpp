/*
 * Keeps one status line on standard error while a frame is traced. ProgressBegin takes the
 * baselines for time and ray count, and each redraw that is due turns the counters in gRender and
 * gStats into a share, a rate and a time left. The text overwrites the old line in place, so the
 * length last drawn is remembered for padding and erasing. ProgressBegin must come before the
 * redraws, and ProgressEnd removes both the line and the message hook.
 */
#include "render/progress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "render/messages.h"
#include "render/renderer.h"
#include "render/settings.h"
#include "render/stats.h"

namespace {

struct ProgressState {
    int64_t interval = 0;  // between redraws, ns
    int64_t nextDraw = 0;  // coarse clock
    double start = 0;      // seconds, when the frame began
    uint64_t raysAtStart = 0;
    int pass = -1;  // the pass the estimate was begun for
    double passStart = 0, shareAtPassStart = 0;
    size_t shown = 0;    // characters of the line now on the terminal
    size_t columns = 0;  // the terminal's width (0: unknown)
};

ProgressState gProgress;

int64_t CoarseNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double Seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Rounds to the nearest second before splitting, so 59.6 gives "1:00" and 3725 gives "1:02:05".
std::string Duration(double seconds) {
    long s = static_cast<long>(seconds + 0.5);
    char text[48];
    if (s < 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    }
    return text;
}

// Blanks exactly the characters last drawn and leaves the cursor in column 0; with nothing shown
// it writes nothing, so repeated calls are harmless.
void Erase() {
    ProgressState& p = gProgress;
    if (p.shown == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(p.shown), "");
    std::fflush(stderr);
    p.shown = 0;
}

}  // namespace

std::string ProgressText(int pass, double share, double raysPerSecond, double secondsLeft) {
    const std::string left =
        secondsLeft < 0 ? "time left unknown" : Duration(secondsLeft) + " left";
    char text[160];
    std::snprintf(text, sizeof text, "%s%5.1f%% traced, %.0f eye rays/s, %s",
                  pass == 0 ? "" : "supersampling: ", 100.0 * std::clamp(share, 0.0, 1.0),
                  raysPerSecond, left.c_str());
    return text;
}

void ProgressBegin() {
    ProgressState& p = gProgress;
    gProgressOn = !gSettings.quiet && isatty(STDERR_FILENO);
    if (!gProgressOn) return;
    p = ProgressState{};
    // The lower bound also keeps the division below from dividing by zero: a reportFreq of 0
    // redraws once a second.
    int perSecond = std::clamp(gSettings.reportFreq, 1, 30);
    p.interval = 1'000'000'000 / perSecond;
    p.nextDraw = CoarseNs() + p.interval;
    p.start = Seconds();
    p.raysAtStart = gStats.eyeRays;
    p.pass = 0;
    p.passStart = p.start;
    // Lets a message printed in mid-frame take the line's place; the next redraw due brings it
    // back.
    gBeforeMessage = ProgressClear;
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) p.columns = size.ws_col;
}

void ProgressRedraw() {
    ProgressState& p = gProgress;
    int64_t coarse = CoarseNs();
    if (coarse < p.nextDraw) return;
    p.nextDraw = coarse + p.interval;

    const RenderState& r = gRender;
    const double pixels = static_cast<double>(r.width) * static_cast<double>(r.height);
    const int pass = r.pass == 0 ? 0 : 1;
    const double share = pixels > 0 ? static_cast<double>(r.traced[pass]) / pixels : 0;
    const double now = Seconds();
    // A new pass has its own traced count and pace, so the estimate restarts from the share found
    // at this redraw.
    if (pass != p.pass) {
        p.pass = pass;
        p.passStart = now;
        p.shareAtPassStart = share;
    }
    const double elapsed = now - p.start;
    const double rate =
        elapsed > 0 ? static_cast<double>(gStats.eyeRays - p.raysAtStart) / elapsed : 0;
    // The time left at the pace of this pass so far.
    double left = -1;
    const double done = share - p.shareAtPassStart, spent = now - p.passStart;
    // With 0.25 of the pass traced in 20 s from a start at 0, left is 20 * 0.75 / 0.25 = 60 s.
    // Without progress it stays -1, shown as unknown.
    if (done > 0 && spent > 0) left = spent * (1 - share) / done;

    std::string line = ProgressText(pass, share, rate, left);
    // A line that wrapped could not be overwritten by a carriage return, so the last column stays
    // free.
    if (p.columns > 1 && line.size() > p.columns - 1) line.resize(p.columns - 1);
    size_t pad = p.shown > line.size() ? p.shown - line.size() : 0;
    std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
    // The padding left the cursor beyond the text; writing the line again puts it back at the end.
    if (pad > 0) std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    p.shown = line.size();
}

void ProgressEnd() {
    if (!gProgressOn) return;
    Erase();
    gProgressOn = false;
    gBeforeMessage = nullptr;
}

void ProgressClear() {
    if (gProgressOn) Erase();
}
