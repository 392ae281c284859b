// Image textures and the atmosphere through the real program: images made with
// netpbm (pnmtorle, pnmtopng), scenes rendered by lumdraw, the pictures decoded
// by rletopnm, and each pixel checked against what its ray meets, worked out here
// from the camera, the square or sphere, the image and the definitions of the
// effects.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "geom/vector.h"
#include "render/tests/pnm.h"
#include "tests/support/run_program.h"

namespace {

constexpr int kSize = 40;
const Vector kEye(0, -10, 0);

// One unjittered ray per pixel through its lower-left corner, from the default
// camera: eye (0, -10, 0) looking at the origin, up +z, fov 45.
std::string View() {
    return "screen " + std::to_string(kSize) + " " + std::to_string(kSize) + "\nsample 1 nojitter\n";
}

Vector PixelRay(int x, int y) {
    const double step = 2 * 10 * std::tan(22.5 * M_PI / 180) / kSize;
    Vector d(0, 10, 0);
    d += Vector((x - 0.5 - kSize / 2.0) * step, 0, (y - 0.5 - kSize / 2.0) * step);
    VecUnit(d);
    return d;
}

// The distances along d from the eye to where it enters and leaves the sphere.
bool HitSphere(const Vector& d, const Vector& centre, double r, double& near, double& far) {
    const Vector o = centre - kEye;
    const double b = Dot(o, d), disc = b * b - Dot(o, o) + r * r;
    if (disc < 0) return false;
    near = b - std::sqrt(disc);
    far = b + std::sqrt(disc);
    return true;
}

// A channel value as the picture stores it.
int Byte(double v) { return v > 1 ? 255 : v > 0 ? static_cast<int>(255.0 * v) : 0; }

struct Picture {
    RunResult run;
    PnmImage image;
    Color At(int x, int y) const {  // 0 .. 255, y from the bottom
        const int row = image.height - 1 - y;
        return Color(image.at(x, row, 0), image.at(x, row, 1), image.at(x, row, 2));
    }
};

Picture Render(const TempDir& dir, const std::string& scene) {
    const std::string file = dir.Write("scene.ray", View() + scene);
    const std::string rle = (dir.path() / "out.rle").string();
    Picture p;
    RunOptions run;
    run.workDir = dir.path().string();
    p.run = RunProgram({Program("lumdraw"), "-O", rle, file}, run);
    if (p.run.status != 0) return p;
    const RunResult decoded = RunProgram({ToolPath("rletopnm"), rle});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    p.image = ParsePnm(decoded.out);
    return p;
}

// Every pixel for which expected gives a colour (0 .. 1 per channel) against it,
// within tol steps of 255.
void ExpectPixels(const Picture& p, const std::function<bool(int, int, Color&)>& expected, int tol = 0) {
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    ASSERT_TRUE(p.image.ok());
    int checked = 0, mismatches = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            Color want;
            if (!expected(x, y, want)) continue;
            ++checked;
            const Color got = p.At(x, y);
            const Color w(Byte(want.r), Byte(want.g), Byte(want.b));
            if ((std::fabs(got.r - w.r) > tol || std::fabs(got.g - w.g) > tol || std::fabs(got.b - w.b) > tol) &&
                ++mismatches < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << got.r << " " << got.g << " " << got.b
                              << ", expected " << w.r << " " << w.g << " " << w.b;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(checked, kSize * kSize / 3);
}

// The image: 4 x 2 pixels, each a colour and a grey value (rows from the top).
const int kRgb[2][4][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 64, 32}},
                           {{10, 20, 30}, {200, 100, 50}, {70, 80, 90}, {250, 240, 230}}};
const int kGrey[2][4] = {{0, 60, 120, 180}, {240, 30, 90, 210}};

std::string Ppm() {
    std::string s = "P3\n4 2\n255\n";
    for (auto& row : kRgb)
        for (auto& px : row) s += std::to_string(px[0]) + " " + std::to_string(px[1]) + " " + std::to_string(px[2]) + "\n";
    return s;
}
std::string Pgm() {
    std::string s = "P2\n4 2\n255\n";
    for (auto& row : kGrey)
        for (int v : row) s += std::to_string(v) + "\n";
    return s;
}

