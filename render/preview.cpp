#include "render/preview.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int MAX_COLORS = 256;

// One window per run; everything lives until the process ends.
struct PreviewState {
    Display* display = nullptr;
    int screen = 0;
    Visual* visual = nullptr;
    int visualClass = 0;
    int depth = 0;
    unsigned long redMask = 0, greenMask = 0, blueMask = 0;
    GC gc = nullptr;
    Colormap colormap = 0;
    unsigned long pixels[MAX_COLORS] = {};
    int ncolors = 0;
    Window window = 0;
    int windowHeight = 0;
};

PreviewState gPreview;

bool DisplayNamed() {
    const char* name = std::getenv("DISPLAY");
    return name != nullptr && name[0] != '\0';
}

// The visual of the given class with the greatest depth; on equal depth the
// earliest in the server's list. False when the display offers none.
bool FindVisual(Display* display, int visualClass, XVisualInfo* chosen) {
    XVisualInfo want{};
    want.c_class = visualClass;
    int count = 0;
    XVisualInfo* list = XGetVisualInfo(display, VisualClassMask, &want, &count);
    if (list == nullptr) return false;
    int best = 0;
    for (int i = 1; i < count; i++) {
        if (list[i].depth > list[best].depth) best = i;
    }
    bool found = count > 0;
    if (found) *chosen = list[best];
    XFree(list);
    return found;
}

// Picks the preview's visual: a PseudoColor one when there is any; otherwise
// the default visual when it is TrueColor or DirectColor, else the deepest
// TrueColor, else the deepest DirectColor visual.
bool ChooseVisual(Display* display, XVisualInfo* chosen) {
    if (FindVisual(display, PseudoColor, chosen)) return true;
    int screen = DefaultScreen(display);
    Visual* dflt = DefaultVisual(display, screen);
    XVisualInfo want{};
    want.visualid = XVisualIDFromVisual(dflt);
    int count = 0;
    XVisualInfo* list = XGetVisualInfo(display, VisualIDMask, &want, &count);
    if (list != nullptr) {
        bool usable = count > 0 && (list[0].c_class == TrueColor || list[0].c_class == DirectColor);
        if (usable) *chosen = list[0];
        XFree(list);
        if (usable) return true;
    }
    return FindVisual(display, TrueColor, chosen) || FindVisual(display, DirectColor, chosen);
}

// A 16-bit channel value placed into the bits of a TrueColor channel mask.
unsigned long ChannelBits(unsigned value16, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    unsigned long value = bits >= 16 ? static_cast<unsigned long>(value16) << (bits - 16)
                                     : static_cast<unsigned long>(value16) >> (16 - bits);
    return (value << shift) & mask;
}

unsigned long GreyPixel(const uint8_t rgb[3]) {
    return gPreview.pixels[PreviewGreyLevel(rgb, gPreview.ncolors)];
}

// Tries to allocate ncolors read-only grey cells; on any failure releases the
// cells of this attempt and reports false.
bool AllocSharedRamp(int ncolors) {
    PreviewState& p = gPreview;
    for (int i = 0; i < ncolors; i++) {
        XColor c{};
        c.red = c.green = c.blue = static_cast<unsigned short>(PreviewRampValue(i, ncolors));
        c.flags = DoRed | DoGreen | DoBlue;
        if (!XAllocColor(p.display, p.colormap, &c)) {
            for (int j = 0; j < i; j++) XFreeColors(p.display, p.colormap, &p.pixels[j], 1, 0);
            return false;
        }
        p.pixels[i] = c.pixel;
    }
    p.ncolors = ncolors;
    return true;
}

void FailColormap() {
    std::fprintf(stderr, "Could not create color map for visual\n");
    std::exit(-2);
}

}  // namespace

unsigned PreviewRampValue(int i, int ncolors) {
    return static_cast<unsigned>(65536.0 * std::pow(static_cast<double>(i) / ncolors, 0.4));
}

int PreviewGreyLevel(const uint8_t rgb[3], int ncolors) {
    float g = (0.35f * rgb[0] + 0.55f * rgb[1] + 0.1f * rgb[2]) / 256.0f;
    int level = static_cast<int>(static_cast<float>(ncolors) * g);
    if (level >= ncolors) level = ncolors - 1;
    return level < 0 ? 0 : level;
}

void PreviewColormap() {
    PreviewState& p = gPreview;
    Window root = RootWindow(p.display, p.screen);
    bool isDefault = p.visual == DefaultVisual(p.display, p.screen);

    if (p.visualClass == TrueColor) {
        // Fixed pixel values: the ramp goes straight through the channel masks.
        p.colormap = isDefault ? DefaultColormap(p.display, p.screen)
                               : XCreateColormap(p.display, root, p.visual, AllocNone);
        p.ncolors = MAX_COLORS;
        for (int i = 0; i < MAX_COLORS; i++) {
            unsigned v = PreviewRampValue(i, MAX_COLORS);
            p.pixels[i] = ChannelBits(v, p.redMask) | ChannelBits(v, p.greenMask) |
                          ChannelBits(v, p.blueMask);
        }
        return;
    }

    p.colormap = isDefault ? DefaultColormap(p.display, p.screen)
                           : XCreateColormap(p.display, root, p.visual, AllocNone);
    for (int n = 256; n >= 16; n /= 2) {
        if (AllocSharedRamp(n)) return;
    }

    // Not even 16 shared cells: a private colormap with as many writable cells as it gives.
    p.colormap = XCreateColormap(p.display, root, p.visual, AllocNone);
    if (p.colormap == 0) FailColormap();
    int n = 0;
    while (n < MAX_COLORS &&
           XAllocColorCells(p.display, p.colormap, False, nullptr, 0, &p.pixels[n], 1)) {
        n++;
    }
    if (n == 0) FailColormap();  // a ramp needs at least one level
    p.ncolors = n;
    for (int i = 0; i < n; i++) {
        XColor c{};
        c.pixel = p.pixels[i];
        c.red = c.green = c.blue = static_cast<unsigned short>(PreviewRampValue(i, n));
        c.flags = DoRed | DoGreen | DoBlue;
        XStoreColor(p.display, p.colormap, &c);
    }
}

