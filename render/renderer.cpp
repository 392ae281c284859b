#include "render/renderer.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "render/camera.h"
#include "render/image.h"
#include "render/memory.h"
#include "render/messages.h"
#include "render/parallel.h"
#include "render/preview.h"
#include "render/progress.h"
#include "render/random.h"
#include "render/settings.h"
#include "render/stats.h"
#include "scene/expr.h"
#include "shade/light.h"

RenderState gRender;

namespace {

// Sample numbers of the sub-pixel cells, rows from the bottom. Neighbouring
// cells get far-apart numbers, so that the time slots, lens positions and light
// cells of a pixel's samples are spread out.
constexpr int ORDER1[] = {0};
constexpr int ORDER2[] = {0, 2, 3, 1};
constexpr int ORDER3[] = {0, 2, 7, 6, 5, 1, 3, 8, 4};
constexpr int ORDER4[] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
constexpr int ORDER5[] = {0, 8, 23, 17, 2,  19, 12, 4,  20, 15, 3,  21, 16,
                          9, 6, 14, 10, 24, 1,  13, 22, 7,  18, 11, 5};
constexpr int ORDER6[] = {5,  31, 2,  33, 34, 0,  6,  10, 26, 27, 7,  29, 23, 13, 15, 14, 22, 18,
                          12, 19, 21, 20, 16, 17, 24, 28, 9,  8,  25, 11, 35, 4,  32, 3,  1,  30};
constexpr int ORDER7[] = {21, 46, 15, 40, 9,  34, 3,  4,  22, 47, 16, 41, 10, 28, 29, 5,  23,
                          48, 17, 35, 11, 12, 30, 6,  24, 42, 18, 36, 37, 13, 31, 0,  25, 43,
                          19, 20, 38, 7,  32, 1,  26, 44, 45, 14, 39, 8,  33, 2,  27};
constexpr int ORDER8[] = {7,  57, 58, 4,  3,  61, 62, 0,  48, 14, 13, 51, 52, 10, 9,  55,
                          40, 22, 21, 43, 44, 18, 17, 47, 31, 33, 34, 28, 27, 37, 38, 24,
                          39, 25, 26, 36, 35, 29, 30, 32, 16, 46, 45, 19, 20, 42, 41, 23,
                          8,  54, 53, 11, 12, 50, 49, 15, 63, 1,  2,  60, 59, 5,  6,  56};

constexpr const int* ORDERS[] = {ORDER1, ORDER2, ORDER3, ORDER4, ORDER5, ORDER6, ORDER7, ORDER8};

// The quadtree's coordinates are 16-bit.
constexpr int MAX_SIDE = 32767;

size_t PixelIndex(int x, int y) {
    return static_cast<size_t>(y) * static_cast<size_t>(gRender.width) + static_cast<size_t>(x);
}

void Trace(double sx, double sy, Ray& ray, PixelValue& result, int sample) {
    if (gRender.tracer != nullptr) {
        gRender.tracer(sx, sy, ray, result, sample);
    } else {
        ScreenRay(sx, sy, ray, result, sample);
    }
}

// The time of sample s: spread over the shutter interval by the sample number
// (jittered within its slot), or the frame's time when there is no shutter.
double SampleTime(int s) {
    const Settings& st = gSettings;
    if (st.shutter <= 0) return st.curTime;
    double d = st.jitter ? Uniform() : 0.0;
    double t = st.curTime + (s + d) * st.shutter / gSampling.N;
    // The ray carries its time; the parallel renderer's threads leave the
    // expression clock alone.
    if (!gRender.sampleStreams) SetTime(t);
    return t;
}

double GammaCorrect(double v) {
    return gSettings.gamma == 1.0 ? v : std::pow(v, gSettings.gamma);
}

}  // namespace

const int* SampleOrderTable(int n) {
    if (n < 1 || n > MAX_SAMPLE_SIDE) return nullptr;
    return ORDERS[n - 1];
}

int NodeArea(const QuadNode* node) {
    return (node->w + 1) * (node->h + 1);
}

bool NodeSmall(const QuadNode* node) {
    return NodeArea(node) <= 8;
}

const uint8_t* PreviewColor(int x, int y) {
    return gRender.previewImage + 3 * PixelIndex(x, y);
}

