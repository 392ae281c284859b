// A reader for the binary netpbm images (P5 grey, P6 colour, maxval below 256)
// that the independent decoders of the tests write.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

struct PnmImage {
    int width = 0, height = 0, channels = 0;  // channels: 1 (P5) or 3 (P6)
    std::vector<uint8_t> data;                // rows from the top, channels per pixel

    bool ok() const { return channels > 0; }
    // Channel c of the pixel in column x, row y counted from the top.
    int at(int x, int y, int c = 0) const {
        return data[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};

inline PnmImage ParsePnm(const std::string& bytes) {
    PnmImage image;
    size_t pos = 0;
    auto number = [&]() {
        for (;;) {
            while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos])))
                pos++;
            if (pos < bytes.size() && bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') pos++;
                continue;
            }
            break;
        }
        int value = 0;
        bool any = false;
        while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos]))) {
            value = value * 10 + (bytes[pos++] - '0');
            any = true;
        }
        return any ? value : -1;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return image;
    int channels = bytes[1] == '5' ? 1 : 3;
    pos = 2;
    int w = number(), h = number(), maxval = number();
    if (w <= 0 || h <= 0 || maxval <= 0 || maxval > 255) return image;
    pos++;  // the single whitespace after maxval
    size_t size = static_cast<size_t>(w) * h * channels;
    if (bytes.size() - pos < size) return image;
    image.width = w;
    image.height = h;
    image.channels = channels;
    image.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                      bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    return image;
}