// Writes a.rle, a.png (colour) and g.rle, g.png (grey) into dir.
void WriteImages(const TempDir& dir) {
    const std::string ppm = dir.Write("a.ppm", Ppm()), pgm = dir.Write("g.pgm", Pgm());
    for (const auto& [tool, in, out] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"pnmtorle", ppm, "a.rle"}, {"pnmtopng", ppm, "a.png"}, {"pnmtorle", pgm, "g.rle"}, {"pnmtopng", pgm, "g.png"}}) {
        std::vector<std::string> argv = {ToolPath(tool)};
        if (tool == "pnmtopng") argv.push_back("-force");
        argv.push_back(in);
        const RunResult r = RunProgram(argv);
        ASSERT_EQ(r.status, 0) << tool << ": " << r.err;
        dir.Write(out, r.out);
    }
}

// A square in the plane y = 0 facing the camera across the whole view, and a
// planar mapping that puts the image (one unit per pixel) over x in [-2, 2] and z
// in [-1, 1]: u = (x + 2) / 4, v = (z + 1) / 2.
const char* kMap = " map planar -2 0 -1 0 0 2 4 0 0";

struct Spot {
    Vector p;       // the hit point
    double u, v;    // its mapped coordinates
};
bool Front(int x, int y, Spot& s) {
    const Vector d = PixelRay(x, y);
    s.p = kEye + (-kEye.y / d.y) * d;
    s.u = (s.p.x + 2) / 4;
    s.v = (s.p.z + 1) / 2;
    return true;
}
// Too near a pixel edge of the image for rounding to settle the side.
bool NearEdge(double u, double v) {
    const double a = u * 4 - std::floor(u * 4), b = v * 2 - std::floor(v * 2);
    return a < 1e-6 || a > 1 - 1e-6 || b < 1e-6 || b > 1 - 1e-6;
}
// Pixel (column, row from the bottom) of (u, v) repeated over the plane.
void Cell(double u, double v, int& col, int& row) {
    col = std::min(static_cast<int>((u - std::floor(u)) * 4), 3);
    row = std::min(static_cast<int>((v - std::floor(v)) * 2), 1);
}
Color Rgb(int col, int row) {
    const int* px = kRgb[1 - row][col];
    return Color(px[0] / 255.0, px[1] / 255.0, px[2] / 255.0);
}
double Grey(int col, int row) { return kGrey[1 - row][col] / 255.0; }
bool Inside(double u, double v) { return u >= 0 && u <= 1 && v >= 0 && v <= 1; }

const std::string kFlat = "surface w ambient 1 1 1 diffuse 0 0 0 specular 0 0 0\n";
const std::string kDark = "light 0 point 0 -100 0\n";  // no light falls, and no default one

std::string Square(const std::string& surface, const std::string& texture) {
    return "poly " + surface + " -8 0 -8 8 0 -8 8 0 8 -8 0 8 texture image " + texture + "\n";
}

TEST(ImagePicture, ColourTiledOnceRepeatedAndInverted) {
    TempDir dir;
    WriteImages(dir);
    struct Case {
        std::string tile;
        std::function<bool(double, double)> shows;
    } cases[] = {
        {" tile 1 1", Inside},
        {"", [](double, double) { return true; }},
        {" tile -1 -1", [](double u, double v) { return !Inside(u, v); }},
    };
    for (const Case& c : cases) {
        Picture pictures[2];
        int n = 0;
        for (const char* file : {"a.rle", "a.png"}) {
            Picture& p = pictures[n++];
            p = Render(dir, kDark + kFlat + Square("w", file + std::string(kMap) + c.tile));
            SCOPED_TRACE(file + c.tile);
            int shown = 0, plain = 0;
            ExpectPixels(p, [&](int x, int y, Color& want) {
                Spot s;
                if (!Front(x, y, s) || NearEdge(s.u, s.v) || std::fabs(s.u) < 1e-6 || std::fabs(s.v) < 1e-6) return false;
                if (!c.shows(s.u, s.v)) {
                    ++plain;
                    want = Color(1, 1, 1);
                    return true;
                }
                ++shown;
                int col, row;
                Cell(s.u, s.v, col, row);
                want = Rgb(col, row);
                return true;
            });
            EXPECT_GT(shown, 50);
            if (!c.tile.empty()) {
                EXPECT_GT(plain, 50);
            }
        }
        // The two formats of one picture give the same image.
        EXPECT_EQ(pictures[0].image.data, pictures[1].image.data) << c.tile;
    }
}

