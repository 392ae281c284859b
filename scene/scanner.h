// The scanner of the scene language: turns the characters of InputStream into
// tokens for the parser and keeps InputFileName and InputLine up to date,
// following the preprocessor's line markers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Expr;
struct SceneObject;
struct Surface;
struct Texture;
struct Transform;

// Three numbers as written (a vector or a colour).
struct Triple {
    double x, y, z;
};

// Two numbers as written (texture coordinates).
struct UVPair {
    double u, v;
};

// The value that goes with a token, and with every symbol of the grammar. A plain
// union: the parser copies it freely. It is copied a word at a time: most values
// are stored as one 8-byte member, and a copy in 16-byte pieces that reads such a
// value back at once stalls on every shift and reduction.
union SemanticValue {
    SemanticValue() = default;
    SemanticValue(const SemanticValue& other) { CopyFrom(other); }
    SemanticValue& operator=(const SemanticValue& other) {
        CopyFrom(other);
        return *this;
    }

    double number;
    int integer;
    char* text;  // identifiers and paths: a counted copy owned by the action that takes it
    Triple triple;
    UVPair uv;
    Expr* expr;
    SceneObject* object;
    Surface* surface;
    Transform* transform;
    Texture* texture;
    void* pointer;  // records of other kinds (lights, mappings, effects)
    std::uint64_t words[3];

private:
    // Three separate 8-byte moves; the empty asm keeps them from being merged.
    void CopyFrom(const SemanticValue& other) {
        std::uint64_t a = other.words[0], b = other.words[1], c = other.words[2];
        asm("" : "+r"(a), "+r"(b), "+r"(c));
        words[0] = a;
        words[1] = b;
        words[2] = c;
    }
};
static_assert(sizeof(SemanticValue) == 3 * sizeof(std::uint64_t));

// The value of the token NextToken returned last.
extern SemanticValue TokenValue;

// The next token of InputStream: a keyword or NUMBER, IDENT, PATH code of the
// grammar, a character's own code, or 0 at the end of the input. The first call
// starts reading InputStream.
int NextToken();

// Starts over on InputStream (as it is now) at the beginning of a line.
void ScannerRestart();

// Where reading stopped, for the report of a syntax error: the line of the
// token NextToken returned last, read on to the line's end, with its number
// and the token's column and length (in bytes). For the end of the input, the
// last line that had anything on it and a column just after its end.
struct TokenContext {
    std::string line;
    int lineNumber = 0;
    size_t column = 0;
    size_t length = 0;
};
TokenContext ScannerTokenContext(bool endOfInput);