uint8_t SampleLevel(int x, int y) {
    return gRender.sampleMap[PixelIndex(x, y)];
}

Color LinearColor(int x, int y) {
    return gRender.linearImage[PixelIndex(x, y)];
}

double PixelLuminance(int x, int y) {
    const uint8_t* c = PreviewColor(x, y);
    return (0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]) / 255.0;
}

namespace {

// The stream a sample of the parallel renderer draws from, made the calling
// thread's for as long as it lives.
struct OwnStream {
    rng::SampleStream stream;
    explicit OwnStream(int x, int y, int level, int sample)
        : stream(rng::SampleStreamFor(x, y, level, sample, gSettings.curFrame)) {
        rng::tSampleStream = &stream;
    }
    ~OwnStream() { rng::tSampleStream = nullptr; }
    OwnStream(const OwnStream&) = delete;
    OwnStream& operator=(const OwnStream&) = delete;
};

}  // namespace

void PixelSample(int x, int y, int level) {
    if (!PixelClaim(x, y, level)) return;
    // The parallel renderer traces ahead what a split needs; a pixel traced here
    // all the same starts, like each run of its samples, with empty shadow caches.
    if (gRender.sampleStreams) ShadowThreadForget();
    PixelTrace(x, y, level);
}

void PixelTrace(int x, int y, int level) {
    RenderState& r = gRender;
    const Settings& st = gSettings;
    size_t at = PixelIndex(x, y);
    const bool own = r.sampleStreams;

    const SamplingConstants& grid = gSampling;
    const int n = grid.n;
    const int total = grid.N;
    const double c = grid.cell;
    // The n x n cells cover a square of side filterWidth centred on the pixel.
    const double baseX = x + st.xStart - grid.width / 2;
    const double baseY = y + st.yStart - grid.width / 2;

    Color colour;
    if (level == 1) {
        RayStats().supersampledPixels++;
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                int k = j * n + i;
                std::optional<OwnStream> stream;
                if (own) stream.emplace(x + st.xStart, y + st.yStart, 1, r.sampleOrder[k]);
                double sx = baseX + i * c;
                double sy = baseY + j * c;
                if (st.jitter) {
                    sx += Uniform() * c;
                    sy += Uniform() * c;
                }
                int s = r.sampleOrder[k];
                Ray ray = r.eyeRay;
                ray.time = SampleTime(s);
                PixelValue sample;
                Trace(sx, sy, ray, sample, s);
                colour += Color(sample.red, sample.green, sample.blue) *
                          grid.weights[static_cast<size_t>(k)];
            }
        }
    } else {
        std::optional<OwnStream> stream;
        if (own) stream.emplace(x + st.xStart, y + st.yStart, 0, 0);
        int k = static_cast<int>(Uniform() * total);
        if (k > total - 1) k = total - 1;  // u = 1 exactly
        int row = k / n, column = k % n;
        double sy = baseY + row * c;
        double sx = baseX + column * c;
        if (st.jitter) {
            sy += Uniform() * c;
            sx += Uniform() * c;
        }
        int s = r.sampleOrder[k];
        Ray ray = r.eyeRay;
        ray.time = SampleTime(s);
        PixelValue sample;
        Trace(sx, sy, ray, sample, s);
        colour = Color(sample.red, sample.green, sample.blue);
    }

    r.linearImage[at] = colour;
    uint8_t* p = r.previewImage + 3 * at;
    p[0] = QuantizeChannel(GammaCorrect(colour.r));
    p[1] = QuantizeChannel(GammaCorrect(colour.g));
    p[2] = QuantizeChannel(GammaCorrect(colour.b));
}