TEST(ImagePicture, RangeAndSmooth) {
    TempDir dir;
    WriteImages(dir);
    // range 0.5 1: pixel value 0 gives 1 and 1 gives 0.5, here in the ambient colour.
    Picture p = Render(dir, kDark + kFlat + Square("w", "g.png component ambient range 0.5 1" + std::string(kMap)));
    ExpectPixels(p, [](int x, int y, Color& want) {
        Spot s;
        if (!Front(x, y, s) || NearEdge(s.u, s.v)) return false;
        int col, row;
        Cell(s.u, s.v, col, row);
        const double m = 1 + (0.5 - 1) * Grey(col, row);
        want = Color(m, m, m);
        return true;
    });
    // smooth: the four pixels around, weighted by the position within the pixel;
    // the last column blends with the first, the top row with the bottom one.
    p = Render(dir, kDark + kFlat + Square("w", "a.rle smooth" + std::string(kMap)));
    ExpectPixels(p, [](int x, int y, Color& want) {
        Spot s;
        if (!Front(x, y, s)) return false;
        const double fu = (s.u - std::floor(s.u)) * 4, fv = (s.v - std::floor(s.v)) * 2;
        const int c0 = std::min(static_cast<int>(fu), 3), r0 = std::min(static_cast<int>(fv), 1);
        const double fx = fu - c0, fy = fv - r0;
        const int c1 = (c0 + 1) % 4, r1 = (r0 + 1) % 2;
        want = Rgb(c0, r0) * ((1 - fx) * (1 - fy)) + Rgb(c1, r0) * (fx * (1 - fy)) + Rgb(c0, r1) * ((1 - fx) * fy) +
               Rgb(c1, r1) * (fx * fy);
        return true;
    }, 1);
}

