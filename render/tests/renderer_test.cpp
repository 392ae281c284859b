// The progressive renderer without a display: which pixels are traced, at which
// level, in which order, and the picture it writes.
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "render/camera.h"
#include "render/image.h"
#include "render/random.h"
#include "render/settings.h"
#include "render/tests/pnm.h"
#include "render/tests/synthetic_frame.h"
#include "tests/support/run_program.h"
#include "tests/support/xserver.h"

namespace {

Color Uniform(int, int) {
    return {0.5, 0.5, 0.5};
}

// A frame of w x h pixels with n x n samples, the tracer drawing `picture`,
// prepared up to the point where the corners would be traced.
void SetUpFrame(int w, int h, int n, bool jitter, std::function<Color(int, int)> picture) {
    SyntheticFrame(w, h, n, jitter, std::move(picture));
    unsetenv("DISPLAY");
    RenderPrepare();
}

// Runs the refinement loop at the supersampling level until everything is
// finished there, as holding the right button once would.
void Supersample() {
    gRender.pass = 1;
    while (QuadNode* leaf = NextNode(gRender.root)) NodeSplit(leaf);
}

void CollectLeaves(QuadNode* node, std::vector<QuadNode*>& out) {
    if (node->leaf) {
        out.push_back(node);
        return;
    }
    for (QuadNode* c : node->children) {
        if (c != nullptr) CollectLeaves(c, out);
    }
}

std::vector<int> TraceCounts(int w, int h) {
    std::vector<int> counts(static_cast<size_t>(w) * h, 0);
    for (const Trace& t : gTraces) {
        if (t.x >= 0 && t.x < w && t.y >= 0 && t.y < h)
            counts[static_cast<size_t>(t.y) * w + t.x]++;
    }
    return counts;
}

struct Size {
    int w, h;
};

const Size kSizes[] = {{1, 1}, {1, 7}, {7, 1}, {5, 3}, {31, 33}, {64, 48}, {512, 512}};

TEST(RendererCoverage, EveryPixelTracedOnceAtEachLevelAndLeavesTileTheImage) {
    for (Size size : kSizes) {
        for (auto picture : {Uniform, Noise}) {
            SCOPED_TRACE(testing::Message() << size.w << "x" << size.h
                                            << (picture == Uniform ? " uniform" : " noise"));
            const int w = size.w, h = size.h;
            SetUpFrame(w, h, 2, false, picture);
            RenderRefine();

            ASSERT_TRUE(NodeFinished(gRender.root));
            std::vector<int> counts = TraceCounts(w, h);
            ASSERT_EQ(gTraces.size(), static_cast<size_t>(w) * h);
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    ASSERT_EQ(counts[static_cast<size_t>(y) * w + x], 1) << x << "," << y;
                    ASSERT_EQ(SampleLevel(x, y), SAMPLE_ONE) << x << "," << y;
                }
            }

            // The supersampling pass also splits one-pixel leaves; it must stay
            // inside the image and trace each pixel's 2 x 2 grid exactly once.
            Supersample();
            EXPECT_EQ(gRender.root->mark, 2);
            counts = TraceCounts(w, h);
            ASSERT_EQ(gTraces.size(), static_cast<size_t>(w) * h * 5);
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    ASSERT_EQ(counts[static_cast<size_t>(y) * w + x], 5) << x << "," << y;
                    ASSERT_EQ(SampleLevel(x, y), SAMPLE_FULL) << x << "," << y;
                }
            }

            std::vector<QuadNode*> leaves;
            CollectLeaves(gRender.root, leaves);
            std::vector<int> cover(static_cast<size_t>(w) * h, 0);
            for (const QuadNode* leaf : leaves) {
                ASSERT_GE(leaf->w, 0);
                ASSERT_GE(leaf->h, 0);
                ASSERT_LT(leaf->x + leaf->w, w);
                ASSERT_LT(leaf->y + leaf->h, h);
                for (int y = leaf->y; y <= leaf->y + leaf->h; y++) {
                    for (int x = leaf->x; x <= leaf->x + leaf->w; x++) {
                        cover[static_cast<size_t>(y) * w + x]++;
                    }
                }
            }
            for (int c : cover) ASSERT_EQ(c, 1);
        }
    }
}

