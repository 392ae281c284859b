// Height fields and blobs through the real program: the statements, pictures
// decoded by rletopnm and checked against values worked out here, the files
// written by the examples' height-field tool, and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/tests/pnm.h"
#include "tests/support/run_program.h"

namespace {

std::string FieldBytes(int32_t n, const std::vector<float>& values) {
    std::string s(reinterpret_cast<const char*>(&n), sizeof n);
    s.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
    return s;
}

struct Rendered {
    RunResult run;
    PnmImage image;
    int At(int x, int y, int c) const { return image.at(x, y, c); }  // y from the top
};

Rendered Render(const TempDir& dir, const std::string& scene) {
    const std::string file = dir.Write("scene.ray", scene);
    const std::string rle = (dir.path() / "out.rle").string();
    Rendered r;
    RunOptions options;
    options.workDir = dir.path().string();
    r.run = RunProgram({Program("lumdraw"), "-O", rle, file}, options);
    if (r.run.status != 0) return r;
    const RunResult decoded = RunProgram({ToolPath("rletopnm"), rle});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    r.image = ParsePnm(decoded.out);
    EXPECT_TRUE(r.image.ok());
    return r;
}

// The field seen straight from above: the unit square fills the middle of a
// 32 x 32 picture (half-width of the view at the field, about 1.9 below the
// eye: 1.9 tan 22.5 = 0.79, so the square's half-width 0.5 is some 10 pixels
// from the centre, and the hole's radius 0.2 some 4-5; with rows counted from
// the top, the square's centre falls at about pixel (16.5, 14.5)).
const char* kTopView =
    "screen 32 32\nsample 1 nojitter\neyep 0.5 0.5 2\nlookp 0.5 0.5 0\nup 0 1 0\n"
    "light 1 directional 0 0 1\n";

// A tilted plane z = 0.1 x + 0.2 y on 33 x 33 samples with a round hole of
// radius 0.2 in the middle.
std::string TiltedWithHole() {
    const int n = 33;
    std::vector<float> v;
    for (int j = 0; j < n; j++)
        for (int k = 0; k < n; k++) {
            const double x = k / (n - 1.0), y = j / (n - 1.0);
            v.push_back(std::hypot(x - 0.5, y - 0.5) < 0.2 ? -1000.0f
                                                           : static_cast<float>(0.1 * x + 0.2 * y));
        }
    return FieldBytes(n, v);
}

TEST(TerrainPicture, TiltedFieldWithAHoleSeenFromAbove) {
    TempDir dir;
    dir.Write("t.hf", TiltedWithHole());
    Rendered r = Render(dir, std::string(kTopView) + "heightfield diffuse 0.8 0.6 0.4 t.hf\n");
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.image.width, 32);
    // Lit by a light straight above: diffuse times N.L with N = (-0.1, -0.2, 1)/|.|.
    const double c = 1 / std::sqrt(1.05);
    int surface = 0, background = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            const double d = std::hypot(x - 16.5, y - 14.5);
            const double m = std::max(std::fabs(x - 16.5), std::fabs(y - 14.5));
            if (d < 3 || m > 12.5) {  // inside the hole, or beyond the square
                EXPECT_EQ(r.At(x, y, 0) + r.At(x, y, 1) + r.At(x, y, 2), 0) << x << "," << y;
                background++;
            } else if (d > 7 && m < 8.5) {  // on the plane
                EXPECT_NEAR(r.At(x, y, 0), std::floor(255 * 0.8 * c), 1) << x << "," << y;
                EXPECT_NEAR(r.At(x, y, 1), std::floor(255 * 0.6 * c), 1) << x << "," << y;
                EXPECT_NEAR(r.At(x, y, 2), std::floor(255 * 0.4 * c), 1) << x << "," << y;
                surface++;
            }
        }
    EXPECT_GT(surface, 80);
    EXPECT_GT(background, 300);
    EXPECT_NE(r.run.err.find("Heighfield intersection tests:\t"), std::string::npos) << r.run.err;
}

