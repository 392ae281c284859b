#include "texture/image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "render/check.h"
#include "render/memory.h"
#include "render/messages.h"
#include "rle/rle.h"
#include "shade/surface.h"

Image* ImageList = nullptr;

namespace {

// The first byte of the PNG signature; an RLE image starts with 0x52.
constexpr int PNG_FIRST_BYTE = 0x89;

// An open stream that holds data: a directory opens for reading, but reads fail.
bool IsDirectory(FILE* file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
}

// Fills image with the planes of the RLE stream; every failure ends the run.
void ReadRle(FILE* file, Image& image, const char* shown) {
    rle::Reader reader(file);
    rle::Header h;
    if (!reader.ReadHeader(h)) {
        std::fclose(file);
        ReportError("Error reading header of %s\n", shown);
    }
    // Scanlines arrive from column 0 whatever the file's xmin.
    image.width = h.width();
    image.height = h.height();
    image.channels = h.ncolors;
    image.alpha = h.alpha;
    image.planes = image.channels + (image.alpha ? 1 : 0);
    image.planesize = static_cast<size_t>(image.width) * image.height;
    // The reader has held width x height x planes to its limit.
    image.data = static_cast<uint8_t*>(AllocBytes(image.planesize * std::max(image.planes, 1)));

    rle::Scanline row(h);
    for (int y = 0; y < image.height; ++y) {
        if (!reader.GetRow(row)) {
            // The planes go back before the run ends, so that a reader of many
            // files (a fuzzer) does not pile them up.
            std::free(image.data);
            image.data = nullptr;
            std::fclose(file);
            ReportError("Error reading image %s: %s.\n", shown, reader.error().c_str());
        }
        // Plane 0 is alpha when there is one; channel c follows at c + 1.
        const int first = image.alpha ? rle::ALPHA : 0;
        for (int c = first; c < image.channels; ++c) {
            const int p = c - first;
            std::memcpy(image.data + p * image.planesize + static_cast<size_t>(y) * image.width,
                        row[c], static_cast<size_t>(image.width));
        }
    }
}

// The value of plane p at (x, y) in [0, 1], interpolated toward the next column
// and row (wrapping at the edges) when smooth.
double Sample(const Image& im, int p, int x, int y, double fx, double fy, bool smooth) {
    if (!smooth) return im.At(p, x, y) / 255.0;
    const int x1 = x + 1 < im.width ? x + 1 : 0;
    const int y1 = y + 1 < im.height ? y + 1 : 0;
    return (im.At(p, x, y) * (1 - fx) * (1 - fy) + im.At(p, x1, y) * fx * (1 - fy) +
            im.At(p, x, y1) * (1 - fx) * fy + im.At(p, x1, y1) * fx * fy) /
           255.0;
}

// Whether a tile size is one that was given (further than 0.001 from 0).
bool Tiled(double t) { return t > 0.001 || t < -0.001; }

void CheckColorChannels(const Image& image) {
    if (image.channels != 1 && image.channels != 3) {
        ReportError("Image %s must have 1 or 3 channels\n", PrintableName(image.name).c_str());
    }
}

void ImageApply(const void* data, const TextureFrame& frame, const SceneObject* prim, const Ray&,
                Vector q, Vector& normal, const Vector& geomNormal, Surface& s) {
    const ImageTexture& t = *static_cast<const ImageTexture*>(data);
    const Image& im = *t.image;
    const bool bump = t.component == IMAGE_BUMP;
    double u, v;
    Vector dpdu, dpdv;
    TextureMap(*t.mapping, frame, prim, q, geomNormal, u, v, bump ? &dpdu : nullptr,
               bump ? &dpdv : nullptr);
    // A point far out of range has no pixel.
    if (!std::isfinite(u) || !std::isfinite(v)) return;
    if (TileMask(t.tileu, t.tilev, u, v)) return;

    u -= std::floor(u);
    v -= std::floor(v);
    // u - floor(u) of a tiny negative u rounds to 1: that is the last column.
    const double xu = u * im.width, yv = v * im.height;
    const int x = std::min(static_cast<int>(xu), im.width - 1);
    const int y = std::min(static_cast<int>(yv), im.height - 1);
    const double fx = xu - x, fy = yv - y;

    // The planes of red, green and blue: one plane three times for a grey image.
    const int a = im.alpha ? 1 : 0;
    const int r = a, g = im.channels == 1 ? a : a + 1, b = im.channels == 1 ? a : a + 2;
    // The component checks keep every texture to planes its image has; a record
    // made without them reads nothing it lacks.
    if (b >= im.planes) return;

    const double alpha = im.alpha ? Sample(im, 0, x, y, fx, fy, t.smooth) : 1;
    if (im.alpha && alpha < 0.001) return;
    const double vr = Sample(im, r, x, y, fx, fy, t.smooth);

    if (bump) {
        const int xn = x + 1 < im.width ? x + 1 : 0;
        const int yn = y + 1 < im.height ? y + 1 : 0;
        const double vu = Sample(im, r, xn, y, fx, fy, t.smooth);
        const double vv = Sample(im, r, x, yn, fx, fy, t.smooth);
        const double fu = t.lo + (t.hi - t.lo) * (vu - vr);
        const double fv = t.lo + (t.hi - t.lo) * (vv - vr);
        NormalPerturb(normal, dpdu, dpdv, fu, fv);
        return;
    }

    Surface T = (t.component == IMAGE_COLOR && t.textsurf != nullptr) ? *t.textsurf : s;
    auto m = [&t](double val) { return t.lo + (t.hi - t.lo) * val; };
    switch (t.component) {
        case IMAGE_COLOR: {
            const Color c(vr, Sample(im, g, x, y, fx, fy, t.smooth),
                          Sample(im, b, x, y, fx, fy, t.smooth));
            T.ambient *= c;
            T.diffuse *= c;
            T.specular *= c;
            break;
        }
        case IMAGE_AMBIENT:
        case IMAGE_DIFFUSE:
        case IMAGE_SPECULAR:
        case IMAGE_BODY: {
            const Color c(m(vr), m(Sample(im, g, x, y, fx, fy, t.smooth)),
                          m(Sample(im, b, x, y, fx, fy, t.smooth)));
            Color& field = t.component == IMAGE_AMBIENT    ? T.ambient
                           : t.component == IMAGE_DIFFUSE  ? T.diffuse
                           : t.component == IMAGE_SPECULAR ? T.specular
                                                           : T.body;
            field *= c;
            break;
        }
        case IMAGE_REFLECT: T.reflect *= m(vr); break;
        case IMAGE_TRANSP: T.transp *= m(vr); break;
        case IMAGE_SPECPOW: T.specpow *= m(vr); break;
        case IMAGE_INDEX: T.index *= m(vr); break;
        default: return;
    }
    if (!im.alpha || alpha >= 0.999) {
        s = T;
    } else {
        SurfaceMix(s, T, 1 - alpha, alpha);
    }
}

}  // namespace