namespace {

// A new leaf with its corner statistics, from pixels traced already; not drawn.
QuadNode* NodeMake(int x, int y, int w, int h, int level, QuadNode* parent) {
    QuadNode* node = static_cast<QuadNode*>(AllocCleared(1, sizeof(QuadNode)));
    node->x = static_cast<int16_t>(x);
    node->y = static_cast<int16_t>(y);
    node->w = static_cast<int16_t>(w);
    node->h = static_cast<int16_t>(h);
    node->level = static_cast<int16_t>(level);
    node->parent = parent;
    node->leaf = 1;

    double lum[4] = {PixelLuminance(x, y), PixelLuminance(x, y + h), PixelLuminance(x + w, y + h),
                     PixelLuminance(x + w, y)};
    node->mean = static_cast<float>(0.25 * (lum[0] + lum[1] + lum[2] + lum[3]));
    if (NodeSmall(node)) {
        node->priority = 0;
        node->mark = static_cast<int16_t>(gRender.pass + 1);
    } else {
        double variance = 0;
        for (double l : lum) variance += (l - node->mean) * (l - node->mean);
        node->variance = static_cast<float>(variance);
        node->priority = node->variance * static_cast<float>(NodeArea(node));
        node->mark = 0;
    }
    return node;
}

}  // namespace

QuadNode* NodeCreate(int x, int y, int w, int h, int level, QuadNode* parent) {
    QuadNode* node = NodeMake(x, y, w, h, level, parent);
    NodeDraw(node);
    return node;
}

namespace {

// With a window open, new leaves are painted only when the window is about to
// be sent to the display: a leaf split before then is never painted, since its
// children cover it. Without this every pixel would be painted once per level.
std::vector<QuadNode*> gUnpainted;

void DrawNode(QuadNode* node, bool trace) {
    if (!NodeSmall(node)) {
        PreviewRect(node->x, node->y, node->w, node->h, PreviewColor(node->x, node->y));
    } else {
        for (int row = node->y; row <= node->y + node->h; row++) {
            for (int column = node->x; column <= node->x + node->w; column++) {
                if (trace) PixelSample(column, row, gRender.pass);
                PreviewPixel(column, row, PreviewColor(column, row));
            }
        }
    }
    if (!node->leaf) {
        for (QuadNode* child : node->children) {
            if (child != nullptr) DrawNode(child, trace);
        }
    }
}

// Paints the leaves made since the last send that are leaves still (only
// larger ones wait; small ones are painted when they are made). The nodes
// have long left the cache by then, so each is fetched a few turns ahead.
void PaintUnpainted() {
    const size_t count = gUnpainted.size();
    for (size_t i = 0; i < count; i++) {
        if (i + 32 < count) __builtin_prefetch(gUnpainted[i + 32]);
        QuadNode* node = gUnpainted[i];
        if (node->leaf) DrawNode(node, false);
    }
    gUnpainted.clear();
}

}  // namespace

void NodeDraw(QuadNode* node) {
    if (!PreviewActive() || !node->leaf) {
        DrawNode(node, true);
        return;
    }
    // A small node is finished at its pass when it is made, so no split
    // paints over it before the next send: it is traced and painted now, while
    // its pixels are in the cache. The painting of a larger one waits.
    if (NodeSmall(node)) {
        for (int row = node->y; row <= node->y + node->h; row++) {
            for (int column = node->x; column <= node->x + node->w; column++) {
                PixelSample(column, row, gRender.pass);
            }
        }
        PreviewBlock(node->x, node->y, node->w, node->h, PreviewColor(node->x, node->y),
                     3 * static_cast<size_t>(gRender.width));
        return;
    }
    gUnpainted.push_back(node);
}

void NodeRepaint(QuadNode* node) {
    DrawNode(node, false);
}

