// The camera: which screen pixels are rendered, the per-frame viewing frame and
// screen vectors, the sub-pixel grid with its filter weights, and the eye ray
// through a screen position (with thin-lens depth of field).
//
// Screen coordinates are doubles in pixel units of the full xres x yres screen:
// x grows to the right, y upward, and (xres/2, yres/2) is the point looked at.
#pragma once

#include <vector>

#include "geom/ray.h"
#include "geom/vector.h"
#include "render/image.h"
#include "render/sampling.h"

// The viewing frame of the current frame, set by CameraSetup.
struct Camera {
    double lookDist = 0;  // distance from eyep to lookp
    Vector gaze;          // unit vector from eyep toward lookp
    Vector right;         // unit gaze x up
    Vector screenUp;      // unit right x gaze
    Vector scrnx;         // screen step of one pixel to the right
    Vector scrny;         // screen step of one pixel upward
    Vector firstRay;      // unnormalised direction from the eye to screen position (0, 0)
};

extern Camera gCamera;


// Completes the image bounds in gSettings: resolution, window, crop, the
// rendered pixel bounds (continuing a partial image when resume is on), width and
// height, and the default vfov. Fatal on stereo without eye separation and on a
// window outside the screen or of no size.
void ImageGeometry();

// The viewing frame for the current frame from gSettings (moves eyep for a
// stereo eye; fills focalDist when unset). Fatal when gaze and up are parallel.
void CameraSetup();

// Stores the sampling constants: n samples per side, the filter kind and width w.
void FilterSetup(int n, bool gaussian, double w);

// Traces the eye ray through screen position (sx, sy) and stores its colour and
// coverage (alpha 1 on a hit, else 0) in result. The caller's ray has origin eyep,
// depth 0, no medium and the sample's time; this sets its direction and sample
// number (and its origin when the lens is open).
void ScreenRay(double sx, double sy, Ray& ray, PixelValue& result, int sample);

// Moves the ray's origin over the lens and re-aims it at the focal plane.
void LensJitter(Ray& ray);
