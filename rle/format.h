// The codes of the file format shared by the reader and the writer: the
// instruction opcodes of the scanline stream and the header's flag bits.
#pragma once

namespace rle {

constexpr int OP_SKIP_LINES = 1;
constexpr int OP_SET_COLOR = 2;
constexpr int OP_SKIP_PIXELS = 3;
constexpr int OP_BYTE_DATA = 5;
constexpr int OP_RUN_DATA = 6;
constexpr int OP_EOF = 7;
// Set in an opcode byte when its operand takes the long (16-bit) form.
constexpr int LONG_FORM = 0x40;

constexpr int FLAG_CLEAR_FIRST = 0x01;
constexpr int FLAG_NO_BACKGROUND = 0x02;
constexpr int FLAG_ALPHA = 0x04;
constexpr int FLAG_COMMENT = 0x08;

}  // namespace rle
