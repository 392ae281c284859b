#include "render/png.h"

#include <png.h>

#include <cctype>
#include <csetjmp>
#include <memory>

namespace {

// The quadtree's coordinates are 16-bit, so no picture of ours is larger; a file
// claiming more is not one of ours and is not read.
constexpr png_uint_32 MAX_SIDE = 32767;

// libpng reports an error through this and expects it not to return: the
// message is kept and control goes back to the setjmp of the running call.
void JumpOnError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error != nullptr) *error = message;
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Everything a write needs, made before the setjmp so that nothing with a
// destructor is created or changed between it and a jump back to it.
struct WriteJob {
    png_structp png;
    png_infop info;
    const PngPicture* picture;
    png_bytep* rows;
    png_textp text;
    int textCount;
};

bool WriteWithJump(const WriteJob& job) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    const PngPicture& p = *job.picture;
    png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(p.width),
                 static_cast<png_uint_32>(p.height), p.depth,
                 p.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job.textCount > 0) png_set_text(job.png, job.info, job.text, job.textCount);
    png_write_info(job.png, job.info);
    png_write_image(job.png, job.rows);
    png_write_end(job.png, job.info);
    return true;
}

struct ReadJob {
    png_structp png;
    png_infop info;
    FILE* file;
    std::vector<png_byte>* row;  // sized by the job itself, before it reads rows
};

// Reads the whole image, row by row, and its end. The row buffer is resized
// only before the first row is read, so that a jump never skips a change to it.
bool ReadWithJump(const ReadJob& job) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_init_io(job.png, job.file);
    png_set_user_limits(job.png, MAX_SIDE, MAX_SIDE);
    png_read_info(job.png, job.info);
    int passes = png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    png_uint_32 height = png_get_image_height(job.png, job.info);
    job.row->resize(png_get_rowbytes(job.png, job.info));
    for (int pass = 0; pass < passes; pass++) {
        for (png_uint_32 y = 0; y < height; y++) png_read_row(job.png, job.row->data(), nullptr);
    }
    png_read_end(job.png, nullptr);
    return true;
}

}  // namespace

bool IsPngName(const std::string& name) {
    static const char suffix[] = ".png";
    const size_t n = sizeof suffix - 1;
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(name[name.size() - n + i]);
        if (std::tolower(c) != suffix[i]) return false;
    }
    return true;
}

bool PngWrite(FILE* stream, const PngPicture& picture, std::string* error) {
    error->clear();
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, error, JumpOnError, IgnoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return false;
    }
    png_init_io(png, stream);

    PngPicture& p = const_cast<PngPicture&>(picture);  // libpng takes rows as non-const
    std::vector<png_bytep> rows(static_cast<size_t>(p.height));
    for (int y = 0; y < p.height; y++) rows[static_cast<size_t>(y)] = p.Row(y);
    std::vector<png_text> text(p.text.size());
    for (size_t i = 0; i < p.text.size(); i++) {
        text[i] = png_text{};
        text[i].compression = PNG_TEXT_COMPRESSION_NONE;
        text[i].key = p.text[i].first.data();
        text[i].text = p.text[i].second.data();
        text[i].text_length = p.text[i].second.size();
    }
    WriteJob job{png, info, &picture, rows.data(), text.data(), static_cast<int>(text.size())};
    bool written = WriteWithJump(job);
    png_destroy_write_struct(&png, &info);
    return written;
}

bool PngComplete(const std::string& name) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name.c_str(), "rb"), &std::fclose);
    if (!file) return false;
    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        return false;
    }
    std::rewind(file.get());
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    std::vector<png_byte> row;
    ReadJob job{png, info, file.get(), &row};
    bool complete = ReadWithJump(job);
    png_destroy_read_struct(&png, &info, nullptr);
    return complete;
}