TEST(RendererTree, FirstFiveLevelsSplitUniformlyBeforeAnyPriority) {
    SetUpFrame(512, 512, 1, false, Noise);
    RenderUniform();

    std::vector<QuadNode*> leaves;
    CollectLeaves(gRender.root, leaves);
    ASSERT_EQ(leaves.size(), 1024u);
    for (const QuadNode* leaf : leaves) {
        EXPECT_EQ(leaf->level, 5);
        EXPECT_EQ(leaf->w, 15);
        EXPECT_EQ(leaf->h, 15);
        EXPECT_EQ(leaf->x % 16, 0);
        EXPECT_EQ(leaf->y % 16, 0);
    }
    // Only the corners of the 16 x 16 cells are traced: 64 columns by 64 rows.
    EXPECT_EQ(gTraces.size(), 64u * 64u);
    for (const Trace& t : gTraces) {
        EXPECT_TRUE(t.x % 16 == 0 || t.x % 16 == 15) << t.x;
        EXPECT_TRUE(t.y % 16 == 0 || t.y % 16 == 15) << t.y;
    }
}

TEST(RendererDescent, HighestPriorityLeafFirstAndTiesKeepTheEarlierChild) {
    // An 8 x 8 picture split once: four 4 x 4 children whose corners are
    //   0: (0,0) (0,3) (3,3) (3,0)    1: (4,0) (4,3) (7,3) (7,0)
    //   2: (0,4) (0,7) (3,7) (3,4)    3: (4,4) (4,7) (7,7) (7,4)
    struct Bright {
        int x, y;
        double grey;
    };
    struct Case {
        const char* what;
        std::vector<Bright> bright;
        int first;   // the child NextNode picks first
        int second;  // the one it picks once the first is refined
    } cases[] = {
        {"uniform: lower-left first", {}, 0, 1},
        {"one bright corner", {{7, 0, 1.0}}, 1, 0},
        {"equal contrast: the earlier child", {{7, 7, 1.0}, {7, 0, 1.0}}, 1, 3},
        {"strictly greater wins", {{7, 0, 0.5}, {4, 7, 1.0}}, 3, 1},
        {"upper-left", {{0, 7, 1.0}}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bright> bright = c.bright;
        SetUpFrame(8, 8, 1, false, [bright](int x, int y) {
            for (const Bright& b : bright) {
                if (b.x == x && b.y == y) return Color(b.grey, b.grey, b.grey);
            }
            return Color(0, 0, 0);
        });
        for (auto [x, y] : {std::pair{0, 0}, {7, 0}, {7, 7}, {0, 7}}) PixelSample(x, y, 0);
        QuadNode* root = NodeCreate(0, 0, 7, 7, 0, nullptr);
        gRender.root = root;
        NodeSplit(root);

        QuadNode* first = NextNode(root);
        ASSERT_EQ(first, root->children[c.first]);
        NodeSplit(first);  // 2 x 2 children: small, so the child is finished at once
        EXPECT_TRUE(NodeFinished(first));
        EXPECT_EQ(NextNode(root), root->children[c.second]);
    }

    // One corner of luminance 1 among three of 0: mean 0.25, variance
    // 0.75^2 + 3 * 0.25^2 = 0.75, priority 0.75 * 16.
    SetUpFrame(8, 8, 1, false,
               [](int x, int y) { return x == 7 && y == 0 ? Color(1, 1, 1) : Color(0, 0, 0); });
    for (auto [x, y] : {std::pair{0, 0}, {7, 0}, {7, 7}, {0, 7}}) PixelSample(x, y, 0);
    QuadNode* root = NodeCreate(0, 0, 7, 7, 0, nullptr);
    NodeSplit(root);
    EXPECT_FLOAT_EQ(root->children[1]->mean, 0.25f);
    EXPECT_FLOAT_EQ(root->children[1]->priority, 12.0f);
    EXPECT_FLOAT_EQ(root->priority, 12.0f);
}

TEST(RendererDescent, UniformPictureIsRefinedLowerLeftFirstInQuadrantOrder) {
    // 128 x 128: the level-5 leaves are 4 x 4. With every priority 0 the descent
    // takes the first unfinished child at each level.
    SetUpFrame(128, 128, 1, false, Uniform);
    RenderUniform();
    const std::pair<int, int> expected[] = {{0, 0},  {4, 0}, {0, 4},  {4, 4}, {8, 0},
                                            {12, 0}, {8, 4}, {12, 4}, {0, 8}};
    for (auto [x, y] : expected) {
        QuadNode* leaf = NextNode(gRender.root);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->x, x);
        EXPECT_EQ(leaf->y, y);
        EXPECT_EQ(leaf->level, 5);
        NodeSplit(leaf);
    }
}

