// A small reader and writer of Utah RLE images: the renderer's output format and
// the format of image textures.
//
// Rows are numbered from the bottom (row ymin is the first scanline in the file).
// Channel -1 is alpha; colour channels are 0 .. ncolors-1. Every sample is 8 bits.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rle {

constexpr int ALPHA = -1;
// The largest width or height the format can hold.
constexpr int MAX_SIZE = 32767;
// The most samples (width x height x channels) an image may declare, so that a
// caller that decodes the whole image never allocates an absurd amount. Readers
// of other formats that decode into the same memory keep to it too.
constexpr long long MAX_SAMPLES = 1LL << 28;
// The most bytes the comments of one header may take, each with its NUL: the
// block, padded to an even length, must fit a signed 16-bit count for other
// decoders to read it.
constexpr size_t MAX_COMMENT_BYTES = 32766;

// How pixels that the stream does not code are to be shown.
enum class Background {
    None,     // no background colour: uncoded pixels are 0
    Overlay,  // a background colour is stored but the image is not cleared to it
    Clear,    // clear the image to the background colour first (the default)
};

// The header of one image. A default-constructed Header is the usual one for a new
// image: 512 x 512, three colours, no alpha, cleared to a black background, no
// colour map, no comments, channels 0 to 2 selected for writing.
struct Header {
    int xmin = 0, xmax = 511, ymin = 0, ymax = 511;
    int ncolors = 3;
    bool alpha = false;
    Background background = Background::Clear;
    std::vector<uint8_t> bgColor{0, 0, 0};  // one per colour channel; missing ones are 0
    int ncmap = 0;                          // colour-map channels
    int cmaplen = 8;                        // log2 of the entries per map channel
    std::vector<uint16_t> cmap;             // ncmap * 2^cmaplen entries, channel after channel
    std::vector<std::string> comments;      // "name=value" or a bare "name"
    std::bitset<256> channels{0x7};         // channels to write; bit 255 is alpha

    int width() const { return xmax - xmin + 1; }
    int height() const { return ymax - ymin + 1; }

    void SelectChannel(int channel, bool on = true) { channels.set(channel & 0xff, on); }
    bool Selected(int channel) const { return channels.test(channel & 0xff); }
};

// Adds a comment; a comment of the same name ("name" of "name=value") is replaced
// in place, otherwise the new one goes at the end.
void PutComment(Header& header, std::string_view text);
// The value of the first comment called `name`: the text after '=', or "" for a
// bare name. None when there is no such comment.
std::optional<std::string> GetComment(const Header& header, std::string_view name);
// Adds the history comment: "HISTORY=" + any earlier history + every word of argv
// (null-terminated) followed by a space + "on " + the local date as ctime() prints
// it (ending in a newline) + a tab. When the comments would then outgrow
// MAX_COMMENT_BYTES, the words are cut short and end in "... ".
void AddHistory(Header& header, char** argv, std::time_t when);
void AddHistory(Header& header, char** argv);  // dated now

// The samples of one scanline, one row of `width` bytes per channel. Index -1 is
// alpha (present only when the scanline has alpha).
class Scanline {
public:
    Scanline() = default;
    Scanline(int width, int ncolors, bool alpha);
    // Rows for every channel of the header, alpha included when it has one.
    explicit Scanline(const Header& header)
        : Scanline(header.width(), header.ncolors, header.alpha) {}

    int width() const { return width_; }
    int ncolors() const { return ncolors_; }
    bool alpha() const { return alpha_; }
    bool Has(int channel) const {
        return channel < ncolors_ && (channel >= 0 || (channel == ALPHA && alpha_));
    }
    // The row of a channel that Has() reports.
    uint8_t* operator[](int channel) { return data_.data() + Offset(channel); }
    const uint8_t* operator[](int channel) const { return data_.data() + Offset(channel); }

private:
    size_t Offset(int channel) const {
        return static_cast<size_t>(channel + (alpha_ ? 1 : 0)) * width_;
    }

    int width_ = 0;
    int ncolors_ = 0;
    bool alpha_ = false;
    std::vector<uint8_t> data_;  // alpha first, then channel 0, 1, ...
};