void PreviewOpen(int width, int height, const char* name) {
    PreviewState& p = gPreview;
    if (!DisplayNamed()) return;  // headless: render without a window

    if (p.display == nullptr) {
        p.display = XOpenDisplay(nullptr);
        if (p.display == nullptr) {
            std::fprintf(stderr, "lumshow: Can't open display %s\n", XDisplayName(nullptr));
            std::exit(1);
        }
        XVisualInfo chosen{};
        if (!ChooseVisual(p.display, &chosen)) {
            std::fprintf(stderr, "Can't find any PseudoColor visual from display %s.\n",
                         XDisplayName(nullptr));
            std::exit(1);
        }
        p.visual = chosen.visual;
        p.visualClass = chosen.c_class;
        p.depth = chosen.depth;
        p.screen = chosen.screen;
        p.redMask = chosen.red_mask;
        p.greenMask = chosen.green_mask;
        p.blueMask = chosen.blue_mask;
        PreviewColormap();
    }
    p.windowHeight = height;

    XSetWindowAttributes attr{};
    attr.background_pixel = BlackPixel(p.display, p.screen);
    attr.border_pixel = WhitePixel(p.display, p.screen);
    attr.backing_store = Always;
    attr.event_mask = ExposureMask;
    attr.colormap = p.colormap;
    // The window takes the depth of its visual, which differs from the root's
    // when a non-default visual was chosen.
    p.window = XCreateWindow(
        p.display, RootWindow(p.display, p.screen), 0, 0, static_cast<unsigned>(width),
        static_cast<unsigned>(height), 2, p.depth, InputOutput, p.visual,
        CWBackPixel | CWBorderPixel | CWBackingStore | CWEventMask | CWColormap, &attr);
    // The screen's default graphics context only draws at the root's depth.
    if (p.gc == nullptr) {
        p.gc = p.depth == DefaultDepth(p.display, p.screen)
                   ? DefaultGC(p.display, p.screen)
                   : XCreateGC(p.display, p.window, 0, nullptr);
    }

    XSizeHints hints{};
    hints.flags = PSize | PMinSize | PMaxSize;
    hints.width = hints.min_width = hints.max_width = width;
    hints.height = hints.min_height = hints.max_height = height;
    XSetStandardProperties(p.display, p.window, name, name, None, nullptr, 0, &hints);

    XMapWindow(p.display, p.window);
    XFlush(p.display);
}

void PreviewPixel(int x, int y, const uint8_t rgb[3]) {
    PreviewState& p = gPreview;
    if (p.window == 0) return;
    XSetForeground(p.display, p.gc, GreyPixel(rgb));
    XFillRectangle(p.display, p.window, p.gc, x, p.windowHeight - 1 - y, 1, 1);
}

void PreviewRect(int x, int y, int w, int h, const uint8_t rgb[3]) {
    PreviewState& p = gPreview;
    if (p.window == 0) return;
    XSetForeground(p.display, p.gc, GreyPixel(rgb));
    XFillRectangle(p.display, p.window, p.gc, x, p.windowHeight - 1 - (y + h),
                   static_cast<unsigned>(w + 1), static_cast<unsigned>(h + 1));
    XFlush(p.display);
}

namespace {

struct PointerState {
    bool sameScreen;
    int x, y;
    unsigned mask;
};

PointerState QueryPointer() {
    PreviewState& p = gPreview;
    Window root, child;
    int rootX, rootY, x, y;
    unsigned mask;
    bool same = XQueryPointer(p.display, p.window, &root, &child, &rootX, &rootY, &x, &y, &mask);
    return {same, x, y, mask};
}

}  // namespace

bool PreviewButtonDown(int b) {
    if (gPreview.window == 0) return false;
    PointerState s = QueryPointer();
    if (!s.sameScreen) return false;
    switch (b) {
        case 1:
            return (s.mask & Button1Mask) != 0;
        case 2:
            return (s.mask & Button2Mask) != 0;
        case 3:
            return (s.mask & Button3Mask) != 0;
        default:
            return false;
    }
}

PreviewPoint PreviewPointer() {
    if (gPreview.window == 0) return {};
    PointerState s = QueryPointer();
    if (!s.sameScreen) return {};
    return {s.x, gPreview.windowHeight - 1 - s.y};
}

bool PreviewExposed() {
    PreviewState& p = gPreview;
    if (p.window == 0) return false;
    XEvent event;
    if (!XCheckTypedEvent(p.display, Expose, &event)) return false;
    const XExposeEvent& e = event.xexpose;
    XSetForeground(p.display, p.gc, p.pixels[0]);
    XFillRectangle(p.display, p.window, p.gc, e.x, e.y, static_cast<unsigned>(e.width),
                   static_cast<unsigned>(e.height));
    XFlush(p.display);
    return true;
}

bool PreviewActive() {
    return gPreview.window != 0;
}

int PreviewColorCount() {
    return gPreview.window != 0 ? gPreview.ncolors : 0;
}

void PreviewFlush() {
    if (gPreview.window != 0) XFlush(gPreview.display);
}

void PreviewClose() {
    if (gPreview.display != nullptr) XCloseDisplay(gPreview.display);
    gPreview = PreviewState{};
}
