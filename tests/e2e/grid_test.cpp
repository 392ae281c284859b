// The grid statement through the real program: pictures of objects in a grid
// decoded by rletopnm and compared with the pictures of the same objects in a
// list, the sphere test counter, the grid's messages and its -v description.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

struct Rendered {
    RunResult run;
    std::string pixels;  // the picture as rletopnm decodes it
};

Rendered Render(const std::string& scene, const std::vector<std::string>& options = {}) {
    TempDir dir;
    const std::string file = dir.Write("scene.ray", scene);
    const std::string rle = (dir.path() / "out.rle").string();
    std::vector<std::string> argv = {Program("lumdraw")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-O", rle, file});
    Rendered r;
    r.run = RunProgram(argv);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    if (r.run.status != 0) return r;
    const RunResult decoded = RunProgram({ToolPath("rletopnm"), rle});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    r.pixels = decoded.out;
    return r;
}

// The line of the statistics report that starts with the label.
std::string StatLine(const std::string& err, const std::string& label) {
    size_t at = err.find(label);
    if (at == std::string::npos) return "";
    return err.substr(at, err.find('\n', at) - at);
}

// A view with one unjittered ray per pixel through the pixel's lower-left corner:
// the middle column and row of rays lie in the planes x = 0 and z = 0, which are
// voxel faces of a grid with even counts over a box centred on the origin.
const char* kHead =
    "screen 32 32\nsample 1 nojitter\neyep 0 -22 0\nlookp 0 0 0\nfov 40\n"
    "light 1 point -6 -10 8\nlight 0.5 directional 1 -1 1\n"
    "surface matte ambient .1 .1 .1 diffuse .6 .5 .4\n"
    "surface mirror ambient .05 .05 .05 diffuse .2 .2 .3 specular .6 .6 .6 specpow 30 reflect .6\n";

std::string Spheres(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(-5, 5), rad(0.1, 0.9);
    std::string s;
    char line[160];
    for (int i = 0; i < count; i++) {
        std::snprintf(line, sizeof line, "sphere %s %.4f %.4f %.4f %.4f\n", i % 4 ? "matte" : "mirror",
                      rad(rng), pos(rng), pos(rng), pos(rng));
        s += line;
    }
    return s;
}

// A scene around one body of objects, written once inside the aggregate given
// and once inside a list.
struct Kind {
    const char* what;
    std::string body;
    std::string grid;  // the grid statement's opening
};

TEST(GridPicture, SameAsAListOfTheSameObjects) {
    // Symmetric about the origin, so that the grid's box is centred on it.
    const std::string symmetric =
        "sphere mirror 5 0 0 0\nsphere matte 1 -6 0 -6\nsphere matte 1 6 0 6\n"
        "sphere matte 1 6 0 -6\nsphere matte 1 -6 0 6\n";
    const std::vector<Kind> kinds = {
        {"small and large spheres, mirrors", Spheres(1, 80) + "sphere mirror 3 0 2 0\n", "grid 6 6 6\n"},
        {"one voxel", Spheres(2, 40), "grid 1 1 1\n"},
        {"far more voxels than objects", Spheres(3, 40), "grid 32767 32767 32767\n"},
        {"rays along voxel faces", symmetric + Spheres(4, 20), "grid 4 2 4\n"},
        {"spheres touching the faces", symmetric, "grid 8 8 8\n"},
        {"nested grids", "grid 3 3 3\n" + Spheres(5, 30) + "end\nlist\n" + Spheres(6, 10) +
                             "end\ngrid 2 1 2\n" + Spheres(7, 20) + "end\n",
         "grid 5 4 3\n"},
        {"moving spheres", Spheres(8, 20) + "sphere mirror 1 0 0 0 translate (2 * time) 0 (time)\n",
         "grid 4 4 4\n"},
        {"a plane among the children", Spheres(10, 40) + "plane matte 0 0 -3 0.1 0.2 1\n" + Spheres(11, 20),
         "grid 5 5 5\n"},
        {"other primitives", "box matte -5 -5 -5 -3 -2 -4\ncylinder mirror 0.5 -4 3 -4 4 3 4\n"
                             "disc matte 2 0 4 -2 0 -1 1\ntorus mirror 1.5 0.3 0 0 0 1 1 0\n"
                             "triangle matte -5 0 5 5 0 5 0 5 -5\n" + Spheres(12, 20),
         "grid 7 3 5\n"},
    };
    for (const Kind& k : kinds) {
        const std::string motion = "shutter 1\n";
        Rendered list = Render(kHead + motion + "list\n" + k.body + "end\n");
        Rendered grid = Render(kHead + motion + k.grid + k.body + "end\n");
        ASSERT_FALSE(list.pixels.empty()) << k.what;
        EXPECT_TRUE(list.pixels == grid.pixels) << k.what;
    }
}

// With jittered samples in time, a grid in a list with other objects still
// gives the list's picture.
TEST(GridPicture, AnimatedObjectsInAGridAcrossTheShutter) {
    const std::string body = Spheres(9, 30) + "sphere mirror 1.5 -3 0 0 translate (3 * time) 0 0\n";
    const std::string scene = std::string(kHead) + "shutter 1\nsample 2 jitter\n";
    Rendered grid = Render(scene + "list\ngrid 5 5 5\n" + body + "end\nsphere 1 8 8 8\nend\n");
    Rendered plain = Render(scene + "list\nlist\n" + body + "end\nsphere 1 8 8 8\nend\n");
    ASSERT_FALSE(plain.pixels.empty());
    EXPECT_TRUE(grid.pixels == plain.pixels);
}

// A big sphere in every voxel of a fine grid is tested once per ray, as in a list.
TEST(GridPicture, EachSphereIsTestedOncePerRay) {
    const std::string scene = "screen 8 8\nsample 1 nojitter\n";
    const std::string body = "sphere 4 0 0 0\nsphere 0.1 3.9 -3.9 3.9\n";
    Rendered list = Render(scene + "list\n" + body + "end\n");
    Rendered grid = Render(scene + "grid 20 20 20\n" + body + "end\n");
    const std::string tests = StatLine(list.run.err, "Sphere intersection tests:");
    ASSERT_NE(tests, "");
    EXPECT_EQ(StatLine(grid.run.err, "Sphere intersection tests:"), tests);
    EXPECT_TRUE(list.pixels == grid.pixels);
}

TEST(GridStatement, MessagesAndStatuses) {
    struct Case {
        const char* scene;
        int status;
        std::string err;  // expected on standard error before the progress lines
    } cases[] = {
        {"grid 0 2 2\nsphere 1 0 0 0\nend\nsphere 1 0 0 0\n", 0,
         ": Warning: scene.ray, line 2: Invalid grid specification.\n"},
        {"grid 2 -1 2\nsphere 1 0 0 0\nend\nsphere 1 0 0 0\n", 0,
         ": Warning: scene.ray, line 2: Invalid grid specification.\n"},
        {"grid 2 2 40000\nsphere 1 0 0 0\nend\nsphere 1 0 0 0\n", 0,
         ": Warning: scene.ray, line 2: Invalid grid specification.\n"},
        {"grid 2 2 2\nend\nsphere 1 0 0 0\n", 0, ": Warning: scene.ray, line 3: Null object defined.\n"},
        // A rejected grid's body goes with it: nothing is left to render.
        {"grid 0 1 1\nsphere 1 0 0 0\nend\n", 2,
         ": Warning: scene.ray, line 2: Invalid grid specification.\n"},
        // Bounds beyond the range of doubles fit in no voxel.
        {"grid 2 2 2\nsphere 1e300 0 0 0 scale 1e300 1 1\nsphere 1 3 0 0\nend\n", 1,
         ": Error: Engrid got an unbounded object?!\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("scene.ray", std::string("screen 4 4\n") + c.scene);
        RunOptions options;
        options.workDir = dir.path().string();
        RunResult r = RunProgram({Program("lumdraw"), "-O", "out.rle", "scene.ray"}, options);
        EXPECT_EQ(r.status, c.status) << c.scene << r.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), Program("lumdraw") + c.err) << c.scene;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("Fatal error: Nothing to be rendered.\n"), std::string::npos) << r.err;
        }
    }
}