void NodeSplit(QuadNode* node, bool priorities) {
    ProgressUpdate();
    const int w = node->w, h = node->h;
    const int x0 = node->x, y0 = node->y;
    const int x1 = x0 + w, y1 = y0 + h;

    if (w == 0 && h == 0) {
        // A single pixel: finish it in place, at the current level.
        PixelSample(x0, y0, gRender.pass);
        PreviewPixel(x0, y0, PreviewColor(x0, y0));
        node->mark = static_cast<int16_t>(gRender.pass + 1);
        node->priority = 0;
        if (priorities && node->parent != nullptr && NodeInScope(node))
            PriorityUpdate(node->parent);
        return;
    }

    const int hw = w / 2, hh = h / 2;
    const int xm = x0 + hw, ym = y0 + hh;
    // One pixel wide (or high): the right (or upper) half would lie outside the
    // node, so the node is split along the other axis only.
    const bool splitX = w > 0, splitY = h > 0;

    const int corners[12][2] = {{xm, y0},     {x0, ym},         {xm, ym},     {x1, ym},
                                {xm, y1},     {xm + 1, y0},     {xm + 1, ym}, {x0, ym + 1},
                                {xm, ym + 1}, {xm + 1, ym + 1}, {x1, ym + 1}, {xm + 1, y1}};
    for (const auto& p : corners) {
        if (p[0] <= x1 && p[1] <= y1) PixelSample(p[0], p[1], 0);
    }

    const int level = node->level + 1;
    node->children[0] = NodeCreate(x0, y0, hw, hh, level, node);
    if (splitX) node->children[1] = NodeCreate(xm + 1, y0, w - hw - 1, hh, level, node);
    if (splitY) node->children[2] = NodeCreate(x0, ym + 1, hw, h - hh - 1, level, node);
    if (splitX && splitY) {
        node->children[3] = NodeCreate(xm + 1, ym + 1, w - hw - 1, h - hh - 1, level, node);
    }
    node->leaf = 0;
    if (priorities && NodeInScope(node)) PriorityUpdate(node);
}

void NodeMakeChildren(const QuadNode* node, QuadNode* children[4]) {
    const int w = node->w, h = node->h;
    const int x0 = node->x, y0 = node->y;
    for (int i = 0; i < 4; i++) children[i] = nullptr;
    if (w == 0 && h == 0) return;
    const int hw = w / 2, hh = h / 2;
    const int xm = x0 + hw, ym = y0 + hh;
    const bool splitX = w > 0, splitY = h > 0;
    const int level = node->level + 1;
    QuadNode* self = const_cast<QuadNode*>(node);
    children[0] = NodeMake(x0, y0, hw, hh, level, self);
    if (splitX) children[1] = NodeMake(xm + 1, y0, w - hw - 1, hh, level, self);
    if (splitY) children[2] = NodeMake(x0, ym + 1, hw, h - hh - 1, level, self);
    if (splitX && splitY) children[3] = NodeMake(xm + 1, ym + 1, w - hw - 1, h - hh - 1, level, self);
}

void NodeAdopt(QuadNode* node, QuadNode* const children[4]) {
    ProgressUpdate();
    if (node->w == 0 && node->h == 0) {
        PreviewPixel(node->x, node->y, PreviewColor(node->x, node->y));
        node->mark = static_cast<int16_t>(gRender.pass + 1);
        node->priority = 0;
        return;
    }
    // Without a window drawing a leaf whose pixels are traced does nothing.
    const bool draw = PreviewActive();
    for (int i = 0; i < 4; i++) {
        node->children[i] = children[i];
        if (draw && children[i] != nullptr) NodeDraw(children[i]);
    }
    node->leaf = 0;
}

void PriorityUpdate(QuadNode* node) {
    bool open = false;
    bool allFull = true;
    float best = 0;
    for (const QuadNode* child : node->children) {
        if (child == nullptr) continue;
        if (child->mark != 2) allFull = false;
        if (!NodeInScope(child)) continue;
        if (!NodeFinished(child)) open = true;
        if (child->priority > best) best = child->priority;
    }
    if (open) {
        node->priority = best;
        node->mark = 0;
    } else {
        node->mark = static_cast<int16_t>(allFull ? 2 : gRender.pass + 1);
        node->priority = 0;
    }
    if (node->parent != nullptr) PriorityUpdate(node->parent);
}

QuadNode* NodeUnderPointer(QuadNode* root) {
    PreviewPoint p = PreviewPointer();
    QuadNode* node = root;
    while (!node->leaf) {
        if (NodeFinished(node)) return nullptr;
        QuadNode* const* c = node->children;
        // Missing right-hand or upper children: the node has no room on that side.
        bool right = c[1] != nullptr && p.x >= c[1]->x;
        bool up = c[2] != nullptr && p.y >= c[2]->y;
        if (right) {
            up = c[3] != nullptr && p.y >= c[3]->y;
            node = up ? c[3] : c[1];
        } else {
            node = up ? c[2] : c[0];
        }
    }
    return NodeFinished(node) ? nullptr : node;
}

