#include "render/preview.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int MAX_COLORS = 256;

// The picture is painted into a client-side image and sent to the server in
// tiles that changed, at most this often (and whenever the renderer asks for a
// flush), so painting costs memory writes rather than requests.
constexpr int TILE_W = 64;
constexpr int TILE_H = 16;
constexpr int64_t SEND_INTERVAL_NS = 1'000'000'000 / 30;
// A send may take at most this share of the time between sends (a large
// picture without shared memory goes through the socket).
constexpr int64_t SEND_SHARE = 10;
// The pointer and the event queue are read from the server at most this often;
// between reads the renderer's polls are answered from the last reading.
constexpr int64_t QUERY_INTERVAL_NS = 10'000'000;
// A reading this long after the last one follows a pause of the polls: it
// waits for the pointer as it is now rather than take the reply sent before.
constexpr int64_t PAUSE_NS = 100'000'000;

struct PointerState {
    bool sameScreen = false;
    int x = 0, y = 0;
    unsigned mask = 0;
};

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
    // TrueColor and DirectColor show colours: a pixel value is the OR of one
    // entry of each table, indexed by the 8-bit channel.
    bool colour = false;
    unsigned long redBits[256] = {}, greenBits[256] = {}, blueBits[256] = {};
    Window window = 0;
    int windowWidth = 0;
    int windowHeight = 0;

    // The window's picture on the client side (null: draw with requests).
    XImage* image = nullptr;
    bool shared = false;  // the image lives in a segment shared with the server
    XShmSegmentInfo shm{};
    bool swapBytes = false;  // the image's byte order is not this machine's
    // Tiles painted since the last send, row by row.
    std::vector<uint8_t> dirty;
    int tilesX = 0, tilesY = 0;
    bool anyDirty = false;
    int64_t nextSend = 0;
    // What the caller has put off painting is painted before every send.
    PreviewPainter painter = nullptr;
    bool painting = false;

    PointerState pointer;
    // The pointer query in flight: its reply is collected at the next reading,
    // so that no poll waits for the server (which may be busy with the picture).
    bool queryPending = false;
    unsigned querySequence = 0;
    int64_t lastQuery = 0;
    int64_t nextQuery = 0;
    int64_t nextRead = 0;

    int64_t lastClock = 0;
    int pollSkip = 1, pollsLeft = 0;
};

PreviewState gPreview;

// A coarse monotonic clock: cheap enough to read on every poll, fine enough
// for the intervals above.
int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The clock as the polls see it. While polls come faster than the coarse
// clock ticks, it is read only every few polls (up to 8), and on every poll
// again as soon as they slow down: a caller that polls in a waiting loop is
// blind for at most 7 polls. The polls come several times for every split of
// the tree, so what they do between readings is inline.
int64_t ReadPollClock();
[[gnu::always_inline]] inline int64_t PollClock() {
    PreviewState& p = gPreview;
    if (--p.pollsLeft > 0) return p.lastClock;
    return ReadPollClock();
}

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

// A 16-bit channel value placed into the bits of a channel mask.
unsigned long ChannelBits(unsigned value16, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    unsigned long value = bits >= 16 ? static_cast<unsigned long>(value16) << (bits - 16)
                                     : static_cast<unsigned long>(value16) >> (16 - bits);
    return (value << shift) & mask;
}

[[gnu::always_inline]] inline unsigned long PixelOf(const uint8_t rgb[3]) {
    const PreviewState& p = gPreview;
    if (p.colour) return p.redBits[rgb[0]] | p.greenBits[rgb[1]] | p.blueBits[rgb[2]];
    return p.pixels[PreviewGreyLevel(rgb, p.ncolors)];
}

