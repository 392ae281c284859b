// Image textures: files made here with netpbm (pnmtorle, pnmtopng) and with the
// project's RLE writer, decoded through ImageRead, looked up and applied to a
// surface; the damaged files and the component checks end the run with their
// messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

#include "rle/rle.h"
#include "shade/surface.h"
#include "tests/support/run_program.h"
#include "texture/image.h"

namespace {

// A picture as rows from the top, like a PNM file: samples per pixel, in order.
struct Pixels {
    int width, height, samples;  // samples: 1 grey, 3 colour
    std::vector<int> v;          // rows from the top
    int At(int x, int rowFromTop, int c) const { return v[(rowFromTop * width + x) * samples + c]; }
};

// A 4 x 3 colour picture with every sample distinct, and a grey one.
const Pixels kColour{4, 3, 3, {255, 0, 0,   0, 255, 0,   0, 0, 255,   128, 128, 128,
                               10, 20, 30,  40, 50, 60,  70, 80, 90,  200, 100, 0,
                               1, 2, 3,     4, 5, 6,     7, 8, 9,     250, 251, 252}};
const Pixels kGrey{3, 2, 1, {0, 51, 102, 153, 204, 255}};

std::string Pnm(const Pixels& p, int maxval = 255) {
    std::string s = (p.samples == 3 ? "P3\n" : "P2\n") + std::to_string(p.width) + " " +
                    std::to_string(p.height) + "\n" + std::to_string(maxval) + "\n";
    for (int x : p.v) s += std::to_string(maxval == 255 ? x : x * 257) + "\n";
    return s;
}

// The file a netpbm tool writes from the named input.
std::string Tool(const std::vector<std::string>& argv) {
    std::vector<std::string> full = argv;
    full[0] = ToolPath(argv[0]);
    const RunResult r = RunProgram(full);
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r.out;
}

struct Files {
    TempDir dir;
    std::string Write(const std::string& name, const std::string& bytes) { return dir.Write(name, bytes); }
    std::string Rle(const std::string& name, const Pixels& p) {
        return Write(name, Tool({"pnmtorle", Write(name + ".pnm", Pnm(p))}));
    }
    // -force keeps pnmtopng from turning a picture of few colours into a palette.
    std::string Png(const std::string& name, const Pixels& p, int maxval = 255,
                    const std::string& alpha = "", bool palette = false) {
        const std::string pnm = Write(name + ".pnm", Pnm(p, maxval));
        std::vector<std::string> argv = {"pnmtopng"};
        if (!palette) argv.push_back("-force");
        if (!alpha.empty()) argv.push_back("-alpha=" + alpha);
        argv.push_back(pnm);
        return Write(name, Tool(argv));
    }
};

// An RLE image written with the project's writer: any channel count, optional
// alpha; sample(c, x, y) gives each value (c = -1 for alpha, y from the bottom).
template <class F>
std::string WriteRle(Files& f, const std::string& name, int w, int h, int ncolors, bool alpha,
                     F sample) {
    const std::string path = (f.dir.path() / name).string();
    FILE* out = std::fopen(path.c_str(), "wb");
    rle::Header header;
    header.xmax = w - 1;
    header.ymax = h - 1;
    header.ncolors = ncolors;
    header.alpha = alpha;
    header.background = rle::Background::None;
    header.channels.reset();
    for (int c = 0; c < ncolors; ++c) header.SelectChannel(c);
    if (alpha) header.SelectChannel(rle::ALPHA);
    rle::Writer writer;
    EXPECT_TRUE(writer.PutSetup(header, out));
    rle::Scanline row(header);
    for (int y = 0; y < h; ++y) {
        for (int c = alpha ? -1 : 0; c < ncolors; ++c)
            for (int x = 0; x < w; ++x) row[c][x] = static_cast<uint8_t>(sample(c, x, y));
        writer.PutRow(row);
    }
    writer.PutEof();
    std::fclose(out);
    return path;
}

// Every sample of the image against the picture (plane c + first for channel c).
void ExpectPlanes(const Image& im, const Pixels& p, int first = 0) {
    ASSERT_EQ(im.width, p.width);
    ASSERT_EQ(im.height, p.height);
    ASSERT_EQ(im.channels, p.samples);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < p.samples; ++c)
                ASSERT_EQ(im.At(c + first, x, y), p.At(x, p.height - 1 - y, c))
                    << im.name << " " << x << "," << y << " channel " << c;
}

