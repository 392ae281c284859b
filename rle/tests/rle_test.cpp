// The RLE reader and writer, checked against independent decoders (netpbm's
// rletopnm, ImageMagick) and against files made by netpbm's pnmtorle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>

#include "rle/rle.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    // mkdtemp() replaces the X's inside `pattern` itself, so path_ may be set only after the call.
    // A failure aborts, since a constructor has no result to return and the tests would otherwise
    // go on without a directory.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "rle-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempDir() { fs::remove_all(path_); }
    // Returns a string rather than a path, so that the result can be joined straight into a shell
    // command or handed to Open().
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;
// Closing happens when the pointer goes out of scope, and that is also when buffered output
// reaches the disk. Code that measures, cuts or decodes a file it has just written must let the
// pointer die first. A failed open gives a null pointer, on which fclose is not called.
FilePtr Open(const std::string& path, const char* mode) {
    return FilePtr(std::fopen(path.c_str(), mode), &std::fclose);
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, so the file is closed and
// complete on return.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a shell command; returns its exit status and its standard output.
int Shell(const std::string& command, std::string* out = nullptr) {
    // The output is read to its end before pclose(): a command that fills the pipe would otherwise
    // block, or die writing to a closed one.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    int status = pclose(pipe);
    if (out != nullptr) *out = text;
    // A command ended by a signal gives -1, like a pipe that could not be opened. A program that
    // is not installed comes back as the shell's own nonzero status, so callers comparing with 0
    // catch it too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An image as planes of samples, alpha first when present; row 0 is the bottom.
struct Picture {
    int width = 0, height = 0, ncolors = 3;
    bool alpha = false;
    // Ordered by row, then plane, then x, so one channel of one row is contiguous.
    std::vector<uint8_t> samples;

    Picture(int w, int h, int n, bool a)
        : width(w), height(h), ncolors(n), alpha(a),
          samples(static_cast<size_t>(w) * h * (n + (a ? 1 : 0))) {}
    int planes() const { return ncolors + (alpha ? 1 : 0); }
    // Channel c (-1 alpha) of pixel (x, y).
    uint8_t& at(int x, int y, int c) {
        // With width 4, three colours and alpha, channel 0 of pixel (1, 1) is at (1 * 4 + 0 + 1) *
        // 4 + 1 = 21. For alpha, c = -1 and the added 1 cancel out, giving plane 0; the unsigned
        // wrap on row 0 is undone by the same addition.
        return samples[(static_cast<size_t>(y) * planes() + c + (alpha ? 1 : 0)) * width + x];
    }
    // Compares the dimensions and the alpha flag as well as the samples, so a decoder that returns
    // another shape fails even if the bytes agree.
    bool operator==(const Picture&) const = default;
};

// The output of mt19937 for a given seed is fixed by the C++ standard, so a failing picture comes
// back the same on the next run and on another machine.
Picture Noise(int w, int h, int n, bool a, unsigned seed) {
    Picture p(w, h, n, a);
    std::mt19937 gen(seed);
    for (uint8_t& s : p.samples) s = static_cast<uint8_t>(gen() & 0xff);
    return p;
}

// Long stretches of one value with a few changes: runs, long runs and short literals.
Picture Stripes(int w, int h, int n, bool a) {
    Picture p(w, h, n, a);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = a ? -1 : 0; c < n; ++c) {
                // The left third is flat: 40 for alpha, then 80, 120 and 160. The rest is 200,
                // broken by three columns in every 97 that hold x cut to 8 bits. At width 1000 the
                // first run is 333 long, and columns 388 to 390 hold 132, 133 and 134. At width 1
                // the left third is empty and the one pixel is 0.
                p.at(x, y, c) = static_cast<uint8_t>(x < w / 3 ? 40 * (c + 2) : x % 97 < 3 ? x : 200);
            }
        }
    }
    return p;
}

// Describes a picture with its origin at (0, 0), so picture rows and file rows have the same
// numbers.
rle::Header HeaderFor(const Picture& p) {
    rle::Header h;
    h.xmax = p.width - 1;
    h.ymax = p.height - 1;
    h.ncolors = p.ncolors;
    h.alpha = p.alpha;
    // A default Header selects channels 0 to 2. Without the reset, a picture of one channel or
    // none would keep selections for channels it does not have.
    h.channels.reset();
    for (int c = 0; c < p.ncolors; ++c) h.SelectChannel(c);
    if (p.alpha) h.SelectChannel(rle::ALPHA);
    return h;
}

// `from` and `to` choose rows of the picture only. Where they land in the file depends on the
// writer's nextRow(), so a caller that appends must start `from` at the row the writer was
// prepared for.
void PutRows(rle::Writer& w, Picture& p, int from, int to) {
    // One scanline serves the whole loop; the copy below overwrites all of its samples before each
    // PutRow().
    rle::Scanline rows(p.width, p.ncolors, p.alpha);
    for (int y = from; y < to; ++y) {
        for (int c = p.alpha ? -1 : 0; c < p.ncolors; ++c) {
            for (int x = 0; x < p.width; ++x) rows[c][x] = p.at(x, y, c);
        }
        w.PutRow(rows);
    }
}

