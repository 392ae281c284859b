// The scanner of the scene language: turns the characters of InputStream into
// tokens for the parser and keeps InputFileName and InputLine up to date,
// following the preprocessor's line markers.
#pragma once

#include <cstddef>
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
// union: the parser copies it freely.
union SemanticValue {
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
};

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