TEST(RendererSampling, FullGridCellsSampleNumbersTimesAndFilterSum) {
    SetUpFrame(4, 4, 3, false, nullptr);
    gSettings.xStart = 10;
    gSettings.yStart = 20;
    gSettings.curTime = 2;
    gSettings.shutter = 0.9;
    gRender.tracer = [](double sx, double sy, Ray& ray, PixelValue& result, int sample) {
        gTraces.push_back({0, 0, sx, sy, sample, ray.time});
        result.red = sample / 8.0;
        result.green = 0.5;
        result.blue = 0;
    };

    PixelSample(1, 2, 1);
    const int order[] = {0, 2, 7, 6, 5, 1, 3, 8, 4};
    ASSERT_EQ(gTraces.size(), 9u);
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 3; i++) {
            const Trace& t = gTraces[static_cast<size_t>(j * 3 + i)];
            // Without jitter a sample lies on the lower-left corner of its cell.
            EXPECT_NEAR(t.sx, 1 + 10 - 0.5 + i / 3.0, 1e-12);
            EXPECT_NEAR(t.sy, 2 + 20 - 0.5 + j / 3.0, 1e-12);
            EXPECT_EQ(t.sample, order[j * 3 + i]);
            EXPECT_NEAR(t.time, 2 + t.sample * 0.9 / 9, 1e-12);
        }
    }
    // Box weights 1/9: red = (0 + 1 + ... + 8) / 8 / 9 = 0.5.
    EXPECT_NEAR(LinearColor(1, 2).r, 0.5, 1e-12);
    EXPECT_NEAR(LinearColor(1, 2).g, 0.5, 1e-12);
    EXPECT_EQ(PreviewColor(1, 2)[0], 127);
    EXPECT_EQ(SampleLevel(1, 2), SAMPLE_FULL);

    // Traced at the highest level already: neither level traces it again.
    PixelSample(1, 2, 1);
    PixelSample(1, 2, 0);
    EXPECT_EQ(gTraces.size(), 9u);
}

TEST(RendererSampling, SingleRayCellJitterAndTimeDrawnInOrder) {
    SetUpFrame(4, 4, 3, true, nullptr);
    gSettings.curTime = 1;
    gSettings.shutter = 0.45;
    gRender.tracer = [](double sx, double sy, Ray& ray, PixelValue& result, int sample) {
        gTraces.push_back({0, 0, sx, sy, sample, ray.time});
        result = PixelValue{0.25, 0.25, 0.25, 1};
    };

    rng::srandom(5);
    const double u = ::Uniform(), jy = ::Uniform(), jx = ::Uniform(), d = ::Uniform();
    const int k = static_cast<int>(u * 9);
    const int order[] = {0, 2, 7, 6, 5, 1, 3, 8, 4};
    rng::srandom(5);
    PixelSample(2, 1, 0);

    ASSERT_EQ(gTraces.size(), 1u);
    const Trace& t = gTraces[0];
    EXPECT_NEAR(t.sx, 2 - 0.5 + (k % 3) / 3.0 + jx / 3.0, 1e-12);
    EXPECT_NEAR(t.sy, 1 - 0.5 + (k / 3) / 3.0 + jy / 3.0, 1e-12);
    EXPECT_EQ(t.sample, order[k]);
    EXPECT_NEAR(t.time, 1 + (order[k] + d) * 0.45 / 9, 1e-12);
    EXPECT_EQ(SampleLevel(2, 1), SAMPLE_ONE);
}

