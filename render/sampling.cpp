#include "render/sampling.h"

#include <cmath>

#include "render/random.h"

SamplingConstants gSampling;

// A uniform number as the lens and the gloss texture use it: the generator's
// draw over 2^31 - 1.
static double StratumUniform() {
    return static_cast<double>(rng::random()) / (std::pow(2.0, 31) - 1);
}

Vector StratumPoint(int sample) {
    const int n = gSampling.n;
    const double r1 = StratumUniform();
    const double r2 = StratumUniform();
    if (sample < 0) return {2 * r1 - 1, 2 * r2 - 1, 0};
    const double step = 2.0 / n;
    return {r1 * step - 1 + (sample % n) * step, r2 * step - 1 + (sample / n) * step, 0};
}