// -v describes a named grid when it is defined and the World with its box.
TEST(GridStatement, VerboseDescription) {
    TempDir dir;
    dir.Write("scene.ray",
              "screen 4 4\nname g grid 2 2 2\nsphere 1 0 0 0\nsphere 1 2 0 0\nend\n"
              "grid 3 3 3\nsphere 1 0 0 0\nlist\nsphere 1 2 0 0\nsphere 1 0 0 4\nend\nend\n");
    RunOptions options;
    options.workDir = dir.path().string();
    RunResult r = RunProgram({Program("lumdraw"), "-v", "-O", "out.rle", "scene.ray"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("grid \"g\":\n\t2 primitives\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("list \"World\":\n\tX: -1.0000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\tZ: -1.0000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("to 5.0000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\t3 primitives\n"), std::string::npos) << r.err;
}

// A grid holding a plane is unbounded, as a list holding one is: the World then
// has no bounds lines, and a plane outside the other children's box is still
// seen through the list around the grid.
TEST(GridStatement, UnboundedChildMakesTheGridUnbounded) {
    TempDir dir;
    dir.Write("scene.ray",
              "screen 8 8\nsample 1 nojitter\neyep 0 -10 0\nlookp 0 0 -5\n"
              "list\ngrid 2 2 2\nsphere 1 0 0 0\nplane 0 0 -3 0 0 1\nend\nsphere 1 0 5 0\nend\n");
    RunOptions options;
    options.workDir = dir.path().string();
    RunResult r = RunProgram({Program("lumdraw"), "-v", "-O", "out.rle", "scene.ray"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("list \"World\":\n\t3 primitives\n"), std::string::npos) << r.err;
    // Every eye ray meets the plane, most of them outside the spheres' box.
    const std::string hits = StatLine(r.err, "Plane intersection tests:");
    EXPECT_NE(hits.find("(64 hit"), std::string::npos) << r.err;
}

}  // namespace