TEST(RendererSampling, SingleRayWithoutJitterLiesOnTheCornerOfTheCellItsSampleNumberNames) {
    // Without jitter the one ray of a pixel lies on the lower-left corner of
    // cell (column, row) of the filter square, and its sample number is the
    // table entry of that cell. With one sample per side that is (X, Y) itself
    // and sample 0, whatever the generator draws.
    for (int n : {1, 2, 3, 5}) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        SetUpFrame(8, 8, n, false, Uniform);
        FilterSetup(n, false, 1.5);
        gSettings.xStart = 30;
        gSettings.yStart = 40;
        const double c = 1.5 / n;
        const int* table = SampleOrderTable(n);
        std::vector<bool> cellSeen(static_cast<size_t>(n * n), false);
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 8; x++) {
                gTraces.clear();
                PixelSample(x, y, 0);
                ASSERT_EQ(gTraces.size(), 1u);
                const Trace& t = gTraces[0];
                const double X = x + 30 - 0.75, Y = y + 40 - 0.75;
                const double column = (t.sx - X) / c, row = (t.sy - Y) / c;
                const int i = static_cast<int>(std::lround(column));
                const int j = static_cast<int>(std::lround(row));
                ASSERT_NEAR(column, i, 1e-9) << x << "," << y;
                ASSERT_NEAR(row, j, 1e-9) << x << "," << y;
                ASSERT_GE(i, 0);
                ASSERT_LT(i, n);
                ASSERT_GE(j, 0);
                ASSERT_LT(j, n);
                ASSERT_EQ(t.sample, table[j * n + i]) << x << "," << y;
                cellSeen[static_cast<size_t>(j * n + i)] = true;
            }
        }
        // The cells are drawn at random, not always the first one.
        if (n > 1) {
            EXPECT_GT(std::count(cellSeen.begin(), cellSeen.end(), true), 1);
        }
    }
}

TEST(RendererSampling, PreviewCarriesTheGammaExponentAndTheLinearStoreDoesNot) {
    SetUpFrame(2, 2, 1, false, [](int, int) { return Color(0.25, 0.04, 1.5); });
    gSettings.gamma = 0.5;
    PixelSample(0, 0, 0);
    const uint8_t* p = PreviewColor(0, 0);
    EXPECT_EQ(p[0], 127);  // 0.25^0.5 = 0.5
    EXPECT_EQ(p[1], 51);   // 0.04^0.5 = 0.2
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(LinearColor(0, 0), Color(0.25, 0.04, 1.5));
}

TEST(RendererRegion, RegionIsRefinedFirstThenTheWholeImage) {
    SetUpFrame(128, 128, 1, false, Uniform);
    RenderUniform();
    // The region meets the 4 x 4 leaves covering columns 88..111 and rows 28..51.
    RenderState& r = gRender;
    r.regionOn = true;
    r.rx0 = 90, r.rx1 = 110, r.ry0 = 30, r.ry1 = 50;
    RegionUpdate(r.root);
    const size_t start = gTraces.size();
    RenderLoop();

    EXPECT_FALSE(r.regionOn);
    bool outsideSeen = false;
    size_t inside = 0;
    for (size_t i = start; i < gTraces.size(); i++) {
        const Trace& t = gTraces[i];
        bool in = t.x >= 88 && t.x <= 111 && t.y >= 28 && t.y <= 51;
        if (in) {
            ASSERT_FALSE(outsideSeen)
                << "pixel " << t.x << "," << t.y << " of the region traced late";
            inside++;
        } else {
            outsideSeen = true;
        }
    }
    // 36 leaves of 16 pixels, 4 corners each already traced.
    EXPECT_EQ(inside, 36u * 12u);
    EXPECT_EQ(gTraces.size(), 128u * 128u);
}

// A region taken while the picture is supersampled, or taken at the normal level
// over a part already supersampled, must not keep the rest of the image from
// being supersampled afterwards.
TEST(RendererRegion, SupersamplingReachesEveryPixelAfterARegion) {
    const int w = 64, h = 48;
    RenderState& r = gRender;
    auto takeRegion = [&r](int x0, int x1, int y0, int y1) {
        r.regionOn = true;
        r.rx0 = x0, r.rx1 = x1, r.ry0 = y0, r.ry1 = y1;
        RegionUpdate(r.root);
    };
    auto expectAllSupersampled = [w, h] {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) ASSERT_EQ(SampleLevel(x, y), SAMPLE_FULL) << x << "," << y;
        }
    };

    {
        SCOPED_TRACE("region taken during supersampling");
        SetUpFrame(w, h, 2, false, Noise);
        RenderRefine();
        r.pass = 1;
        takeRegion(40, 50, 30, 40);
        RenderLoop();
        EXPECT_FALSE(r.regionOn);
        expectAllSupersampled();
    }
    {
        SCOPED_TRACE("normal-level region over a supersampled part, then supersampling");
        SetUpFrame(w, h, 2, false, Noise);
        RenderRefine();
        // Supersample the lower-left quarter only.
        r.pass = 1;
        takeRegion(0, 31, 0, 23);
        while (r.regionOn) {
            QuadNode* leaf = NextNode(r.root);
            ASSERT_NE(leaf, nullptr);
            NodeSplit(leaf);
        }
        // Back at the normal level, a region over that quarter is finished at once.
        r.pass = 0;
        takeRegion(0, 31, 0, 23);
        EXPECT_EQ(NextNode(r.root), nullptr);
        EXPECT_FALSE(r.regionOn);
        // Supersampling again covers the whole image.
        Supersample();
        EXPECT_EQ(r.root->mark, 2);
        expectAllSupersampled();
        EXPECT_EQ(gTraces.size(), static_cast<size_t>(w) * h * 5);
    }
}

