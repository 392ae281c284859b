// PNG images through libpng: the picture output's format for output names that
// end in ".png", and the check that such a file was written to its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Whether an output name asks for a PNG image: it ends in ".png", in any case.
bool IsPngName(const std::string& name);

// A whole picture, rows from the top. A pixel is red, green, blue and, with
// alpha, an alpha sample; samples are 8 bits, or 16 bits stored high byte first.
struct PngPicture {
    int width = 0, height = 0;
    bool alpha = false;
    int depth = 8;  // bits per sample: 8 or 16
    std::vector<uint8_t> pixels;
    std::vector<std::pair<std::string, std::string>> text;  // keyword and text of each text chunk

    int Channels() const { return alpha ? 4 : 3; }
    size_t RowBytes() const {
        return static_cast<size_t>(width) * static_cast<size_t>(Channels()) *
               static_cast<size_t>(depth / 8);
    }
    uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
};

// Writes the picture as a PNG image to an open stream. False on failure, with
// libpng's reason in *error.
bool PngWrite(FILE* stream, const PngPicture& picture, std::string* error);

// Whether the named file is a PNG image that decodes to its end. A file cut
// short, damaged or of any other format is not.
bool PngComplete(const std::string& name);