TEST(ImageRead, RleAndPngOfOnePictureDecodeToTheSamePlanes) {
    Files f;
    const Image* rle = ImageRead(f.Rle("c.rle", kColour));
    EXPECT_FALSE(rle->alpha);
    EXPECT_EQ(rle->planes, 3);
    EXPECT_EQ(rle->planesize, 12u);
    ExpectPlanes(*rle, kColour);
    // The signature decides, not the name: a PNG file called .rle, 8 and 16 bits.
    ExpectPlanes(*ImageRead(f.Png("png-named.rle", kColour)), kColour);
    ExpectPlanes(*ImageRead(f.Png("c16.png", kColour, 65535)), kColour);
    ExpectPlanes(*ImageRead(f.Png("palette.png", kColour, 255, "", true)), kColour);
    ExpectPlanes(*ImageRead(f.Rle("g.rle", kGrey)), kGrey);
    ExpectPlanes(*ImageRead(f.Png("g.png", kGrey)), kGrey);
    ExpectPlanes(*ImageRead(f.Png("g16.png", kGrey, 65535)), kGrey);
}

TEST(ImageRead, AlphaIsPlaneZeroInBothFormats) {
    Files f;
    const Pixels alpha{3, 2, 1, {0, 255, 128, 255, 7, 200}};
    const std::string mask = f.Write("a.pgm", Pnm(alpha));
    for (const Pixels& p : {kGrey, Pixels{3, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}}}) {
        const Image* png = ImageRead(f.Png("alpha" + std::to_string(p.samples) + ".png", p, 255, mask));
        // 16 bits with alpha decode to the same bytes.
        const std::string mask16 = f.Write("a16.pgm", Pnm(alpha, 65535));
        ExpectPlanes(*ImageRead(f.Png("alpha16-" + std::to_string(p.samples) + ".png", p, 65535, mask16)), p, 1);
        ASSERT_TRUE(png->alpha);
        EXPECT_EQ(png->planes, p.samples + 1);
        ExpectPlanes(*png, p, 1);
        const Image* rle = ImageRead(WriteRle(f, "alpha" + std::to_string(p.samples) + ".rle", 3, 2,
                                              p.samples, true, [&](int c, int x, int y) {
                                                  return c < 0 ? alpha.At(x, 1 - y, 0) : p.At(x, 1 - y, c);
                                              }));
        ASSERT_TRUE(rle->alpha);
        ExpectPlanes(*rle, p, 1);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(png->At(0, x, y), alpha.At(x, 1 - y, 0));
                EXPECT_EQ(rle->At(0, x, y), alpha.At(x, 1 - y, 0));
            }
    }
}

TEST(ImageRead, ImagesAreReadOncePerName) {
    Files f;
    const std::string path = f.Rle("once.rle", kGrey);
    const Image* first = ImageRead(path);
    EXPECT_EQ(ImageRead(path), first);
    EXPECT_EQ(ImageTextureCreate(path)->image, first);
    // The name is compared as written: another spelling of the path reads again.
    const std::string other = (f.dir.path() / "." / "once.rle").string();
    const Image* again = ImageRead(other);
    EXPECT_NE(again, first);
    EXPECT_EQ(again->name, other);
    EXPECT_EQ(ImageList, again);
}