TEST(ImagePicture, Components) {
    TempDir dir;
    WriteImages(dir);
    const std::string lit = "light 1 directional 0 -1 0\n";
    // The value of the grey or colour image at (u, v), the surface's own outside
    // the one tile.
    auto grey = [](const Spot& s, double own) {
        if (!Inside(s.u, s.v)) return own;
        int col, row;
        Cell(s.u, s.v, col, row);
        return Grey(col, row);
    };
    auto rgb = [](const Spot& s) {
        if (!Inside(s.u, s.v)) return Color(1, 1, 1);
        int col, row;
        Cell(s.u, s.v, col, row);
        return Rgb(col, row);
    };
    auto usable = [](int x, int y, Spot& s) {
        return Front(x, y, s) && !NearEdge(s.u, s.v) && std::fabs(s.u) > 1e-6 && std::fabs(s.v) > 1e-6;
    };
    // The square's normal faces the camera, and so does the light.
    auto cosine = [](const Vector& n) { return -n.y; };
    struct Case {
        std::string name, scene;
        std::function<bool(int, int, Color&)> expected;
    } cases[] = {
        {"diffuse", lit + "surface d diffuse 1 1 1\n" + Square("d", "a.rle component diffuse tile 1 1" + std::string(kMap)),
         [&](int x, int y, Color& want) {
             Spot s;
             if (!usable(x, y, s)) return false;
             want = rgb(s);
             return true;
         }},
        // Mirror colour: the reflection of the white background, weighted by it.
        {"specular", kDark + "background 1 1 1\nsurface m specular 1 1 1 reflect 1\n" +
                         Square("m", "a.png component specular tile 1 1" + std::string(kMap)),
         [&](int x, int y, Color& want) {
             Spot s;
             if (!usable(x, y, s)) return false;
             want = rgb(s);
             return true;
         }},
        {"reflect", kDark + "background 1 1 1\nsurface m specular 1 1 1 reflect 1\n" +
                        Square("m", "g.rle component reflect tile 1 1" + std::string(kMap)),
         [&](int x, int y, Color& want) {
             Spot s;
             if (!usable(x, y, s)) return false;
             const double r = grey(s, 1);
             want = Color(r, r, r);
             return true;
         }},
        // Seen through the square: the transmission times the white background.
        {"transp", kDark + "background 1 1 1\nsurface t transp 1 index 1\n" +
                       Square("t", "g.png component transp tile 1 1" + std::string(kMap)),
         [&](int x, int y, Color& want) {
             Spot s;
             if (!usable(x, y, s)) return false;
             const double t = grey(s, 1);
             want = Color(t, t, t);
             return true;
         }},
        {"body", kDark + "background 1 1 1\nsurface t transp 1 index 1\n" +
                     Square("t", "a.rle component body tile 1 1" + std::string(kMap)),
         [&](int x, int y, Color& want) {
             Spot s;
             if (!usable(x, y, s)) return false;
             want = rgb(s);
             return true;
         }},
        // The highlight of a light from the camera, its exponent 20 times the grey
        // value (an exponent below 1e-5 gives no highlight).
        {"specpow", lit + "surface h specular 1 1 1 specpow 20\n" +
                        Square("h", "g.rle component specpow tile 1 1" + std::string(kMap)),
         [&](int x, int y, Color& want) {
             Spot s;
             if (!usable(x, y, s)) return false;
             const Vector d = PixelRay(x, y);
             const Vector n(0, -1, 0);
             Vector R = d + (2 * -Dot(d, n)) * n;
             VecUnit(R);
             const double cosR = -R.y, e = 20 * grey(s, 1);
             const double h = e >= 1e-5 && cosR > 0 ? std::pow(cosR, e) : 0;
             want = Color(h, h, h);
             return true;
         }},
        // The normal tilts by the differences to the right and upper neighbours
        // (u along x, v along z), and the diffuse term follows it.
        {"bump", lit + "surface d diffuse 1 1 1\n" + Square("d", "g.rle component bump range 4 0" + std::string(kMap)),
         [&](int x, int y, Color& want) {
             Spot s;
             if (!usable(x, y, s)) return false;
             int col, row;
             Cell(s.u, s.v, col, row);
             const double here = Grey(col, row);
             Vector n(0, -1, 0);
             NormalPerturb(n, Vector(1, 0, 0), Vector(0, 0, 1), 4 * (Grey((col + 1) % 4, row) - here),
                           4 * (Grey(col, (row + 1) % 2) - here));
             const double c = cosine(n);
             if (c <= 0) return false;
             want = Color(c, c, c);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectPixels(Render(dir, c.scene), c.expected, 1);
    }
}

TEST(ImagePicture, BadImagesEndTheRun) {
    TempDir dir;
    WriteImages(dir);
    const std::string rle = ReadFile((dir.path() / "a.rle").string());
    dir.Write("cut.rle", rle.substr(0, rle.size() - 3));
    struct Case {
        std::string texture, message;
    } cases[] = {
        {"none.rle", "Cannot open RLE file none.rle.\n"},
        {"scene.ray", "Error reading header of scene.ray\n"},
        {"cut.rle", "Error reading image cut.rle: truncated data.\n"},
        {"a.rle component bump", "Image a.rle must have 1 channel\n"},
        {"g.rle component specpow", ""},
    };
    for (const Case& c : cases) {
        const Picture p = Render(dir, kDark + kFlat + Square("w", c.texture));
        if (c.message.empty()) {
            EXPECT_EQ(p.run.status, 0) << p.run.err;
            continue;
        }
        EXPECT_EQ(p.run.status, 1) << c.texture;
        EXPECT_EQ(p.run.err, Program("lumdraw") + ": Error: " + (dir.path() / "scene.ray").string() +
                                 ", line 5: " + c.message);
    }
}

// --- The atmosphere ---

// A sphere behind the camera: the scene has an object, and no eye ray meets it.
const std::string kBehind = "sphere 1 0 -100 0\n";

const double kLn2 = 0.69314718;
double Falloff(double d, double half) {
    const double t = -kLn2 * d / half;
    return t < -10 ? 0 : std::exp(t);
}
Color Mix(const Color& c, const Color& tint, double a) { return c * a + tint * (1 - a); }

TEST(AtmospherePicture, FogOverTheBackgroundAndASphere) {
    TempDir dir;
    // Nothing hit: fogged over HUGE_DIST, the fog colour alone.
    ExpectPixels(Render(dir, kBehind + "background .2 .4 .6\natmosphere fog 1 .5 0 1 1 1\n"),
                 [](int, int, Color& want) {
                     want = Color(1, 0.5, 0);
                     return true;
                 });
    // A red sphere of radius 3 at the origin, lit by its ambient colour alone,
    // fogged blue over the distance from the eye to the hit.
    const std::string sphere = kDark + "surface r ambient 1 0 0 diffuse 0 0 0 specular 0 0 0\nsphere r 3 0 0 0\n";
    const Color red(1, 0, 0), blue(0, 0, 1);
    ExpectPixels(Render(dir, sphere + "atmosphere fog 0 0 1 5 5 5\n"),
                 [&](int x, int y, Color& want) {
                     double near, far;
                     want = HitSphere(PixelRay(x, y), Vector(0, 0, 0), 3, near, far) ? Mix(red, blue, Falloff(near, 5))
                                                                                    : blue;
                     return true;
                 }, 1);
    // Per-channel half-distances.
    ExpectPixels(Render(dir, sphere + "atmosphere fog 0 0 1 5 10 20\n"),
                 [&](int x, int y, Color& want) {
                     double near, far;
                     if (!HitSphere(PixelRay(x, y), Vector(0, 0, 0), 3, near, far)) return false;
                     const double a = Falloff(near, 5), b = Falloff(near, 20);
                     want = Color(a, 0, (1 - b));
                     return true;
                 }, 1);
}

// Inside a transparent sphere a ray is not fogged; before it and after it has left
// the sphere it is. The eye is inside a large green sphere that ends every ray.
TEST(AtmospherePicture, NotInsideSolids) {
    TempDir dir;
    const std::string scene = kDark +
                              "surface g ambient 0 1 0 diffuse 0 0 0 specular 0 0 0\n"
                              "surface glass ambient 0 0 0 diffuse 0 0 0 specular 0 0 0 transp 1 index 1\n"
                              "sphere g 100 0 0 0\nsphere glass 3 0 0 0\natmosphere fog 0 0 1 20 20 20\n";
    const Color green(0, 1, 0), blue(0, 0, 1);
    int through = 0;
    ExpectPixels(Render(dir, scene), [&](int x, int y, Color& want) {
        const Vector d = PixelRay(x, y);
        double near = 0, far = 0, bigNear = 0, bigFar = 0;
        HitSphere(d, Vector(0, 0, 0), 100, bigNear, bigFar);
        if (!HitSphere(d, Vector(0, 0, 0), 3, near, far)) {
            want = Mix(green, blue, Falloff(bigFar, 20));
            return true;
        }
        if (far - near < 0.5) return false;  // grazing: rounding decides
        ++through;
        const Color beyond = Mix(green, blue, Falloff(bigFar - far, 20));
        want = Mix(beyond, blue, Falloff(near, 20));
        return true;
    }, 1);
    EXPECT_GT(through, 100);
}

TEST(AtmospherePicture, MistByHeight) {
    TempDir dir;
    const std::string sphere = kDark + "background 0 1 0\nsurface r ambient 1 0 0 diffuse 0 0 0 specular 0 0 0\nsphere r 3 0 0 0\n";
    // mist colour white, half-distance 8, zero 0.5, scale 2.
    const double k = 0.5, zero = 0.5, half = 8;
    ExpectPixels(Render(dir, sphere + "atmosphere mist 1 1 1 8 8 8 .5 2\n"),
                 [&](int x, int y, Color& want) {
                     const Vector d = PixelRay(x, y);
                     double near, far;
                     if (!HitSphere(d, Vector(0, 0, 0), 3, near, far)) return false;
                     const double z0 = kEye.z, z1 = (kEye + near * d).z;
                     const double delta = (z1 - z0) * k;
                     const double density = std::fabs(delta) > 1e-5
                                                ? (std::exp(zero - z0 * k) - std::exp(zero - z1 * k)) / delta
                                                : std::exp(zero - z1 * k);
                     want = Mix(Color(1, 0, 0), Color(1, 1, 1), Falloff(near * density, half));
                     return true;
                 }, 1);
}

TEST(AtmospherePicture, FogDeckBelowItsPlaneAndEffectOrder) {
    TempDir dir;
    const std::string sphere = kDark + "background 0 1 0\nsurface r ambient 1 0 0 diffuse 0 0 0 specular 0 0 0\nsphere r 3 0 0 0\n";
    // A deck at z = -1 of density 2 (no noise), half-distance 6 (3 at that density).
    ExpectPixels(Render(dir, sphere + "atmosphere fogdeck -1 2 1 1 1 0 4 0 0 1 6 6 6\n"),
                 [&](int x, int y, Color& want) {
                     const Vector d = PixelRay(x, y);
                     double near, far;
                     const bool hit = HitSphere(d, Vector(0, 0, 0), 3, near, far);
                     const double dist = hit ? near : 1e14;
                     const Color seen = hit ? Color(1, 0, 0) : Color(0, 1, 0);
                     if (std::fabs(d.z) < 1e-5) return false;
                     const double t = (-1 - kEye.z) / d.z;
                     if (std::fabs(t - dist) < 1e-6) return false;
                     want = (t < 1e-5 || t > dist) ? seen : Mix(seen, Color(0, 0, 1), Falloff(dist - t, 3));
                     return true;
                 }, 1);
    // fog written before mist: the mist is applied first, the fog last. The fog
    // over HUGE_DIST leaves its colour whatever the mist did before.
    ExpectPixels(Render(dir, kBehind + "atmosphere fog 1 0 1 1 1 1 mist 0 1 0 1 1 1 0 1\n"),
                 [](int, int, Color& want) {
                     want = Color(1, 0, 1);
                     return true;
                 });
}

TEST(AtmospherePicture, StatementErrors) {
    TempDir dir;
    Picture p = Render(dir, "atmosphere 0.5 fog 0 0 0 1 1 1\n");
    EXPECT_EQ(p.run.status, 2);
    const std::string at = (dir.path() / "scene.ray").string() + ", line 3: ";
    EXPECT_EQ(p.run.err, Program("lumdraw") + ": Fatal error: " + at + "Index of refraction must be positive.\n");
    p = Render(dir, "atmosphere mist 0 0 0 1 1 1 (0/0) 1\n");
    EXPECT_EQ(p.run.status, 1);
    EXPECT_EQ(p.run.err, Program("lumdraw") + ": Error: " + at + "The mist effect needs finite values.\n");
}

// The example scene renders from its own directory (where its image is) without
// a warning, and shows more than a few colours.
TEST(AtmospherePicture, ExampleScene) {
    TempDir dir;
    const std::string image = (dir.path() / "atmosphere.rle").string();
    RunOptions run;
    run.workDir = EXAMPLES_DIR;
    const RunResult r = RunProgram({Program("lumdraw"), "-R", "48", "36", "-O", image, "atmosphere.ray"}, run);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    const RunResult decoded = RunProgram({ToolPath("rletopnm"), image});
    ASSERT_EQ(decoded.status, 0);
    const PnmImage pic = ParsePnm(decoded.out);
    ASSERT_TRUE(pic.ok());
    std::vector<uint32_t> colours;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) colours.push_back(pic.at(x, y, 0) << 16 | pic.at(x, y, 1) << 8 | pic.at(x, y, 2));
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 100);
}

}  // namespace