TEST(TerrainPicture, HeightFieldWithoutASurfaceTakesNotTheCurrentOne) {
    TempDir dir;
    dir.Write("t.hf", FieldBytes(2, {0, 0, 0, 0}));
    // The current surface is red; the bare field has no surface of its own and
    // shows the default one (grey), the field with a surface shows that.
    const std::string scene = std::string(kTopView) + "applysurf diffuse 1 0 0\n";
    Rendered bare = Render(dir, scene + "heightfield t.hf\n");
    ASSERT_EQ(bare.run.status, 0) << bare.run.err;
    EXPECT_EQ(bare.At(16, 16, 0), bare.At(16, 16, 1));
    EXPECT_GT(bare.At(16, 16, 1), 0);
    Rendered green = Render(dir, scene + "heightfield diffuse 0 1 0 t.hf\n");
    ASSERT_EQ(green.run.status, 0) << green.run.err;
    EXPECT_EQ(green.At(16, 16, 0), 0);
    EXPECT_EQ(green.At(16, 16, 1), 255);
    // A sphere on the same line takes the current surface, red.
    Rendered sphere = Render(dir, scene + "sphere 0.3 0.5 0.5 0\n");
    EXPECT_GT(sphere.At(16, 16, 0), 0);
    EXPECT_EQ(sphere.At(16, 16, 1), 0);
}

// One element is the sphere its threshold implies: the two pictures agree.
TEST(TerrainPicture, OneElementBlobLooksLikeItsSphere) {
    TempDir dir;
    const std::string view =
        "screen 24 24\nsample 1 nojitter\neyep 0 -4 0\nlookp 0 0 0\nup 0 0 1\n"
        "surface s diffuse 0.7 0.7 0.7 specular 0.3 0.3 0.3 specpow 10\n";
    Rendered blob = Render(dir, view + "blob s 0.25 1 1 0 0 0 translate 0.2 0 0\n");
    ASSERT_EQ(blob.run.status, 0) << blob.run.err;
    Rendered ball = Render(dir, view + "sphere s 0.70710678118654752 0.2 0 0\n");
    ASSERT_EQ(ball.run.status, 0) << ball.run.err;
    int lit = 0;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++)
            for (int c = 0; c < 3; c++) {
                EXPECT_NEAR(blob.At(x, y, c), ball.At(x, y, c), 1) << x << "," << y;
                lit += ball.At(x, y, c) > 0;
            }
    EXPECT_GT(lit, 100);
    EXPECT_NE(blob.run.err.find("Blob intersection tests:\t"), std::string::npos);
}

TEST(TerrainScene, MessagesAndStatuses) {
    TempDir dir;
    dir.Write("short.hf", FieldBytes(3, {1, 2, 3}));
    dir.Write("one.hf", FieldBytes(1, {1}));
    dir.Write("nan.hf", FieldBytes(2, {0, 0, std::nanf(""), 0}));
    const std::string prog = Program("lumdraw");
    struct Case {
        const char* scene;
        int status;
        std::string err;  // the start of standard error
    };
    const Case cases[] = {
        {"screen 2 2\nheightfield nope.hf\n", 1,
         ": Error: scene.ray, line 3: Cannot open heightfield file \"nope.hf\".\n"},
        {"screen 2 2\nheightfield short.hf\nsphere 1 0 0 0\n", 1,
         ": Error: scene.ray, line 3: Not enough heightfield data.\n"},
        {"screen 2 2\nheightfield one.hf\nsphere 1 0 0 0\n", 1,
         ": Error: scene.ray, line 3: Height field file \"one.hf\" gives 1 samples per side; "
         "at least 2 are needed.\n"},
        {"screen 2 2\nheightfield cursurf nan.hf\nsphere 1 0 0 0\n", 1,
         ": Error: scene.ray, line 2: Height field file \"nan.hf\" holds a height that is not a "
         "finite number (row 1, column 0).\n"},
        {"screen 2 2\nblob 0.5\nsphere 1 0 0 0\n", 0,
         ": Warning: scene.ray, line 3: blob field not correct.\n"},
        {"screen 2 2\nblob 0.5 1 1 0 0 0 1 0 1 0 0\nsphere 1 0 0 0\n", 0,
         ": Warning: scene.ray, line 3: Degenerate metaball in blob (sr).\n"},
        {"screen 2 2\nblob (0/0) 1 1 0 0 0\nsphere 1 0 0 0\n", 1,
         ": Error: scene.ray, line 3: Blob with a threshold that is not a finite number.\n"},
        {"screen 2 2\nblob 0.5\n", 2,
         ": Warning: scene.ray, line 3: blob field not correct.\n" + prog +
             ": Fatal error: Nothing to be rendered.\n"},
    };
    for (const Case& c : cases) {
        dir.Write("scene.ray", c.scene);
        RunOptions options;
        options.workDir = dir.path().string();
        const RunResult r = RunProgram({prog, "-u", "-O", "o.rle", "scene.ray"}, options);
        EXPECT_EQ(r.status, c.status) << c.scene << r.err;
        EXPECT_EQ(r.err.substr(0, prog.size() + c.err.size()), prog + c.err) << c.scene;
        // A dropped blob leaves only the sphere.
        if (c.status == 0) {
            EXPECT_EQ(r.err.find("Blob intersection"), std::string::npos) << c.scene;
        }
    }
}

