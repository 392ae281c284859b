// libFuzzer target: the reader on arbitrary bytes, decoding every scanline and,
// on a second pass, counting the rows present. Any crash, out-of-bounds access or
// undefined behaviour is a fault; a clean error is the expected outcome.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "rle/rle.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

FilePtr OpenBytes(const uint8_t* data, size_t size) {
    static const uint8_t empty = 0;
    // A zero-length memory stream is refused, so an empty input reads one byte of
    // nothing: a stream of size 0 starting at a dummy byte.
    void* buf = const_cast<uint8_t*>(size > 0 ? data : &empty);
    FILE* f = fmemopen(buf, size > 0 ? size : 1, "rb");
    if (f != nullptr && size == 0) std::fgetc(f);  // consume the dummy byte
    return FilePtr(f, &std::fclose);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        FilePtr f = OpenBytes(data, size);
        if (!f) return 0;
        rle::Reader reader(f.get());
        rle::Header header;
        if (!reader.ReadHeader(header)) return 0;
        // Rows of the header's shape, plus a narrower one with alpha that the
        // file may lack, so that clipping and stray channels are both exercised.
        rle::Scanline rows(header);
        rle::Scanline narrow(header.width() / 2 + 1, 2, true);
        int y = 0;
        for (int i = 0; reader.GetRow(i % 2 ? narrow : rows, &y); ++i) {
        }
    }
    {
        FilePtr f = OpenBytes(data, size);
        if (!f) return 0;
        rle::Reader reader(f.get());
        rle::Header header;
        if (!reader.ReadHeader(header)) return 0;
        rle::RowCount count;
        reader.CountRows(count);
        if (count.rows < 0 || count.rows > header.height() || count.dataEnd > reader.offset()) {
            __builtin_trap();
        }
    }
    return 0;
}
