// The progressive refinement renderer: a quadtree over the image is refined
// coarse to fine, largest contrast-times-area first, while the preview window
// shows the picture and the mouse steers the work. When nothing is left to
// refine the picture goes out through the picture output.
//
// Coordinates are window coordinates: column 0..width-1 from the left, row
// 0..height-1 from the bottom; window pixel (x, y) is screen pixel
// (x + xStart, y + yStart).
#pragma once

#include <cstdint>

#include "geom/ray.h"
#include "geom/vector.h"

struct PixelValue;

// One rectangle of the quadtree, allocated zeroed and never freed. It spans
// columns x .. x + w and rows y .. y + h.
struct QuadNode {
    int16_t x, y;
    int16_t w, h;    // width - 1 and height - 1
    int16_t level;   // depth in the tree; the root is 0
    int16_t leaf;    // 1 while the node has no children
    int16_t mark;    // 0 unfinished; >= pass + 1 finished at the current pass; 2 supersampled
    float mean;      // mean luminance of the four corners
    float variance;  // sum over the corners of (luminance - mean)^2
    float priority;  // variance * area for a leaf that is not small; 0 for a small one
    // 0 lower-left, 1 lower-right, 2 upper-left, 3 upper-right. A node one pixel
    // wide has no right-hand children (1, 3) and one a pixel high no upper ones
    // (2, 3); a single pixel is never split.
    QuadNode* children[4];
    QuadNode* parent;
};

// Area (w + 1)(h + 1); a node is small when its area is at most 8.
int NodeArea(const QuadNode* node);
bool NodeSmall(const QuadNode* node);

// The values of sampleMap: not traced, traced with one ray, traced with the full grid.
constexpr uint8_t SAMPLE_NONE = 0;
constexpr uint8_t SAMPLE_ONE = 128;
constexpr uint8_t SAMPLE_FULL = 129;

// The eye-ray tracer: colour and coverage of the ray through screen position
// (sx, sy). Null means ScreenRay; tests put in their own picture.
using SampleTracer = void (*)(double sx, double sy, Ray& ray, PixelValue& result, int sample);

// The process-wide render state of one frame.
struct RenderState {
    int width = 0, height = 0;
    uint8_t* previewImage =
        nullptr;                   // height rows of width x 3 bytes: gamma-corrected 8-bit colour
    uint8_t* sampleMap = nullptr;  // height rows of width bytes: SAMPLE_NONE/ONE/FULL
    Color* linearImage = nullptr;  // the colour of every traced pixel before the gamma exponent
    const int* sampleOrder = nullptr;  // the sample-order table for n
    int n = 0;                         // samples per pixel side
    int pass = 0;                      // 0 normal, 1 supersampling
    bool regionOn = false;
    int rx0 = 0, rx1 = 0, ry0 = 0, ry1 = 0;  // the region, window coordinates, inclusive
    QuadNode* root = nullptr;
    // Pixels traced at level 0 or higher, and at level 1 (for the progress line).
    size_t traced[2] = {0, 0};
    Ray eyeRay;  // the eye-ray template
    SampleTracer tracer = nullptr;
    // Set by the parallel renderer: every sample draws from a generator of its
    // own, seeded from its screen pixel, level, sample number and frame, and
    // leaves the expression clock alone.
    bool sampleStreams = false;
};

extern RenderState gRender;

// The sample-order table for n samples per side (n x n entries, indexed by
// cell row * n + column, row 0 at the bottom), or null when n is not 1..8.
const int* SampleOrderTable(int n);

// The whole frame: sets up, renders while painting the preview window, then
// writes the picture. argv goes to the image header's history. Without a
// window the output is opened before the render, and the supersampling pass
// follows the normal one when -S or the scene asked for more than one sample
// per pixel side.
void ProgressiveRender(int argc, char** argv);