TEST(ImageRead, BadFilesAreErrorsNamingThem) {
    Files f;
    const std::string rle = Tool({"pnmtorle", f.Write("c.pnm", Pnm(kColour))});
    const std::string png = Tool({"pnmtopng", f.Write("p.pnm", Pnm(kColour))});
    // An RLE header claiming the largest size there is, and nothing after it.
    // pnmtorle writes no background (one filler byte) and a comment block.
    const size_t comments = static_cast<uint8_t>(rle[16]) | static_cast<uint8_t>(rle[17]) << 8;
    const size_t dataStart = 18 + comments + (comments & 1);
    // A whole header claiming the largest size there is, and no data.
    std::string huge = rle.substr(0, dataStart);
    huge[6] = huge[8] = '\xff';
    huge[7] = huge[9] = '\x7f';
    std::string badOp = rle.substr(0, dataStart) + std::string("\x08\x00", 2);
    // A PNG header claiming 40000 x 40000 pixels, with a correct checksum.
    std::string pngHuge = png.substr(0, 33);
    for (int at : {16, 20}) {
        pngHuge[at] = 0, pngHuge[at + 1] = 0, pngHuge[at + 2] = '\x9c', pngHuge[at + 3] = '\x40';
    }
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(pngHuge.data()) + 12, 17);
    for (int i = 0; i < 4; ++i) pngHuge[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    std::string pngBadCrc = png;
    pngBadCrc[16] ^= 1;  // the width in the IHDR chunk, under its CRC
    struct Case {
        std::string name, bytes, message;
    } cases[] = {
        {"empty.rle", "", "Error reading header of .*empty.rle"},
        {"short.rle", rle.substr(0, 10), "Error reading header of .*short.rle"},
        {"huge.rle", huge, "Error reading header of .*huge.rle"},
        {"cut.rle", rle.substr(0, rle.size() - 3), "Error reading image .*cut.rle: truncated data\\."},
        {"op.rle", badOp, "Error reading image .*op.rle: unknown instruction 8\\."},
        {"text.rle", "not an image\n", "Error reading header of .*text.rle"},
        {"sig.png", png.substr(0, 5), "Error reading header of .*sig.png"},
        {"head.png", png.substr(0, 20), "Error reading header of .*head.png"},
        {"crc.png", pngBadCrc, "Error reading header of .*crc.png"},
        {"huge.png", pngHuge + png.substr(33), "Error reading header of .*huge.png"},
        {"cut.png", png.substr(0, png.size() - 20), "Error reading image .*cut.png: "},
    };
    for (const Case& c : cases) {
        const std::string path = f.Write(c.name, c.bytes);
        EXPECT_EXIT(ImageRead(path), testing::ExitedWithCode(1), "Error: " + c.message) << c.name;
    }
    EXPECT_EXIT(ImageRead((f.dir.path() / "none.rle").string()), testing::ExitedWithCode(1),
                "Error: Cannot open RLE file .*none.rle\\.");
    EXPECT_EXIT(ImageRead(f.dir.path().string()), testing::ExitedWithCode(1),
                "Error: Cannot open RLE file .*\\.");
}

TEST(ImageComponent, ChannelChecks) {
    Files f;
    auto make = [&](const std::string& name, int ncolors, bool alpha) {
        return ImageTextureCreate(WriteRle(f, name, 2, 2, ncolors, alpha, [](int, int x, int y) { return x + y; }));
    };
    ImageTexture* grey = make("grey.rle", 1, false);
    ImageTexture* greyAlpha = make("grey-alpha.rle", 1, true);
    ImageTexture* colour = make("colour.rle", 3, false);
    for (int code = IMAGE_AMBIENT; code <= IMAGE_INDEX; ++code) {
        ImageComponentSet(grey, code);
        EXPECT_EQ(grey->component, code);
        ImageComponentSet(greyAlpha, code);
    }
    for (int code = IMAGE_AMBIENT; code <= IMAGE_BODY; ++code) ImageComponentSet(colour, code);
    ImageTextureCheck(colour);

    ImageTexture* two = make("two.rle", 2, false);
    ImageTexture* twoAlpha = make("two-alpha.rle", 2, true);
    ImageTexture* none = make("none.rle", 0, true);
    EXPECT_EXIT(ImageComponentSet(colour, IMAGE_BUMP), testing::ExitedWithCode(1),
                "Error: Image .*colour.rle must have 1 channel");
    EXPECT_EXIT(ImageComponentSet(colour, IMAGE_REFLECT), testing::ExitedWithCode(1),
                "Image .*colour.rle must have 1 channel");
    EXPECT_EXIT(ImageComponentSet(two, IMAGE_DIFFUSE), testing::ExitedWithCode(1),
                "Error: Image .*two.rle must have 1 or 3 channels");
    // The colour component reads three planes: an image of two channels (with or
    // without alpha) or of none would have it read planes it lacks.
    EXPECT_EXIT(ImageTextureCheck(two), testing::ExitedWithCode(1), "Image .*two.rle must have 1 or 3 channels");
    EXPECT_EXIT(ImageTextureCheck(twoAlpha), testing::ExitedWithCode(1),
                "Image .*two-alpha.rle must have 1 or 3 channels");
    EXPECT_EXIT(ImageTextureCheck(none), testing::ExitedWithCode(1), "Image .*none.rle must have 1 or 3 channels");
}

