// Image textures: a picture read from a file and wrapped onto objects through a
// mapping. The pixel at a hit's (u, v) scales the surface's colours, drives one
// other surface field, or bumps the normal.
//
// Image files are Utah RLE images or PNG images; the file's first bytes decide
// which, whatever its name. Each file is decoded once into memory, one byte per
// sample, and shared by every texture that names it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "texture/texture.h"

struct Surface;

// One decoded image file, kept on a list for the whole run.
struct Image {
    int width = 0, height = 0;
    int channels = 0;    // colour channels in the file
    bool alpha = false;  // the file has an alpha channel
    int planes = 0;      // channels + alpha
    size_t planesize = 0;  // width * height
    // planes * planesize bytes, plane after plane: alpha first when there is one,
    // then the colour channels. Row y of a plane (0 = the bottom row) starts at
    // y * width. Counted memory that lives as long as the program.
    uint8_t* data = nullptr;
    std::string name;  // the file name as the scene wrote it
    Image* next = nullptr;

    // Sample (x, y) of plane p, in 0 .. 255.
    uint8_t At(int p, int x, int y) const {
        return data[static_cast<size_t>(p) * planesize + static_cast<size_t>(y) * width + x];
    }
};

// Surface components an image can drive (the value of `component`).
enum ImageComponent : int {
    IMAGE_COLOR = 0,  // no component given: the colours are scaled by the pixel
    IMAGE_AMBIENT = 1,
    IMAGE_DIFFUSE = 2,
    IMAGE_SPECULAR = 3,
    IMAGE_BODY = 4,
    IMAGE_REFLECT = 5,
    IMAGE_TRANSP = 6,
    IMAGE_SPECPOW = 7,
    IMAGE_BUMP = 8,
    IMAGE_INDEX = 9,
};

// The record of one image texture.
struct ImageTexture {
    const Image* image = nullptr;
    const Surface* textsurf = nullptr;  // null: the hit's own surface is changed
    int component = IMAGE_COLOR;
    bool smooth = false;
    double lo = 0, hi = 1;        // pixel value 0 maps to lo, 1 to hi
    double tileu = 0, tilev = 0;  // 0: the image repeats along that axis
    const Mapping* mapping = nullptr;
};

// The images read so far, the most recent first.
extern Image* ImageList;

// The image of that name (compared byte for byte) from the list, else read from
// the file and put on the list. A file that cannot be opened, is not an image
// this program reads, is damaged, cut short or too large is an error naming it.
const Image* ImageRead(const std::string& name);

// A texture record with the defaults (colour, no smoothing, range 0 .. 1, no
// tiling, the uv mapping) and the named image.
ImageTexture* ImageTextureCreate(const std::string& name);
// Sets the driven component after checking it against the image's channels:
// colours (1 .. 4) need 1 or 3 channels, single values and bump (5 .. 9) exactly
// one; otherwise an error naming the image.
void ImageComponentSet(ImageTexture* t, int code);
// The check of the finished texture: the colour component (the default) reads
// three colour planes, or one plane three times, so it needs 1 or 3 channels too.
void ImageTextureCheck(const ImageTexture* t);

// One value per plane (alpha first when present) in [0, 1] at column x, row y;
// with smooth, interpolated toward the next column and row by fx, fy, wrapping to
// column 0 after the last column and to row 0 after the last row. out holds at
// least image.planes values.
void ImageLookup(const Image& image, int x, int y, double fx, double fy, bool smooth,
                 double* out);

// 1 when the texture does not apply at (u, v): a positive tile size shows the
// image once over [0, t] along that axis, a negative one everywhere but there,
// and sizes within 0.001 of 0 repeat it everywhere.
int TileMask(double tileu, double tilev, double u, double v);

const TextureMethods* ImageMethods();

// PNG decoding behind ImageRead (texture/image_png.cpp): fills image from an open
// stream positioned at the file's start. False with the reason in *error, and
// *header set when the header could not be read.
bool PngImageDecode(FILE* file, Image& image, std::string* error, bool* header);