// The steps of ProgressiveRender, for those that drive them one at a time.
// RenderPrepare: the eye-ray template, the window, the image stores and the
// sample-order table ("Sorry, %d rays/pixel not supported.\n" for n outside 1..8).
void RenderPrepare();
// RenderRefine: RenderUniform, then RenderLoop.
void RenderRefine();
// RenderUniform: the four corners, the root and the uniform tree to level 5.
void RenderUniform();
// RenderLoop: refines the leaf NextNode picks, serving exposures and the middle
// button after each split, until nothing is left to refine.
void RenderLoop();
// RenderSupersample: the refinement loop at the supersampling level, as after
// the right button is pressed once the normal pass has ended (the pointer at
// the lower-left pixel, where the refinement order is the same as with none).
void RenderSupersample();
// RenderOutput: every row, bottom to top, through the picture output.
void RenderOutput(char** argv);
// Releases the frame's quadtree and image stores, before the next frame of a
// sequence is prepared.
void RenderRelease();

// Traces window pixel (x, y) at level 0 (one ray) or 1 (the n x n grid) unless
// it has already been traced at that level or a higher one.
void PixelSample(int x, int y, int level);
// The two halves of PixelSample: whether the pixel is still to be traced at the
// level (if so it counts as traced from now on), and the tracing itself, which
// stores its colours.
inline bool PixelClaim(int x, int y, int level) {
    RenderState& r = gRender;
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x);
    if (r.sampleMap[at] >= SAMPLE_ONE + level) return false;
    if (r.sampleMap[at] < SAMPLE_ONE) r.traced[0]++;
    if (level == 1) r.traced[1]++;
    r.sampleMap[at] = static_cast<uint8_t>(SAMPLE_ONE + level);
    return true;
}
void PixelTrace(int x, int y, int level);
// The luminance of a traced pixel's preview colour, in [0, 1].
double PixelLuminance(int x, int y);
// 8-bit preview colour, sample level and linear colour of window pixel (x, y).
const uint8_t* PreviewColor(int x, int y);
uint8_t SampleLevel(int x, int y);
Color LinearColor(int x, int y);

QuadNode* NodeCreate(int x, int y, int w, int h, int level, QuadNode* parent);
void NodeDraw(QuadNode* node);
// Paints the subtree from what has been traced, without tracing anything.
void NodeRepaint(QuadNode* node);
// Without `priorities` the priorities above the node are left for the caller
// to bring up to date (the parallel renderer does so for a batch at a time).
void NodeSplit(QuadNode* node, bool priorities = true);
// NodeSplit without priorities in two steps, for a node all of whose pixels
// the split needs (its corners and those of its new small children) are traced
// already: the parallel renderer claims and traces them ahead. NodeMakeChildren
// makes the children (none for a single pixel) from the traced pixels, without
// linking them in or drawing them: it reads only the node's place and the
// pixels, so any thread may make them. NodeAdopt then links them in, with the
// marks and painting of NodeSplit, without looking up each pixel again.
void NodeMakeChildren(const QuadNode* node, QuadNode* children[4]);
void NodeAdopt(QuadNode* node, QuadNode* const children[4]);
void PriorityUpdate(QuadNode* node);
QuadNode* NextNode(QuadNode* root);
// From root down through the open in-scope child of highest priority to a leaf;
// null when a node on the way has no such child.
QuadNode* NodeDescend(QuadNode* root);
QuadNode* NodeUnderPointer(QuadNode* root);
void Deepen(QuadNode* node, int level);
void RegionSelect();
bool RegionUpdate(QuadNode* node);

// Finished at the current pass; in scope (the region is off or the node meets it).
inline bool NodeFinished(const QuadNode* node) {
    return node->mark >= gRender.pass + 1;
}
inline bool MeetsRegion(const QuadNode* node) {
    const RenderState& r = gRender;
    return node->x <= r.rx1 && node->y <= r.ry1 && node->x + node->w >= r.rx0 &&
           node->y + node->h >= r.ry0;
}
inline bool NodeInScope(const QuadNode* node) {
    return !gRender.regionOn || MeetsRegion(node);
}