TEST(ImageLookup, PlainAndSmoothWrappingAtTheEdges) {
    Files f;
    // Plane 0 alpha, plane 1 grey: 3 x 2, y from the bottom.
    const Image* im = ImageRead(WriteRle(f, "l.rle", 3, 2, 1, true, [](int c, int x, int y) {
        return c < 0 ? 255 - 10 * (x + 3 * y) : 10 * (x + 3 * y) + 5;
    }));
    auto P = [](int p, int x, int y) { return (p == 0 ? 255 - 10 * (x + 3 * y) : 10 * (x + 3 * y) + 5) / 255.0; };
    double out[2];
    ImageLookup(*im, 1, 1, 0.5, 0.5, false, out);
    EXPECT_DOUBLE_EQ(out[0], P(0, 1, 1));
    EXPECT_DOUBLE_EQ(out[1], P(1, 1, 1));
    struct Case {
        int x, y;
        double fx, fy;
        int x1, y1;  // the neighbours, wrapped
    } cases[] = {{0, 0, 0.25, 0.75, 1, 1}, {2, 0, 0.5, 0.25, 0, 1}, {1, 1, 0.3, 0.6, 2, 0}, {2, 1, 0.9, 0.1, 0, 0}};
    for (const Case& c : cases) {
        ImageLookup(*im, c.x, c.y, c.fx, c.fy, true, out);
        for (int p = 0; p < 2; ++p) {
            const double want = P(p, c.x, c.y) * (1 - c.fx) * (1 - c.fy) + P(p, c.x1, c.y) * c.fx * (1 - c.fy) +
                                P(p, c.x, c.y1) * (1 - c.fx) * c.fy + P(p, c.x1, c.y1) * c.fx * c.fy;
            EXPECT_NEAR(out[p], want, 1e-12) << c.x << "," << c.y << " plane " << p;
        }
    }
}