// Writes rows [0, rows) of the picture as a new image; with `eof` the end-of-image
// code follows.
void WriteImage(const std::string& path, Picture& p, int rows, bool eof = false,
                rle::Header h = rle::Header{}, bool useGiven = false) {
    // Unless useGiven is set, the header passed in is ignored and one is derived from the picture.
    if (!useGiven) h = HeaderFor(p);
    FilePtr f = Open(path, "wb");
    rle::Writer w;
    // ASSERT_TRUE returns from this helper, not from the test that called it, which is why the
    // helper returns void.
    ASSERT_TRUE(w.PutSetup(h, f.get())) << w.error();
    PutRows(w, p, 0, rows);
    if (eof) w.PutEof();
}

// Our own decoding of a whole image.
bool ReadImage(const std::string& path, Picture* out, rle::Header* header = nullptr,
               std::string* error = nullptr) {
    // `out` is assigned only after every row has decoded, while the header and the error text are
    // handed back on failure too. Any of the three pointers may be null.
    FilePtr f = Open(path, "rb");
    rle::Reader r(f.get());
    rle::Header h;
    bool ok = r.ReadHeader(h);
    if (ok) {
        // Allocated only once ReadHeader() has accepted the size, which caps the samples at
        // MAX_SAMPLES however large a malformed file claims to be.
        Picture p(h.width(), h.height(), h.ncolors, h.alpha);
        rle::Scanline rows(h);
        for (int y = 0; y < h.height(); ++y) {
            // The loop asks for exactly height() rows, so false here means bad data and not the
            // normal end after the top row.
            if (!r.GetRow(rows)) {
                ok = false;
                break;
            }
            for (int c = h.alpha ? -1 : 0; c < h.ncolors; ++c) {
                for (int x = 0; x < p.width; ++x) p.at(x, y, c) = rows[c][x];
            }
        }
        if (ok && out != nullptr) *out = p;
    }
    if (header != nullptr) *header = h;
    if (error != nullptr) *error = r.error();
    return ok;
}

// A binary PGM or PPM (top row first) as samples of a picture's colour or alpha channels.
bool ParsePnm(const std::string& bytes, int* w, int* h, int* depth, std::vector<uint8_t>* data) {
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> *w >> *h >> maxval;
    // A maximum of 255 means one byte per sample, which the size check at the end relies on.
    if (!in || maxval != 255 || (magic != "P5" && magic != "P6")) return false;
    // Exactly one whitespace byte separates the header from the samples. Skipping whitespace in
    // general would swallow leading samples with values such as 10 or 32.
    in.get();
    *depth = magic == "P6" ? 3 : 1;
    data->assign(std::istreambuf_iterator<char>(in), {});
    // The length must match exactly, so both missing rows and stray extra bytes are rejected.
    return data->size() == static_cast<size_t>(*w) * *h * *depth;
}

// Decodes with rletopnm: the colour channels and, when the image has alpha, the
// alpha plane (--alphaout).
Picture DecodeWithRletopnm(const TempDir& dir, const std::string& path, bool alpha) {
    std::string pnm;
    std::string alphaFile = dir / "alpha.pgm";
    std::string cmd = "rletopnm " + (alpha ? "--alphaout=" + alphaFile + " " : "") + path;
    // Standard output carries the image itself, so the messages on standard error are dropped
    // rather than mixed in.
    EXPECT_EQ(Shell(cmd + " 2>/dev/null", &pnm), 0) << cmd;
    int w = 0, h = 0, depth = 0;
    std::vector<uint8_t> data;
    if (!ParsePnm(pnm, &w, &h, &depth, &data)) {
        ADD_FAILURE() << "rletopnm output unreadable";
        // An empty picture has no dimensions in common with the one under test, so the caller's
        // comparison fails as well.
        return Picture(0, 0, 0, false);
    }
    Picture p(w, h, depth, alpha);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < depth; ++c) {
                // PNM starts with the top row and Picture with the bottom one: with h = 3, file
                // row 0 goes to picture row 2.
                p.at(x, h - 1 - y, c) = data[(static_cast<size_t>(y) * w + x) * depth + c];
            }
        }
    }
    // The alpha plane arrives as a separate one-channel file, also top row first, and is merged
    // only when its size matches the colour image.
    if (alpha) {
        int aw, ah, ad;
        std::vector<uint8_t> a;
        EXPECT_TRUE(ParsePnm(ReadFile(alphaFile), &aw, &ah, &ad, &a));
        if (aw == w && ah == h && ad == 1) {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) p.at(x, h - 1 - y, -1) = a[y * w + x];
            }
        }
    }
    return p;
}

// Decodes the colour channels with ImageMagick (which needs the end-of-image code).
Picture DecodeWithImageMagick(const std::string& path, int w, int h) {
    // Raw RGB output has no header, so the caller supplies the dimensions and the byte count is
    // the sole check on the shape.
    std::string rgb;
    EXPECT_EQ(Shell("convert rle:" + path + " -depth 8 rgb:- 2>/dev/null", &rgb), 0);
    Picture p(w, h, 3, false);
    if (rgb.size() != static_cast<size_t>(w) * h * 3) {
        ADD_FAILURE() << "ImageMagick gave " << rgb.size() << " bytes";
        return p;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                p.at(x, h - 1 - y, c) = static_cast<uint8_t>(rgb[(static_cast<size_t>(y) * w + x) * 3 + c]);
            }
        }
    }
    return p;
}

// --- Writing, decoded by independent readers ---------------------------------------

