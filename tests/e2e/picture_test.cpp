// A World of spheres rendered through the renderer and picture output: the decoded
// image shows each sphere where the camera puts it, for one eye and for each
// eye of a stereo pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "geom/vector.h"
#include "tests/support/run_program.h"

namespace {

constexpr int kWidth = 80, kHeight = 60;
constexpr double kDeg = M_PI / 180;

// A decoded PNM image (P6 colour or P5 grey), rows from the top.
struct Pnm {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
    // Channel c of pixel (x, y) with y counted from the bottom, as the renderer does.
    int At(int x, int y, int c = 0) const {
        return pixels[static_cast<size_t>(((height - 1 - y) * width + x) * channels + c)];
    }
};

Pnm ParsePnm(const std::string& data) {
    Pnm img;
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    in.get();  // the single blank after the maximum value
    img.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    if (img.channels == 0 || maxval != 255) return {};
    img.pixels.resize(static_cast<size_t>(img.width * img.height * img.channels));
    in.read(reinterpret_cast<char*>(img.pixels.data()),
            static_cast<std::streamsize>(img.pixels.size()));
    if (in.gcount() != static_cast<std::streamsize>(img.pixels.size())) return {};
    return img;
}

// The renderer's alpha channel holds its sample map, so hits and background are
// told apart by colour.
struct Picture {
    Pnm colour;
};

// Renders the sphere World for one eye ("mono", "left" or "right") and decodes it.
Picture Render(const std::string& eye) {
    TempDir dir;
    const std::string rle = (dir.path() / "spheres.rle").string();
    const RunResult run = RunProgram({SPHERES_PICTURE, eye, rle});
    EXPECT_EQ(run.status, 0) << run.err;
    const RunResult decoded = RunProgram({ToolPath("rletopnm"), rle});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    return {ParsePnm(decoded.out)};
}

// Where the camera shows point p, worked out from the view alone: eye, the point
// looked at (the origin), up +z, hfov 45 and vfov 45 * 60 / 80.
void Project(const Vector& eye, const Vector& p, double& sx, double& sy) {
    Vector gaze = Vector(0, 0, 0) - eye;
    VecUnit(gaze);
    Vector right = Cross(gaze, {0, 0, 1});
    VecUnit(right);
    const Vector up = Cross(right, gaze);
    const Vector d = p - eye;
    const double depth = Dot(d, gaze);
    sx = kWidth / 2.0 + Dot(d, right) / depth / (2 * std::tan(22.5 * kDeg) / kWidth);
    sy = kHeight / 2.0 + Dot(d, up) / depth / (2 * std::tan(33.75 / 2 * kDeg) / kHeight);
}

void ExpectHit(const Picture& pic, int x, int y, const char* what) {
    // The default surface's ambient term: 0.1 of the ambient light (5, 5, 5).
    for (int c = 0; c < 3; c++) EXPECT_EQ(pic.colour.At(x, y, c), 127) << what << " " << x << "," << y;
}

void ExpectBackground(const Picture& pic, int x, int y, const char* what) {
    EXPECT_EQ(pic.colour.At(x, y, 0), 0) << what << " " << x << "," << y;
    EXPECT_EQ(pic.colour.At(x, y, 1), 0) << what << " " << x << "," << y;
    EXPECT_EQ(pic.colour.At(x, y, 2), 255) << what << " " << x << "," << y;
}

const Vector kFarSphere{3, 0, 2};      // radius 0.6
const Vector kNearSphere{0, -6, -0.8}; // radius 0.25, about 6 pixels across on screen

TEST(Picture, SpheresAppearWhereTheCameraPutsThem) {
    const Picture pic = Render("mono");
    ASSERT_EQ(pic.colour.width, kWidth);
    ASSERT_EQ(pic.colour.height, kHeight);

    const Vector eye(0, -10, 0);
    double sx, sy;
    // The sphere looked at fills the centre, some 9 pixels in radius.
    ExpectHit(pic, 40, 30, "centre sphere");
    ExpectHit(pic, 46, 34, "centre sphere");
    ExpectBackground(pic, 40, 42, "above the centre sphere");
    ExpectBackground(pic, 27, 30, "left of the centre sphere");
    Project(eye, kFarSphere, sx, sy);  // about (69, 50)
    ExpectHit(pic, int(std::lround(sx)), int(std::lround(sy)), "upper right sphere");
    ExpectBackground(pic, int(std::lround(sx)) - 9, int(std::lround(sy)), "beside it");
    Project(eye, kNearSphere, sx, sy);  // about (40, 10)
    ExpectHit(pic, int(std::lround(sx)), int(std::lround(sy)), "near sphere in its list");
    ExpectBackground(pic, int(std::lround(sx)) + 9, int(std::lround(sy)), "beside it");
    for (auto [x, y] : {std::pair{0, 0}, std::pair{79, 0}, std::pair{0, 59}, std::pair{79, 59}})
        ExpectBackground(pic, x, y, "corner");

    // Every pixel is either a hit or background, and the hit area matches the
    // screen area of the three spheres (discs of radius about 9.6, 5.8 and 6).
    int hits = 0, background = 0;
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            const int r = pic.colour.At(x, y, 0), g = pic.colour.At(x, y, 1),
                      b = pic.colour.At(x, y, 2);
            if (r == 127 && g == 127 && b == 127) hits++;
            if (r == 0 && g == 0 && b == 255) background++;
        }
    }
    EXPECT_EQ(hits + background, kWidth * kHeight);
    const double expected = M_PI * (9.6 * 9.6 + 5.8 * 5.8 + 6.0 * 6.0);
    EXPECT_NEAR(hits, expected, 0.15 * expected);
}

TEST(Picture, StereoEyesShiftTheNearSphereTheOtherWay) {
    struct Case {
        const char* eye;
        double shift;  // the eye moves this far along right
    };
    double monoX, monoY;
    Project({0, -10, 0}, kNearSphere, monoX, monoY);
    for (const Case c : {Case{"left", -1}, Case{"right", 1}}) {
        const Picture pic = Render(c.eye);
        ASSERT_EQ(pic.colour.width, kWidth) << c.eye;
        ASSERT_EQ(pic.colour.height, kHeight) << c.eye;
        // The eye still looks at the origin, so that sphere stays centred.
        ExpectHit(pic, 40, 30, c.eye);
        double sx, sy;
        Project({c.shift, -10, 0}, kNearSphere, sx, sy);
        // The near sphere moves against the eye, by some 14 pixels.
        EXPECT_GT((sx - monoX) * -c.shift, 12) << c.eye;
        ExpectHit(pic, int(std::lround(sx)), int(std::lround(sy)), c.eye);
        ExpectBackground(pic, int(std::lround(monoX)), int(std::lround(monoY)), c.eye);
    }
}

}  // namespace
