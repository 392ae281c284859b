// The preview window: the picture while it is rendered, in shades of grey on a
// PseudoColor visual and in its own colours on a TrueColor or DirectColor one,
// and the mouse state the renderer polls between refinement steps.
//
// Painting goes into an image on the client side (shared with the server when
// it offers shared memory); the parts that changed are sent at most about 30
// times a second, on an exposure and on PreviewFlush. The pointer is read from
// the server at most every 10 ms; polls in between get the last reading, and a
// reading takes the reply to the query sent the time before, so a poll never
// waits for the server (the first reading after a pause does).
//
// Coordinates are image coordinates: column 0 at the left, row 0 at the bottom.
// When the environment names no display (DISPLAY unset or empty) no window is
// opened: painting does nothing, no button is down, the pointer is at (0, 0)
// and nothing is ever exposed.
#pragma once

#include <cstddef>
#include <cstdint>

struct PreviewPoint {
    int x = 0;
    int y = 0;
};

// Opens the display (once per process), chooses the visual, allocates the grey
// ramp and maps a window of exactly width x height that cannot be resized.
// Failures print their message on standard error and end the program.
void PreviewOpen(int width, int height, const char* name);

// Allocates the grey ramp into the colormap of the chosen visual; called by PreviewOpen.
void PreviewColormap();

// Paints image pixel (x, y) with an 8-bit red, green, blue triple (its grey on
// PseudoColor). It goes out with the next send.
void PreviewPixel(int x, int y, const uint8_t rgb[3]);

// Paints the (w + 1) x (h + 1) pixels whose lower-left pixel is (x, y) as
// PreviewPixel would, pixel (x + i, y + j) with the triple at rgb + j * stride
// + 3 * i (rows of the block from the bottom, as in the renderer's store).
void PreviewBlock(int x, int y, int w, int h, const uint8_t* rgb, size_t stride);

// Paints the (w + 1) x (h + 1) block whose lower-left pixel is (x, y), and sends
// what was painted when a send is due.
void PreviewRect(int x, int y, int w, int h, const uint8_t rgb[3]);

// Whether pointer button b (1 left, 2 middle, 3 right) is held.
bool PreviewButtonDown(int b);

// The pointer position in image coordinates, not clipped to the window.
PreviewPoint PreviewPointer();

// Consumes at most one pending exposure, painting its rectangle with grey level 0
// and sending it at once. The caller repaints the picture when this returns true.
bool PreviewExposed();

// A routine that paints what its caller has put off painting (with
// PreviewRect and PreviewPixel). It is called before every send, so that a
// caller can paint at that moment only what is still to be seen; null for none.
using PreviewPainter = void (*)();
void PreviewSetPainter(PreviewPainter painter);

// Whether a window is open.
bool PreviewActive();

// The number of grey levels obtained (0 while no window is open).
int PreviewColorCount();

// The ramp's grey value for level i of ncolors: 65536 * (i / ncolors)^0.4, truncated.
unsigned PreviewRampValue(int i, int ncolors);

// The ramp level that shows an 8-bit colour among ncolors levels:
// floor(ncolors * (0.35 R + 0.55 G + 0.1 B) / 256), in single precision.
int PreviewGreyLevel(const uint8_t rgb[3], int ncolors);

// Whether the window shows colours (a TrueColor or DirectColor visual) rather
// than the grey ramp.
bool PreviewInColour();

// Whether the window's image is shared with the server (MIT-SHM).
bool PreviewSharedImage();

// Sends everything painted so far and waits until the server has it.
void PreviewFlush();

// Closes the display and forgets the window, so that a later PreviewOpen starts
// afresh. The program itself never calls it: its window lasts until it exits.
void PreviewClose();