QuadNode* NextNode(QuadNode* root) {
    RenderState& r = gRender;
    for (;;) {
        if (PreviewButtonDown(1)) {
            r.pass = 0;
            if (QuadNode* leaf = NodeUnderPointer(root)) return leaf;
        } else if (PreviewButtonDown(3)) {
            r.pass = 1;
            if (QuadNode* leaf = NodeUnderPointer(root)) return leaf;
        }
        if (NodeFinished(root)) {
            if (!r.regionOn) return nullptr;
            r.regionOn = false;
            RegionUpdate(root);
            continue;
        }
        return NodeDescend(root);
    }
}

QuadNode* NodeDescend(QuadNode* root) {
    QuadNode* node = root;
    while (!node->leaf) {
        QuadNode* pick = nullptr;
        for (QuadNode* child : node->children) {
            if (child == nullptr || NodeFinished(child) || !NodeInScope(child)) continue;
            if (pick == nullptr || child->priority > pick->priority) pick = child;
        }
        if (pick == nullptr) return nullptr;
        node = pick;
    }
    return node;
}

void Deepen(QuadNode* node, int level) {
    if (node->level == level) return;
    if (node->leaf) NodeSplit(node);
    for (QuadNode* child : node->children) {
        if (child != nullptr) Deepen(child, level);
    }
}

void RegionSelect() {
    RenderState& r = gRender;
    if (r.regionOn) {
        r.regionOn = false;
        RegionUpdate(r.root);
    }
    PreviewPoint a = PreviewPointer();
    while (PreviewButtonDown(2)) usleep(10000);
    PreviewPoint b = PreviewPointer();
    r.rx0 = std::max(0, std::min(a.x, b.x));
    r.rx1 = std::min(r.width - 1, std::max(a.x, b.x));
    r.ry0 = std::max(0, std::min(a.y, b.y));
    r.ry1 = std::min(r.height - 1, std::max(a.y, b.y));
    r.regionOn = true;
    RegionUpdate(r.root);
}

bool RegionUpdate(QuadNode* node) {
    if (gRender.regionOn && !MeetsRegion(node)) {
        node->mark = static_cast<int16_t>(gRender.pass + 1);
        return false;
    }
    if (node->leaf) {
        if (!NodeSmall(node)) {
            node->mark = 0;
        } else {
            // A small leaf is finished at the level its pixels were traced at. An
            // earlier region may have marked it finished at another level, which
            // would leave it out of (or redo it in) the supersampling pass.
            int lowest = SAMPLE_FULL;
            for (int row = node->y; row <= node->y + node->h; row++) {
                for (int column = node->x; column <= node->x + node->w; column++) {
                    lowest = std::min<int>(lowest, SampleLevel(column, row));
                }
            }
            node->mark = static_cast<int16_t>(lowest - SAMPLE_ONE + 1);
        }
        return true;
    }
    float best = 0;
    bool allFinished = true;
    bool allFull = true;
    for (QuadNode* child : node->children) {
        if (child == nullptr) continue;
        if (RegionUpdate(child) && child->priority > best) best = child->priority;
        if (!NodeFinished(child)) allFinished = false;
        if (child->mark != 2) allFull = false;
    }
    node->priority = best;
    // As in PriorityUpdate: a node whose children are all supersampled is too,
    // so that the supersampling pass never descends into it for nothing.
    node->mark = static_cast<int16_t>(allFinished ? (allFull ? 2 : gRender.pass + 1) : 0);
    return true;
}