// The tool in examples/ writes files the renderer reads: from a formula, and
// from a 16-bit greyscale image (top row of the picture at y = 1).
TEST(TerrainTool, WritesFieldsFromFormulaAndImage) {
    TempDir dir;
    const std::string tool = SourceDir() + "/examples/hfmake.py";
    RunResult r = RunProgram({ToolPath("python3"), tool, "formula", "5", "0.25 * x + y * y",
                              (dir.path() / "f.hf").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string f = ReadFile((dir.path() / "f.hf").string());
    ASSERT_EQ(f.size(), 4 + 4 * 25u);
    int32_t n;
    std::memcpy(&n, f.data(), 4);
    EXPECT_EQ(n, 5);
    float h[25];
    std::memcpy(h, f.data() + 4, sizeof h);
    EXPECT_FLOAT_EQ(h[1], 0.0625f);       // x = 0.25, y = 0
    EXPECT_FLOAT_EQ(h[5 * 2 + 4], 0.5f);  // x = 1, y = 0.5

    // A 2 x 2 16-bit image: top row 0 65535, bottom row 32768 0.
    std::string pgm = "P5\n2 2\n65535\n";
    for (int v : {0, 65535, 32768, 0})
        pgm += {static_cast<char>(v >> 8), static_cast<char>(v & 255)};
    dir.Write("in.pgm", pgm);
    r = RunProgram({ToolPath("python3"), tool, "image", (dir.path() / "in.pgm").string(),
                    (dir.path() / "i.hf").string(), "--scale", "2", "--hole", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string i = ReadFile((dir.path() / "i.hf").string());
    ASSERT_EQ(i.size(), 4 + 16u);
    float g[4];
    std::memcpy(g, i.data() + 4, sizeof g);
    EXPECT_NEAR(g[0], 2 * 32768 / 65535.0, 1e-6);  // (0, 0): bottom left
    EXPECT_EQ(g[1], -1000);                        // (1, 0): a hole
    EXPECT_EQ(g[2], -1000);                        // (0, 1)
    EXPECT_FLOAT_EQ(g[3], 2);                      // (1, 1): top right
    // And the renderer takes it.
    dir.Write("s.ray", "screen 4 4\neyep 0.5 0.5 3\nlookp 0.5 0.5 0\nup 0 1 0\nheightfield i.hf\n");
    RunOptions options;
    options.workDir = dir.path().string();
    r = RunProgram({Program("lumdraw"), "-O", "o.rle", "s.ray"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    // A formula that is not finite somewhere is refused.
    r = RunProgram({ToolPath("python3"), tool, "formula", "3", "1e308 * 10 * x",
                    (dir.path() / "bad.hf").string()});
    EXPECT_NE(r.err.find("the formula gives nan at x = 0, y = 0"), std::string::npos) << r.err;
    EXPECT_NE(r.status, 0);
}

}  // namespace
