// Shaded pictures through the real program: scene files rendered by lumdraw,
// decoded by netpbm's rletopnm, and pixels checked against values worked out here
// from the colour equation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "geom/vector.h"
#include "render/tests/pnm.h"
#include "tests/support/picture.h"
#include "tests/support/run_program.h"

namespace {

using Rendered = RenderedPicture;

// Every scene is seen from the default camera (eye (0, -10, 0), looking at the
// origin, up +z, fov 45) with one unjittered ray per pixel, which passes through
// the lower-left corner of its pixel: in a 9 x 9 picture pixel (5, 5) looks
// straight at the origin.
const char* kView = "screen 9 9\nsample 1 nojitter\n";

Rendered Render(const std::string& scene, const std::vector<std::string>& options = {}) {
    return RenderPicture(scene, options);
}

// The 8-bit value of a channel: truncation of 255 times the value, within [0, 255].
int Byte(double v) { return v < 0 ? 0 : v > 1 ? 255 : static_cast<int>(std::floor(255 * v)); }

void ExpectPixel(const Rendered& r, int x, int y, double red, double green, double blue) {
    ASSERT_TRUE(r.image.ok());
    // One step of tolerance for rounding at a step of the quantiser.
    EXPECT_NEAR(r.At(x, y, 0), Byte(red), 1) << "red at " << x << "," << y;
    EXPECT_NEAR(r.At(x, y, 1), Byte(green), 1) << "green at " << x << "," << y;
    EXPECT_NEAR(r.At(x, y, 2), Byte(blue), 1) << "blue at " << x << "," << y;
}

TEST(ShadedPicture, DefaultSurfaceUnderTheDefaultLight) {
    // Hit (0, -1, 0) with normal (0, -1, 0); the default light comes from
    // (1, -1, 1)/sqrt 3, so cos = R.L = 1/sqrt 3. Ambient 0.1, diffuse 0.6,
    // specular 0.5 with exponent 12, global ambient 1.
    Rendered r = Render(std::string(kView) + "sphere 1 0 0 0\n");
    const double c = 1 / std::sqrt(3.0);
    const double v = 0.1 + 0.6 * c + 0.5 * std::pow(c, 12);
    ExpectPixel(r, 5, 5, v, v, v);
    // The corner pixel sees nothing: the background, black by default.
    ExpectPixel(r, 0, 0, 0, 0, 0);
}

TEST(ShadedPicture, DiffuseSurfaceUnderAPointLight) {
    Rendered r = Render(std::string(kView) +
                        "surface matte diffuse 0.8 0.5 0.2\n"
                        "light 1 point 0 -10 10\n"
                        "sphere matte 1 0 0 0\n");
    // L from (0, -1, 0) toward (0, -10, 10) is (0, -9, 10)/sqrt 181.
    const double c = 9 / std::sqrt(181.0);
    ExpectPixel(r, 5, 5, 0.8 * c, 0.5 * c, 0.2 * c);
}

// A white sphere at the origin lit from (5, -6, 0), with an occluder half-way
// between the hit point (0, -1, 0) and the light; cos = 1/sqrt 2.
std::string ShadowScene(const std::string& occluder) {
    return std::string(kView) +
           "surface white ambient 0.1 0.1 0.1 diffuse 1 1 1\n"
           "surface occluder " + occluder + "\n"
           "light 1 point 5 -6 0\n"
           "sphere white 1 0 0 0\n"
           "sphere occluder 0.5 2.5 -3.5 0\n";
}

TEST(ShadedPicture, ShadowsOpaqueTransparentAndAbsorbing) {
    const double lit = 1 / std::sqrt(2.0);
    struct Case {
        const char* what;
        std::string occluder;
        std::vector<std::string> options;
        double factor;  // of the light that reaches the point
    };
    const Case cases[] = {
        {"opaque", "diffuse 1 1 1", {}, 0},
        {"transparent 0.9: 0.9 in, 0.9 out", "transp 0.9", {}, 0.81},
        {"transparent, opacity effect off (-o)", "transp 0.9", {"-o"}, 0},
        {"absorbing: a chord of 1 at extinct 0.5", "transp 0.9 extinct 0.5", {},
         0.81 * std::pow(0.5, 1 - 1e-5)},
        {"no shadows at all (-n)", "diffuse 1 1 1", {"-n"}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rendered r = Render(ShadowScene(k.occluder), k.options);
        const double v = 0.1 + k.factor * lit;
        ExpectPixel(r, 5, 5, v, v, v);
    }
}

TEST(ShadedPicture, NoshadowOnTheLightOrTheSurface) {
    // The occluder hides the whole of the extended light's disc as well, so only
    // skipping the shadow test lights the point; the cosine is toward the centre.
    const double v = 0.1 + 1 / std::sqrt(2.0);
    for (const char* scene :
         {"surface white ambient 0.1 0.1 0.1 diffuse 1 1 1\n"
          "light 1 point 5 -6 0 noshadow\n"
          "sphere white 1 0 0 0\nsphere 0.5 2.5 -3.5 0\n",
          "surface white ambient 0.1 0.1 0.1 diffuse 1 1 1 noshadow\n"
          "light 1 point 5 -6 0\n"
          "sphere white 1 0 0 0\nsphere 0.5 2.5 -3.5 0\n",
          "surface white ambient 0.1 0.1 0.1 diffuse 1 1 1\n"
          "light 1 extended 0.5 5 -6 0 noshadow\n"
          "sphere white 1 0 0 0\nsphere 0.5 2.5 -3.5 0\n",
          "surface white ambient 0.1 0.1 0.1 diffuse 1 1 1 noshadow\n"
          "light 1 extended 0.5 5 -6 0\n"
          "sphere white 1 0 0 0\nsphere 0.5 2.5 -3.5 0\n"}) {
        SCOPED_TRACE(scene);
        Rendered r = Render(std::string(kView) + scene);
        ExpectPixel(r, 5, 5, v, v, v);
    }
}

// A mirror of reflectivity reflect in front of a background that is exact in
// binary; specpow 0 switches the highlight off.
std::string MirrorScene(double reflect, const std::string& extra = "") {
    std::ostringstream s;
    s << kView << extra << "background 0.25 0.5 0.75\n"
      << "sphere specular 1 1 1 specpow 0 reflect " << reflect << " 1 0 0 0\n";
    return s.str();
}

TEST(ShadedPicture, MirrorDepthLimitAndCutoff) {
    struct Case {
        const char* what;
        std::string scene;
        double weight;  // of the background seen in the mirror
    };
    const Case cases[] = {
        {"mirror", MirrorScene(1), 1},
        {"maxdepth 0", MirrorScene(1, "maxdepth 0\n"), 0},
        {"weight equal to the cutoff", MirrorScene(0.5, "cutoff 0.5\n"), 0},
        {"weight just above the cutoff", MirrorScene(0.5, "cutoff 0.49\n"), 0.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rendered r = Render(k.scene);
        ExpectPixel(r, 5, 5, 0.25 * k.weight, 0.5 * k.weight, 0.75 * k.weight);
        ExpectPixel(r, 0, 0, 0.25, 0.5, 0.75);  // the background itself
    }
}

TEST(ShadedPicture, InsideAPerfectMirrorTheTreeStopsAtTheDeepestTracedLevel) {
    // The eye inside a mirror sphere: the weight stays 1 at every bounce, so only
    // the depth limit ends the tree, and each of its levels adds the ambient term.
    // A depth of a million is cut to the deepest tree that is traced.
    Rendered r = Render(std::string(kView) +
                        "maxdepth 1000000\n"
                        "sphere ambient 0.0001 0.0001 0.0001 diffuse 0 0 0 specular 1 1 1 "
                        "specpow 0 reflect 1 20 0 0 0\n");
    EXPECT_NE(r.run.err.find("Warning: Maximum ray depth 1000000 reduced to 3000.\n"),
              std::string::npos)
        << r.run.err;
    const double v = 3001 * 0.0001;
    ExpectPixel(r, 5, 5, v, v, v);
    ExpectPixel(r, 0, 0, v, v, v);
}

TEST(ShadedPicture, RefractionStraightThroughAnIndexOneSurface) {
    // Front face and back face of the clear sphere each add their ambient 0.125;
    // behind it, on the same line, a red sphere of ambient 0.5.
    Rendered r = Render(std::string(kView) +
                        "surface clear ambient 0.125 0.125 0.125 transp 1 index 1\n"
                        "surface red ambient 0.5 0 0\n"
                        "sphere clear 1 0 0 0\n"
                        "sphere red 1 0 5 0\n");
    ExpectPixel(r, 5, 5, 0.75, 0.25, 0.25);
}

TEST(ShadedPicture, AreaLightOfSixCells) {
    // A 2 x 3 area light of colour 6 far behind the eye: six cells of colour 1,
    // all from straight ahead, on a surface of diffuse 0.125.
    Rendered r = Render(std::string(kView) +
                        "surface dim diffuse 0.125 0.125 0.125\n"
                        "light 6 area -1 -1e6 -1.5 1 -1e6 -1.5 2 -1 -1e6 1.5 3\n"
                        "sphere dim 1 0 0 0\n");
    ExpectPixel(r, 5, 5, 0.75, 0.75, 0.75);
}

// The camera of the pictures below, worked out from the view settings alone.
struct View {
    int xres, yres;
    Vector first, scrnx, scrny;
    View(int x, int y) : xres(x), yres(y) {
        const double hfov = 45 * M_PI / 180, vfov = 45.0 * y / x * M_PI / 180;
        scrnx = Vector(1, 0, 0) * (2 * 10 * std::tan(hfov / 2) / x);
        scrny = Vector(0, 0, 1) * (2 * 10 * std::tan(vfov / 2) / y);
        first = Vector(0, 10, 0) - (x / 2.0) * scrnx - (y / 2.0) * scrny;
    }
    // The unit direction of the unjittered ray of pixel (x, y).
    Vector Direction(int x, int y) const {
        Vector d = first + (x - 0.5) * scrnx + (y - 0.5) * scrny;
        return d * (1 / Length(d));
    }
};

TEST(ShadedPicture, SpotLightInnerAndOuterCone) {
    // A wall: the front of a sphere of radius 100 centred at (0, 101, 0). The spot
    // shines from the eye along +y, full within 5 degrees, none beyond 10.
    const int n = 41;
    std::ostringstream scene;
    scene << "screen " << n << " " << n << "\nsample 1 nojitter\n"
          << "surface wall diffuse 1 1 1\n"
          << "light 1 spot 0 -10 0 0 0 0 1 5 10\n"
          << "sphere wall 100 0 101 0\n";
    Rendered r = Render(scene.str());
    ASSERT_TRUE(r.image.ok());
    const View view(n, n);
    const Vector eye{0, -10, 0}, centre{0, 101, 0}, axis{0, 1, 0};
    const double lo = std::cos(10 * M_PI / 180), hi = std::cos(5 * M_PI / 180);
    int full = 0, partial = 0, dark = 0;
    const int y = 21;  // the row through the axis
    for (int x = 0; x < n; ++x) {
        const Vector d = view.Direction(x, y);
        // Ray and wall sphere: the nearer root.
        const Vector oc = eye - centre;
        const double b = Dot(oc, d), c = Dot(oc, oc) - 100 * 100;
        const double t = -b - std::sqrt(b * b - c);
        const Vector p = eye + t * d;
        Vector normal = (p - centre) * (1.0 / 100);
        Vector toLight = eye - p;
        toLight = toLight * (1 / Length(toLight));
        const double cosAxis = -Dot(toLight, axis);
        double a = cosAxis;  // coef 1
        if (cosAxis < lo) {
            a = 0;
        } else if (cosAxis <= hi) {
            const double s = (cosAxis - lo) / (hi - lo);
            a *= s * s * (3 - 2 * s);
        }
        const double v = a * Dot(normal, toLight);
        SCOPED_TRACE(x);
        ExpectPixel(r, x, y, v, v, v);
        if (cosAxis > hi) ++full;
        else if (cosAxis >= lo) ++partial;
        else ++dark;
    }
    // The row crosses all three zones.
    EXPECT_GT(full, 0);
    EXPECT_GT(partial, 0);
    EXPECT_GT(dark, 0);
}

TEST(ShadedPicture, ExtendedLightCastsASoftShadow) {
    // A wide wall lit from above the eye; a small ball in front of the wall casts
    // its shadow on it. Each pixel carries one shadow ray toward a random point of
    // the light, so across the penumbra lit and shadowed pixels mix, while a point
    // light at the same place casts a hard edge.
    const int n = 61;
    auto scene = [&](const std::string& light) {
        std::ostringstream s;
        s << "screen " << n << " " << n << "\n"
          << "surface wall diffuse 1 1 1\n"
          << light << "\n"
          << "sphere wall 100 0 101 0\n"
          << "sphere wall 0.6 0 -2 0\n";
        return s.str();
    };
    Rendered soft = Render(scene("light 1 extended 3 0 -10 4"));
    Rendered hard = Render(scene("light 1 point 0 -10 4"));
    ASSERT_TRUE(soft.image.ok() && hard.image.ok());
    // Count, over the whole picture, the pixels that change between lit and dark
    // from one column to the next: a hard shadow has few such edges (its outline),
    // a soft one many more (the speckled penumbra).
    auto edges = [&](const Rendered& r) {
        int count = 0;
        for (int y = 0; y < n; ++y) {
            for (int x = 1; x < n; ++x) {
                if (std::abs(r.At(x, y, 0) - r.At(x - 1, y, 0)) > 40) ++count;
            }
        }
        return count;
    };
    EXPECT_GT(edges(soft), 2 * edges(hard) + 10);
    // Some pixels of the soft picture lie in shadow where the hard one is lit, and
    // some are lit where the hard one is dark.
    int darker = 0, brighter = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int d = soft.At(x, y, 0) - hard.At(x, y, 0);
            if (d < -40) ++darker;
            if (d > 40) ++brighter;
        }
    }
    EXPECT_GT(darker, 0);
    EXPECT_GT(brighter, 0);
}

// The surface and light statements that end the run, read from "scene.ray" in
// the working directory: level, position, text and exit status. Each faulty
// statement is followed on its own line by another one, so the statement is
// complete (the parser has seen the next token) before that line ends.
TEST(SceneStatementMessages, SurfaceAndLightErrorsEndTheRun) {
    struct Case {
        const char* scene;
        int status;
        const char* message;  // after "lumdraw: "
    };
    const Case cases[] = {
        {"screen 1 1\nsphere nosuch 1 0 0 0\n", 2,
         "Fatal error: scene.ray, line 2: Undefined surface \"nosuch\"."},
        {"screen 1 1\nsurface a nosuch reflect 0.5\n", 2,
         "Fatal error: scene.ray, line 2: Undefined surface \"nosuch\"."},
        {"screen 1 1\nsurface glass transp 0.5 index 0 screen 1 1\n", 2,
         "Fatal error: scene.ray, line 2: Index of refraction must be positive.\n"},
        {"screen 1 1\nlight 1 directional 0 0 0 screen 1 1\n", 1,
         "Error: scene.ray, line 2: Invalid directional light.\n"},
        {"screen 1 1\nlight 1 spot 1 2 3 1 2 3 2 screen 1 1\n", 1,
         "Error: scene.ray, line 2: Invalid spotlight specification.\n"},
        {"screen 1 1\nlight 1 spot 0 0 10 0 0 0 1 30 20 screen 1 1\n", 1,
         "Error: scene.ray, line 2: Invalid spotlight specification.\n"},
        {"screen 1 1\nlight 1 area 0 0 9 1 0 9 2 0 1 9 0 screen 1 1\n", 1,
         "Error: scene.ray, line 2: Invalid area light specification.\n"},
        {"screen 1 1\nlight 1 area 0 0 9 1 0 9 2 0 0 9 3 screen 1 1\n", 1,
         "Error: scene.ray, line 2: Degenerate area light source.\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.scene);
        TempDir dir;
        dir.Write("scene.ray", k.scene);
        RunOptions options;
        options.workDir = dir.path().string();
        const RunResult r = RunProgram({Program("lumdraw"), "scene.ray"}, options);
        EXPECT_EQ(r.status, k.status);
        EXPECT_EQ(r.err, Program("lumdraw") + ": " + k.message);
    }
}

// Redefining a surface warns, even with -q, with no line break after the text;
// objects written before the second definition keep the first one.
TEST(SceneStatementMessages, RedefinedSurfaceWarnsAndLaterObjectsTakeTheNewOne) {
    TempDir dir;
    dir.Write("scene.ray", std::string(kView) +
                               "surface a ambient 0.5 0 0\n"
                               "sphere a 1.2 -2.5 0 0\n"
                               "surface a ambient 0 0 0.25 sphere a 1.2 2.5 0 0\n");
    RunOptions options;
    options.workDir = dir.path().string();
    const RunResult r =
        RunProgram({Program("lumdraw"), "-q", "-O", "out.rle", "scene.ray"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string warning =
        Program("lumdraw") + ": Warning: scene.ray, line 5: Redefinition of \"a\" surface.";
    EXPECT_EQ(r.err.substr(0, warning.size()), warning) << r.err;
    EXPECT_NE(r.err.substr(warning.size(), 1), "\n");
    EXPECT_EQ(r.err.find("Redefinition", warning.size()), std::string::npos);

    const RunResult decoded = RunProgram({ToolPath("rletopnm"), (dir.path() / "out.rle").string()});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    Rendered pic;
    pic.image = ParsePnm(decoded.out);
    // Pixel x looks at x - 5 units (of 0.92) across the origin: the first sphere
    // is seen at pixel 2, the second at pixel 8. The default light adds nothing to
    // surfaces without diffuse and specular colours.
    ExpectPixel(pic, 2, 5, 0.5, 0, 0);
    ExpectPixel(pic, 8, 5, 0, 0, 0.25);
}

TEST(ShadedPicture, StatisticsOfAOnePixelPicture) {
    // One eye ray hits the sphere at the origin; its one shadow ray toward the
    // light is blocked by the second sphere, which the eye ray passes by. The
    // shadow ray stops at that blocker, the World's first child (the scene's
    // objects stand in it last first), so the sphere it leaves is not tested.
    Rendered r = Render("screen 1 1\nfov 1\nsample 1 nojitter\n"
                        "light 1 point 0 -6 10\n"
                        "sphere 1 0 0 0\n"
                        "sphere 1 0 -3.5 5\n");
    const std::string& err = r.run.err;
    for (const char* line : {
             "Eye rays:\t\t\t1\n",
             "Shadow rays:\t\t\t1\n",
             "Reflected rays:\t\t\t0\n",
             "Refracted rays:\t\t\t0\n",
             "Total rays:\t\t\t2\n",
             "Intersecting rays:\t\t2 (100.000%)\n",
             "Shadow cache hits:\t\t0 (0 misses)\n",
             "Total shadow hits:\t\t1 (100.000%)\n",
             "Sphere intersection tests:\t2 (2 hit, 100.000000%)\n",
             "Total prim. intersection tests:\t2 (2 hit, 100.000000%)\n",
         }) {
        EXPECT_NE(err.find(line), std::string::npos) << "missing: " << line << "in:\n" << err;
    }
    // The shadow cache line goes with -s.
    Rendered nocache = Render("screen 1 1\nfov 1\nsample 1 nojitter\n"
                              "light 1 point 0 -6 10\n"
                              "sphere 1 0 0 0\nsphere 1 0 -3.5 5\n",
                              {"-s"});
    EXPECT_EQ(nocache.run.err.find("Shadow cache hits"), std::string::npos);
    EXPECT_NE(nocache.run.err.find("Total shadow hits:\t\t1 (100.000%)\n"), std::string::npos);
}

}  // namespace
