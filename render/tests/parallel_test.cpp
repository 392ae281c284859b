// The parallel renderer without a display: every pixel traced exactly once per
// level whatever the number of threads, the same picture for every number of
// threads, and the values LUMDRAW_THREADS may take.
#include "render/parallel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "render/random.h"
#include "render/renderer.h"
#include "render/tests/synthetic_frame.h"

namespace {

// The tracers of several threads record into gTraces one at a time.
std::mutex tracing;

// A noisy picture whose pixels also depend on the sample's own random draws, so
// that a sample drawing from the wrong stream changes the picture (and with it
// the priorities that order the refinement).
void LockedTracer(double sx, double sy, Ray& ray, PixelValue& result, int sample) {
    const double draw = Uniform();
    {
        std::lock_guard<std::mutex> hold(tracing);
        PictureTracer(sx, sy, ray, result, sample);
    }
    result.red += 0.25 * draw;
}

void SetUpFrame(int w, int h, int n, int threads) {
    SyntheticFrame(w, h, n, true, Noise);
    gRender.tracer = LockedTracer;
    unsetenv("DISPLAY");
    SetRenderThreads(threads);
    RenderPrepare();
}

std::vector<int> TraceCounts(int w, int h) {
    std::vector<int> counts(static_cast<size_t>(w) * h, 0);
    for (const Trace& t : gTraces) {
        if (t.x >= 0 && t.x < w && t.y >= 0 && t.y < h)
            counts[static_cast<size_t>(t.y) * w + t.x]++;
    }
    return counts;
}

struct Picture {
    std::vector<Color> colour;
    std::vector<uint8_t> level;
};

Picture Snapshot(int w, int h) {
    Picture p;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            p.colour.push_back(LinearColor(x, y));
            p.level.push_back(SampleLevel(x, y));
        }
    }
    return p;
}

bool operator==(const Picture& a, const Picture& b) {
    return a.colour == b.colour && a.level == b.level;
}

class ParallelRenderer : public testing::Test {
  protected:
    void TearDown() override {
        SetRenderThreads(1);
        gRender.tracer = nullptr;
        RenderRelease();
    }
};

TEST_F(ParallelRenderer, EveryPixelTracedOnceAtEachLevel) {
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {5, 3}, {31, 33}, {64, 48}, {300, 200}};
    for (const auto& size : sizes) {
        for (int threads : {2, 5}) {
            SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << ", " << threads);
            const int w = size.w, h = size.h;
            SetUpFrame(w, h, 2, threads);
            RenderRefine();
            ASSERT_TRUE(NodeFinished(gRender.root));
            std::vector<int> counts = TraceCounts(w, h);
            ASSERT_EQ(gTraces.size(), static_cast<size_t>(w) * h);
            for (size_t i = 0; i < counts.size(); i++) ASSERT_EQ(counts[i], 1) << i;

            RenderSupersample();
            EXPECT_EQ(gRender.root->mark, 2);
            counts = TraceCounts(w, h);
            ASSERT_EQ(gTraces.size(), static_cast<size_t>(w) * h * 5);
            for (size_t i = 0; i < counts.size(); i++) ASSERT_EQ(counts[i], 5) << i;
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) ASSERT_EQ(SampleLevel(x, y), SAMPLE_FULL);
            }
            RenderRelease();
        }
    }
}

TEST_F(ParallelRenderer, PictureIsTheSameForEveryNumberOfThreads) {
    const int w = 90, h = 70;
    Picture first;
    for (int threads : {2, 3, 8, 15}) {
        SCOPED_TRACE(threads);
        SetUpFrame(w, h, 3, threads);
        RenderRefine();
        RenderSupersample();
        Picture p = Snapshot(w, h);
        if (threads == 2) {
            first = p;
        } else {
            EXPECT_TRUE(p == first);
        }
        RenderRelease();
    }
    // The samples did draw from their own streams: the sequential renderer,
    // drawing from the one generator, gives another picture.
    SetUpFrame(w, h, 3, 1);
    RenderRefine();
    RenderSupersample();
    EXPECT_FALSE(Snapshot(w, h) == first);
}

TEST(SampleStreams, SameIdentitySameNumbersAndNeighboursDiffer) {
    rng::SampleStream a = rng::SampleStreamFor(10, 20, 0, 0, 3);
    rng::SampleStream b = rng::SampleStreamFor(10, 20, 0, 0, 3);
    rng::SampleStream c = rng::SampleStreamFor(11, 20, 0, 0, 3);
    rng::SampleStream d = rng::SampleStreamFor(10, 20, 0, 0, 4);
    for (int i = 0; i < 100; i++) {
        long va = a.Next();
        EXPECT_EQ(va, b.Next());
        EXPECT_GE(va, 0);
        EXPECT_LE(va, 2147483647L);
        EXPECT_NE(va, c.Next());
        EXPECT_NE(va, d.Next());
    }
    // While a stream is the thread's, random() draws from it and leaves the
    // program's generator where it was.
    rng::srandom(1);
    const long expected = rng::random();
    rng::srandom(1);
    rng::SampleStream e = rng::SampleStreamFor(1, 2, 1, 5, 0);
    rng::SampleStream copy = e;
    rng::tSampleStream = &e;
    EXPECT_EQ(rng::random(), copy.Next());
    rng::tSampleStream = nullptr;
    EXPECT_EQ(rng::random(), expected);
}

TEST(ThreadCount, WholeNumbersFromZeroUpOnly) {
    const struct {
        const char* text;
        bool ok;
        int count;
    } cases[] = {
        {"1", true, 1},       {"4", true, 4},     {"0", true, 6},   {"007", true, 7},
        {"1024", true, 1024}, {"1025", false, 0}, {"", false, 0},   {"-2", false, 0},
        {"2x", false, 0},     {" 2", false, 0},   {"+3", false, 0}, {"99999999999999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int count = -1;
        EXPECT_EQ(ParseThreadCount(c.text, 6, count), c.ok);
        if (c.ok) {
            EXPECT_EQ(count, c.count);
        }
    }
}

}  // namespace
