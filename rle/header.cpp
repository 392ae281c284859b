// Header comments, the history comment, scanline rows and shared-exponent colour.
#include <cmath>

#include "rle/rle.h"

namespace rle {

namespace {

std::string_view NameOf(std::string_view comment) {
    return comment.substr(0, comment.find('='));
}

}  // namespace

void PutComment(Header& header, std::string_view text) {
    std::string_view name = NameOf(text);
    for (std::string& c : header.comments) {
        if (NameOf(c) == name) {
            c = text;
            return;
        }
    }
    header.comments.emplace_back(text);
}

std::optional<std::string> GetComment(const Header& header, std::string_view name) {
    for (const std::string& c : header.comments) {
        if (NameOf(c) != name) continue;
        if (c.size() == name.size()) return std::string();
        return c.substr(name.size() + 1);
    }
    return std::nullopt;
}

void AddHistory(Header& header, char** argv, std::time_t when) {
    std::string entry = "HISTORY=";
    if (std::optional<std::string> earlier = GetComment(header, "HISTORY")) entry += *earlier;
    std::string words;
    for (char** word = argv; word != nullptr && *word != nullptr; ++word) {
        words += *word;
        words += ' ';
    }
    // The date as ctime() writes it: "Tue Dec 22 11:46:32 2026\n".
    std::tm local{};
    localtime_r(&when, &local);
    char date[64];
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", &local);
    std::string tail = std::string("on ") + date + '\t';

    // A command line too long for the header is cut short rather than leaving
    // an image that cannot be written.
    size_t others = 0;
    bool replaced = false;  // the history comment that the new one replaces
    for (const std::string& c : header.comments) {
        if (!replaced && NameOf(c) == "HISTORY") replaced = true;
        else others += c.size() + 1;
    }
    size_t fixed = others + entry.size() + tail.size() + 1;
    if (fixed + words.size() > MAX_COMMENT_BYTES) {
        constexpr std::string_view cut = "... ";
        words.resize(fixed + cut.size() < MAX_COMMENT_BYTES ? MAX_COMMENT_BYTES - fixed - cut.size() : 0);
        words += cut;
    }
    PutComment(header, entry + words + tail);
}

void AddHistory(Header& header, char** argv) { AddHistory(header, argv, std::time(nullptr)); }

Scanline::Scanline(int width, int ncolors, bool alpha)
    : width_(width > 0 ? width : 0),
      ncolors_(ncolors > 0 ? ncolors : 0),
      alpha_(alpha),
      data_(static_cast<size_t>(width_) * (ncolors_ + (alpha ? 1 : 0))) {}

void FloatToExp(int count, const float* values, uint8_t* out) {
    // The largest binary exponent among the values (frexp's, with 0 for zero)
    // becomes the shared one.
    int shared = 0;
    for (int i = 0; i < count; ++i) {
        float v = std::isfinite(values[i]) ? values[i] : 0.0f;
        int e = 0;
        std::frexp(v, &e);
        if (i == 0 || e > shared) shared = e;
    }
    if (shared < -127) shared = -127;
    if (shared > 128) shared = 128;
    for (int i = 0; i < count; ++i) {
        float v = std::isfinite(values[i]) ? values[i] : 0.0f;
        // |v| < 2^shared, so the mantissa is below 256 in magnitude.
        int mantissa = static_cast<int>(std::ldexp(static_cast<double>(v), 8 - shared));
        out[i] = static_cast<uint8_t>(mantissa & 0xff);
    }
    out[count] = static_cast<uint8_t>(shared + 127);
}

void ExpToFloat(int count, const uint8_t* in, float* values) {
    int exponent = in[count] - 135;
    for (int i = 0; i < count; ++i) {
        values[i] = static_cast<float>(std::ldexp(static_cast<double>(in[i]), exponent));
    }
}

}  // namespace rle