struct WriteCase {
    const char* name;
    int width, height;
    bool noise;
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class RleWriteDecode : public ::testing::TestWithParam<std::tuple<WriteCase, bool>> {};

TEST_P(RleWriteDecode, IndependentDecodersSeeExactlyThePixelsWritten) {
    auto [wc, alpha] = GetParam();
    TempDir dir;
    // The seed is built from the size, so the noise pictures differ from one another; 37 x 5 uses
    // 37 * 31 + 5 = 1152.
    Picture p = wc.noise ? Noise(wc.width, wc.height, 3, alpha, wc.width * 31 + wc.height)
                         : Stripes(wc.width, wc.height, 3, alpha);
    std::string path = dir / "image.rle";
    WriteImage(path, p, p.height);

    EXPECT_TRUE(DecodeWithRletopnm(dir, path, alpha) == p) << "rletopnm";
    // A placeholder, since Picture has no default constructor; ReadImage() replaces it whole,
    // dimensions included.
    Picture ours(0, 0, 0, false);
    ASSERT_TRUE(ReadImage(path, &ours));
    EXPECT_TRUE(ours == p) << "our reader";

    // ImageMagick mishandles alpha and fails on one-pixel images (even those of
    // pnmtorle); it reads the rest.
    if (!alpha && p.width > 1) {
        std::string withEof = dir / "eof.rle";
        WriteImage(withEof, p, p.height, true);
        EXPECT_TRUE(DecodeWithImageMagick(withEof, p.width, p.height) == p) << "ImageMagick";
    }
}

// Five pictures, with and without alpha, make ten tests. The odd widths 7, 37 and 601 can give
// byte data of odd length, which carries a filler byte. Widths 601 and 1000 go past 256 samples,
// the most that a one-byte count (stored as count minus 1) can express.
INSTANTIATE_TEST_SUITE_P(
    Images, RleWriteDecode,
    ::testing::Combine(::testing::Values(WriteCase{"OnePixel", 1, 1, false},
                                         WriteCase{"OddWidth", 7, 3, true},
                                         WriteCase{"WideRuns", 1000, 3, false},
                                         WriteCase{"Noise", 37, 5, true},
                                         WriteCase{"WideNoise", 601, 2, true}),
                       ::testing::Bool()),
    [](const auto& info) {
        // The suffix keeps names unique, and they hold letters only because GoogleTest does not
        // accept punctuation or spaces in them.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Alpha" : "NoAlpha");
    });

// A channel costs at most 8 bytes per row: 2 to select it, 4 for a run instruction with a 16-bit
// count, 2 for the value. Four channels and a 4-byte row skip make 36, so ten rows and the header
// stay within 380 bytes, against 80000 samples.
TEST(RleWrite, FlatRowsCompressToRuns) {
    TempDir dir;
    Picture p(2000, 10, 3, true);
    for (uint8_t& s : p.samples) s = 77;
    std::string path = dir / "flat.rle";
    WriteImage(path, p, p.height);
    // Per row: one row skip, and per channel a channel select plus a long run.
    EXPECT_LE(fs::file_size(path), 20u + 10u * (4u + 4u * 8u));
    EXPECT_TRUE(DecodeWithRletopnm(dir, path, true) == p);
}

TEST(RleWrite, HeaderBytesFollowTheDefaults) {
    TempDir dir;
    std::string path = dir / "h.rle";
    rle::Header h;
    h.xmax = 5;
    h.ymax = 1;
    h.alpha = true;
    h.SelectChannel(rle::ALPHA);
    rle::PutComment(h, "ab");  // 3 bytes with the NUL: one filler byte follows
    Picture p(6, 2, 3, true);
    // No rows are written, so the file is the header alone and can be compared byte for byte.
    WriteImage(path, p, 0, false, h, true);
    // 15 fixed bytes, 3 of background and 6 of comments (a 2-byte length, \"ab\" with its NUL, one
    // filler) make 24. The length is passed explicitly because the string is full of NULs and
    // would otherwise end at the first one.
    const std::string expect("\x52\xcc\0\0\0\0\x06\0\x02\0\x0d\x03\x08\0\x08"  // clear + alpha + comments
                             "\0\0\0"                                          // black background
                             "\x03\0" "ab\0" "\0",                             // comment block
                             24);
    EXPECT_EQ(ReadFile(path), expect);

    // Four colour channels: the background block grows to five bytes.
    h.ncolors = 4;
    // Without comments their flag bit must vanish too, which is why byte 10 is expected to go from
    // 0x0d to 0x05.
    h.comments.clear();
    WriteImage(path, p, 0, false, h, true);
    std::string bytes = ReadFile(path);
    // 15 fixed bytes plus a background block of 4 | 1 = 5. bgColor still has three entries: the
    // fourth colour is stored as 0 and the fifth byte is filler.
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes[10], '\x05');
    EXPECT_EQ(bytes.substr(15), std::string(5, '\0'));
}

