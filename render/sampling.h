// The sub-pixel sampling constants of the run and the random point of a sample's
// cell. They sit below the camera because the area lights, the gloss texture and
// the animated bounds read them as well as the renderer.
#pragma once

#include <vector>

#include "geom/vector.h"

// The sub-pixel grid and pixel filter, set once by FilterSetup and read by the
// renderer, the area lights (n) and the animated bounds (N).
struct SamplingConstants {
    int n = 1;               // samples per pixel side
    int N = 1;               // n * n
    bool gaussian = false;   // Gaussian rather than box filter
    double width = 1;        // filter width in pixels
    double invN = 1;         // 1 / N
    double invSide = 1;      // 1 / n
    double cell = 1;         // cell size width / n
    // One weight per cell, index row * n + column (row 0 the bottom row of cells,
    // column 0 the left one); the weights sum to 1.
    std::vector<double> weights{1.0};
};

extern SamplingConstants gSampling;

// A random point of [-1, 1]^2 (z = 0) in the sample's cell of the n x n grid; a
// negative sample number gives a point anywhere in the square.
Vector StratumPoint(int sample);
