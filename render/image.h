// Picture output: the finished picture as an RLE image, written one scanline at a
// time from the bottom up, and the continuation of an interrupted image.
#pragma once

#include <cstdint>

namespace rle {
class Reader;
}

// One pixel of a scanline handed to ImageWriteRow. The colour channels are
// linear (no gamma exponent applied yet) and not clamped; alpha is coverage.
struct PixelValue {
    double red = 0, green = 0, blue = 0, alpha = 0;
};

// 0 below 0 (and for NaN), 255 above 1, otherwise floor(255 * value).
uint8_t QuantizeChannel(double value);

// Opens the output (gSettings.outputFile, or standard output) and writes the
// header with its comments and the history made from argv (a null-terminated
// argument vector; may be null). When gSettings.resume is on it instead prepares
// appending to the partial image that ImageResume read.
void ImageOpen(char** argv);

// Writes the next scanline: gSettings.width pixels. The colour channels are
// raised to the power gSettings.gamma here, once; alpha is written as is.
void ImageWriteRow(const PixelValue* row);

// Ends the image (no end-of-image code, so that it can be continued) and closes
// the output file.
void ImageClose();

// Reads the partial image named by gSettings.outputFile: its bounds replace the
// image bounds in gSettings and yStart moves past the scanlines already present.
// Ends the program with status 0 when the image is already complete.
void ImageResume();

// The number of scanlines present in the image read by `reader` (positioned just
// after the header), counted from its bottom row: the last row present + 1 - ymin.
// A last row left incomplete by an interrupted run does not count.
int count_rle_rows(rle::Reader& reader);