// Tries to allocate ncolors read-only grey cells; on any failure releases the
// cells of this attempt and reports false. The requests are sent all at once
// and their replies read afterwards, so that the ramp costs one round trip to
// the server rather than one per cell; a cell asked for after one that failed
// is released like the others, which leaves the colormap as asking for the
// cells one by one would.
bool AllocSharedRamp(int ncolors) {
    PreviewState& p = gPreview;
    xcb_connection_t* connection = XGetXCBConnection(p.display);
    XFlush(p.display);  // the colormap must exist before these requests arrive
    std::vector<xcb_alloc_color_cookie_t> cookies(static_cast<size_t>(ncolors));
    for (int i = 0; i < ncolors; i++) {
        auto v = static_cast<uint16_t>(PreviewRampValue(i, ncolors));
        cookies[static_cast<size_t>(i)] =
            xcb_alloc_color(connection, static_cast<xcb_colormap_t>(p.colormap), v, v, v);
    }
    bool all = true;
    std::vector<unsigned long> obtained;
    for (int i = 0; i < ncolors; i++) {
        xcb_generic_error_t* error = nullptr;
        xcb_alloc_color_reply_t* reply =
            xcb_alloc_color_reply(connection, cookies[static_cast<size_t>(i)], &error);
        if (reply != nullptr) {
            p.pixels[i] = reply->pixel;
            obtained.push_back(reply->pixel);
            std::free(reply);
        } else {
            all = false;
            std::free(error);
        }
    }
    if (!all) {
        for (unsigned long& pixel : obtained) XFreeColors(p.display, p.colormap, &pixel, 1, 0);
        return false;
    }
    p.ncolors = ncolors;
    return true;
}

void FailColormap() {
    std::fprintf(stderr, "Could not create color map for visual\n");
    std::exit(-2);
}

// The channel tables of a colour visual: 8-bit channel value v (as 257 v in 16
// bits) goes into the bits of the channel's mask.
void ColourTables() {
    PreviewState& p = gPreview;
    p.colour = true;
    for (unsigned v = 0; v < 256; v++) {
        p.redBits[v] = ChannelBits(v * 257, p.redMask);
        p.greenBits[v] = ChannelBits(v * 257, p.greenMask);
        p.blueBits[v] = ChannelBits(v * 257, p.blueMask);
    }
    // The ramp stays defined (its level 0 paints exposures), in the same colours.
    p.ncolors = MAX_COLORS;
    for (int i = 0; i < MAX_COLORS; i++) {
        unsigned v = PreviewRampValue(i, MAX_COLORS);
        p.pixels[i] = ChannelBits(v, p.redMask) | ChannelBits(v, p.greenMask) |
                      ChannelBits(v, p.blueMask);
    }
}

// A DirectColor colormap of its own whose every channel maps its index
// straight to the matching intensity, so that DirectColor pixels made like
// TrueColor ones show the same colours.
void DirectColormap() {
    PreviewState& p = gPreview;
    p.colormap = XCreateColormap(p.display, RootWindow(p.display, p.screen), p.visual, AllocAll);
    if (p.colormap == 0) FailColormap();
    const int entries = p.visual->map_entries;
    const unsigned long masks[3] = {p.redMask, p.greenMask, p.blueMask};
    for (int i = 0; i < entries; i++) {
        XColor c{};
        for (int k = 0; k < 3; k++) {
            int bits = std::popcount(masks[k]);
            if (bits == 0 || bits > 16 || i >= (1 << bits)) continue;
            unsigned short value =
                static_cast<unsigned short>(bits == 1 ? i * 65535 : i * 65535 / ((1 << bits) - 1));
            c.pixel |= (static_cast<unsigned long>(i) << std::countr_zero(masks[k])) & masks[k];
            if (k == 0) c.red = value, c.flags |= DoRed;
            if (k == 1) c.green = value, c.flags |= DoGreen;
            if (k == 2) c.blue = value, c.flags |= DoBlue;
        }
        if (c.flags != 0) XStoreColor(p.display, p.colormap, &c);
    }
}

// ---- The client-side image ----

