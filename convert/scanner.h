// The scanner of the old scene language: turns the characters of the input into
// tokens for the grammar, copies tabs and comments to the output as it meets
// them, and keeps ConvLine and ConvFileName up to date.
#pragma once

#include <cstdio>
#include <string>

// Three numbers as written (a vector or a colour).
struct Triple {
    double x, y, z;
};

// An optional part of a statement: three numbers, or two, or none.
struct OptTriple {
    Triple t;
    bool present;
};

// A text of the input (a name or a "#" line) in the store that keeps them all
// until the conversion ends: where it starts there and how long it is.
struct TextRef {
    size_t offset, length;
};

// The value that goes with a token and with every symbol of the grammar. A plain
// union, copied freely by the parser.
union ConvValue {
    double number;            // OLD_INT (its exact value) and OLD_FLOAT
    TextRef text;             // OLD_NAME and HASH_LINE
    Triple triple;
    OptTriple opt;
};

extern ConvValue ConvTokenValue;

// The next token: a keyword, OLD_INT, OLD_FLOAT, OLD_NAME or HASH_LINE code of
// the grammar, SCAN_ERROR after a fault in the input (ConvScanError says which),
// a character's own code, or 0 at the end of the input.
int ConvNextToken();

// Starts reading `input` afresh, at the beginning of a line.
void ConvScannerBegin(FILE* input);

// The text a TextRef stands for.
std::string ConvText(TextRef text);

// The message for the last SCAN_ERROR.
const std::string& ConvScanError();

// Where the last token stood, for the fuller report of a syntax error: the line
// it is on up to the token's end (only the end of a very long line is kept),
// where in that text the token begins, and whether the token was the end of the
// input.
struct TokenPlace {
    std::string line;
    bool lineCut = false;  // the beginning of the line is not in `line`
    size_t start = 0;
    bool atEnd = false;
};
TokenPlace ConvLastToken();

// Reads on from the last token to the end of its line (at most `limit` bytes) and
// returns what it read. Only for the report of an error: the input is not
// scanned on afterwards.
std::string ConvRestOfLine(size_t limit);
