#include "render/camera.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "render/image.h"
#include "render/messages.h"
#include "render/random.h"
#include "render/settings.h"
#include "render/stats.h"
#include "render/world.h"
#include "shade/shade.h"

Camera gCamera;

namespace {

// The last pixel of a screen of the given size; a size of INT_MIN, which has
// none, keeps INT_MIN and so leaves the window empty.
int LastPixel(int size) {
    return size > INT_MIN ? size - 1 : INT_MIN;
}

// A pixel bound truncated toward zero. A value beyond the int range stops at the
// nearest end, and NaN (a crop word read as "nan") becomes INT_MIN; either way
// the bound lies off the screen and the window is refused.
int PixelBound(double v) {
    if (std::isnan(v) || v <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
}

}  // namespace

void ImageGeometry() {
    Settings& s = gSettings;
    if (s.eyeMode != 0 && s.eyeSep == NO_VALUE)
        ReportFatal("No eye separation specified for stereo rendering.\n");

    if (s.xres == NO_VALUE) s.xres = 512;
    if (s.yres == NO_VALUE) s.yres = 512;

    if (!s.given.window) {
        s.winXMin = 0;
        s.winYMin = 0;
        s.winXMax = LastPixel(s.xres);
        s.winYMax = LastPixel(s.yres);
    }

    if (s.cropRight < s.cropLeft) std::swap(s.cropLeft, s.cropRight);
    if (s.cropTop < s.cropBottom) std::swap(s.cropBottom, s.cropTop);
    if (s.cropLeft < 0) s.cropLeft = 0;
    if (s.cropBottom < 0) s.cropBottom = 0;
    if (s.cropRight > 1) s.cropRight = 1;
    if (s.cropTop > 1) s.cropTop = 1;

    // The spans are taken in floating point: a window may run over the whole int range.
    const double dx = static_cast<double>(s.winXMax) - s.winXMin;
    const double dy = static_cast<double>(s.winYMax) - s.winYMin;
    s.xStart = PixelBound(s.winXMin + s.cropLeft * dx);
    s.xEnd = PixelBound(s.winXMin + s.cropRight * dx);
    s.yStart = PixelBound(s.winYMin + s.cropBottom * dy);
    s.yEnd = PixelBound(s.winYMin + s.cropTop * dy);

    // A sequence finds the frame to continue once its frames are known.
    if (s.resume && !s.outputPattern) ImageResume();

    const long long width = static_cast<long long>(s.xEnd) - s.xStart + 1;
    const long long height = static_cast<long long>(s.yEnd) - s.yStart + 1;

    // An inverted window (maximum below minimum) has no pixels to render; it is
    // refused here, like a window reaching outside the screen. Bounds inside the
    // screen keep both sizes within the int range.
    if (s.xStart < 0 || s.yStart < 0 || s.xEnd >= s.xres || s.yEnd >= s.yres || width <= 0 ||
        height <= 0)
        ReportFatal("Invalid window specification.\n");
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);

    if (s.vfov == NO_VALUE) s.vfov = s.hfov * s.yres / s.xres;
}