const Image* ImageRead(const std::string& name) {
    for (const Image* im = ImageList; im != nullptr; im = im->next) {
        if (im->name == name) return im;
    }
    const std::string shown = PrintableName(name);
    FILE* file = std::fopen(name.c_str(), "rb");
    if (file != nullptr && IsDirectory(file)) {
        std::fclose(file);
        file = nullptr;
    }
    if (file == nullptr) ReportError("Cannot open RLE file %s.\n", shown.c_str());

    // Decoded here and kept only once complete.
    Image decoded;
    decoded.name = name;
    // The format is the file's, whatever its name says.
    const int first = std::fgetc(file);
    if (first != EOF) std::ungetc(first, file);
    if (first == PNG_FIRST_BYTE) {
        std::string error;
        bool header = false;
        if (!PngImageDecode(file, decoded, &error, &header)) {
            std::fclose(file);
            if (header) ReportError("Error reading header of %s\n", shown.c_str());
            ReportError("Error reading image %s: %s.\n", shown.c_str(), error.c_str());
        }
    } else {
        ReadRle(file, decoded, shown.c_str());
    }
    std::fclose(file);
    Image* image = AllocObject<Image>(std::move(decoded));
    image->next = ImageList;
    ImageList = image;
    return image;
}

ImageTexture* ImageTextureCreate(const std::string& name) {
    ImageTexture* t = AllocObject<ImageTexture>();
    t->image = ImageRead(name);
    // The default mapping holds nothing of its own, so one record serves every
    // texture whose options name no other.
    static const Mapping* const uv = UVMappingCreate();
    t->mapping = uv;
    return t;
}

void ImageComponentSet(ImageTexture* t, int code) {
    LUM_DEBUG_CHECK(code >= IMAGE_COLOR && code <= IMAGE_INDEX, "image component code");
    if (code <= IMAGE_BODY) {
        CheckColorChannels(*t->image);
    } else if (t->image->channels != 1) {
        ReportError("Image %s must have 1 channel\n", PrintableName(t->image->name).c_str());
    }
    t->component = code;
}

void ImageTextureCheck(const ImageTexture* t) {
    if (t->component == IMAGE_COLOR) CheckColorChannels(*t->image);
}

void ImageLookup(const Image& image, int x, int y, double fx, double fy, bool smooth,
                 double* out) {
    for (int p = 0; p < image.planes; ++p) out[p] = Sample(image, p, x, y, fx, fy, smooth);
}

int TileMask(double tileu, double tilev, double u, double v) {
    if (!Tiled(tileu) && !Tiled(tilev)) return 0;
    if (tileu < -0.001 && tilev < -0.001 &&
        (u < 0 || u > -tileu || v < 0 || v > -tilev)) {
        return 0;
    }
    auto passes = [](double t, double c) {
        if (t > 0.001) return c >= 0 && c <= t;
        if (t < -0.001) return c <= 0 || c >= -t;
        return true;
    };
    return passes(tileu, u) && passes(tilev, v) ? 0 : 1;
}

const TextureMethods* ImageMethods() {
    static const TextureMethods table{.name = "image", .apply = ImageApply};
    return &table;
}
