// Picture output: the finished picture as an RLE image, written one scanline at a
// time from the bottom up (or as a PNG image for a name ending in ".png"), and the
// continuation of an interrupted RLE image.
#pragma once

#include <cstdint>
#include <string>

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

// Opens the output before the picture is rendered, as ImageOpen would (creating
// the file, or opening the partial image for appending), so that an output that
// cannot be written ends the run before any ray is traced; ImageOpen then writes
// into it. With no output file named, standard output must not be a terminal.
void ImageCreate();

// Opens the output (gSettings.outputFile, or standard output) unless ImageCreate
// has, and writes the header with its comments and the history made from argv
// (a null-terminated argument vector; may be null). When gSettings.resume is on
// it instead prepares appending to the partial image that ImageResume read.
// An output name ending in ".png" (any case) gets a PNG image instead: 8 bits
// per sample, 16 with gSettings.exponential, RGBA with gSettings.alpha, the
// comments as text chunks; it is written whole by ImageClose.
void ImageOpen(char** argv);

// Writes the next scanline: gSettings.width pixels. The colour channels are
// raised to the power gSettings.gamma here, once; alpha is written as is.
void ImageWriteRow(const PixelValue* row);

// Ends the image (no end-of-image code, so that it can be continued; a PNG is
// written whole here) and closes the output file.
void ImageClose();

// Reads the partial image named by gSettings.outputFile: its bounds replace the
// image bounds in gSettings and yStart moves past the scanlines already present.
// Ends the program with status 0 when the image is already complete.
void ImageResume();

// What the file of one frame of a sequence holds, for continuing the sequence.
// Missing: no file, an empty one, or a PNG that does not decode to its end (made
// anew). Partial: for ImageResume to continue, or to refuse. Complete: every
// scanline of the image is present.
enum class ImageState { Missing, Partial, Complete };
ImageState ImageInspect(const std::string& name);

// The number of scanlines present in the image read by `reader` (positioned just
// after the header), counted from its bottom row: the last row present + 1 - ymin.
// A last row left incomplete by an interrupted run does not count.
int count_rle_rows(rle::Reader& reader);