// Shared-exponent colour: `count` values become `count` mantissa bytes and one
// exponent byte (excess 127) in out[count]; a value is mantissa * 2^(E - 135).
// Mantissas are truncated toward zero; non-finite values are coded as 0.
void FloatToExp(int count, const float* values, uint8_t* out);
// The inverse: `count` mantissas followed by their exponent byte.
void ExpToFloat(int count, const uint8_t* in, float* values);

// Writes one image to a stream it does not own. Write errors are not checked.
class Writer {
public:
    // Writes the header to `file` and prepares the first scanline at row ymin.
    // False (with error()) when the header cannot be stored in the format.
    bool PutSetup(const Header& header, FILE* file);
    // Prepares appending scanlines, without a header, to an image whose stream
    // already holds `rowsPresent` rows from ymin on and ends right after the last
    // one's data (no end-of-image code). The next scanline goes to ymin + rowsPresent.
    void PutInit(const Header& header, FILE* file, int rowsPresent);
    // Writes the next scanline, one row above the previous one: every selected
    // channel the header and the scanline both have, alpha first.
    void PutRow(const Scanline& rows);
    // Leaves `count` rows uncoded.
    void SkipRows(int count) { nextY_ += count; }
    // Writes the end-of-image code.
    void PutEof();

    int nextRow() const { return nextY_; }
    const std::string& error() const { return error_; }

private:
    void Prepare(const Header& header, FILE* file);
    void EncodeChannel(int channel, const uint8_t* samples, int count);
    void Op(int code, int operand);

    FILE* file_ = nullptr;
    int width_ = 0;
    int ncolors_ = 0;
    bool alpha_ = false;
    std::bitset<256> channels_;
    int streamY_ = 0;  // the row a decoder is on at the current end of the stream
    int nextY_ = 0;    // the row of the next scanline
    std::vector<uint8_t> buffer_;
    std::string error_;
};

// What a raw pass over the stream found (see Reader::CountRows).
struct RowCount {
    int rows = 0;       // last row present + 1 - ymin; 0 when none is
    long dataEnd = 0;   // offset from the start of the image just past that row's data
    bool trailing = false;  // the stream holds something after dataEnd
};

// Reads one image from a stream it does not own, starting at the stream's
// current position. Every failure leaves a message in error().
class Reader {
public:
    explicit Reader(FILE* file) : file_(file) {}

    // Reads and checks the header.
    bool ReadHeader(Header& header);
    // Decodes the next scanline (rows ymin to ymax in turn) into `rows`, which
    // must have the header's width. Uncoded pixels get the background colour
    // (Background::Clear) or 0, alpha 0. False after the top row (error() empty)
    // or on bad data (error() set); *y gets the row number.
    bool GetRow(Scanline& rows, int* y = nullptr);
    // A raw pass over the rest of the stream (instead of GetRow) that finds the
    // rows present: the last row holding data, except that a last row which an
    // interrupted writer left short (a channel not reaching the right edge, or an
    // instruction cut off) does not count. A trailing row skip, an end-of-image
    // code and anything after it are not rows. False on an unknown instruction,
    // on pixel data beyond the header's width and on data for a channel that the
    // header does not declare.
    bool CountRows(RowCount& count);

    const std::string& error() const { return error_; }
    // Bytes consumed so far from the start of the image.
    long offset() const { return offset_; }

private:
    enum class OpStatus { Ok, End, Bad };
    struct Op {
        int code = 0;
        int operand = 0;       // counts already converted: pixels or rows
        const uint8_t* bytes = nullptr;  // ByteData samples
        int value = 0;         // RunData sample
    };

    int Byte();
    bool Word(int& value);
    bool Bytes(size_t count, std::vector<uint8_t>& out);
    bool Fail(const char* message);
    OpStatus NextOp(Op& op);
    OpStatus Truncated();

    FILE* file_;
    Header header_;
    long offset_ = 0;
    bool ended_ = false;   // the stream has ended (cleanly, or with an error)
    int streamY_ = 0;      // the row the stream is on
    int rowY_ = 0;         // the row GetRow delivers next
    std::vector<uint8_t> data_;
    std::string error_;
};

}  // namespace rle