TEST(RleWrite, RowSkipStartsEveryScanlineButTheFirst) {
    // Two one-pixel rows with alpha: alpha first, then the colours.
    TempDir dir;
    std::string path = dir / "r.rle";
    Picture p(1, 2, 1, true);
    p.at(0, 0, -1) = 255;
    p.at(0, 0, 0) = 9;
    p.at(0, 1, -1) = 0;
    p.at(0, 1, 0) = 10;
    WriteImage(path, p, 2);
    std::string bytes = ReadFile(path);
    // Reads as: 02 ff selects alpha; 05 00 announces one byte of data, counts being stored minus
    // 1; then the sample ff and a filler. Channel 0 follows in the same way, and 01 01 moves up
    // one row. Two rows of 12 bytes and the skip make 26.
    const std::string stream("\x02\xff\x05\x00\xff\x00" "\x02\x00\x05\x00\x09\x00"
                             "\x01\x01"
                             "\x02\xff\x05\x00\x00\x00" "\x02\x00\x05\x00\x0a\x00",
                             26);
    ASSERT_GE(bytes.size(), stream.size());
    // Only the tail is compared, so this test does not depend on the layout of the header.
    EXPECT_EQ(bytes.substr(bytes.size() - stream.size()), stream);
}

TEST(RleWrite, ImageWithoutChannelsHoldsOnlyRowSkips) {
    TempDir dir;
    std::string path = dir / "none.rle";
    Picture p(3, 3, 0, false);
    WriteImage(path, p, p.height);
    std::string bytes = ReadFile(path);
    // Three rows need two row skips of 2 bytes each, because the first row starts without one: 16
    // + 4 = 20.
    ASSERT_EQ(bytes.size(), 20u);  // 16 of header, with its one background byte
    EXPECT_EQ(bytes.substr(16), std::string("\x01\x01\x01\x01", 4));
    Picture back(0, 0, 0, false);
    ASSERT_TRUE(ReadImage(path, &back));
    EXPECT_EQ(back.height, 3);
}

TEST(RleWrite, SizesTheFormatCannotHoldAreRefused) {
    // One past the largest width, a height well past it, and a width of 0, which xmax = -1
    // expresses through xmax - xmin + 1.
    for (auto [w, h] : {std::pair{32768, 1}, {1, 40000}, {0, 5}}) {
        rle::Header hd;
        hd.xmax = w - 1;
        hd.ymax = h - 1;
        rle::Writer wr;
        EXPECT_FALSE(wr.PutSetup(hd, stdout));
        EXPECT_NE(wr.error().find("size"), std::string::npos);
    }
}

// --- Comments and history ------------------------------------------------------------

TEST(RleComments, StoredInOrderAndSeenByRletopnm) {
    TempDir dir;
    std::string path = dir / "c.rle";
    Picture p = Noise(4, 2, 3, false, 1);
    rle::Header h = HeaderFor(p);
    rle::PutComment(h, "exponential_data");
    rle::PutComment(h, "display_gamma=1");
    rle::PutComment(h, "display_gamma=2.2");  // same name: replaced in place
    // Writable arrays, because AddHistory() takes char** and string literals do not convert to
    // char*.
    char prog[] = "lumdraw", opt[] = "-O", file[] = "x.rle";
    // The closing null pointer is what ends AddHistory()'s loop over the words.
    char* argv[] = {prog, opt, file, nullptr};
    rle::AddHistory(h, argv);
    WriteImage(path, p, p.height, false, h, true);

    rle::Header back;
    ASSERT_TRUE(ReadImage(path, nullptr, &back));
    ASSERT_EQ(back.comments.size(), 3u);
    EXPECT_EQ(back.comments[0], "exponential_data");
    EXPECT_EQ(back.comments[1], "display_gamma=2.2");
    // A bare name yields an empty value, which is distinct from the missing comment two lines
    // below.
    EXPECT_EQ(rle::GetComment(back, "exponential_data"), "");
    EXPECT_EQ(rle::GetComment(back, "display_gamma"), "2.2");
    EXPECT_FALSE(rle::GetComment(back, "image_gamma"));

    std::string dump;
    // The exit status is not checked; both output streams are captured, so the dump is found on
    // whichever one it appears.
    Shell("rletopnm --headerdump " + path + " 2>&1", &dump);
    EXPECT_NE(dump.find("exponential_data"), std::string::npos) << dump;
    EXPECT_NE(dump.find("display_gamma=2.2"), std::string::npos) << dump;
    // The match stops after \"on \" because this entry carries the current time.
    EXPECT_NE(dump.find("HISTORY=lumdraw -O x.rle on "), std::string::npos) << dump;
}

