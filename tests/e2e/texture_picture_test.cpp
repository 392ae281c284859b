// Textured pictures through the real program: scene files rendered by lumdraw,
// decoded by netpbm's rletopnm, and each pixel checked against the cell of the
// pattern its ray meets, worked out here from the camera and the sphere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "geom/vector.h"
#include "render/tests/pnm.h"
#include "tests/support/run_program.h"

namespace {

constexpr int kSize = 40;

// One unjittered ray per pixel through its lower-left corner (the one cell of
// the box filter of width 1 starts half a pixel down and left of the pixel), from
// the default camera: eye (0, -10, 0) looking at the origin, up +z, fov 45.
std::string View() {
    return "screen " + std::to_string(kSize) + " " + std::to_string(kSize) +
           "\nsample 1 nojitter\n";
}

Vector PixelRay(int x, int y) {
    const double step = 2 * 10 * std::tan(22.5 * M_PI / 180) / kSize;
    Vector d(0, 10, 0);
    d += Vector((x - 0.5 - kSize / 2.0) * step, 0, (y - 0.5 - kSize / 2.0) * step);
    VecUnit(d);
    return d;
}

// The nearer hit of the eye ray with the sphere, if any.
bool HitSphere(const Vector& d, const Vector& centre, double r, Vector& p) {
    const Vector eye(0, -10, 0);
    const Vector o = centre - eye;
    const double b = Dot(o, d), disc = b * b - Dot(o, o) + r * r;
    if (disc < 0) return false;
    p = eye + (b - std::sqrt(disc)) * d;
    return true;
}

struct Picture {
    RunResult run;
    PnmImage image;
    // (red, green, blue) of pixel (x, y), y counted from the bottom.
    Color At(int x, int y) const {
        const int row = image.height - 1 - y;
        return Color(image.at(x, row, 0), image.at(x, row, 1), image.at(x, row, 2));
    }
};

using Files = std::vector<std::pair<std::string, std::string>>;

Picture Render(const std::string& scene, const std::vector<std::string>& options = {},
               const Files& files = {}) {
    TempDir dir;
    for (const auto& [name, text] : files) dir.Write(name, text);
    const std::string file = dir.Write("scene.ray", scene);
    const std::string rle = (dir.path() / "out.rle").string();
    std::vector<std::string> argv = {Program("lumdraw")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-O", rle, file});
    Picture p;
    RunOptions run;
    run.workDir = dir.path().string();
    p.run = RunProgram(argv, run);
    if (p.run.status != 0) return p;
    const RunResult decoded = RunProgram({ToolPath("rletopnm"), rle});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    p.image = ParsePnm(decoded.out);
    return p;
}

// Surfaces lit by their ambient colour alone, so that a pixel shows exactly the
// surface its ray meets.
const char* kFlat =
    "surface red ambient 1 0 0 diffuse 0 0 0 specular 0 0 0\n"
    "surface blue ambient 0 0 1 diffuse 0 0 0 specular 0 0 0\n"
    "surface green ambient 0 1 0 diffuse 0 0 0 specular 0 0 0\n";
const Color kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0), kBlack(0, 0, 0);

// Odd cells of the checker at q.
bool Odd(const Vector& q) {
    long sum = 0;
    for (int a = 0; a < 3; ++a) sum += static_cast<long>(q[a] > 0 ? std::trunc(q[a]) : std::trunc(q[a] - 1));
    return sum % 2 != 0;
}
// q lies so near a cell wall that rounding may put it on either side.
bool NearWall(const Vector& q) {
    for (int a = 0; a < 3; ++a)
        if (std::fabs(q[a] - std::round(q[a])) < 1e-6) return true;
    return false;
}

// Every pixel against the colour `expected` gives for its ray (black for a miss).
void ExpectPixels(const Picture& p, const std::function<bool(const Vector&, Color&)>& expected) {
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    ASSERT_TRUE(p.image.ok());
    int checked = 0, mismatches = 0;
    Color seen[2];
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            Color want;
            if (!expected(PixelRay(x, y), want)) continue;
            ++checked;
            if (!(p.At(x, y) == want) && ++mismatches < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << p.At(x, y).r << " "
                              << p.At(x, y).g << " " << p.At(x, y).b;
            if (want == kBlue) seen[0] = want;
            if (want == kRed) seen[1] = want;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(checked, kSize * kSize / 2);
    EXPECT_EQ(seen[0], kBlue);  // both cells appear
    EXPECT_EQ(seen[1], kRed);
}

// A checker moved by its own transform: the pattern is scaled by 0.7 and moved
// 0.2 along x and 0.1 along z, so q = (P - (0.2, 0, 0.1)) / 0.7.
TEST(TexturedPicture, CheckerInTheDefinedPatternMovedByItsTransform) {
    const Picture p = Render(View() + kFlat +
                             "sphere red 3 0 0 0 texture checker blue scale .7 .7 .7 "
                             "translate .2 0 .1\n");
    ExpectPixels(p, [](const Vector& d, Color& want) {
        Vector hit;
        if (!HitSphere(d, Vector(0, 0, 0), 3, hit)) {
            want = kBlack;
            return true;
        }
        const Vector q = (hit - Vector(0.2, 0, 0.1)) / 0.7;
        if (NearWall(q)) return false;
        want = Odd(q) ? kBlue : kRed;
        return true;
    });
}

// A texture on a list applies to its children in the list's placed space, after
// the child's own texture; the child's texture sees the list's own space.
TEST(TexturedPicture, TextureOnAnAggregateAppliesToItsChildrenAfterTheirOwn) {
    const Picture p = Render(View() + kFlat +
                             "list\n"
                             "  sphere red 1.5 -1.6 0 0\n"
                             "  sphere red 1.5 1.6 0 0 texture checker green scale .5 .5 .5\n"
                             "end translate 0 0 .3 texture checker blue scale .8 .8 .8\n");
    ExpectPixels(p, [](const Vector& d, Color& want) {
        Vector a, b;
        const bool hitA = HitSphere(d, Vector(-1.6, 0, 0.3), 1.5, a);
        const bool hitB = HitSphere(d, Vector(1.6, 0, 0.3), 1.5, b);
        if (!hitA && !hitB) {
            want = kBlack;
            return true;
        }
        // The nearer sphere (they do not overlap, so at most one lies ahead).
        const bool isB = hitB && (!hitA || Length(b - Vector(0, -10, 0)) < Length(a - Vector(0, -10, 0)));
        const Vector hit = isB ? b : a;
        const Vector listQ = hit / 0.8;                          // the list's placed space
        const Vector ownQ = (hit - Vector(0, 0, 0.3)) / 0.5;      // the list's own space
        if (NearWall(listQ) || (isB && NearWall(ownQ))) return false;
        want = kRed;
        if (isB && Odd(ownQ)) want = kGreen;
        if (Odd(listQ)) want = kBlue;
        return true;
    });
}

// Stripes through each mapping: a pixel shows the stripe's surface exactly where
// the fractional u or v of its hit point, worked out here from the mapping's
// definition (and the texture's scale of the (u, v) plane), is below the width.
struct MapUV {
    double u, v;
};

struct MappedCase {
    const char* form;
    std::function<MapUV(const Vector&)> uv;
};

double Fraction(double x) { return x - std::floor(x); }

// Angle around an axis: acos(a / r) / 2 pi, mirrored to 1 - u where b <= 0 (b < 0
// for the cylinder).
double Around(double a, double r, bool mirrored) {
    const double x = a / r;
    const double u = x > 1 ? 0 : x < -1 ? 0.5 : std::acos(x) / (2 * M_PI);
    return mirrored ? 1 - u : u;
}

TEST(TexturedPicture, StripesThroughEachMapping) {
    const MappedCase cases[] = {
        // The planar example: second (0, 2, 0), third (1, 0, 0): u = x, v = y / 2.
        {"map planar 0 0 0 0 2 0 1 0 0", [](const Vector& p) { return MapUV{p.x, p.y / 2}; }},
        {"map planar 0 0 .3 0 0 1 1 0 0", [](const Vector& p) { return MapUV{p.x, p.z - 0.3}; }},
        {"map spherical scale .1 .1 1",
         [](const Vector& p) {
             Vector d = p;
             VecUnit(d);
             const double phi = std::acos(-d.z);
             return MapUV{10 * Around(d.x, std::sin(phi), d.y <= 0), 10 * phi / M_PI};
         }},
        {"map cylindrical scale .125 .5 1",
         [](const Vector& p) {
             const double r = std::sqrt(p.x * p.x + p.y * p.y);
             return MapUV{8 * Around(p.x, r, p.y < 0), 2 * p.z};
         }},
        // The sphere's own parameterisation, the same angles about its centre.
        {"map uv scale .1 .2 1",
         [](const Vector& p) {
             Vector d = p;
             VecUnit(d);
             const double phi = std::acos(-d.z);
             return MapUV{10 * Around(d.x, std::sin(phi), d.y <= 0), 5 * phi / M_PI};
         }},
    };
    for (const MappedCase& c : cases) {
        SCOPED_TRACE(c.form);
        const Picture p = Render(View() + kFlat + "sphere red 3 0 0 0 texture stripe blue .2 .3 " +
                                 c.form + "\n");
        ExpectPixels(p, [&](const Vector& d, Color& want) {
            Vector hit;
            if (!HitSphere(d, Vector(0, 0, 0), 3, hit)) {
                want = kBlack;
                return true;
            }
            const MapUV uv = c.uv(hit);
            const double fu = Fraction(uv.u), fv = Fraction(uv.v);
            for (double f : {fu, fv})
                if (f < 1e-6 || f > 1 - 1e-6 || std::fabs(f - 0.2) < 1e-6) return false;
            want = fu < 0.2 || fv < 0.2 ? kBlue : kRed;
            return true;
        });
    }
}

// An animated texture transform is evaluated at the frame's time.
TEST(TexturedPicture, AnimatedTextureTransformFollowsTime) {
    const std::string scene = View() + kFlat + "starttime 0.35\n";
    const Picture animated =
        Render(scene + "sphere red 3 0 0 0 texture checker blue translate (time) 0 0 scale 1 1 1\n");
    const Picture fixed = Render(scene + "sphere red 3 0 0 0 texture checker blue translate .35 0 0\n");
    const Picture still = Render(scene + "sphere red 3 0 0 0 texture checker blue\n");
    ASSERT_EQ(animated.run.status, 0) << animated.run.err;
    ASSERT_EQ(fixed.run.status, 0);
    EXPECT_EQ(animated.image.data, fixed.image.data);
    EXPECT_NE(animated.image.data, still.image.data);
}

// An animated texture transform that is not finite at the frame's time (here a
// division by zero at time 0) is reported once and the texture is left out: the
// picture is the untextured one, not black pixels of nan.
TEST(TexturedPicture, AnimatedTextureTransformThatTurnsNaNIsLeftOut) {
    const std::string scene = View() + kFlat;
    const Picture still = Render(scene + "sphere red 3 0 0 0\n");
    ASSERT_EQ(still.run.status, 0) << still.run.err;
    for (const char* texture : {"texture wood translate (0 / time) 0 0",
                                "texture marble scale (1 / time) 1 1",
                                "texture checker blue rotate 0 0 1 (time / 0)"}) {
        const Picture p = Render(scene + "sphere red 3 0 0 0 " + texture + "\n");
        ASSERT_EQ(p.run.status, 0) << p.run.err;
        const std::string warning = "An animated texture transformation is not finite at time 0";
        const size_t at = p.run.err.find(warning);
        EXPECT_NE(at, std::string::npos) << texture << "\n" << p.run.err;
        EXPECT_EQ(p.run.err.find(warning, at + 1), std::string::npos) << texture;
        EXPECT_EQ(p.image.data, still.image.data) << texture;
    }
}

// The textures written after an object that its builder rejects go with it: the
// picture is the one without it, and (under the leak checker) nothing of them is
// left unreachable when the run ends.
TEST(TexturedPicture, TexturesOfARejectedObjectAreDroppedWithIt) {
    const std::string scene = View() + kFlat + "sphere red 3 0 0 0\n";
    const Picture alone = Render(scene);
    const Picture with = Render(scene +
                                "cylinder red -1 0 0 0 0 0 1 texture bump 1 texture wood "
                                "translate 1 0 0 texture checker blue\n");
    ASSERT_EQ(with.run.status, 0) << with.run.err;
    EXPECT_NE(with.run.err.find("Invalid cylinder radius."), std::string::npos) << with.run.err;
    EXPECT_EQ(with.image.data, alone.image.data);
}

// Bump textures tilt the shading normal only: the silhouette stays, the shading
// changes.
TEST(TexturedPicture, BumpChangesShadingNotSilhouette) {
    const std::string scene = View() + "background 0 1 0\nsurface matte diffuse .9 0 0 ambient .1 0 0\n";
    const Picture plain = Render(scene + "sphere matte 3 0 0 0\n");
    for (const char* bump : {"texture bump 2 scale .3 .3 .3", "texture fbmbump 0 1 .5 2 4",
                             "texture windy 1 1 1 1 3 2 .5 0", "texture gloss 0.5"}) {
        const Picture bumped = Render(scene + "sphere matte 3 0 0 0 " + bump + "\n");
        const Picture& base = plain;
        ASSERT_EQ(bumped.run.status, 0) << bumped.run.err;
        int differ = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                EXPECT_EQ(bumped.At(x, y).g == 255, base.At(x, y).g == 255) << bump << " " << x << "," << y;
                if (bumped.At(x, y).r != base.At(x, y).r) ++differ;
            }
        EXPECT_GT(differ, 20) << bump;
    }
    EXPECT_EQ(plain.run.status, 0);
}

std::string Ramp() {
    std::string text;
    for (int i = 0; i < 256; ++i) text += std::to_string(i) + " " + std::to_string(255 - i) + " 40\n";
    return text;
}

// Every texture form is read and renders; the stripe without a mapping uses the
// primitive's own (u, v).
TEST(TexturedPicture, EveryTextureStatementRenders) {
    const char* forms[] = {
        "texture checker blue", "texture blotch .2 blue", "texture bump .5", "texture marble",
        "texture fbm 0 1 .5 2 6 0", "texture fbmbump 0 1 .5 2 6", "texture wood", "texture gloss .9",
        "texture cloud .5 .5 2 4 .3 .6 .3", "texture sky .5 .5 2 4 .6 .3",
        "texture stripe blue .1 .2 map planar", "texture stripe blue .1 .2 map planar 0 0 0 0 1 0 1 0 0",
        "texture stripe blue .1 .2 map spherical",
        "texture stripe blue .1 .2 map spherical 0 0 0 0 0 1 1 0 0",
        "texture stripe blue .1 .2 map cylindrical", "texture stripe blue .1 .2 map cylindrical 0 0 0 0 0 1 1 0 0",
        "texture windy 1 1 1 1 3 2 .5 0", "texture mount ramp.map .1 .5", "texture marble ramp.map",
        "texture fbm 0 1 .5 2 6 0 ramp.map",
        "texture checker blue scale 2 2 2 texture marble rotate 0 0 1 30 texture bump .1",
    };
    const std::string scene = View() + "surface blue diffuse 0 0 1\nsurface white diffuse 1 1 1\n";
    const Picture plain = Render(scene + "sphere white 3 0 0 0\n");
    for (const char* form : forms) {
        const Picture p = Render(scene + "sphere white 3 0 0 0 " + form + "\n", {}, {{"ramp.map", Ramp()}});
        ASSERT_EQ(p.run.status, 0) << form << ": " << p.run.err;
        EXPECT_TRUE(p.image.ok());
        EXPECT_NE(p.image.data, plain.image.data) << form;
    }
    const Picture implicit = Render(scene + "sphere white 3 0 0 0 texture stripe blue .1 .2\n");
    const Picture uv = Render(scene + "sphere white 3 0 0 0 texture stripe blue .1 .2 map uv\n");
    EXPECT_EQ(implicit.image.data, uv.image.data);
    EXPECT_NE(implicit.image.data, plain.image.data);
}

struct MessageCase {
    const char* texture;
    int status;
    const char* message;
};

TEST(TexturedPicture, MessagesAndStatuses) {
    const MessageCase cases[] = {
        {"texture stripe blue .1 0 map spherical 0 0 0 0 0 0 1 0 0", 1,
         "Error: Degenerate mapping vector.\n"},
        {"texture stripe blue .1 0 map cylindrical 0 0 0 0 0 1 0 0 -3", 1,
         "Error: Degenerate mapping vector.\n"},
        {"texture stripe blue .1 0 map planar 0 0 0 1 0 0 2 0 0", 2, "Fatal error: Singular matrix.\n"},
        {"texture marble missing.map", 1, "Error: Cannot open colormap file \"missing.map\".\n"},
        {"texture mount bad.map 0 0", 1, "Error: bad.map, line 2:  Bad color specification.\n"},
        {"texture bump (1/0)", 1, "Error: The bump texture needs finite values.\n"},
        {"texture fbm 0 1 .5 0 4 0", 1, "Error: The fbm texture needs finite values.\n"},
        {"texture checker", 1, "syntax error"},
        {"texture stripe blue .1 0 map", 1, "syntax error"},
    };
    for (const MessageCase& c : cases) {
        const Picture p = Render(View() + "surface blue diffuse 0 0 1\nsphere 3 0 0 0 " + c.texture + "\n",
                                 {"-u"}, {{"bad.map", "1 2 3\nfour 5 6\n"}});
        EXPECT_EQ(p.run.status, c.status) << c.texture << ": " << p.run.err;
        // The level word, then the scene position, then the message.
        const std::string text = c.message;
        const size_t colon = text.find(": ");
        if (colon != std::string::npos) {
            EXPECT_NE(p.run.err.find(text.substr(0, colon + 2)), std::string::npos) << p.run.err;
            EXPECT_NE(p.run.err.find("scene.ray, line "), std::string::npos) << p.run.err;
            EXPECT_NE(p.run.err.find(text.substr(colon + 2)), std::string::npos) << p.run.err;
        } else {
            EXPECT_NE(p.run.err.find(text), std::string::npos) << p.run.err;
        }
    }
}

// The bundled textured example renders without a message, to a picture with
// more than a few colours.
TEST(TexturedPicture, ExampleRenders) {
    TempDir dir;
    const std::string image = (dir.path() / "textures.rle").string();
    const RunResult r = RunProgram({Program("lumdraw"), "-R", "48", "36", "-O", image,
                                    std::string(EXAMPLES_DIR) + "/textures.ray"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    const RunResult decoded = RunProgram({ToolPath("rletopnm"), image});
    ASSERT_EQ(decoded.status, 0);
    const PnmImage pic = ParsePnm(decoded.out);
    ASSERT_TRUE(pic.ok());
    EXPECT_EQ(pic.width, 48);
    std::vector<uint32_t> colours;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            colours.push_back(pic.at(x, y, 0) << 16 | pic.at(x, y, 1) << 8 | pic.at(x, y, 2));
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 100);
}

}  // namespace
