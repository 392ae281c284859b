// Writing an image: the header, then scanlines from the bottom up, each channel
// coded as runs of one value and stretches of literal samples.
#include "rle/format.h"
#include "rle/rle.h"

namespace rle {

namespace {

// Equal samples are coded as a run from this many on; fewer cost less as
// literal bytes inside the surrounding stretch.
constexpr int MIN_RUN = 6;

void PutWord(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xff));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xff));
}

}  // namespace

bool Writer::PutSetup(const Header& h, FILE* file) {
    error_.clear();
    if (h.width() < 1 || h.width() > MAX_SIZE || h.height() < 1 || h.height() > MAX_SIZE) {
        error_ = "image size " + std::to_string(h.width()) + " x " + std::to_string(h.height()) +
                 " is outside 1 .. " + std::to_string(MAX_SIZE);
        return false;
    }
    if (h.xmin < -32768 || h.xmin > 32767 || h.ymin < -32768 || h.ymin > 32767) {
        error_ = "image position outside the 16-bit range";
        return false;
    }
    if (h.ncolors < 0 || h.ncolors > 254 || h.ncmap < 0 || h.ncmap > 255 || h.cmaplen < 0 ||
        h.cmaplen > 16) {
        error_ = "channel or colour-map counts outside the format's range";
        return false;
    }
    size_t commentBytes = 0;
    for (const std::string& c : h.comments) commentBytes += c.size() + 1;
    if (commentBytes > MAX_COMMENT_BYTES) {
        error_ = "comments longer than " + std::to_string(MAX_COMMENT_BYTES) + " bytes";
        return false;
    }

    std::vector<uint8_t> out;
    PutWord(out, 0xcc52);
    PutWord(out, h.xmin);
    PutWord(out, h.ymin);
    PutWord(out, h.width());
    PutWord(out, h.height());
    int flags = 0;
    if (h.background == Background::Clear) flags |= FLAG_CLEAR_FIRST;
    if (h.background == Background::None) flags |= FLAG_NO_BACKGROUND;
    if (h.alpha) flags |= FLAG_ALPHA;
    if (!h.comments.empty()) flags |= FLAG_COMMENT;
    out.push_back(static_cast<uint8_t>(flags));
    out.push_back(static_cast<uint8_t>(h.ncolors));
    out.push_back(8);  // bits per sample
    out.push_back(static_cast<uint8_t>(h.ncmap));
    out.push_back(static_cast<uint8_t>(h.cmaplen));

    // The background block has odd length, so the header realigns to 16 bits.
    if (h.background == Background::None) {
        out.push_back(0);
    } else {
        for (int c = 0; c < h.ncolors; ++c) {
            out.push_back(c < static_cast<int>(h.bgColor.size()) ? h.bgColor[c] : 0);
        }
        if (h.ncolors % 2 == 0) out.push_back(0);
    }

    size_t mapEntries = static_cast<size_t>(h.ncmap) << h.cmaplen;
    for (size_t i = 0; i < mapEntries; ++i) PutWord(out, i < h.cmap.size() ? h.cmap[i] : 0);

    if (!h.comments.empty()) {
        PutWord(out, static_cast<int>(commentBytes));
        for (const std::string& c : h.comments) {
            out.insert(out.end(), c.begin(), c.end());
            out.push_back(0);
        }
        if (commentBytes % 2 == 1) out.push_back(0);
    }
    std::fwrite(out.data(), 1, out.size(), file);

    Prepare(h, file);
    streamY_ = nextY_ = h.ymin;
    return true;
}

void Writer::PutInit(const Header& h, FILE* file, int rowsPresent) {
    error_.clear();
    Prepare(h, file);
    // A stream that holds rows ends on its last one; an empty one is still at ymin.
    streamY_ = rowsPresent > 0 ? h.ymin + rowsPresent - 1 : h.ymin;
    nextY_ = h.ymin + (rowsPresent > 0 ? rowsPresent : 0);
}

void Writer::Prepare(const Header& h, FILE* file) {
    file_ = file;
    width_ = h.width();
    ncolors_ = h.ncolors;
    alpha_ = h.alpha;
    channels_ = h.channels;
}

void Writer::Op(int code, int operand) {
    if (operand > 255) {
        buffer_.push_back(static_cast<uint8_t>(code | LONG_FORM));
        buffer_.push_back(0);
        PutWord(buffer_, operand);
    } else {
        buffer_.push_back(static_cast<uint8_t>(code));
        buffer_.push_back(static_cast<uint8_t>(operand));
    }
}

void Writer::EncodeChannel(int channel, const uint8_t* p, int n) {
    buffer_.push_back(OP_SET_COLOR);
    buffer_.push_back(static_cast<uint8_t>(channel & 0xff));
    auto literal = [&](int from, int to) {
        if (to <= from) return;
        int count = to - from;
        Op(OP_BYTE_DATA, count - 1);
        buffer_.insert(buffer_.end(), p + from, p + to);
        if (count % 2 == 1) buffer_.push_back(0);
    };
    int literalStart = 0;
    int i = 0;
    while (i < n) {
        int j = i + 1;
        while (j < n && p[j] == p[i]) ++j;
        if (j - i >= MIN_RUN) {
            literal(literalStart, i);
            Op(OP_RUN_DATA, j - i - 1);
            PutWord(buffer_, p[i]);
            literalStart = j;
        }
        i = j;
    }
    literal(literalStart, n);
}

void Writer::PutRow(const Scanline& rows) {
    if (file_ == nullptr) return;
    buffer_.clear();
    // The scanline ends only when the next one begins: a row skip goes before
    // every scanline that is not on the stream's current row.
    if (nextY_ > streamY_) {
        Op(OP_SKIP_LINES, nextY_ - streamY_);
        streamY_ = nextY_;
    }
    int n = rows.width() < width_ ? rows.width() : width_;
    if (alpha_ && channels_.test(255) && rows.Has(ALPHA)) EncodeChannel(ALPHA, rows[ALPHA], n);
    for (int c = 0; c < ncolors_; ++c) {
        if (channels_.test(c) && rows.Has(c)) EncodeChannel(c, rows[c], n);
    }
    // The first scanline of an image without channels codes nothing at all.
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    ++nextY_;
}

void Writer::PutEof() {
    if (file_ == nullptr) return;
    const uint8_t eof[2] = {OP_EOF, 0};
    std::fwrite(eof, 1, 2, file_);
}

}  // namespace rle