static bool Finite(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// gaze, lookDist, right and screenUp from the current eye; returns the length of
// gaze x up before normalisation (0 when they are parallel).
static double ViewFrame(Camera& c, const Settings& s) {
    c.firstRay = s.lookp - s.eyep;
    c.gaze = c.firstRay;
    c.lookDist = VecUnit(c.gaze);
    const double rightLength = VecUnitCross(c.gaze, s.up, c.right);
    VecUnitCross(c.right, c.gaze, c.screenUp);
    return rightLength;
}

void CameraSetup() {
    Settings& s = gSettings;
    Camera& c = gCamera;
    // An eye on the point looked at leaves gaze unnormalised but shorter than
    // EPSILON, so its cross product with up is degenerate too.
    if (ViewFrame(c, s) == 0) ReportFatal("The view and up directions are identical?\n");

    if (s.eyeMode == 1 || s.eyeMode == 2) {
        const double shift = s.eyeMode == 1 ? -s.eyeSep / 2 : s.eyeSep / 2;
        s.eyep = s.eyep + shift * c.right;
        ViewFrame(c, s);
    }

    constexpr double toRadians = M_PI / 180.0;
    c.scrnx = c.right * (2 * c.lookDist * std::tan(s.hfov * toRadians / 2) / s.xres);
    c.scrny = c.screenUp * (2 * c.lookDist * std::tan(s.vfov * toRadians / 2) / s.yres);
    c.firstRay = c.firstRay - (s.xres / 2.0) * c.scrnx - (s.yres / 2.0) * c.scrny;

    if (s.focalDist == NO_VALUE) s.focalDist = c.lookDist;

    // A camera setting that is not a finite number (a field of view or eye
    // separation written as 0/0, an infinite aperture) would make every eye ray
    // NaN, and a NaN ray is not reliably a miss: refuse the view instead.
    const bool lensFinite = !(s.aperture > 0) || (std::isfinite(s.aperture) &&
                                                  std::isfinite(s.focalDist) &&
                                                  Finite(c.right) && Finite(c.screenUp));
    if (!Finite(s.eyep) || !Finite(c.firstRay) || !Finite(c.scrnx) || !Finite(c.scrny) ||
        !lensFinite)
        ReportFatal("Invalid view settings.\n");
}

void FilterSetup(int n, bool gaussian, double w) {
    SamplingConstants& k = gSampling;
    k.n = n;
    k.gaussian = gaussian;
    k.width = w;
    if (n < 1 || n > MAX_SAMPLE_SIDE) {
        // The renderer refuses such a side (a scene's sample statement may give
        // one below 1) after opening its window, reporting n as it is, and before
        // anything is sampled: build no table of n * n weights for it (n may be as
        // large as the command line allows).
        k.N = 0;
        k.invN = 0;
        k.invSide = 0;
        k.cell = 0;
        k.weights.clear();
        return;
    }
    k.invSide = 1.0 / n;
    k.cell = w / n;
    k.N = n * n;
    k.invN = 1.0 / k.N;
    k.weights.assign(static_cast<size_t>(k.N), k.invN);
    if (!gaussian) return;

    // The squared distance of a cell centre from the pixel centre.
    auto distance2 = [&](int i, int j) {
        const double x = -w / 2 + (i + 0.5) * k.cell;
        const double y = -w / 2 + (j + 0.5) * k.cell;
        return x * x + y * y;
    };
    double sum = 0;
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            const double weight = std::exp(-0.5 * distance2(i, j));
            k.weights[static_cast<size_t>(j * n + i)] = weight;
            sum += weight;
        }
    }
    if (sum == 0) {
        // A filter so wide that no cell centre lies near the pixel centre: every
        // weight underflows. Measured from the nearest cell instead, the weights
        // keep their proportions and no longer vanish.
        double nearest = HUGE_VAL;
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) nearest = std::min(nearest, distance2(i, j));
        }
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                const double weight = std::exp(-0.5 * (distance2(i, j) - nearest));
                k.weights[static_cast<size_t>(j * n + i)] = weight;
                sum += weight;
            }
        }
    }
    for (double& weight : k.weights) weight /= sum;
}

void ScreenRay(double sx, double sy, Ray& ray, PixelValue& result, int sample) {
    const Camera& c = gCamera;
    ray.direction = c.firstRay + sx * c.scrnx + sy * c.scrny;
    RayStats().eyeRays++;
    VecUnit(ray.direction);
    ray.sample = sample;
    if (gSettings.aperture > 0) LensJitter(ray);

    HitPath path;
    double dist = HUGE_DIST;
    WorldHit(ray, path, EPSILON, dist);
    const Color colour = RayColor(path, ray, dist, gSettings.background, Color(1, 1, 1));
    result.red = colour.r;
    result.green = colour.g;
    result.blue = colour.b;
    result.alpha = path.count > 0 ? 1 : 0;
}

void LensJitter(Ray& ray) {
    const Settings& s = gSettings;
    const Camera& c = gCamera;
    const Vector p = StratumPoint(ray.sample);
    const Vector offset = s.aperture * (p.x * c.right + p.y * c.screenUp);
    ray.origin = s.eyep + offset;
    ray.direction = s.focalDist * ray.direction - offset;
    VecUnit(ray.direction);
}