TEST(RendererRepaint, RepaintTracesNothingEvenAtTheSupersamplingLevel) {
    SetUpFrame(64, 48, 2, false, Noise);
    RenderRefine();
    const size_t traced = gTraces.size();
    NodeRepaint(gRender.root);
    gRender.pass = 1;
    NodeRepaint(gRender.root);
    EXPECT_EQ(gTraces.size(), traced);
}

TEST(RendererErrors, UnusableSampleCountsAndSizesAreFatal) {
    struct Case {
        int w, h, n;
        const char* message;
    } cases[] = {
        {10, 10, 9, "lumdraw: Fatal error: Sorry, 81 rays/pixel not supported.\n"},
        // A scene's sample statement is taken as written: a side below 1 is refused too.
        {10, 10, 0, "lumdraw: Fatal error: Sorry, 0 rays/pixel not supported.\n"},
        {10, 10, -3, "lumdraw: Fatal error: Sorry, 9 rays/pixel not supported.\n"},
        {40000, 1, 1, "lumdraw: Fatal error: Image of 40000 x 1 pixels cannot be rendered.\n"},
        {0, 5, 1, "lumdraw: Fatal error: Image of 0 x 5 pixels cannot be rendered.\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(SetUpFrame(c.w, c.h, c.n, true, Uniform), testing::ExitedWithCode(2),
                    std::string("^") + c.message + "$");
    }
}

// The picture written through the picture output, decoded by netpbm.
TEST(RendererOutput, BackgroundPictureDecodesToTheBackgroundWithFullAlpha) {
    struct Case {
        const char* what;
        double exponent;  // the gamma exponent 1 / G
        bool supersample;
        int red, green, blue;  // the expected 8-bit colour of background (0.2, 0.4, 0.6)
    } cases[] = {
        {"no gamma", 1.0, false, 51, 102, 153},
        // The exponent is applied once: 0.2^(1/2.2) = 0.4810 -> 122, not twice (0.2^(1/4.84)).
        {"G 2.2", 1 / 2.2, false, 122, 168, 202},
        {"supersampled", 1.0, true, 51, 102, 153},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string rle = (dir.path() / "out.rle").string();
        SettingsDefaults();
        Settings& s = gSettings;
        s.progName = "lumdraw";
        s.xres = 37;
        s.yres = 23;
        s.samples = 3;
        s.filterWidth = 1.0;
        s.background = Color(0.2, 0.4, 0.6);
        s.outputFile = rle;
        ImageGeometry();
        CameraSetup();
        FilterSetup(3, false, 1.0);
        s.gamma = c.exponent;
        rng::srandom(1);
        unsetenv("DISPLAY");
        gRender.tracer = nullptr;  // the camera's own eye rays

        char prog[] = "lumdraw";
        char* argv[] = {prog, nullptr};
        RenderPrepare();
        RenderRefine();
        if (c.supersample) Supersample();
        RenderOutput(argv);

        const std::string alpha = (dir.path() / "alpha.pgm").string();
        RunResult decoded = RunProgram({ToolPath("rletopnm"), "--alphaout=" + alpha, rle});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        PnmImage colour = ParsePnm(decoded.out);
        PnmImage mask = ParsePnm(ReadFile(alpha));
        ASSERT_TRUE(colour.ok());
        ASSERT_TRUE(mask.ok());
        ASSERT_EQ(colour.width, 37);
        ASSERT_EQ(colour.height, 23);
        for (int y = 0; y < 23; y++) {
            for (int x = 0; x < 37; x++) {
                ASSERT_EQ(colour.at(x, y, 0), c.red) << x << "," << y;
                ASSERT_EQ(colour.at(x, y, 1), c.green) << x << "," << y;
                ASSERT_EQ(colour.at(x, y, 2), c.blue) << x << "," << y;
                ASSERT_EQ(mask.at(x, y), 255) << x << "," << y;
            }
        }
    }
}

}  // namespace