TEST(ImageTile, MaskTable) {
    struct Case {
        double tu, tv, u, v;
        int masked;
    } cases[] = {
        {0, 0, -5, 7, 0},          {0.0009, -0.0009, 3, 3, 0},  // no tiling: everywhere
        {1, 1, 0.5, 0.5, 0},       {1, 1, 1, 0, 0},    {1, 1, 1.01, 0.5, 1}, {1, 1, 0.5, -0.01, 1},
        {-1, -1, 0.5, 0.5, 1},     {-1, -1, 1.5, 0.5, 0}, {-1, -1, 0.5, -0.2, 0},
        {2, 0, 1.5, 99, 0},        {2, 0, 2.5, 0, 1},  // one axis tiled, the other free
        {-2, 0, 1, 5, 1},          {-2, 0, 3, 5, 0},   {0, 3, 9, 2, 0}, {0, 3, 9, 4, 1},
        {1, -1, 0.5, 2, 0},        {1, -1, 0.5, 0.5, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TileMask(c.tu, c.tv, c.u, c.v), c.masked) << c.tu << " " << c.tv << " " << c.u << " " << c.v;
}

// Applying a texture at the planar point (u, v): the point itself, with the
// default planar mapping and no transforms.
TextureFrame Identity() {
    TextureFrame fr{};
    TfIdentity(&fr.PrimToOwner);
    TfIdentity(&fr.TexInverse);
    TfIdentity(&fr.TexComposite);
    return fr;
}

Surface Base() {
    Surface s;
    s.ambient = Color(0.2, 0.3, 0.4);
    s.diffuse = Color(0.9, 0.8, 0.7);
    s.specular = Color(0.5, 0.6, 0.65);
    s.body = Color(0.7, 0.6, 0.5);
    s.reflect = 0.4;
    s.transp = 0.25;
    s.specpow = 20;
    s.index = 1.5;
    return s;
}

struct Applied {
    Surface s = Base();
    Vector normal{0, 0, 1};
};

Applied Apply(const ImageTexture* t, double u, double v) {
    Applied a;
    ImageMethods()->apply(t, Identity(), nullptr, Ray{}, Vector(u, v, 0), a.normal, Vector(0, 0, 1), a.s);
    return a;
}

void ExpectColor(const Color& a, const Color& b) {
    EXPECT_NEAR(a.r, b.r, 1e-12);
    EXPECT_NEAR(a.g, b.g, 1e-12);
    EXPECT_NEAR(a.b, b.b, 1e-12);
}

TEST(ImageApply, EachComponent) {
    Files f;
    ImageTexture* colour = ImageTextureCreate(f.Rle("c.rle", kColour));
    colour->mapping = PlanarMappingCreate(nullptr, nullptr, nullptr);
    // (u, v) = (0.6, 0.4): column 2, row 1 from the bottom = the middle row.
    const Color px(70 / 255.0, 80 / 255.0, 90 / 255.0);
    Applied a = Apply(colour, 0.6, 0.4);
    ExpectColor(a.s.ambient, Base().ambient * px);
    ExpectColor(a.s.diffuse, Base().diffuse * px);
    ExpectColor(a.s.specular, Base().specular * px);
    ExpectColor(a.s.body, Base().body);
    // The image repeats: (2.6, -0.6) is the same pixel.
    ExpectColor(Apply(colour, 2.6, -0.6).s.diffuse, Base().diffuse * px);
    // With a textsurf the colours scale that surface instead.
    Surface text;
    text.ambient = Color(1, 1, 1);
    text.diffuse = Color(0.5, 0.5, 0.5);
    colour->textsurf = &text;
    a = Apply(colour, 0.6, 0.4);
    ExpectColor(a.s.ambient, px);
    ExpectColor(a.s.diffuse, 0.5 * px);
    EXPECT_EQ(a.s.transp, 0);
    colour->textsurf = nullptr;

    // Colour components with range 0.5 1: value 0 gives 1, value 1 gives 0.5.
    colour->hi = 0.5;
    colour->lo = 1;
    const Color m(1 - 0.5 * px.r, 1 - 0.5 * px.g, 1 - 0.5 * px.b);
    struct ColourCase {
        int code;
        Color Surface::*field;
    } colourCases[] = {{IMAGE_AMBIENT, &Surface::ambient}, {IMAGE_DIFFUSE, &Surface::diffuse},
                       {IMAGE_SPECULAR, &Surface::specular}, {IMAGE_BODY, &Surface::body}};
    for (const ColourCase& c : colourCases) {
        colour->component = c.code;
        a = Apply(colour, 0.6, 0.4);
        ExpectColor(a.s.*c.field, Base().*c.field * m);
        for (const ColourCase& other : colourCases) {
            if (other.code != c.code) {
                EXPECT_EQ(a.s.*other.field, Base().*other.field);
            }
        }
    }

    ImageTexture* grey = ImageTextureCreate(f.Rle("g.rle", kGrey));
    grey->mapping = colour->mapping;
    grey->hi = 3;
    grey->lo = 1;
    // (0.5, 0.9): column 1 of the top row, value 51 of 255 = 0.2, mapped to 1.4.
    struct ValueCase {
        int code;
        double Surface::*field;
    } valueCases[] = {{IMAGE_REFLECT, &Surface::reflect}, {IMAGE_TRANSP, &Surface::transp},
                      {IMAGE_SPECPOW, &Surface::specpow}, {IMAGE_INDEX, &Surface::index}};
    for (const ValueCase& c : valueCases) {
        grey->component = c.code;
        a = Apply(grey, 0.5, 0.9);
        EXPECT_NEAR(a.s.*c.field, Base().*c.field * 1.4, 1e-12);
        for (const ValueCase& other : valueCases) {
            if (other.code != c.code) {
                EXPECT_EQ(a.s.*other.field, Base().*other.field);
            }
        }
        ExpectColor(a.s.diffuse, Base().diffuse);
    }
    // A grey image scales all three colour channels by its one plane.
    grey->component = IMAGE_COLOR;
    ExpectColor(Apply(grey, 0.5, 0.9).s.diffuse, Base().diffuse * 0.2);
}

TEST(ImageApply, BumpTiltsTheNormalByTheNeighbours) {
    Files f;
    ImageTexture* t = ImageTextureCreate(f.Rle("g.rle", kGrey));
    t->mapping = PlanarMappingCreate(nullptr, nullptr, nullptr);
    ImageComponentSet(t, IMAGE_BUMP);
    t->hi = 2;  // lo 0
    struct Case {
        double u, v;
        int here, right, up;  // samples of the pixel, its right and upper neighbours (wrapped)
    } cases[] = {{0.1, 0.2, 153, 204, 0}, {0.9, 0.2, 255, 153, 102}, {0.5, 0.7, 51, 102, 204}};
    for (const Case& c : cases) {
        const Applied a = Apply(t, c.u, c.v);
        Vector want(0, 0, 1);
        NormalPerturb(want, Vector(1, 0, 0), Vector(0, 1, 0), 2 * (c.right - c.here) / 255.0,
                      2 * (c.up - c.here) / 255.0);
        EXPECT_NEAR(a.normal.x, want.x, 1e-12);
        EXPECT_NEAR(a.normal.y, want.y, 1e-12);
        EXPECT_NEAR(a.normal.z, want.z, 1e-12);
        EXPECT_EQ(a.s.diffuse, Base().diffuse);  // the surface stays
    }
}

TEST(ImageApply, AlphaMixesOrLeavesTheSurface) {
    Files f;
    // One row: alpha 0, 128, 255 over grey 51 (0.2).
    ImageTexture* t = ImageTextureCreate(WriteRle(f, "a.rle", 3, 1, 1, true, [](int c, int x, int) {
        return c < 0 ? (x == 0 ? 0 : x == 1 ? 128 : 255) : 51;
    }));
    t->mapping = PlanarMappingCreate(nullptr, nullptr, nullptr);
    EXPECT_EQ(Apply(t, 0.1, 0.5).s.diffuse, Base().diffuse);
    ExpectColor(Apply(t, 0.9, 0.5).s.diffuse, Base().diffuse * 0.2);
    const double w = 128 / 255.0;
    ExpectColor(Apply(t, 0.5, 0.5).s.diffuse, (1 - w) * Base().diffuse + w * (Base().diffuse * 0.2));
    // Tiled once over [0, 1]: outside, nothing.
    t->tileu = t->tilev = 1;
    EXPECT_EQ(Apply(t, 1.9, 0.5).s.diffuse, Base().diffuse);
    ExpectColor(Apply(t, 0.9, 0.5).s.diffuse, Base().diffuse * 0.2);
}

TEST(ImageApply, PointsWithoutAPixelLeaveTheSurface) {
    Files f;
    ImageTexture* t = ImageTextureCreate(f.Rle("g.rle", kGrey));
    t->mapping = PlanarMappingCreate(nullptr, nullptr, nullptr);
    EXPECT_EQ(Apply(t, NAN, 0.5).s.diffuse, Base().diffuse);
    EXPECT_EQ(Apply(t, 0.5, INFINITY).s.diffuse, Base().diffuse);
    // u just below 0 wraps to just below 1: the last column, not one past it.
    ExpectColor(Apply(t, -1e-20, 0.1).s.diffuse, Base().diffuse * (255 / 255.0));
}

}  // namespace
