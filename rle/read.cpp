// Reading an image: the header, then the instruction stream scanline by scanline,
// or in one raw pass that finds the rows present. Every count and position from
// the file is checked before it is used.
#include <algorithm>
#include <cstring>

#include "rle/format.h"
#include "rle/rle.h"

namespace rle {

namespace {

constexpr int MAX_CMAPLEN = 16;

int Signed16(int word) { return word >= 0x8000 ? word - 0x10000 : word; }

}  // namespace

int Reader::Byte() {
    int c = std::fgetc(file_);
    if (c != EOF) ++offset_;
    return c;
}

bool Reader::Word(int& value) {
    int lo = Byte();
    if (lo == EOF) return false;
    int hi = Byte();
    if (hi == EOF) return false;
    value = lo | (hi << 8);
    return true;
}

bool Reader::Bytes(size_t count, std::vector<uint8_t>& out) {
    out.resize(count);
    size_t got = std::fread(out.data(), 1, count, file_);
    offset_ += static_cast<long>(got);
    return got == count;
}

bool Reader::Fail(const char* message) {
    error_ = message;
    ended_ = true;
    return false;
}

bool Reader::ReadHeader(Header& h) {
    error_.clear();
    std::vector<uint8_t> fixed;
    if (!Bytes(15, fixed)) return Fail("truncated header");
    if (fixed[0] != 0x52 || fixed[1] != 0xcc) return Fail("not an RLE image (bad magic number)");
    auto word = [&](int at) { return fixed[at] | (fixed[at + 1] << 8); };
    h = Header{};
    int xsize = word(6), ysize = word(8);
    int flags = fixed[10];
    h.xmin = Signed16(word(2));
    h.ymin = Signed16(word(4));
    h.xmax = h.xmin + xsize - 1;
    h.ymax = h.ymin + ysize - 1;
    h.ncolors = fixed[11];
    h.alpha = (flags & FLAG_ALPHA) != 0;
    h.ncmap = fixed[13];
    h.cmaplen = fixed[14];
    if (xsize < 1 || xsize > MAX_SIZE || ysize < 1 || ysize > MAX_SIZE) {
        return Fail("image size outside 1 .. 32767");
    }
    if (fixed[12] != 8) return Fail("samples are not 8 bits");
    if (h.ncolors > 254) return Fail("too many colour channels");
    long long samples = static_cast<long long>(xsize) * ysize * (h.ncolors + (h.alpha ? 1 : 0));
    if (samples > MAX_SAMPLES) return Fail("image too large");
    if (h.ncmap > 0 && h.cmaplen > MAX_CMAPLEN) return Fail("colour map too long");

    if (flags & FLAG_NO_BACKGROUND) {
        h.background = Background::None;
        h.bgColor.clear();
        if (Byte() == EOF) return Fail("truncated header");
    } else {
        h.background = (flags & FLAG_CLEAR_FIRST) ? Background::Clear : Background::Overlay;
        if (!Bytes(static_cast<size_t>(h.ncolors | 1), h.bgColor)) return Fail("truncated header");
        h.bgColor.resize(h.ncolors);
    }

    if (h.ncmap > 0) {
        // Read entry by entry, so that a bogus map length costs no more memory
        // than the file holds.
        size_t entries = static_cast<size_t>(h.ncmap) << h.cmaplen;
        h.cmap.clear();
        for (size_t i = 0; i < entries; ++i) {
            int v;
            if (!Word(v)) return Fail("truncated colour map");
            h.cmap.push_back(static_cast<uint16_t>(v));
        }
    }

    h.comments.clear();
    if (flags & FLAG_COMMENT) {
        int length;
        if (!Word(length)) return Fail("truncated comments");
        std::vector<uint8_t> text;
        if (!Bytes(static_cast<size_t>(length + (length & 1)), text)) {
            return Fail("truncated comments");
        }
        text.resize(length);
        // NUL-terminated strings; the last one may lack its NUL.
        size_t start = 0;
        while (start < text.size()) {
            size_t end = start;
            while (end < text.size() && text[end] != 0) ++end;
            h.comments.emplace_back(reinterpret_cast<const char*>(text.data()) + start,
                                    end - start);
            start = end + 1;
        }
    }

    // The channels present are the ones a writer of this image would select.
    h.channels.reset();
    for (int c = 0; c < h.ncolors; ++c) h.SelectChannel(c);
    if (h.alpha) h.SelectChannel(ALPHA);

    header_ = h;
    streamY_ = rowY_ = h.ymin;
    ended_ = false;
    return true;
}

Reader::OpStatus Reader::Truncated() {
    Fail("truncated data");
    return OpStatus::Bad;
}

Reader::OpStatus Reader::NextOp(Op& op) {
    int first = Byte();
    if (first == EOF) return OpStatus::End;  // a clean end between instructions
    int second = Byte();
    if (second == EOF) return Truncated();
    bool isLong = (first & LONG_FORM) != 0;
    op.code = first & ~LONG_FORM;
    op.operand = second;
    switch (op.code) {
        case OP_SET_COLOR:  // has no long form; read as the short one
        case OP_EOF: return OpStatus::Ok;
        case OP_SKIP_LINES:
        case OP_SKIP_PIXELS:
        case OP_BYTE_DATA:
        case OP_RUN_DATA: break;
        default:
            error_ = "unknown instruction " + std::to_string(first);
            ended_ = true;
            return OpStatus::Bad;
    }
    if (isLong && !Word(op.operand)) return Truncated();
    if (op.code == OP_BYTE_DATA) {
        ++op.operand;
        size_t padded = static_cast<size_t>(op.operand + (op.operand & 1));
        if (!Bytes(padded, data_)) return Truncated();
        op.bytes = data_.data();
    } else if (op.code == OP_RUN_DATA) {
        ++op.operand;
        if (!Word(op.value)) return Truncated();
        op.value &= 0xff;
    }
    return OpStatus::Ok;
}

bool Reader::GetRow(Scanline& rows, int* y) {
    const Header& h = header_;
    if (rowY_ > h.ymax || !error_.empty()) return false;
    int row = rowY_++;
    if (y != nullptr) *y = row;

    int width = rows.width();
    for (int c = ALPHA; c < rows.ncolors(); ++c) {
        if (!rows.Has(c)) continue;
        uint8_t fill = 0;
        if (c >= 0 && h.background == Background::Clear && c < static_cast<int>(h.bgColor.size())) {
            fill = h.bgColor[c];
        }
        std::memset(rows[c], fill, static_cast<size_t>(width));
    }

    int channel = 0;
    int x = 0;  // relative to xmin; may run past the row, never written there
    Op op;
    while (!ended_ && streamY_ == row) {
        OpStatus status = NextOp(op);
        if (status == OpStatus::Bad) return false;
        if (status == OpStatus::End || op.code == OP_EOF) {
            ended_ = true;
            break;
        }
        bool wanted = rows.Has(channel) && h.Selected(channel) &&
                      (channel != ALPHA || h.alpha);
        switch (op.code) {
            case OP_SKIP_LINES:
                streamY_ += op.operand;
                x = 0;
                break;
            case OP_SET_COLOR:
                channel = op.operand == 255 ? ALPHA : op.operand;
                x = 0;
                break;
            case OP_SKIP_PIXELS: x += op.operand; break;
            case OP_BYTE_DATA:
            case OP_RUN_DATA: {
                if (wanted && x < width) {
                    int n = std::min(op.operand, width - x);
                    if (op.code == OP_BYTE_DATA) {
                        std::memcpy(rows[channel] + x, op.bytes, static_cast<size_t>(n));
                    } else {
                        std::memset(rows[channel] + x, op.value, static_cast<size_t>(n));
                    }
                }
                x += op.operand;
                break;
            }
        }
        // Positions stay far from overflow: a row is never longer than 32767.
        if (x > MAX_SIZE + 1) x = MAX_SIZE + 1;
    }
    // Rows above the top are never read.
    if (streamY_ > h.ymax) ended_ = true;
    return true;
}

bool Reader::CountRows(RowCount& count) {
    const Header& h = header_;
    count = RowCount{};
    count.dataEnd = offset_;
    int width = h.width();

    // The row being read: whether it holds data, and how far each channel got.
    bool rowHasData = false;
    int reached[256];
    std::fill(std::begin(reached), std::end(reached), 0);
    int channel = 0;
    int x = 0;
    long lastOpEnd = offset_;
    auto rowComplete = [&]() {
        if (h.alpha && reached[255] < width) return false;
        for (int c = 0; c < h.ncolors; ++c) {
            if (reached[c] < width) return false;
        }
        return true;
    };
    auto rowPresent = [&](long end) {
        count.rows = streamY_ - h.ymin + 1;
        count.dataEnd = end;
    };

    Op op;
    while (!ended_) {
        OpStatus status = NextOp(op);
        if (status == OpStatus::Bad) {
            if (error_.rfind("unknown", 0) == 0) return false;
            // An instruction cut off at the end of the file: what an interrupted
            // writer leaves behind.
            error_.clear();
            break;
        }
        if (status == OpStatus::End) break;
        if (op.code == OP_EOF) break;
        if (op.code == OP_SKIP_LINES) {
            if (rowHasData) rowPresent(lastOpEnd);
            streamY_ += op.operand;
            rowHasData = false;
            std::fill(std::begin(reached), std::end(reached), 0);
            x = 0;
            if (streamY_ > h.ymax) break;
        } else {
            rowHasData = true;
            if (op.code == OP_SET_COLOR) {
                channel = op.operand;
                x = 0;
            } else {
                x = std::min(x + op.operand, MAX_SIZE + 1);
                if (op.code != OP_SKIP_PIXELS) {
                    // Rows that do not fit the header cannot be continued: the
                    // appended rows would follow a picture of another shape.
                    bool present = channel == 255 ? h.alpha : channel < h.ncolors;
                    if (!present) return Fail("data for a channel the image does not have");
                    if (x > width) return Fail("a scanline is wider than the image");
                    reached[channel] = std::max(reached[channel], x);
                }
            }
        }
        lastOpEnd = offset_;
    }
    // The last row counts only when every channel reached the right edge, since
    // an interrupted writer may have stopped anywhere inside it.
    if (rowHasData && rowComplete()) rowPresent(lastOpEnd);
    ended_ = true;
    // Whatever follows the last row's data: a row skip, an end-of-image code, a
    // cut instruction or a short row.
    count.trailing = offset_ > count.dataEnd || std::fgetc(file_) != EOF;
    return true;
}

}  // namespace rle