TEST(RleComments, HistoryHasTheToolkitForm) {
    const char* old = std::getenv("TZ");
    // Copied at once: the pointer from getenv() may no longer be valid after setenv().
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    // localtime_r() is not required to look at TZ again by itself, so the change is made effective
    // here.
    tzset();
    char a[] = "lumdraw", b[] = "scene.ray";
    char* argv[] = {a, b, nullptr};
    rle::Header h;
    rle::AddHistory(h, argv, 0);
    // The two spaces before the 1 come from %e, which pads the day to two places.
    EXPECT_EQ(h.comments.at(0), "HISTORY=lumdraw scene.ray on Thu Jan  1 00:00:00 1970\n\t");
    // A second entry follows the first one's tab.
    rle::AddHistory(h, argv, 86400 * 40);
    EXPECT_EQ(h.comments.size(), 1u);
    // The earlier text is carried into the new comment, which then replaces the old one by name.
    // Forty days after 1 January is 10 February: 31 days to the end of the month and 9 more.
    EXPECT_EQ(h.comments.at(0),
              "HISTORY=lumdraw scene.ray on Thu Jan  1 00:00:00 1970\n\t"
              "lumdraw scene.ray on Tue Feb 10 00:00:00 1970\n\t");

    // A command line too long for the header is cut to fill what the other
    // comments leave, so that the header can still be written.
    std::string huge(40000, 'y');
    char* longArgv[] = {a, huge.data(), nullptr};
    rle::Header big;
    rle::PutComment(big, "display_gamma=1");
    rle::AddHistory(big, longArgv, 0);
    ASSERT_EQ(big.comments.size(), 2u);
    const std::string& history = big.comments[1];
    EXPECT_EQ(history.rfind("HISTORY=lumdraw yyy", 0), 0u);
    EXPECT_TRUE(history.ends_with("yyy... on Thu Jan  1 00:00:00 1970\n\t"));
    // The other comment takes 16 bytes with its NUL, \"HISTORY=\" 8, the date part 29 and the
    // final NUL 1, together 54. The words are therefore cut to 32766 - 54 - 4 = 32708 bytes, and
    // \"... \" fills the last four.
    EXPECT_EQ(big.comments[0].size() + 1 + history.size() + 1, rle::MAX_COMMENT_BYTES);
    FilePtr out(std::tmpfile(), &std::fclose);
    rle::Writer w;
    EXPECT_TRUE(w.PutSetup(big, out.get())) << w.error();
    // The zone is process-wide and would leak into later tests. A TZ that was not set is removed
    // again, since an empty TZ does not mean the same as none.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// --- Shared-exponent colour ------------------------------------------------------------

TEST(RleExponential, ConversionTable) {
    struct Case {
        float in[3];
        uint8_t out[4];
    };
    // 0.2 is 0.8 * 2^-2, so the shared exponent is -2: 0.2 * 2^10 = 204.8 is cut to 204, and the
    // last byte is -2 + 127 = 125. In the last case the zero counts with exponent 0, which is
    // larger than -2, so 0.2 is scaled by 2^8 instead and gives 51 with 127.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0, 127}},
        {{1, 0.5f, 0.25f}, {128, 64, 32, 128}},
        {{3, 1.5f, 0.75f}, {192, 96, 48, 129}},
        {{0.2f, 0.1f, 0.05f}, {204, 102, 51, 125}},
        {{0.2f, 0.1f, 0}, {51, 25, 0, 127}},
    };
    for (const Case& c : cases) {
        uint8_t out[4];
        rle::FloatToExp(3, c.in, out);
        // Widened to int so that a mismatch is printed as numbers rather than characters.
        EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(c.out, c.out + 4))
            << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

TEST(RleExponential, DecodesBackWithinOneMantissaStep) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(0, 40);
    for (int i = 0; i < 1000; ++i) {
        // The three ranges differ by factors of 100 and 1000, so the large value sets the exponent
        // and the small one often falls below one step and decodes to 0.
        float in[3] = {dist(gen), dist(gen) / 100, dist(gen) * 1000};
        uint8_t bytes[4];
        float back[3];
        rle::FloatToExp(3, in, bytes);
        rle::ExpToFloat(3, bytes, back);
        // The value of one mantissa unit. For an exponent byte of 129 it is 2^-6, or 1/64.
        float step = std::ldexp(1.0f, bytes[3] - 135);
        for (int c = 0; c < 3; ++c) {
            // Mantissas are truncated toward zero, so for these non-negative inputs the decoded
            // value never exceeds the original and the error stays strictly below one step.
            EXPECT_LE(back[c], in[c]);
            EXPECT_LT(in[c] - back[c], step);
        }
    }
    // Values the format cannot hold are coded as zero, never as garbage.
    float odd[3] = {NAN, INFINITY, 1};
    uint8_t bytes[4];
    // Both non-finite values take part as 0 with exponent 0. The 1 then sets the shared exponent
    // to 1, giving mantissa 1 * 2^7 = 128 and exponent byte 128.
    rle::FloatToExp(3, odd, bytes);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0, 0, 128, 128}));
}

// --- Reading files made by pnmtorle ----------------------------------------------------

struct PnmCase {
    const char* name;
    bool color;
    bool alpha;
    int width, height;
};

void PrintTo(const PnmCase& c, std::ostream* os) { *os << c.name; }

class RleReadPnmtorle : public ::testing::TestWithParam<PnmCase> {};

