// The camera: image window, viewing frame, eye rays with and without the lens,
// the pixel filter, stratified points, and tracing into the World.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <algorithm>
#include <functional>
#include <tuple>

#include "geom/prims/sphere.h"
#include "render/camera.h"
#include "render/random.h"
#include "render/settings.h"
#include "render/stats.h"
#include "render/world.h"

namespace {

// Radians per degree: the settings hold angles in degrees, while std::tan and std::acos work in
// radians.
constexpr double kDeg = M_PI / 180;

// The settings, the World, the camera and the random generator are globals, so they are put back
// before each test. The filter constants in gSampling are not: a test that depends on them calls
// FilterSetup itself.
class CameraTest : public testing::Test {
protected:
    void SetUp() override {
        SettingsDefaults();
        gSettings.progName = "lumdraw";
        // WorldConvert keeps a World that is already there, so one left by an earlier test would
        // be used in place of the one a test builds.
        gWorld = nullptr;
        rng::srandom(1);  // as at start-up
    }
    // The image window and the viewing frame, as the driver prepares a frame.
    static void Prepare() {
        // ImageGeometry goes first because it completes the vertical field of view, from which
        // CameraSetup derives the vertical step on the screen.
        ImageGeometry();
        CameraSetup();
    }
    // The eye ray through screen position (sx, sy), as the renderer asks for it.
    static Ray EyeRay(double sx, double sy, int sample = 0) {
        Ray ray;
        // The eye is the starting origin; with the lens on, ScreenRay moves it, so the returned
        // ray may begin elsewhere.
        ray.origin = gSettings.eyep;
        // The traced colour is dropped. While gWorld is null the ray hits nothing, and the ray
        // itself is what the callers examine.
        PixelValue px;
        ScreenRay(sx, sy, ray, px, sample);
        return ray;
    }
};

// The angle in radians, from 0 to pi, by the normalised dot product. Neither vector may have
// length zero, or the division gives NaN.
double Angle(const Vector& a, const Vector& b) {
    return std::acos(Dot(a, b) / (Length(a) * Length(b)));
}

// The tolerance is absolute and applies to each component by itself, not to the distance between
// the vectors.
void ExpectVectorNear(const Vector& a, const Vector& b, double tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

using CameraDeathTest = CameraTest;

TEST_F(CameraTest, ImageGeometryBounds) {
    struct Case {
        const char* what;
        std::function<void(Settings&)> setup;
        int xStart, xEnd, yStart, yEnd;
    };
    // The bounds count only together with given.window; the last case below sets them without the
    // flag.
    auto window = [](Settings& s, int x0, int x1, int y0, int y1) {
        s.winXMin = x0, s.winXMax = x1, s.winYMin = y0, s.winYMax = y1;
        s.given.window = true;
    };
    auto crop = [](Settings& s, double l, double r, double b, double t) {
        s.cropLeft = l, s.cropRight = r, s.cropBottom = b, s.cropTop = t;
    };
    // Expected bounds are inclusive. A crop fraction is taken of the last pixel's offset and cut
    // to an integer: 0.25 * 511 = 127.75 gives 127, and 0.75 * 511 = 383.25 gives 383.
    const Case cases[] = {
        {"defaults", [](Settings&) {}, 0, 511, 0, 511},
        {"640 x 480", [](Settings& s) { s.xres = 640, s.yres = 480; }, 0, 639, 0, 479},
        {"crop a quarter in", [&](Settings& s) { crop(s, 0.25, 0.75, 0.25, 0.75); }, 127, 383,
         127, 383},
        {"crop given right to left", [&](Settings& s) { crop(s, 0.8, 0.2, 1, 0); }, 102, 408, 0,
         511},
        {"crop clamped", [&](Settings& s) { crop(s, -0.5, 1.5, -1, 2); }, 0, 511, 0, 511},
        {"whole window given", [&](Settings& s) { window(s, 0, 511, 0, 511); }, 0, 511, 0, 511},
        {"window and crop", [&](Settings& s) {
             // The crop applies inside the window, not to the whole screen: columns start at 100 +
             // 0.5 * 99 = 149.5, cut to 149, and rows end at 50 + 0.5 * 99 = 99.5, cut to 99.
             s.xres = 640, s.yres = 480;
             window(s, 100, 199, 50, 149);
             crop(s, 0.5, 1, 0, 0.5);
         }, 149, 199, 50, 99},
        {"single pixel", [&](Settings& s) { window(s, 7, 7, 9, 9); }, 7, 7, 9, 9},
        {"window ignored when not given", [](Settings& s) {
             s.winXMin = 5, s.winXMax = 6, s.winYMin = 5, s.winYMax = 6;
         }, 0, 511, 0, 511},
    };
    for (const Case& c : cases) {
        // ImageGeometry writes its results back into gSettings, so without this a case would start
        // from the bounds and crops of the one before.
        SettingsDefaults();
        c.setup(gSettings);
        ImageGeometry();
        const Settings& s = gSettings;
        EXPECT_EQ(s.xStart, c.xStart) << c.what;
        EXPECT_EQ(s.xEnd, c.xEnd) << c.what;
        EXPECT_EQ(s.yStart, c.yStart) << c.what;
        EXPECT_EQ(s.yEnd, c.yEnd) << c.what;
        // Both ends belong to the image, hence the 1: the single-pixel window from 7 to 7 has
        // width 1.
        EXPECT_EQ(s.width, c.xEnd - c.xStart + 1) << c.what;
        EXPECT_EQ(s.height, c.yEnd - c.yStart + 1) << c.what;
        // Limits given in reverse, such as 0.8 and 0.2, must come back exchanged.
        EXPECT_LE(s.cropLeft, s.cropRight) << c.what;
        EXPECT_LE(s.cropBottom, s.cropTop) << c.what;
    }
    // The last case sets no resolution, so these values come from SettingsDefaults.
    EXPECT_EQ(gSettings.xres, 512);  // the defaults
    EXPECT_EQ(gSettings.yres, 512);
}

TEST_F(CameraTest, VerticalFieldOfViewDefaultsToTheProportionOfTheAngles) {
    gSettings.xres = 640;
    gSettings.yres = 480;
    ImageGeometry();
    EXPECT_EQ(gSettings.hfov, 45);
    // The angle itself is scaled by the aspect ratio: 45 * 480 / 640 = 33.75. Scaling the tangent
    // of the half angle instead would give about 34.5.
    EXPECT_DOUBLE_EQ(gSettings.vfov, 33.75);

    SettingsDefaults();
    gSettings.vfov = 20;  // given: kept
    ImageGeometry();
    // The default picture is square, so a computed value would have been 45.
    EXPECT_EQ(gSettings.vfov, 20);
}

TEST_F(CameraDeathTest, UnusableWindowsAndStereoSettingsAreFatal) {
    struct Case {
        const char* what;
        std::function<void(Settings&)> setup;
        const char* message;
    };
    auto window = [](Settings& s, int x0, int x1, int y0, int y1) {
        // Fixes the screen so that 511 is the last valid column and row for the cases below.
        s.xres = s.yres = 512;
        s.winXMin = x0, s.winXMax = x1, s.winYMin = y0, s.winYMax = y1;
        s.given.window = true;
    };
    // Death tests match this as a regular expression against the standard error stream.
    const char* invalid = "lumdraw: Fatal error: Invalid window specification.\n";
    const Case cases[] = {
        {"window past the right edge", [&](Settings& s) { window(s, 0, 512, 0, 511); }, invalid},
        {"window below the bottom", [&](Settings& s) { window(s, 0, 511, -1, 511); }, invalid},
        {"window beyond the top", [&](Settings& s) { window(s, 0, 511, 0, 600); }, invalid},
        {"inverted columns", [&](Settings& s) { window(s, 100, 50, 0, 511); }, invalid},
        {"inverted rows", [&](Settings& s) { window(s, 0, 511, 300, 299); }, invalid},
        // Bounds at the ends of the int range, and crops that land outside it.
        {"window over the whole int range",
         [&](Settings& s) { window(s, INT_MIN, INT_MAX, 0, 511); }, invalid},
        {"window up to the largest int", [&](Settings& s) { window(s, 0, INT_MAX, 0, 511); },
         invalid},
        {"screen of INT_MIN columns", [](Settings& s) { s.xres = INT_MIN; }, invalid},
        {"crop read as nan",
         [](Settings& s) { s.cropLeft = s.cropTop = std::nan(""); }, invalid},
        {"crop above one on a screen as tall as int allows",
         [](Settings& s) {
             // One and a half times INT_MAX does not fit an int, and converting such a double to
             // int is undefined in C++, so the range has to be checked before the conversion.
             s.yres = INT_MAX;
             s.cropBottom = s.cropTop = 1.5;
         },
         invalid},
        {"left eye without separation", [](Settings& s) { s.eyeMode = 1; },
         "lumdraw: Fatal error: No eye separation specified for stereo rendering.\n"},
        {"right eye without separation", [](Settings& s) { s.eyeMode = 2; },
         "lumdraw: Fatal error: No eye separation specified for stereo rendering.\n"},
    };
    for (const Case& c : cases) {
        // The statement runs in a child process, so settings changed by one case do not reach the
        // next. Should ImageGeometry return, the child exits with 0 instead of the expected 2 and
        // the case fails.
        EXPECT_EXIT(
            {
                c.setup(gSettings);
                ImageGeometry();
                std::exit(0);
            },
            testing::ExitedWithCode(2), c.message)
            << c.what;
    }
}

TEST_F(CameraTest, DefaultViewFrameAndScreenVectors) {
    Prepare();
    const Camera& c = gCamera;
    EXPECT_EQ(c.lookDist, 10);
    // The eye at (0, -10, 0) looks at the origin with z up. The gaze is therefore +y, and gaze x
    // up = (0, 1, 0) x (0, 0, 1) = (1, 0, 0) points right.
    EXPECT_EQ(c.gaze, Vector(0, 1, 0));
    EXPECT_EQ(c.right, Vector(1, 0, 0));
    EXPECT_EQ(c.screenUp, Vector(0, 0, 1));
    // The screen lies at the look distance, where 45 degrees span 2 * 10 * tan(22.5 degrees) =
    // 8.284 units; over 512 columns that is about 0.01618 per pixel.
    const double step = 2 * 10 * std::tan(22.5 * kDeg) / 512;
    ExpectVectorNear(c.scrnx, {step, 0, 0}, 1e-15, "scrnx");
    ExpectVectorNear(c.scrny, {0, 0, step}, 1e-15, "scrny");
    // No focal distance was given, so it becomes the look distance.
    EXPECT_EQ(gSettings.focalDist, 10);
    EXPECT_EQ(gSettings.eyep, Vector(0, -10, 0));  // a mono eye stays put

    // The fixture does not reset gStats, so the count is compared with its value just before the
    // ray.
    const uint64_t before = gStats.eyeRays;
    // Screen position 256 is the middle of 512 columns, on the boundary between two pixels, so
    // this ray runs exactly along the gaze.
    const Ray centre = EyeRay(256, 256, 5);
    EXPECT_EQ(gStats.eyeRays, before + 1);
    EXPECT_EQ(centre.sample, 5);
    EXPECT_EQ(centre.origin, Vector(0, -10, 0));
    ExpectVectorNear(centre.direction, {0, 1, 0}, 1e-15, "centre ray");
}

TEST_F(CameraTest, ScreenEdgesLieAtHalfTheFieldsOfView) {
    gSettings.xres = 640;
    gSettings.yres = 480;
    // An oblique view, so that mixed-up axes or signs cannot cancel out as they might with the
    // default one.
    gSettings.eyep = {3, 4, 5};
    gSettings.lookp = {-2, 7, 1};
    gSettings.up = {0, 1, 1};
    Prepare();
    const Vector gaze = gCamera.gaze;
    // Positions 0 and 640 are the outer edges of the picture rather than pixel centres, so the
    // full half angle of 22.5 degrees applies. Row 240 is the middle, which leaves no vertical
    // part.
    EXPECT_NEAR(Angle(EyeRay(0, 240).direction, gaze), 22.5 * kDeg, 1e-12);
    EXPECT_NEAR(Angle(EyeRay(640, 240).direction, gaze), 22.5 * kDeg, 1e-12);
    EXPECT_NEAR(Angle(EyeRay(320, 480).direction, gaze), 33.75 / 2 * kDeg, 1e-12);
    // Rightward and upward on the screen are right and screenUp, and both are
    // perpendicular to the gaze and to each other.
    EXPECT_GT(Dot(EyeRay(640, 240).direction, gCamera.right), 0);
    EXPECT_GT(Dot(EyeRay(320, 480).direction, gCamera.screenUp), 0);
    EXPECT_NEAR(Dot(gCamera.right, gaze), 0, 1e-15);
    EXPECT_NEAR(Dot(gCamera.screenUp, gaze), 0, 1e-15);
    EXPECT_NEAR(Dot(gCamera.screenUp, gCamera.right), 0, 1e-15);
    // The up setting need not be perpendicular to the gaze: here (0, 1, 1) . (-5, 3, -4) = -1. So
    // screenUp differs from it and has only to lie on the same side.
    EXPECT_GT(Dot(gCamera.screenUp, gSettings.up), 0);
    // The centre ray meets the point looked at.
    const Ray centre = EyeRay(320, 240);
    // The direction has unit length, so going lookDist = sqrt(50) along it must end at lookp.
    ExpectVectorNear(centre.origin + gCamera.lookDist * centre.direction, gSettings.lookp, 1e-12,
                     "centre ray");
}

TEST_F(CameraTest, StereoEyesMoveAlongRightAndStillLookAtTheSamePoint) {
    struct Case {
        int eyeMode;
        double shift;
    };
    // Each eye moves by half the separation of 2: mode 1 to the left, mode 2 to the right.
    for (const Case c : {Case{1, -1}, Case{2, 1}}) {
        // CameraSetup moves eyep in place, so the second eye would otherwise start from the
        // position of the first.
        SettingsDefaults();
        gSettings.eyeMode = c.eyeMode;
        gSettings.eyeSep = 2;
        Prepare();
        EXPECT_EQ(gSettings.eyep, Vector(c.shift, -10, 0)) << c.eyeMode;
        // The frame is rebuilt from the moved eye.
        Vector right(10, c.shift, 0);
        // Seen from (-1, -10, 0) the gaze is along (1, 10, 0), and its cross product with up (0,
        // 0, 1) is (10, -1, 0); the right eye gives (10, 1, 0).
        VecUnit(right);
        ExpectVectorNear(gCamera.right, right, 1e-15, "right of the moved eye");
        // The moved eye is sqrt(10 * 10 + 1 * 1) away from the origin.
        EXPECT_NEAR(gCamera.lookDist, std::sqrt(101.0), 1e-12);
        const Ray centre = EyeRay(256, 256);
        EXPECT_EQ(centre.origin, gSettings.eyep);
        ExpectVectorNear(centre.origin + gCamera.lookDist * centre.direction, {0, 0, 0}, 1e-12,
                         "centre ray of the moved eye");
    }
}

TEST_F(CameraDeathTest, GazeAlongUpIsFatal) {
    const char* message = "lumdraw: Fatal error: The view and up directions are identical\\?\n";
    // With the gaze parallel to up their cross product is zero, so no direction can serve as
    // right.
    EXPECT_EXIT(
        {
            gSettings.eyep = Vector(0, 0, -10);  // looking straight up the default up vector
            Prepare();
            std::exit(0);
        },
        testing::ExitedWithCode(2), message);
    // An eye placed on the point looked at has no gaze at all; it ends with the same message.
    EXPECT_EXIT(
        {
            gSettings.eyep = gSettings.lookp;
            Prepare();
            std::exit(0);
        },
        testing::ExitedWithCode(2), message);
}

TEST_F(CameraDeathTest, ViewSettingsThatAreNotFiniteAreFatal) {
    // Each would leave every eye ray NaN, which a sphere takes for a hit.
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        const char* what;
        std::function<void(Settings&)> setup;
    };
    const Case cases[] = {
        {"field of view nan", [&](Settings& s) { s.hfov = nan; }},
        {"vertical field of view nan", [&](Settings& s) { s.vfov = nan; }},
        {"up nan", [&](Settings& s) { s.up = Vector(nan, 0, 1); }},
        {"point looked at infinitely far", [&](Settings& s) { s.lookp = Vector(0, inf, 0); }},
        {"eye separation nan", [&](Settings& s) { s.eyeMode = 1, s.eyeSep = nan; }},
        {"eye separation infinite", [&](Settings& s) { s.eyeMode = 2, s.eyeSep = inf; }},
        {"aperture infinite", [&](Settings& s) { s.aperture = inf; }},
        {"focal distance nan", [&](Settings& s) { s.aperture = 1, s.focalDist = nan; }},
    };
    for (const Case& c : cases) {
        // The checks span both steps of Prepare, so the child runs the whole preparation and
        // reaches exit(0) only if nothing was rejected.
        EXPECT_EXIT(
            {
                c.setup(gSettings);
                Prepare();
                std::exit(0);
            },
            testing::ExitedWithCode(2), "lumdraw: Fatal error: Invalid view settings.\n")
            << c.what;
    }
    // Extreme but finite settings still give a view, and a lens that is off does
    // not look at its focal distance.
    for (const auto& setup : std::initializer_list<std::function<void(Settings&)>>{
             [](Settings& s) { s.hfov = 180; },
             [](Settings& s) { s.hfov = 0, s.vfov = -30; },
             [&](Settings& s) { s.aperture = nan, s.focalDist = inf; },
             [](Settings& s) { s.eyeMode = 1, s.eyeSep = 1e6; }}) {
        // These cases run in the test process itself, unlike the fatal ones, so the settings must
        // be restored by hand.
        SettingsDefaults();
        setup(gSettings);
        Prepare();
        const Ray centre = EyeRay(256, 256);
        // At 180 degrees the tangent of the rounded half angle is huge, about 1.6e16, but still
        // finite.
        EXPECT_TRUE(std::isfinite(centre.direction.x) && std::isfinite(centre.direction.y) &&
                    std::isfinite(centre.direction.z));
    }
}

TEST_F(CameraTest, LensKeepsTheFocalPointOnEveryRay) {
    // A 3 x 3 grid, which gives the sample numbers 0 to 8 used below their cells on the lens.
    FilterSetup(3, false, 1);
    // NO_VALUE stands for a focal distance left open, which CameraSetup replaces by the look
    // distance of 10.
    for (double focalDist : {double(NO_VALUE), 4.0}) {
        SettingsDefaults();
        gSettings.aperture = 0.5;
        gSettings.focalDist = focalDist;
        Prepare();
        // Read after Prepare, which may have just filled it in.
        const double f = gSettings.focalDist;
        EXPECT_EQ(f, focalDist == NO_VALUE ? 10 : focalDist);
        const Vector focus = gSettings.eyep + f * gCamera.gaze;
        // Off the axis, the rays of one screen position meet at the focal distance
        // along the ray the pinhole camera would trace.
        const Vector offAxisFocus = [&] {
            Ray pin;
            pin.origin = gSettings.eyep;
            // With no aperture ScreenRay leaves the origin at the eye and yields the pinhole
            // direction. The aperture is put back before the lens rays below are made.
            gSettings.aperture = 0;
            PixelValue px;
            ScreenRay(100, 400, pin, px, 0);
            gSettings.aperture = 0.5;
            // The focal distance is measured along the unit direction of the pinhole ray, so the
            // points in focus lie on a sphere around the eye, not on a plane.
            return gSettings.eyep + f * pin.direction;
        }();
        bool moved = false;
        // Sample -1 draws from the whole lens, 0 to 8 from one cell each.
        for (int sample = -1; sample < 9; sample++) {
            for (int draw = 0; draw < 3; draw++) {
                for (const auto& [sx, sy, target] :
                     {std::tuple{256.0, 256.0, focus}, std::tuple{100.0, 400.0, offAxisFocus}}) {
                    const Ray ray = EyeRay(sx, sy, sample);
                    const Vector offset = ray.origin - gSettings.eyep;
                    EXPECT_NEAR(Dot(offset, gCamera.gaze), 0, 1e-12);  // on the lens plane
                    // Lens points fill a square reaching 0.5 to either side of the eye, so the
                    // farthest ones are its corners, at 0.5 * sqrt(2) = 0.707.
                    EXPECT_LE(Length(offset), 0.5 * std::sqrt(2.0) + 1e-12);
                    // A pinhole ray would pass the other checks too, so at least one origin must
                    // be seen to leave the eye.
                    moved = moved || Length(offset) > 1e-3;
                    EXPECT_NEAR(Length(ray.direction), 1, 1e-12);
                    // The ray passes through the point in focus.
                    const Vector toTarget = target - ray.origin;
                    // With a unit direction the length of this cross product is the distance from
                    // the target to the ray's line.
                    EXPECT_NEAR(Length(Cross(toTarget, ray.direction)), 0, 1e-9)
                        << "focal distance " << f << " sample " << sample;
                    // The line alone would also fit a ray pointing backwards.
                    EXPECT_GT(Dot(toTarget, ray.direction), 0);
                }
            }
        }
        EXPECT_TRUE(moved);
    }
}

TEST_F(CameraTest, FilterWeights) {
    struct Case {
        int n;
        bool gaussian;
        double width;
    };
    for (const Case c : {Case{1, true, 1.8}, Case{1, false, 1}, Case{3, false, 1},
                         Case{3, true, 1.8}, Case{4, true, 2}, Case{8, true, 1.8},
                         // So wide that every cell's weight underflows on its own.
                         Case{2, true, 1000}, Case{8, true, -5000}}) {
        // Replaces the constants in gSampling as a whole, so the cases do not depend on their
        // order.
        FilterSetup(c.n, c.gaussian, c.width);
        const SamplingConstants& k = gSampling;
        SCOPED_TRACE(testing::Message() << "n " << c.n << " gaussian " << c.gaussian);
        EXPECT_EQ(k.n, c.n);
        EXPECT_EQ(k.N, c.n * c.n);
        EXPECT_EQ(k.gaussian, c.gaussian);
        EXPECT_EQ(k.width, c.width);
        EXPECT_DOUBLE_EQ(k.invN, 1.0 / (c.n * c.n));
        EXPECT_DOUBLE_EQ(k.invSide, 1.0 / c.n);
        // The cell keeps the sign of the width: -5000 / 8 = -625. This mirrors the grid and leaves
        // the weights symmetric.
        EXPECT_DOUBLE_EQ(k.cell, c.width / c.n);
        ASSERT_EQ(k.weights.size(), static_cast<size_t>(c.n * c.n));
        double sum = 0;
        for (double w : k.weights) sum += w;
        // For n = 2 and width 1000 the cell centres lie at -250 and 250, so exp(-(250 * 250 + 250
        // * 250) / 2) = exp(-62500) is 0 as a double. Dividing such weights by their sum would be
        // 0 / 0, yet the result must still add up to 1.
        EXPECT_NEAR(sum, 1, 1e-15);
        for (int j = 0; j < c.n; j++) {
            for (int i = 0; i < c.n; i++) {
                // Weights are stored row by row, with j as the row and i as the column.
                const double w = k.weights[j * c.n + i];
                if (!c.gaussian) {
                    EXPECT_EQ(w, 1.0 / (c.n * c.n));
                    continue;
                }
                // Symmetric about the pixel centre, in both directions.
                EXPECT_DOUBLE_EQ(w, k.weights[j * c.n + (c.n - 1 - i)]);
                EXPECT_DOUBLE_EQ(w, k.weights[(c.n - 1 - j) * c.n + i]);
                // Swapping row and column changes nothing, as the weight depends on the distance
                // from the centre alone.
                EXPECT_DOUBLE_EQ(w, k.weights[i * c.n + j]);
            }
        }
    }
    // n = 3 over 1.8 pixels: cell centres at -0.6, 0 and 0.6.
    FilterSetup(3, true, 1.8);
    const std::vector<double>& w = gSampling.weights;
    // The weight is exp(-r * r / 2), and ratios cancel the normalisation: an edge cell has 0.6 *
    // 0.6 / 2 = 0.18, a corner twice that.
    EXPECT_NEAR(w[1] / w[4], std::exp(-0.18), 1e-15);  // edge cell to centre
    EXPECT_NEAR(w[0] / w[4], std::exp(-0.36), 1e-15);  // corner to centre
    // n = 2: four equal cells.
    FilterSetup(2, true, 1.8);
    // The centres at -0.45 and 0.45 are equally far from the middle in the four cells.
    for (double x : gSampling.weights) EXPECT_DOUBLE_EQ(x, 0.25);
}

TEST_F(CameraTest, StratumPointsStayInTheSampleCell) {
    FilterSetup(3, false, 1);
    // The square runs from -1 to 1 on both axes, so each of three cells is 2 / 3 wide.
    const double step = 2.0 / 3;
    for (int sample = 0; sample < 9; sample++) {
        // Samples are numbered along x first: sample 5 has column 2 and row 1, so its cell starts
        // at x = 1/3 and y = -1/3.
        const double x0 = -1 + (sample % 3) * step, y0 = -1 + (sample / 3) * step;
        for (int draw = 0; draw < 50; draw++) {
            const Vector p = StratumPoint(sample);
            // The slack covers rounding at the cell borders, which are not exact in binary.
            EXPECT_GE(p.x, x0 - 1e-15);
            EXPECT_LE(p.x, x0 + step + 1e-15);
            EXPECT_GE(p.y, y0 - 1e-15);
            EXPECT_LE(p.y, y0 + step + 1e-15);
            EXPECT_EQ(p.z, 0);
        }
    }
    // A negative sample spreads over the whole square.
    double lowX = 1, highX = -1, lowY = 1, highY = -1;
    for (int draw = 0; draw < 200; draw++) {
        const Vector p = StratumPoint(-1);
        lowX = std::min(lowX, p.x), highX = std::max(highX, p.x);
        lowY = std::min(lowY, p.y), highY = std::max(highY, p.y);
    }
    EXPECT_GE(lowX, -1);
    EXPECT_LE(highX, 1);
    // Passes once some draw lands in the outer quarter on that side. SetUp seeds the generator, so
    // the 200 draws repeat from run to run.
    EXPECT_LT(lowX, -0.5);
    EXPECT_GT(highX, 0.5);
    EXPECT_LT(lowY, -0.5);
    EXPECT_GT(highY, 0.5);
    // The first draw goes to x and the second to y, so pictures repeat exactly.
    rng::srandom(7);
    // Declarators in one declaration are evaluated from left to right, so r1 is surely the first
    // number.
    const double r1 = Uniform(), r2 = Uniform();
    // Seeding again lets StratumPoint draw the same two numbers.
    rng::srandom(7);
    const Vector p = StratumPoint(5);  // column 2, row 1
    // A draw of 0 gives -1 + 4 / 3 = 1/3, the left border of column 2.
    EXPECT_DOUBLE_EQ(p.x, r1 * step - 1 + 2 * step);
    EXPECT_DOUBLE_EQ(p.y, r2 * step - 1 + step);
}

TEST_F(CameraTest, EyeRaysHitTheWorldOrSeeTheBackground) {
    SceneObject* sphere = ObjectCreate(SphereCreate(1, {0, 0, 0}), SphereMethods());
    // Set by hand, since the sphere is built without the parser; the World is expected to report
    // the same count.
    sphere->primCount = 1;
    SceneObject* world = WorldCreate();
    EXPECT_EQ(world->name, "World");
    EXPECT_STREQ(ObjectTypeName(world), "list");
    WorldConvert(world, sphere);
    // An assertion that stops the test, because the rays below are traced into gWorld.
    ASSERT_EQ(gWorld, world);
    EXPECT_EQ(world->primCount, 1u);

    gSettings.ambient = {0.5, 1, 2};
    gSettings.background = {0.2, 0.3, 0.4};
    Prepare();
    struct Case {
        double sx, sy;
        bool hit;
    };
    // The sphere of radius 1 at 10 units covers the screen within 10 / sqrt(99) of
    // the centre, some 62 pixels.
    for (const Case c : {Case{256, 256, true}, Case{300, 220, true}, Case{256, 330, false},
                         Case{0, 0, false}, Case{511, 511, false}}) {
        // Position (300, 220) is about 57 pixels from the centre and so on the sphere, while (256,
        // 330) is 74 away and misses it.
        Ray ray;
        ray.origin = gSettings.eyep;
        PixelValue px;
        ScreenRay(c.sx, c.sy, ray, px, 0);
        // A hit is expected to show a tenth of the ambient light, 0.1 * (0.5, 1, 2), and a miss
        // the background unchanged.
        const Color expected = c.hit ? Color(0.05, 0.1, 0.2) : Color(0.2, 0.3, 0.4);
        EXPECT_EQ(px.alpha, c.hit ? 1 : 0) << c.sx << ", " << c.sy;
        EXPECT_DOUBLE_EQ(px.red, expected.r);
        EXPECT_DOUBLE_EQ(px.green, expected.g);
        EXPECT_DOUBLE_EQ(px.blue, expected.b);
    }

    // WorldHit lowers the limit to the hit distance.
    HitPath path;
    // On input this is the farthest distance at which a hit counts.
    double far = HUGE_DIST;
    Ray ray;
    ray.origin = {0, -10, 0};
    ray.direction = {0, 1, 0};
    ASSERT_EQ(WorldHit(ray, path, EPSILON, far), 1);
    // The near side of the sphere is 10 - 1 = 9 from the eye.
    EXPECT_NEAR(far, 9, 1e-12);
    ASSERT_EQ(path.count, 2);
    // The path runs outwards: the object hit comes first, the World that holds it last.
    EXPECT_EQ(path.nodes[0].obj, sphere);
    EXPECT_EQ(path.nodes[1].obj, world);
    // Later frames keep the World and its children.
    WorldConvert(WorldCreate(), nullptr);
    EXPECT_EQ(gWorld, world);
    EXPECT_EQ(world->primCount, 1u);
    // Before there is a World nothing is hit.
    gWorld = nullptr;
    // The earlier hit lowered the limit to 9, so it is raised again to show that a miss leaves it
    // untouched.
    far = HUGE_DIST;
    EXPECT_EQ(WorldHit(ray, path, EPSILON, far), 0);
    EXPECT_EQ(far, HUGE_DIST);
}

// SetUp has cleared gWorld, so this is the first conversion, and it has no objects to put into the
// World.
TEST_F(CameraDeathTest, AnEmptyWorldIsFatal) {
    EXPECT_EXIT(
        {
            WorldConvert(WorldCreate(), nullptr);
            std::exit(0);
        },
        testing::ExitedWithCode(2), "lumdraw: Fatal error: Nothing to be rendered.\n");
}

}  // namespace
