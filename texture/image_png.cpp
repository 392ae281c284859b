// PNG image textures through libpng: grey or colour, with or without alpha (a
// transparency chunk counts as alpha), any bit depth, palettes and interlacing.
// Samples of 16 bits are scaled to 8 with rounding, so that a 16-bit file of an
// 8-bit picture decodes to the same bytes.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "render/memory.h"
#include "rle/rle.h"
#include "texture/image.h"

namespace {

// The most memory libpng may take for one ancillary chunk (text, profiles), so
// that a compressed chunk cannot inflate without bound.
constexpr png_alloc_size_t MAX_CHUNK_BYTES = 8u << 20;

// Everything the decoding touches lives here, in the caller's frame: libpng
// reports errors by jumping back into Decode, and nothing in that frame may
// change between the jump's set-up and the jump.
struct PngState {
    FILE* file = nullptr;
    Image* image = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool headerDone = false;
    std::string message;
    std::vector<uint8_t> pixels;     // the whole picture, rows from the top, interleaved
    std::vector<png_bytep> rows;
};

void OnError(png_structp png, png_const_charp message) {
    PngState* st = static_cast<PngState*>(png_get_error_ptr(png));
    st->message = message != nullptr ? message : "damaged file";
    std::longjmp(png_jmpbuf(png), 1);
}

void OnWarning(png_structp, png_const_charp) {}  // ancillary trouble is not the user's

// The decoding proper; false with st.message set on failure.
bool Decode(PngState& st) {
    if (setjmp(png_jmpbuf(st.png))) return false;
    png_init_io(st.png, st.file);
    png_set_user_limits(st.png, rle::MAX_SIZE, rle::MAX_SIZE);
    png_set_chunk_malloc_max(st.png, MAX_CHUNK_BYTES);
    png_read_info(st.png, st.info);

    const int type = png_get_color_type(st.png, st.info);
    const int depth = png_get_bit_depth(st.png, st.info);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(st.png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(st.png);
    if (png_get_valid(st.png, st.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(st.png);
    if (depth == 16) png_set_scale_16(st.png);
    png_set_interlace_handling(st.png);
    png_read_update_info(st.png, st.info);

    Image& im = *st.image;
    const int channels = png_get_channels(st.png, st.info);
    const int outType = png_get_color_type(st.png, st.info);
    im.width = static_cast<int>(png_get_image_width(st.png, st.info));
    im.height = static_cast<int>(png_get_image_height(st.png, st.info));
    im.alpha = (outType & PNG_COLOR_MASK_ALPHA) != 0;
    im.channels = channels - (im.alpha ? 1 : 0);
    im.planes = channels;
    im.planesize = static_cast<size_t>(im.width) * im.height;
    if (static_cast<long long>(im.planesize) * im.planes > rle::MAX_SAMPLES) {
        st.message = "image too large";
        return false;
    }
    const size_t rowBytes = png_get_rowbytes(st.png, st.info);
    if (rowBytes != static_cast<size_t>(im.width) * channels) {
        st.message = "unexpected sample layout";
        return false;
    }
    st.headerDone = true;

    st.pixels.resize(rowBytes * im.height);
    st.rows.resize(im.height);
    for (int i = 0; i < im.height; ++i) st.rows[i] = st.pixels.data() + rowBytes * i;
    png_read_image(st.png, st.rows.data());
    png_read_end(st.png, nullptr);
    return true;
}

}  // namespace

bool PngImageDecode(FILE* file, Image& image, std::string* error, bool* header) {
    *header = false;
    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        *header = true;
        *error = "not a PNG image";
        return false;
    }
    PngState st;
    st.file = file;
    st.image = &image;
    st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, OnError, OnWarning);
    if (st.png != nullptr) st.info = png_create_info_struct(st.png);
    if (st.info == nullptr) {
        png_destroy_read_struct(&st.png, nullptr, nullptr);
        *header = true;
        *error = "out of memory";
        return false;
    }
    png_set_sig_bytes(st.png, sizeof signature);
    const bool ok = Decode(st);
    png_destroy_read_struct(&st.png, &st.info, nullptr);
    if (!ok) {
        *header = !st.headerDone;
        *error = st.message;
        return false;
    }

    // Plane after plane, alpha first; PNG rows run from the top, ours from the bottom.
    image.data = static_cast<uint8_t*>(AllocBytes(image.planesize * image.planes));
    const int n = image.planes;
    const int a = image.alpha ? 1 : 0;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* src = st.rows[image.height - 1 - y];
        for (int x = 0; x < image.width; ++x, src += n) {
            const size_t at = static_cast<size_t>(y) * image.width + x;
            // The file's alpha is its last sample; it becomes plane 0.
            if (a) image.data[at] = src[n - 1];
            for (int c = 0; c < image.channels; ++c) {
                image.data[(c + a) * image.planesize + at] = src[c];
            }
        }
    }
    return true;
}