TEST_P(RleReadPnmtorle, ReadsBackExactly) {
    PnmCase pc = GetParam();
    TempDir dir;
    int depth = pc.color ? 3 : 1;
    // The noise in the alpha plane is temporary; it is overwritten below once the colours are
    // final.
    Picture want = Noise(pc.width, pc.height, depth, pc.alpha, pc.width + pc.height);
    // Flat stretches and black pixels (transparent under -alpha) among the noise.
    for (int y = 0; y < pc.height; ++y) {
        for (int x = 0; x < pc.width; ++x) {
            if (x % 50 < 20 || (x + y) % 7 == 0) {
                // The first 20 of every 50 columns are a flat 90. In the other columns, diagonals
                // seven pixels apart turn black.
                for (int c = 0; c < depth; ++c) want.at(x, y, c) = x % 50 < 20 ? 90 : 0;
            }
        }
    }
    std::string pnm = std::string(pc.color ? "P6" : "P5") + "\n" + std::to_string(pc.width) +
                      " " + std::to_string(pc.height) + "\n255\n";
    // Counts down because PNM stores the top row first while row 0 of a Picture is the bottom.
    for (int y = pc.height - 1; y >= 0; --y) {
        for (int x = 0; x < pc.width; ++x) {
            bool black = true;
            for (int c = 0; c < depth; ++c) {
                pnm += static_cast<char>(want.at(x, y, c));
                black = black && want.at(x, y, c) == 0;
            }
            // Derived from the finished samples and not from the pattern above, so a noise pixel
            // that happens to be all zero is expected to be transparent as well.
            if (pc.alpha) want.at(x, y, -1) = black ? 0 : 255;
        }
    }
    WriteFile(dir / "in.pnm", pnm);
    // The / of TempDir binds more tightly than +, so the paths are complete before the command is
    // put together.
    ASSERT_EQ(Shell(std::string("pnmtorle ") + (pc.alpha ? "-alpha " : "") + dir / "in.pnm" + " > " +
                  dir / "in.rle" + " 2>/dev/null"),
              0);
    Picture got(0, 0, 0, false);
    std::string error;
    ASSERT_TRUE(ReadImage(dir / "in.rle", &got, nullptr, &error)) << error;
    EXPECT_TRUE(got == want);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RleReadPnmtorle,
                         ::testing::Values(PnmCase{"Color", true, false, 300, 7},
                                           PnmCase{"ColorAlpha", true, true, 123, 4},
                                           PnmCase{"Gray", false, false, 301, 3},
                                           PnmCase{"GrayAlpha", false, true, 5, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Counting rows and appending -------------------------------------------------------

// How the first part of an image ends when a later run continues it.
enum class Ending { Clean, WithEof, TrailingSkip, CutInOp, CutInRow, HeaderOnly };

// WithEof and TrailingSkip add an instruction after the last whole row. CutInOp and CutInRow write
// one row more and then cut it short, so in those cases too rowsWritten is the count that must be
// found.
struct ResumeCase {
    const char* name;
    Ending ending;
    int rowsWritten;  // complete rows written before the ending
    bool alpha;
};

void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class RleResume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(RleResume, ContinuedImageDecodesToTheFullPicture) {
    ResumeCase rc = GetParam();
    TempDir dir;
    std::string path = dir / "part.rle";
    Picture p = Noise(9, 6, 3, rc.alpha, 3);
    int k = rc.rowsWritten;
    {
        // The block limits the life of the file handle: the data must be on disk before the size
        // is taken and the end is cut off below.
        rle::Header h = HeaderFor(p);
        rle::PutComment(h, "display_gamma=1");
        FilePtr f = Open(path, "wb");
        rle::Writer w;
        ASSERT_TRUE(w.PutSetup(h, f.get()));
        PutRows(w, p, 0, k);
        if (rc.ending == Ending::WithEof) w.PutEof();
        // Written by hand because SkipRows() just moves the next row number and puts nothing in
        // the stream by itself.
        if (rc.ending == Ending::TrailingSkip) std::fwrite("\x01\x01", 1, 2, f.get());
        // This extra row is the one the cuts below damage. Its last channel is expected to take 14
        // bytes: 2 to select it, 2 of instruction, 9 samples and 1 filler. Removing 3 lands inside
        // the samples; removing 14 takes the channel away whole.
        if (rc.ending == Ending::CutInOp || rc.ending == Ending::CutInRow) PutRows(w, p, k, k + 1);
    }
    if (rc.ending == Ending::CutInOp) fs::resize_file(path, fs::file_size(path) - 3);
    // Drop the last channel of the last row whole: the cut falls between instructions.
    if (rc.ending == Ending::CutInRow) fs::resize_file(path, fs::file_size(path) - 14);

    rle::Header h;
    rle::RowCount count;
    {
        FilePtr f = Open(path, "rb");
        rle::Reader r(f.get());
        // Has to come before CountRows(), which depends on the header and the starting row that it
        // records.
        ASSERT_TRUE(r.ReadHeader(h));
        ASSERT_TRUE(r.CountRows(count)) << r.error();
    }
    EXPECT_EQ(count.rows, k);
    // A header with no rows counts as ending cleanly: dataEnd is then the end of the header and
    // nothing follows it.
    EXPECT_EQ(count.trailing, rc.ending != Ending::Clean && rc.ending != Ending::HeaderOnly);
    // dataEnd is measured from the start of the image, which is also the start of this file, so it
    // serves directly as the new size. PutInit() expects the stream to end right after the last
    // row's data.
    if (count.trailing) fs::resize_file(path, count.dataEnd);
    {
        FilePtr f = Open(path, "ab");
        rle::Writer w;
        // Continues from the header read back from the file and not from the one written, as a
        // later run would have to.
        w.PutInit(h, f.get(), count.rows);
        EXPECT_EQ(w.nextRow(), count.rows);
        PutRows(w, p, count.rows, p.height);
    }
    EXPECT_TRUE(DecodeWithRletopnm(dir, path, rc.alpha) == p);
    Picture ours(0, 0, 0, false);
    ASSERT_TRUE(ReadImage(path, &ours));
    EXPECT_TRUE(ours == p);
}

// The picture has six rows, so between 1 and 6 remain to be appended. HeaderOnly and CutFirstRow
// resume at row 0, where the first scanline must come without a row skip.
INSTANTIATE_TEST_SUITE_P(
    Endings, RleResume,
    ::testing::Values(ResumeCase{"Clean", Ending::Clean, 2, false},
                      ResumeCase{"CleanAlpha", Ending::Clean, 4, true},
                      ResumeCase{"OneRowLeft", Ending::Clean, 5, true},
                      ResumeCase{"WithEof", Ending::WithEof, 3, false},
                      ResumeCase{"TrailingSkip", Ending::TrailingSkip, 3, true},
                      ResumeCase{"CutInOp", Ending::CutInOp, 2, true},
                      ResumeCase{"CutInRow", Ending::CutInRow, 1, false},
                      ResumeCase{"HeaderOnly", Ending::HeaderOnly, 0, true},
                      ResumeCase{"CutFirstRow", Ending::CutInRow, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A hand-made file: a 15-byte fixed header for the given size and flags, the
// background block or filler, then `rest`.
std::string RawImage(int xsize, int ysize, int ncolors, int flags, const std::string& rest,
                     int ymin = 0) {
    std::string s = "\x52\xcc";
    auto word = [&](int v) {
        // Words are stored low byte first: 300 becomes 2c 01.
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>((v >> 8) & 0xff);
    };
    word(0);
    word(ymin);
    word(xsize);
    word(ysize);
    s += static_cast<char>(flags);
    s += static_cast<char>(ncolors);
    s += '\x08';
    s += '\0';
    // The log2 of a colour map's length. It has no effect while the map channel count before it is
    // 0.
    s += '\x08';
    // The fixed part has 15 bytes, so an odd block after it keeps the header even: a single filler
    // byte, or ncolors rounded up to odd. With flag 0x02 the stream therefore starts at byte 16.
    s += (flags & 0x02) ? std::string(1, '\0') : std::string(ncolors | 1, '\0');
    return s + rest;
}

TEST(RleCountRows, LastRowWithDataCountsFromYmin) {
    struct Case {
        const char* name;
        std::string stream;
        int ymin;
        int rows;
    };
    // One-channel, two-pixel rows: "02 00 06 01 vv 00" is a run over the row.
    const std::string row("\x02\x00\x06\x01\x07\x00", 6);
    // A count is the highest row holding data, plus 1, less ymin. Skipping 3 rows and then writing
    // one gives 4. The long skip of 4 from ymin 10 reaches row 14, so 14 - 10 + 1 = 5. The short
    // last row codes one of its two pixels and is left out. Strings containing NULs need an
    // explicit length.
    const Case cases[] = {
        {"no rows", "", 0, 0},
        {"two rows", row + "\x01\x01" + row, 0, 2},
        {"earlier rows missing", std::string("\x01\x03", 2) + row, 0, 4},
        {"long row skip", std::string("\x41\x00\x04\x00", 4) + row, 10, 5},
        {"trailing skip not a row", row + "\x01\x02", 0, 1},
        {"end code stops", row + std::string("\x07\x00", 2) + "\x01\x01" + row, 0, 1},
        {"rows above the top ignored", std::string("\x01\x09", 2) + row, 0, 0},
        {"short last row", row + "\x01\x01" + std::string("\x02\x00\x05\x00\x01\x00", 6), 0, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir / "c.rle";
        // Eight rows, so the top is row ymin + 7 and a skip of 9 from row 0 passes it.
        WriteFile(path, RawImage(2, 8, 1, 0x02, c.stream, c.ymin));
        FilePtr f = Open(path, "rb");
        rle::Reader r(f.get());
        rle::Header h;
        ASSERT_TRUE(r.ReadHeader(h)) << c.name;
        rle::RowCount count;
        ASSERT_TRUE(r.CountRows(count)) << c.name;
        EXPECT_EQ(count.rows, c.rows) << c.name;
    }
}

// --- Bad and unusual files ---------------------------------------------------------------

TEST(RleBadFiles, ClearErrorsNeverCrashes) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // Just the 16 header bytes, to which the cases append a broken stream; `good` adds a run that
    // covers the bottom row.
    const std::string hdr = RawImage(4, 2, 1, 0x02, "");
    const std::string good = RawImage(4, 2, 1, 0x02, std::string("\x02\x00\x06\x03\x05\x00", 6));
    // Takes its string by value, so the shared samples stay intact and calls can be nested. The
    // positions used are 1 magic, 6 width, 8 and 9 height, 10 flags, 11 channels, 12 sample bits,
    // 13 map channels and 14 map length.
    auto with = [](std::string s, size_t at, char v) {
        s[at] = v;
        return s;
    };
    // Each file breaks one rule and passes the checks made before it. The absurd size uses 254
    // channels, the most allowed, so that the sample limit is what stops it. The cut map declares
    // 3 * 256 entries but holds 50. The cut data bytes promise 4 samples and hold 2.
    const Case cases[] = {
        {"empty", "", "truncated header"},
        {"short fixed header", good.substr(0, 14), "truncated header"},
        {"bad magic", with(good, 1, '\xcd'), "magic"},
        {"zero width", with(good, 6, 0), "size"},
        {"height 32768", with(with(good, 8, 0), 9, '\x80'), "size"},
        {"12-bit samples", with(good, 12, 12), "8 bits"},
        {"too many colours", with(good, 11, '\xff'), "colour channels"},
        {"absurd size", RawImage(32767, 32767, 254, 0x02, ""), "too large"},
        {"background cut", RawImage(4, 2, 3, 0x00, "").substr(0, 17), "truncated header"},
        {"map length absurd", with(with(hdr, 13, 1), 14, 17), "colour map"},
        {"map cut", with(with(hdr, 13, 3), 14, 8) + std::string(100, '\0'), "truncated colour map"},
        {"comments cut", with(hdr, 10, 0x0a) + std::string("\x10\x00" "abc", 5), "truncated comments"},
        {"cut in an instruction", hdr + std::string("\x02", 1), "truncated data"},
        {"cut in an operand", hdr + std::string("\x46\x00\x01", 3), "truncated data"},
        {"cut in the data bytes", hdr + std::string("\x05\x03\x01\x02", 4), "truncated data"},
        {"cut in a run value", hdr + std::string("\x06\x01\x09", 3), "truncated data"},
        {"unknown instruction", hdr + std::string("\x04\x00", 2), "unknown instruction"},
        {"instruction 0", hdr + std::string("\x00\x00", 2), "unknown instruction"},
        {"long unknown", hdr + std::string("\x48\x00\x01\x00", 4), "unknown instruction"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir / "bad.rle";
        WriteFile(path, c.bytes);
        std::string error;
        EXPECT_FALSE(ReadImage(path, nullptr, nullptr, &error)) << c.name;
        // Matches a fragment of the message, which shows that the intended check fired and not
        // merely some check.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

TEST(RleBadFiles, OddButLegalStreamsDecodeSafely) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<int> bottomRow;  // 4 samples of channel 0, row 0
        std::vector<int> topRow;
    };
    // The first run claims 65536 pixels, of which 4 fit. The far skip moves x beyond the row, so
    // the run after it draws nothing. Selecting a channel again returns x to 0, so in the
    // second-round case two 2s replace the first two of four 1s.
    const Case cases[] = {
        {"run past the row is clipped", std::string("\x02\x00\x46\x00\xff\xff\x05\x00", 8),
         {5, 5, 5, 5}, {0, 0, 0, 0}},
        {"bytes past the row are clipped",
         std::string("\x02\x00\x03\x02\x05\x03\x01\x02\x03\x04", 10), {0, 0, 1, 2}, {0, 0, 0, 0}},
        {"skip far past the row", std::string("\x02\x00\x43\x00\xff\xff\x06\x00\x09\x00", 10),
         {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"channel the file lacks is skipped",
         std::string("\x02\x07\x05\x03\x01\x02\x03\x04\x02\xff\x06\x03\x08\x00\x02\x00\x05\x00\x06\x00", 20),
         {6, 0, 0, 0}, {0, 0, 0, 0}},
        {"second round overwrites the row",
         std::string("\x02\x00\x06\x03\x01\x00\x02\x00\x06\x01\x02\x00\x01\x01\x02\x00\x06\x03\x03\x00", 20),
         {2, 2, 1, 1}, {3, 3, 3, 3}},
        {"long set colour read as short",
         std::string("\x42\x00\x06\x03\x04\x00", 6), {4, 4, 4, 4}, {0, 0, 0, 0}},
        {"skip of many rows, then data above the top",
         std::string("\x41\x00\xff\xff\x02\x00\x06\x03\x04\x00", 10), {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"junk after the end code", std::string("\x02\x00\x06\x03\x04\x00\x07\x00\x04\x04", 10),
         {4, 4, 4, 4}, {0, 0, 0, 0}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir / "odd.rle";
        WriteFile(path, RawImage(4, 2, 1, 0x02, c.stream));
        Picture got(0, 0, 0, false);
        std::string error;
        ASSERT_TRUE(ReadImage(path, &got, nullptr, &error)) << c.name << ": " << error;
        // Rows the stream never reaches still have to be delivered, filled with 0 because these
        // images have no background.
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(got.at(x, 0, 0), c.bottomRow[x]) << c.name << " x=" << x;
            EXPECT_EQ(got.at(x, 1, 0), c.topRow[x]) << c.name << " x=" << x;
        }
    }
}

TEST(RleBadFiles, BackgroundFillsUncodedPixelsAndCommentsMayLackTheirEnd) {
    // Cleared to a background of (9, 8, 7); one run of 2 in channel 1 only.
    std::string hdr = RawImage(3, 1, 3, 0x09, "");
    // The background block follows the 15 fixed bytes, one byte per channel.
    hdr[15] = 9;
    hdr[16] = 8;
    hdr[17] = 7;
    TempDir dir;
    std::string path = dir / "bg.rle";
    // The comment block declares 5 bytes, \"a=1\", a NUL and \"b\", so the last NUL is the
    // even-length filler and not part of the text. The literal is split after \\x00 because the
    // hex escape would otherwise take the letter a as another digit.
    WriteFile(path, hdr + std::string("\x05\x00" "a=1\0b\0", 8) + std::string("\x02\x01\x06\x01\x03\x00", 6));
    Picture got(0, 0, 0, false);
    rle::Header h;
    ASSERT_TRUE(ReadImage(path, &got, &h));
    EXPECT_EQ(h.comments, (std::vector<std::string>{"a=1", "b"}));
    EXPECT_EQ(h.background, rle::Background::Clear);
    // Channel 1 has a run of two 3s and keeps its background 8 in the third pixel; channels 0 and
    // 2 are not coded at all.
    int want[3][3] = {{9, 9, 9}, {3, 3, 8}, {7, 7, 7}};
    for (int c = 0; c < 3; ++c) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(got.at(x, 0, c), want[c][x]) << c << "," << x;
    }
}

}  // namespace
