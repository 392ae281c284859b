/* The grammar of the old scene language (bison, LALR(1)). The translation is
   written while the input is read: keywords and the numbers that the current
   language takes in the same order are written as they are read, everything that
   must be reordered or computed is held by the rule and written when the rule is
   complete. */

%code top {
// The parser's state and value stacks hold 500 entries and never grow; an input
// nested deeper is "yacc stack overflow".
#define YYINITDEPTH 500
#define YYMAXDEPTH 500
}

%code requires {
#include "convert/scanner.h"
}

%code {
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "convert/convert.h"
#include "convert/output.h"

int ConvLine = 1;
std::string ConvFileName;
int ConvShowPlace = -1;

namespace {

int convlex() {
    int code = ConvNextToken();
    convlval = ConvTokenValue;
    return code;
}

void converror(const char* message) {
    // The parser's own word for a full stack.
    if (std::strcmp(message, "memory exhausted") == 0) message = "yacc stack overflow";
    ConvError(message);
}

void Word(const char* text) { EmitWord(text); }
void Newline() { EmitNewline(); }
void Emit(const Triple& v) { EmitVector(v.x, v.y, v.z); }
bool IsZero(const Triple& v) { return v.x == 0 && v.y == 0 && v.z == 0; }
bool Finite(const Triple& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The transformations and textures after a superquadric are kept in a comment
// too: the superquadric itself is one, and they would otherwise apply to
// whatever was written before it.
bool commentTrailer = false;

// The first word of a transformation or texture.
void TrailerWord(const char* text) {
    if (commentTrailer) OpenOwnComment();
    EmitWord(text);
}

}  // namespace

// A number computed from finite ones may still overflow; the output never holds
// one that is not finite.
#define REQUIRE_FINITE(ok)                      \
    do {                                        \
        if (!(ok)) {                            \
            ConvError("number out of range");   \
            YYABORT;                            \
        }                                       \
    } while (0)
}

%define api.prefix {conv}
%define api.token.prefix {TOK_}
%define api.value.type {union ConvValue}
/* The report of a syntax error is the parser's own (see the end of the file);
   look-ahead correction makes the list of what could have stood there exact. */
%define parse.error custom
%define parse.lac full
%expect 0

%token <number> OLD_INT "integer"
%token <number> OLD_FLOAT "number"
%token <text> OLD_NAME "name"
%token <text> HASH_LINE "# line"
%token SCAN_ERROR NUL_CHARACTER

%token ADAPTIVE "adaptive" APERTURE "aperture" BACKGROUND "background" BLOTCH "blotch"
%token BOX "box" BUMP "bump" CHECKER "checker" CONE "cone" CONTRAST "contrast"
%token CUTOFF "cutoff" CYLINDER "cylinder" DEFEND "defend" DEFINE "define"
%token DIRECTIONAL "directional" ENDFILE "endfile" EXTENDED "extended" EYEP "eyep"
%token FBM "fbm" FBMBUMP "fbmbump" FOCALDIST "focaldist" FOG "fog" FOV "fov"
%token GLOSS "gloss" GRID "grid" HEIGHTFIELD "heightfield" JITTERED "jittered"
%token LIGHT "light" LIST "list" LOOKP "lookp" MARBLE "marble" MAXDEPTH "maxdepth"
%token MIST "mist" OBJECT "object" OUTFILE "outfile" PLANE "plane" POINT "point"
%token POLY "poly" RESOLUTION "resolution" ROTATE "rotate" SAMPLES "samples"
%token SCALE "scale" SCREEN "screen" SPHERE "sphere" SUPERQ "superq" SURFACE "surface"
%token TEXTURE "texture" TRANSFORM "transform" TRANSLATE "translate"
%token TRIANGLE "triangle" UP "up" WOOD "wood"

%type <number> n en i ei
%type <triple> v ev
%type <opt> opt_pair opt_row
%type <text> name_w

%%

scene
    : %empty
    | scene statement
    ;

statement
    : item
    | view
    | light
    | OUTFILE { Word("outfile"); } name_w { Newline(); }
    | FOG { Word("atmosphere fog"); } n ev {
          // The current fog takes the distance of half falloff per channel.
          EmitVector($3, $3, $3);
          Newline();
      }
    | MIST { Word("atmosphere mist"); } ev ev en en { Newline(); }
    | HASH_LINE {
          EmitString("\n#");
          EmitString(ConvText($1));
          Newline();
      }
    | ENDFILE
    ;

/* What may stand both at the top level and inside a definition. */
item
    : primitive transforms textures
    | superq { commentTrailer = true; } transforms textures {
          commentTrailer = false;
          if (OwnCommentOpen()) {
              CloseOwnComment();
              Newline();
          }
      }
    | OBJECT { Word("object"); } name_w transforms { Newline(); } textures { Newline(); }
    | surface
    | LIST { Newline(); DefList(); }
    | GRID i i i {
          Newline();
          DefGrid(static_cast<int>($2), static_cast<int>($3), static_cast<int>($4));
      }
    | DEFINE OLD_NAME { BeginDef(ConvText($2)); Newline(); } items DEFEND { EndDef(); } textures {
          Newline();
      }
    ;

items
    : %empty
    | items item
    ;

/* View and render settings */

view
    : EYEP { Word("eyep"); } ev transforms { Newline(); }
    | LOOKP { Word("lookp"); } ev { Newline(); }
    | UP { Word("up"); } ev { Newline(); }
    | FOV { Word("fov"); } en opt_en { Newline(); }
    | SCREEN { Word("screen"); } ei ei { Newline(); }
    | RESOLUTION { Word("resolution"); } ei ei { Newline(); }
    | APERTURE { Word("aperture"); } en { Newline(); }
    | FOCALDIST { Word("focaldist"); } en { Newline(); }
    | MAXDEPTH { Word("maxdepth"); } ei { Newline(); }
    | CUTOFF { Word("cutoff"); } en { Newline(); }
    | CONTRAST { Word("contrast"); } en en en { Newline(); }
    | BACKGROUND { Word("background"); } ev { Newline(); }
    /* Sampling: the current statement takes the samples per pixel side; jittered
       sampling is its default. */
    | SAMPLES { Word("sample"); } ei { Newline(); }
    | ADAPTIVE { Word("sample"); } i {
          EmitNumber($3 + 1);
          Newline();
      }
    | JITTERED { EmitString("/* jittered */\n"); }
    ;

opt_en
    : %empty
    | en
    ;

/* Lights: one number (grey) or three for the colour, then the kind. */

light
    : LIGHT { Word("light"); } light_color { Newline(); } light_kind
    ;

light_color
    : en
    | en en en
    ;

light_kind
    : POINT { Word("point"); } ev { Newline(); }
    | DIRECTIONAL { Word("directional"); } ev { Newline(); }
    | EXTENDED { Word("extended"); } v n {
          EmitNumber($4);
          Emit($3);
          Newline();
      }
    ;

/* Surfaces: only the properties that are not zero are written. */

surface
    : SURFACE { Word("surface"); } name_w v v v n n n n opt_pair {
          if (!IsZero($4)) {
              EmitString("\tambient ");
              Emit($4);
              Newline();
          }
          if (!IsZero($5)) {
              EmitString("\tdiffuse ");
              Emit($5);
              Newline();
          }
          if (!IsZero($6)) {
              EmitString("\tspecular ");
              Emit($6);
              Newline();
              if ($7 != 0) {
                  EmitString("\tspecpow ");
                  EmitNumber($7);
                  Newline();
              }
          }
          if ($8 != 0) {
              EmitString("\treflect ");
              EmitNumber($8);
              Newline();
          }
          if ($9 != 0) {
              EmitString("\ttransp ");
              EmitNumber($9);
              EmitString("index ");
              EmitNumber($10);
              Newline();
          }
          if ($11.present && $11.t.x != 0) {
              EmitString("\ttranslu ");
              EmitNumber($11.t.x);
              EmitString("1 1 1 ");
              EmitNumber($11.t.y);
              Newline();
          }
      }
    ;

opt_pair
    : %empty { $$.present = false; }
    | n n { $$ = OptTriple{Triple{$1, $2, 0}, true}; }
    ;

/* Primitives. The name after the keyword is the surface's. */

primitive
    : PLANE { Word("plane"); } name_w v v {
          Emit($5);
          Emit($4);
          Newline();
      }
    | SPHERE { Word("sphere"); } name_w en ev { Newline(); }
    | BOX { Word("box"); } name_w v v {
          // Centre and half sizes become two opposite corners.
          Triple lo{$4.x - $5.x, $4.y - $5.y, $4.z - $5.z};
          Triple hi{$4.x + $5.x, $4.y + $5.y, $4.z + $5.z};
          REQUIRE_FINITE(Finite(lo) && Finite(hi));
          Emit(lo);
          Emit(hi);
          Newline();
      }
    | TRIANGLE { Word("triangle"); } name_w ev ev ev opt_normals { Newline(); }
    | CONE { Word("cone"); } name_w v v n n {
          EmitNumber($6);
          Emit($4);
          EmitNumber($7);
          Emit($5);
          Newline();
      }
    | CYLINDER {
          // With ENDCAPS defined the cylinder and its two end discs form one list,
          // so that the transformations and textures after it apply to all three.
          EmitString("\n#ifdef ENDCAPS\nlist\n#endif\n");
          Word("cylinder");
      } name_w v v n {
          const Triple& base = $4;
          const Triple& apex = $5;
          // The discs face outward: the axis from apex to base, and its reverse.
          Triple down{base.x - apex.x, base.y - apex.y, base.z - apex.z};
          Triple up{apex.x - base.x, apex.y - base.y, apex.z - base.z};
          REQUIRE_FINITE(Finite(down) && Finite(up));
          EmitNumber($6);
          Emit(base);
          Emit(apex);
          Newline();
          EmitString("#ifdef ENDCAPS\ndisc ");
          EmitWord(ConvText($3));
          EmitNumber($6);
          Emit(base);
          Emit(down);
          EmitString("\ndisc ");
          EmitWord(ConvText($3));
          EmitNumber($6);
          Emit(apex);
          Emit(up);
          EmitString("\nend\n#endif\n");
      }
    | POLY { Word("poly"); } name_w vertices { Newline(); }
    | HEIGHTFIELD { Word("heightfield"); } name_w name_w { Newline(); }
    ;

/* The current language has no superquadric: it is written as a comment. */
superq
    : SUPERQ { OpenOwnComment("/* superq "); } name_w en en en en en en en {
          CloseOwnComment();
          Newline();
      }
    ;

opt_normals
    : %empty
    | ev ev ev
    ;

vertices
    : %empty
    | vertices ev { Newline(); }
    ;

/* Transformations */

transforms
    : %empty
    | transforms transform
    ;

transform
    : TRANSLATE { TrailerWord("translate"); } ev { Newline(); }
    | ROTATE { TrailerWord("rotate"); } ev n {
          // The angle turns the other way in the current language.
          EmitNumber(0.0 - $4);
          Newline();
      }
    | SCALE { TrailerWord("scale"); } en en en { Newline(); }
    | TRANSFORM { TrailerWord("transform"); } v v v opt_row {
          // The old matrix applies to column vectors, the current one to rows.
          EmitVector($3.x, $4.x, $5.x);
          EmitVector($3.y, $4.y, $5.y);
          EmitVector($3.z, $4.z, $5.z);
          if ($6.present) Emit($6.t);
          Newline();
      }
    ;

opt_row
    : %empty { $$.present = false; }
    | v { $$ = OptTriple{$1, true}; }
    ;

/* Textures */

textures
    : %empty
    | textures texture
    ;

texture
    : TEXTURE { TrailerWord("texture"); } texture_kind { Newline(); } transforms { Newline(); }
    ;

texture_kind
    : CHECKER { Word("checker"); } name_w
    | BLOTCH { Word("blotch"); } en name_w
    | BUMP { Word("bump"); } en
    | MARBLE { Word("marble"); } opt_name_w
    | FBM { Word("fbm"); } en en en en ei en opt_name_w
    | FBMBUMP { Word("fbmbump"); } en en en en ei
    | WOOD { Word("wood"); }
    | GLOSS { Word("gloss"); } en
    ;

/* Names and numbers. A name is written as a word when read. Numbers marked e are
   written when read; the others are held for the rule that takes them. */

name_w
    : OLD_NAME {
          EmitWord(ConvText($1));
          $$ = $1;
      }
    ;

opt_name_w
    : %empty
    | name_w
    ;

n
    : OLD_INT
    | OLD_FLOAT
    ;

en
    : n { EmitNumber($1); }
    ;

/* Where the old language takes an integer, only an integer literal that fits 32
   bits stands. */
i
    : OLD_INT {
          if (!($1 >= INT_MIN && $1 <= INT_MAX)) {
              ConvError("number out of range");
              YYABORT;
          }
      }
    ;

ei
    : i { EmitNumber($1); }
    ;

v
    : n n n { $$ = Triple{$1, $2, $3}; }
    ;

ev
    : en en en { $$ = Triple{$1, $2, $3}; }
    ;

%%

namespace {

std::string SymbolName(yysymbol_kind_t kind) {
    std::string name = yysymbol_name(kind);
    if (kind == YYSYMBOL_YYEOF) return "the end of the input";
    if (kind == YYSYMBOL_OLD_INT) return "an integer";
    if (kind == YYSYMBOL_OLD_FLOAT) return "a number";
    if (kind == YYSYMBOL_OLD_NAME) return "a name";
    if (kind == YYSYMBOL_HASH_LINE) return "a # line";
    return "\"" + name + "\"";  // a keyword
}

// Text of the input as it may be shown on a terminal: control characters are
// spelled out, and so are bytes beyond ASCII when `escapeHigh` is set (a token
// may be a lone byte of a multi-byte character).
std::string Shown(const std::string& text, bool escapeHigh = false) {
    std::string shown;
    for (unsigned char c : text) {
        if (c == '\t' || (c >= 0x20 && c < 0x7f) || (c >= 0x80 && !escapeHigh)) {
            shown += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            shown += code;
        }
    }
    return shown;
}

// The columns a shown text takes: one per byte, none for the continuation bytes
// of a multi-byte character.
size_t Columns(const std::string& shown) {
    size_t n = 0;
    for (unsigned char c : shown) n += (c & 0xc0) != 0x80;
    return n;
}

// The fuller report on a terminal: the line with a marker under the token where
// reading stopped, that token, and what the grammar would have taken there.
void ReportPlace(const yypcontext_t* context) {
    const size_t before = 60, after = 60;
    TokenPlace place = ConvLastToken();
    std::string lead = place.line.substr(0, place.start);
    std::string token = place.line.substr(place.start);
    bool cutLead = place.lineCut;
    if (lead.size() > before) {
        lead.erase(0, lead.size() - before);
        cutLead = true;
    }
    std::string rest = ConvRestOfLine(after + 1);
    bool cutRest = false;
    if (token.size() > after) {
        token.resize(after);
        rest.clear();
        cutRest = true;
    } else if (token.size() + rest.size() > after) {
        rest.resize(after - token.size());
        cutRest = true;
    }

    // The marker line keeps the tabs of the line so that it lines up; every other
    // byte before the token is one column (the continuation bytes of a multi-byte
    // character none), and so is each byte of the token itself.
    std::string pad = cutLead ? "   " : "";
    for (unsigned char c : Shown(lead)) {
        if (c == '\t') pad += '\t';
        else if ((c & 0xc0) != 0x80) pad += ' ';
    }
    std::string shownToken = Shown(token);
    std::string marker = "^";
    if (Columns(shownToken) > 1) marker += std::string(Columns(shownToken) - 1, '~');

    if (!place.atEnd || !place.line.empty()) {
        std::fprintf(stderr, "  %s%s%s%s%s\n", cutLead ? "..." : "", Shown(lead).c_str(),
                     shownToken.c_str(), Shown(rest).c_str(), cutRest ? "..." : "");
        std::fprintf(stderr, "  %s%s\n", pad.c_str(), place.atEnd ? "^" : marker.c_str());
    }
    if (place.atEnd) {
        std::fprintf(stderr, "  found: the end of the input\n");
    } else {
        std::fprintf(stderr, "  found: \"%s\"\n", Shown(token, true).c_str());
    }

    yysymbol_kind_t expected[YYNTOKENS];
    int count = yypcontext_expected_tokens(context, expected, YYNTOKENS);
    if (count > 0) {
        std::string list;
        for (int k = 0; k < count; ++k) {
            if (k > 0) list += k + 1 == count ? " or " : ", ";
            list += SymbolName(expected[k]);
        }
        std::fprintf(stderr, "  expected: %s\n", list.c_str());
    }
}

}  // namespace

static int yyreport_syntax_error(const yypcontext_t* context) {
    if (yypcontext_token(context) == YYSYMBOL_SCAN_ERROR) {
        ConvError(ConvScanError());
        return 0;
    }
    ConvError("syntax error");
    if (ConvShowPlace > 0 || (ConvShowPlace < 0 && isatty(STDERR_FILENO))) ReportPlace(context);
    return 0;
}

void ConvBegin(FILE* input, const std::string& fileName, FILE* output) {
    ConvLine = 1;
    ConvFileName = fileName;
    commentTrailer = false;
    OutputBegin(output);
    ConvScannerBegin(input);
}

int ConvertScene() {
    int result = convparse() == 0 ? 0 : 1;
    // What open definitions held is dropped.
    DropDefs();
    return result;
}

void ConvError(const std::string& message) {
    // A file name taken from a line marker is printed with its control characters
    // written as a backslash and three octal digits, so that it cannot send escape
    // codes to the terminal.
    std::string name;
    for (unsigned char c : ConvFileName.empty() ? std::string("stdin") : ConvFileName) {
        if (c < 0x20 || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\%03o", c);
            name += code;
        } else {
            name += static_cast<char>(c);
        }
    }
    std::fprintf(stderr, "lumport: %s, line %d: %s \n", name.c_str(), ConvLine, message.c_str());
}
