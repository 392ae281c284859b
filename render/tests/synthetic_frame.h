// A synthetic picture for renderer tests: the renderer's tracer is replaced by one
// that records every sample and returns a colour per window pixel.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "render/camera.h"
#include "render/image.h"
#include "render/random.h"
#include "render/renderer.h"
#include "render/settings.h"

// One call of the tracer.
struct Trace {
    int x, y;  // the window pixel the sample belongs to
    double sx, sy;
    int sample;
    double time;
};

// The colour the tracer returns for window pixel (x, y); black when unset.
inline std::function<Color(int x, int y)> gPicture;
inline std::vector<Trace> gTraces;
// Called before every trace with the number of traces so far, so that a test can
// act at a known point of the render.
inline std::function<void(size_t)> gOnTrace;

inline int PixelOf(double s, int start) { return static_cast<int>(std::floor(s + 0.5)) - start; }

inline void PictureTracer(double sx, double sy, Ray& ray, PixelValue& result, int sample) {
    if (gOnTrace) gOnTrace(gTraces.size());
    int x = PixelOf(sx, gSettings.xStart), y = PixelOf(sy, gSettings.yStart);
    gTraces.push_back({x, y, sx, sy, sample, ray.time});
    Color c = gPicture ? gPicture(x, y) : Color();
    result = PixelValue{c.r, c.g, c.b, 1};
}

// A fixed pseudo-random grey per pixel, so that every corner has its own luminance.
inline Color Noise(int x, int y) {
    unsigned v = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    double g = (v % 1000) / 1000.0;
    return {g, g, g};
}

// Settings for a frame of w x h pixels with n x n samples and a box filter of
// width 1, the generator seeded, and the tracer drawing `picture`.
inline void SyntheticFrame(int w, int h, int n, bool jitter,
                           std::function<Color(int, int)> picture) {
    SettingsDefaults();
    Settings& s = gSettings;
    s.progName = "lumdraw";
    s.xres = w;
    s.yres = h;
    s.xStart = 0;
    s.xEnd = w - 1;
    s.yStart = 0;
    s.yEnd = h - 1;
    s.width = w;
    s.height = h;
    s.samples = n;
    s.jitter = jitter;
    s.filterWidth = 1.0;
    s.gamma = 1.0;
    FilterSetup(n, false, 1.0);
    rng::srandom(1);
    gPicture = std::move(picture);
    gTraces.clear();
    gOnTrace = nullptr;
    gRender.tracer = PictureTracer;
}