uint16_t SwapBytes(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

uint32_t SwapBytes(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

bool gShmFailed = false;
unsigned long gAttachSerial = 0;
XErrorHandler gPreviousHandler = nullptr;

// Notes the failure of the segment's attachment; any other error goes to the
// handler that was in place, as if this one were not there.
int NoteShmFailure(Display* display, XErrorEvent* error) {
    if (error->serial == gAttachSerial) {
        gShmFailed = true;
        return 0;
    }
    return gPreviousHandler != nullptr ? gPreviousHandler(display, error) : 0;
}

// The window's image in a segment shared with the server, when the server
// offers the extension and can reach the segment (it cannot from another host).
XImage* CreateSharedImage(int width, int height) {
    PreviewState& p = gPreview;
    if (!XShmQueryExtension(p.display)) return nullptr;
    XShmSegmentInfo& shm = p.shm;
    shm = XShmSegmentInfo{};
    XImage* image = XShmCreateImage(p.display, p.visual, static_cast<unsigned>(p.depth), ZPixmap,
                                    nullptr, &shm, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height));
    if (image == nullptr) return nullptr;
    size_t size = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
    shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shm.shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    void* address = shmat(shm.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return nullptr;
    }
    shm.shmaddr = image->data = static_cast<char*>(address);
    shm.readOnly = False;
#ifdef MADV_POPULATE_WRITE
    // The whole image is painted in the end: its pages are made at once
    // rather than one fault at a time (no harm where the kernel cannot).
    madvise(address, size, MADV_POPULATE_WRITE);
#endif

    gShmFailed = false;
    gPreviousHandler = XSetErrorHandler(NoteShmFailure);
    gAttachSerial = NextRequest(p.display);
    XShmAttach(p.display, &shm);
    XSync(p.display, False);
    XSetErrorHandler(gPreviousHandler);
    gPreviousHandler = nullptr;
    // Marked for removal now: the segment goes when both sides have let go of
    // it, however the program ends.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    if (gShmFailed) {
        shmdt(shm.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        shm = XShmSegmentInfo{};
        return nullptr;
    }
    return image;
}

XImage* CreatePlainImage(int width, int height) {
    PreviewState& p = gPreview;
    XImage* image =
        XCreateImage(p.display, p.visual, static_cast<unsigned>(p.depth), ZPixmap, 0, nullptr,
                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (image == nullptr) return nullptr;
    size_t size = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
    // Not counted with the renderer's allocations: the statistics are the same
    // with and without a window. XDestroyImage releases it with free.
    image->data = static_cast<char*>(std::calloc(size, 1));
    if (image->data == nullptr) {
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

void DestroyImage() {
    PreviewState& p = gPreview;
    if (p.image == nullptr) return;
    if (p.shared) {
        XShmDetach(p.display, &p.shm);
        XSync(p.display, False);
        shmdt(p.shm.shmaddr);
        p.image->data = nullptr;
    }
    XDestroyImage(p.image);
    p.image = nullptr;
    p.shared = false;
    p.dirty.clear();
    p.anyDirty = false;
}

void Fill(int x, int y, int w, int h, unsigned long pixel);

// The image starts black, as the window's background. Where the server offers
// shared memory, this waits for the server once.
void CreateImage(int width, int height) {
    PreviewState& p = gPreview;
    DestroyImage();
    p.image = CreateSharedImage(width, height);
    p.shared = p.image != nullptr;
    if (p.image == nullptr) p.image = CreatePlainImage(width, height);
    if (p.image == nullptr) return;  // painted with requests instead
    const bool littleEndian = std::endian::native == std::endian::little;
    p.swapBytes = (p.image->byte_order == LSBFirst) != littleEndian;
    p.tilesX = (width + TILE_W - 1) / TILE_W;
    p.tilesY = (height + TILE_H - 1) / TILE_H;
    p.dirty.assign(static_cast<size_t>(p.tilesX) * static_cast<size_t>(p.tilesY), 0);
    unsigned long black = BlackPixel(p.display, p.screen);
    if (black != 0) Fill(0, 0, width, height, black);  // new memory is all zero
    std::fill(p.dirty.begin(), p.dirty.end(), 0);
    p.anyDirty = false;
}

template <typename T>
void FillRows(int x, int y, int w, int h, T value) {
    XImage* image = gPreview.image;
    for (int row = y; row < y + h; row++) {
        T* at = reinterpret_cast<T*>(image->data + static_cast<size_t>(row) * image->bytes_per_line) + x;
        std::fill(at, at + w, value);
    }
}

// Marks the tiles of the window rectangle with corners (x0, y0) and (x1, y1),
// inclusive. A rectangle smaller than a tile meets at most two tiles each way.
[[gnu::always_inline]] inline void MarkSmall(int x0, int y0, int x1, int y1) {
    PreviewState& p = gPreview;
    const unsigned tx0 = static_cast<unsigned>(x0) / TILE_W;
    const unsigned tx1 = static_cast<unsigned>(x1) / TILE_W;
    uint8_t* row = p.dirty.data() + static_cast<size_t>(static_cast<unsigned>(y0) / TILE_H) *
                                        static_cast<size_t>(p.tilesX);
    row[tx0] = row[tx1] = 1;
    if (static_cast<unsigned>(y0) / TILE_H != static_cast<unsigned>(y1) / TILE_H) {
        row += p.tilesX;
        row[tx0] = row[tx1] = 1;
    }
    p.anyDirty = true;
}

void MarkDirty(int x, int y, int w, int h) {
    PreviewState& p = gPreview;
    if (w <= TILE_W && h <= TILE_H) {
        MarkSmall(x, y, x + w - 1, y + h - 1);
        return;
    }
    const int tx0 = x / TILE_W, tx1 = (x + w - 1) / TILE_W;
    for (int ty = y / TILE_H; ty <= (y + h - 1) / TILE_H; ty++) {
        uint8_t* row = p.dirty.data() + static_cast<size_t>(ty) * p.tilesX;
        std::memset(row + tx0, 1, static_cast<size_t>(tx1 - tx0 + 1));
    }
    p.anyDirty = true;
}

// Paints the w x h block at window position (x, y), row 0 at the top, with a
// pixel value; parts outside the window are left out.
void Fill(int x, int y, int w, int h, unsigned long pixel) {
    PreviewState& p = gPreview;
    int x1 = std::min(x + w, p.windowWidth), y1 = std::min(y + h, p.windowHeight);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (x >= x1 || y >= y1) return;
    w = x1 - x;
    h = y1 - y;
    if (p.image == nullptr) {
        XSetForeground(p.display, p.gc, pixel);
        XFillRectangle(p.display, p.window, p.gc, x, y, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
        p.anyDirty = true;  // requests waiting for a flush
        return;
    }
    switch (p.image->bits_per_pixel) {
        case 8:
            FillRows<uint8_t>(x, y, w, h, static_cast<uint8_t>(pixel));
            break;
        case 16: {
            auto v = static_cast<uint16_t>(pixel);
            FillRows<uint16_t>(x, y, w, h, p.swapBytes ? SwapBytes(v) : v);
            break;
        }
        case 32: {
            auto v = static_cast<uint32_t>(pixel);
            FillRows<uint32_t>(x, y, w, h, p.swapBytes ? SwapBytes(v) : v);
            break;
        }
        default:
            for (int row = y; row < y1; row++) {
                for (int column = x; column < x1; column++) XPutPixel(p.image, column, row, pixel);
            }
    }
    MarkDirty(x, y, w, h);
}

// Sends the tiles painted since the last send, each run of neighbouring tiles
// of a tile row as one request, and flushes.
void SendDirty() {
    PreviewState& p = gPreview;
    if (p.painter != nullptr && !p.painting) {
        p.painting = true;
        p.painter();
        p.painting = false;
    }
    if (!p.anyDirty) return;
    p.anyDirty = false;
    if (p.image != nullptr) {
        for (int ty = 0; ty < p.tilesY; ty++) {
            uint8_t* row = p.dirty.data() + static_cast<size_t>(ty) * p.tilesX;
            const int y = ty * TILE_H, h = std::min(TILE_H, p.windowHeight - y);
            for (int tx = 0; tx < p.tilesX;) {
                if (row[tx] == 0) {
                    tx++;
                    continue;
                }
                int end = tx;
                while (end < p.tilesX && row[end] != 0) row[end++] = 0;
                const int x = tx * TILE_W, w = std::min(end * TILE_W, p.windowWidth) - x;
                if (p.shared) {
                    XShmPutImage(p.display, p.window, p.gc, p.image, x, y, x, y,
                                 static_cast<unsigned>(w), static_cast<unsigned>(h), False);
                } else {
                    XPutImage(p.display, p.window, p.gc, p.image, x, y, x, y,
                              static_cast<unsigned>(w), static_cast<unsigned>(h));
                }
                tx = end;
            }
        }
    }
    XFlush(p.display);
}

int64_t ReadPollClock() {
    PreviewState& p = gPreview;
    int64_t now = NowNs();
    if (now == p.lastClock) {
        p.pollSkip = std::min(p.pollSkip * 2, 8);
    } else if (now - p.lastClock > 2'000'000) {
        p.pollSkip = 1;
    }
    p.pollsLeft = p.pollSkip;
    p.lastClock = now;
    return now;
}

// Sends what was painted when the time for it has come.
void SendNow(int64_t now) {
    PreviewState& p = gPreview;
    SendDirty();
    int64_t took = NowNs() - now;
    p.nextSend = now + std::max(SEND_INTERVAL_NS, took * SEND_SHARE);
}

// Sends a query of the pointer relative to the window; its reply is read by
// CollectPointer.
void AskPointer() {
    PreviewState& p = gPreview;
    xcb_connection_t* connection = XGetXCBConnection(p.display);
    p.querySequence =
        xcb_query_pointer(connection, static_cast<xcb_window_t>(p.window)).sequence;
    p.queryPending = true;
    xcb_flush(connection);
}

// Keeps the pointer state of a query's reply (none when the query failed) and
// releases the reply. Off the window's screen the position reads (0, 0), as
// XQueryPointer gives it.
void TakePointer(void* reply) {
    PreviewState& p = gPreview;
    if (reply != nullptr) {
        const auto* r = static_cast<const xcb_query_pointer_reply_t*>(reply);
        p.pointer = r->same_screen ? PointerState{true, r->win_x, r->win_y, r->mask}
                                   : PointerState{false, 0, 0, r->mask};
    }
    std::free(reply);
}

// Takes the reply of the query in flight when it has arrived, without waiting.
void CollectPointer() {
    PreviewState& p = gPreview;
    if (!p.queryPending) return;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_poll_for_reply(XGetXCBConnection(p.display), p.querySequence, &reply, &error)) {
        return;
    }
    p.queryPending = false;
    TakePointer(reply);
    std::free(error);
}

[[gnu::always_inline]] inline void SendWhenDue(int64_t now) {
    const PreviewState& p = gPreview;
    if (now >= p.nextSend && !p.painting) SendNow(now);
}

// Waits for the reply of the query in flight.
void WaitPointer() {
    PreviewState& p = gPreview;
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_wait_for_reply(XGetXCBConnection(p.display), p.querySequence, &error);
    p.queryPending = false;
    TakePointer(reply);
    std::free(error);
}

// Reads the pointer, for Pointer. While the renderer polls often, the reading
// is the reply to the query sent the time before. The first reading after a
// pause of the polls reads the pointer as it is now: the wait holds up no
// rendering.
void QueryPointer() {
    PreviewState& p = gPreview;
    const int64_t now = NowNs();
    if (now - p.lastQuery >= PAUSE_NS) {
        if (p.queryPending) WaitPointer();
        AskPointer();
        WaitPointer();
    } else {
        CollectPointer();
        if (!p.queryPending) AskPointer();
    }
    p.lastQuery = now;
    p.nextQuery = now + QUERY_INTERVAL_NS;
    p.nextRead = p.nextQuery;
}

// The pointer and button state, read from the server at most every
// QUERY_INTERVAL_NS (which also reads the events that have arrived); sends the
// picture first when it is due.
[[gnu::always_inline]] inline const PointerState& Pointer() {
    PreviewState& p = gPreview;
    int64_t now = PollClock();
    SendWhenDue(now);
    if (now >= p.nextQuery) QueryPointer();
    return p.pointer;
}

// The exposures that have arrived while nothing is painted yet (the mapping's,
// when the server has shown the window already): their rectangles get level 0
// as any exposure's, but with nothing painted there is nothing to repaint, so
// they are not reported to the renderer.
void ServeMappingExposure() {
    PreviewState& p = gPreview;
    const unsigned long black = BlackPixel(p.display, p.screen);
    XEvent event;
    while (XCheckTypedWindowEvent(p.display, p.window, Expose, &event)) {
        const XExposeEvent& e = event.xexpose;
        // The image starts with the window's black background.
        if (p.pixels[0] != black) Fill(e.x, e.y, e.width, e.height, p.pixels[0]);
    }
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
        // Fixed pixel values: colours go straight through the channel masks.
        p.colormap = isDefault ? DefaultColormap(p.display, p.screen)
                               : XCreateColormap(p.display, root, p.visual, AllocNone);
        ColourTables();
        return;
    }
    if (p.visualClass == DirectColor) {
        DirectColormap();
        ColourTables();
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

    // A window of this size already open (the next frame of a run) is reused.
    if (p.window != 0 && (p.windowWidth != width || p.windowHeight != height)) {
        DestroyImage();
        XDestroyWindow(p.display, p.window);
        p.window = 0;
    }
    p.windowWidth = width;
    p.windowHeight = height;
    const bool newWindow = p.window == 0;
    if (newWindow) {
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
    }

    XSizeHints hints{};
    hints.flags = PSize | PMinSize | PMaxSize;
    hints.width = hints.min_width = hints.max_width = width;
    hints.height = hints.min_height = hints.max_height = height;
    XSetStandardProperties(p.display, p.window, name, name, None, nullptr, 0, &hints);

    XMapWindow(p.display, p.window);
    // The first reading of the pointer is on its way with the window, and the
    // image's set-up waits for the server (for the shared segment) after the
    // window is mapped: by then the exposure of the mapping has come too.
    if (p.queryPending) {
        xcb_discard_reply(XGetXCBConnection(p.display), p.querySequence);
        p.queryPending = false;
    }
    AskPointer();
    if (newWindow) CreateImage(width, height);
    XFlush(p.display);
    if (newWindow) ServeMappingExposure();
    CollectPointer();
    p.nextSend = p.nextRead = 0;
    p.lastQuery = NowNs();
    p.nextQuery = p.lastQuery + QUERY_INTERVAL_NS;
    p.pollSkip = 1;
    p.pollsLeft = 0;
}

void PreviewPixel(int x, int y, const uint8_t rgb[3]) {
    PreviewState& p = gPreview;
    if (p.window == 0) return;
    const int row = p.windowHeight - 1 - y;
    const unsigned long pixel = PixelOf(rgb);
    // The common case on its own: one pixel of a 32-bit image in this
    // machine's byte order.
    if (p.image != nullptr && p.image->bits_per_pixel == 32 && !p.swapBytes && x >= 0 &&
        x < p.windowWidth && row >= 0 && row < p.windowHeight) {
        char* line = p.image->data + static_cast<size_t>(row) * p.image->bytes_per_line;
        reinterpret_cast<uint32_t*>(line)[x] = static_cast<uint32_t>(pixel);
        p.dirty[static_cast<size_t>(row / TILE_H) * p.tilesX + x / TILE_W] = 1;
        p.anyDirty = true;
        return;
    }
    Fill(x, row, 1, 1, pixel);
}

namespace {

// PreviewBlock for images of T-sized pixels in this machine's byte order,
// the block inside the window; Colour: the pixels come from the channel tables.
template <typename T, bool Colour>
void PaintBlock(int x, int y, int w, int h, const uint8_t* rgb, size_t stride) {
    PreviewState& p = gPreview;
    const int top = p.windowHeight - 1 - (y + h);
    const size_t bytesPerLine = static_cast<size_t>(p.image->bytes_per_line);
    // Window rows go down as image rows go up.
    char* line = p.image->data + static_cast<size_t>(top + h) * bytesPerLine;
    for (int j = 0; j <= h; j++, line -= bytesPerLine, rgb += stride) {
        T* out = reinterpret_cast<T*>(line) + x;
        for (int i = 0; i <= w; i++) {
            const uint8_t* c = rgb + 3 * i;
            unsigned long pixel = Colour ? p.redBits[c[0]] | p.greenBits[c[1]] | p.blueBits[c[2]]
                                         : p.pixels[PreviewGreyLevel(c, p.ncolors)];
            out[i] = static_cast<T>(pixel);
        }
    }
    MarkDirty(x, top, w + 1, h + 1);
}

}  // namespace

void PreviewBlock(int x, int y, int w, int h, const uint8_t* rgb, size_t stride) {
    PreviewState& p = gPreview;
    if (p.window == 0) return;
    const bool inside = x >= 0 && y >= 0 && x + w < p.windowWidth && y + h < p.windowHeight;
    if (inside && p.image != nullptr && p.image->bits_per_pixel == 32 && !p.swapBytes) {
        if (p.colour) {
            PaintBlock<uint32_t, true>(x, y, w, h, rgb, stride);
        } else {
            PaintBlock<uint32_t, false>(x, y, w, h, rgb, stride);
        }
    } else if (inside && p.image != nullptr && p.image->bits_per_pixel == 8) {
        if (p.colour) {
            PaintBlock<uint8_t, true>(x, y, w, h, rgb, stride);
        } else {
            PaintBlock<uint8_t, false>(x, y, w, h, rgb, stride);
        }
    } else {
        for (int j = 0; j <= h; j++) {
            for (int i = 0; i <= w; i++) PreviewPixel(x + i, y + j, rgb + j * stride + 3 * i);
        }
    }
}

void PreviewRect(int x, int y, int w, int h, const uint8_t rgb[3]) {
    PreviewState& p = gPreview;
    if (p.window == 0) return;
    Fill(x, p.windowHeight - 1 - (y + h), w + 1, h + 1, PixelOf(rgb));
    if (!p.painting) SendWhenDue(PollClock());
}

bool PreviewButtonDown(int b) {
    if (gPreview.window == 0) return false;
    const PointerState& s = Pointer();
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
    const PointerState& s = Pointer();
    if (!s.sameScreen) return {};
    return {s.x, gPreview.windowHeight - 1 - s.y};
}

bool PreviewExposed() {
    PreviewState& p = gPreview;
    if (p.window == 0) return false;
    int64_t now = PollClock();
    SendWhenDue(now);
    // Events already read are looked at on every call; the connection is read
    // for new ones at most every QUERY_INTERVAL_NS.
    // (QLength is what XEventsQueued gives for QueuedAlready, without the lock.)
    if (QLength(p.display) == 0) {
        if (now < p.nextRead) return false;
        p.nextRead = now + QUERY_INTERVAL_NS;
        if (XEventsQueued(p.display, QueuedAfterReading) == 0) return false;
    }
    // Only exposures are asked for; anything else the server sends is dropped.
    XEvent event;
    while (XEventsQueued(p.display, QueuedAlready) > 0) {
        XNextEvent(p.display, &event);
        if (event.type != Expose) continue;
        const XExposeEvent& e = event.xexpose;
        Fill(e.x, e.y, e.width, e.height, p.pixels[0]);
        SendDirty();
        return true;
    }
    return false;
}

void PreviewSetPainter(PreviewPainter painter) {
    gPreview.painter = painter;
}

bool PreviewActive() {
    return gPreview.window != 0;
}

int PreviewColorCount() {
    return gPreview.window != 0 ? gPreview.ncolors : 0;
}

bool PreviewInColour() {
    return gPreview.window != 0 && gPreview.colour;
}

bool PreviewSharedImage() {
    return gPreview.window != 0 && gPreview.shared;
}

void PreviewFlush() {
    PreviewState& p = gPreview;
    if (p.window == 0) return;
    SendDirty();
    // Waits until the server has taken everything, so that the picture is on
    // the screen (and the shared image no longer read) when this returns.
    XSync(p.display, False);
}

void PreviewClose() {
    if (gPreview.display != nullptr) {
        if (gPreview.queryPending) {
            xcb_discard_reply(XGetXCBConnection(gPreview.display), gPreview.querySequence);
        }
        DestroyImage();
        XCloseDisplay(gPreview.display);
    }
    gPreview = PreviewState{};
}