void RenderPrepare() {
    RenderState& r = gRender;
    const Settings& st = gSettings;

    r.eyeRay = Ray{};
    r.eyeRay.origin = st.eyep;
    r.eyeRay.depth = 0;
    r.eyeRay.media = nullptr;
    r.eyeRay.time = st.curTime;

    if (st.width < 1 || st.height < 1 || st.width > MAX_SIDE || st.height > MAX_SIDE) {
        ReportFatal("Image of %d x %d pixels cannot be rendered.\n", st.width, st.height);
    }
    // One window serves every frame of a sequence; a frame of another size
    // (a continued one) gets a window of its own size.
    if (PreviewActive() && (r.width != st.width || r.height != st.height)) PreviewClose();
    if (!PreviewActive()) PreviewOpen(st.width, st.height, "lumshow");
    gUnpainted.clear();
    PreviewSetPainter(PaintUnpainted);

    r.width = st.width;
    r.height = st.height;
    size_t pixels = static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
    r.previewImage = static_cast<uint8_t*>(AllocCleared(pixels, 3));
    r.sampleMap = static_cast<uint8_t*>(AllocCleared(pixels, 1));
    r.linearImage = static_cast<Color*>(AllocCleared(pixels, sizeof(Color)));
    r.pass = 0;
    r.regionOn = false;
    r.root = nullptr;
    r.traced[0] = r.traced[1] = 0;
    r.sampleStreams = RenderThreads() > 1;

    r.n = gSampling.n;
    r.sampleOrder = SampleOrderTable(r.n);
    if (r.sampleOrder == nullptr) {
        // Squared in 64 bits: any side the command line gives is reported as it is.
        ReportFatal("Sorry, %lld rays/pixel not supported.\n", static_cast<long long>(r.n) * r.n);
    }
}

void RenderUniform() {
    RenderState& r = gRender;
    PixelSample(0, 0, 0);
    PixelSample(r.width - 1, 0, 0);
    PixelSample(r.width - 1, r.height - 1, 0);
    PixelSample(0, r.height - 1, 0);
    r.root = NodeCreate(0, 0, r.width - 1, r.height - 1, 0, nullptr);
    // A coarse picture of 32 x 32 cells before any priority is used.
    for (int level = 1; level <= 5; level++) Deepen(r.root, level);
}

void RenderLoop() {
    RenderState& r = gRender;
    while (QuadNode* leaf = NextNode(r.root)) {
        NodeSplit(leaf);
        if (PreviewExposed()) NodeRepaint(r.root);
        if (PreviewButtonDown(2)) RegionSelect();
    }
    // The window is read for events at most every few milliseconds, so an
    // exposure may have arrived since the last look: it is served before the
    // frame ends, so that no part of the window stays blank.
    PreviewFlush();
    while (PreviewExposed()) NodeRepaint(r.root);
    PreviewFlush();
}

void RenderRefine() {
    if (RenderThreads() > 1) {
        ParallelRefine();
        return;
    }
    ProgressBegin();
    RenderUniform();
    RenderLoop();
    ProgressEnd();
}

void RenderSupersample() {
    if (RenderThreads() > 1) {
        ParallelSupersample();
        return;
    }
    ProgressBegin();
    gRender.pass = 1;
    RenderLoop();
    ProgressEnd();
}

namespace {

void NodeRelease(QuadNode* node) {
    if (node == nullptr) return;
    for (QuadNode* child : node->children) NodeRelease(child);
    std::free(node);
}

}  // namespace

void RenderRelease() {
    RenderState& r = gRender;
    NodeRelease(r.root);
    std::free(r.previewImage);
    std::free(r.sampleMap);
    std::free(r.linearImage);
    r.root = nullptr;
    r.previewImage = nullptr;
    r.sampleMap = nullptr;
    r.linearImage = nullptr;
}

void RenderOutput(char** argv) {
    const RenderState& r = gRender;
    std::vector<PixelValue> row(static_cast<size_t>(r.width));
    ImageOpen(argv);
    for (int y = 0; y < r.height; y++) {
        for (int x = 0; x < r.width; x++) {
            Color c = LinearColor(x, y);
            row[x].red = c.r;
            row[x].green = c.g;
            row[x].blue = c.b;
            // 0 for an untraced pixel, 128 or 129 for a traced one: the picture
            // output turns these into alpha 0 and 255.
            row[x].alpha = SampleLevel(x, y);
        }
        ImageWriteRow(row.data());
    }
    ImageClose();
}

void ProgressiveRender(int /*argc*/, char** argv) {
    RenderPrepare();
    // Without a window nobody watches the render: the output is opened first, so
    // that a file that cannot be written ends the run before any ray is traced,
    // and a sampling rate that was asked for is used as if the right button had
    // been pressed at the end of the normal pass.
    const bool headless = !PreviewActive();
    if (headless) ImageCreate();
    RenderRefine();
    if (headless && gSettings.samplesAsked && gRender.n > 1) RenderSupersample();
    RenderOutput(argv);
}
