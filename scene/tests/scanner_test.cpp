// The scanner on scene text: tokens and their values, line markers, comments and
// line counting, and the limits on what one token may hold.
#include "scene/scanner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "render/messages.h"
#include "render/settings.h"
#include "scene/tokens.h"

namespace {

struct Token {
    int code;
    std::string text;  // identifiers and paths
    double number;     // numbers

    bool operator==(const Token& o) const {
        return code == o.code && text == o.text && (code != TOK_NUMBER || number == o.number);
    }
};

std::ostream& operator<<(std::ostream& os, const Token& t) {
    os << "{" << t.code;
    if (t.code == TOK_NUMBER) os << " " << t.number;
    if (!t.text.empty()) os << " '" << t.text << "'";
    return os << "}";
}

Token Num(double v) { return {TOK_NUMBER, "", v}; }
Token Id(const std::string& s) { return {TOK_IDENT, s, 0}; }
Token Path(const std::string& s) { return {TOK_PATH, s, 0}; }
Token Ch(char c) { return {static_cast<unsigned char>(c), "", 0}; }
Token Kw(int code) { return {code, "", 0}; }

// Standard error of a death test, compared whole.
::testing::Matcher<const std::string&> Says(const std::string& text) { return text; }

// Scans text as a whole input, starting at line 1 of "scene.ray".
class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gSettings.progName = "lumdraw";
        InputFileName = "scene.ray";
        InputLine = 1;
    }
    void TearDown() override {
        InputStream = nullptr;
        if (stream_) std::fclose(stream_);
    }

    void Open(const std::string& text) {
        text_ = text;
        stream_ = fmemopen(text_.data(), text_.size(), "r");
        ASSERT_NE(stream_, nullptr);
        InputStream = stream_;
        ScannerRestart();
    }

    Token Next() {
        Token t{NextToken(), "", 0};
        if (t.code == TOK_NUMBER) t.number = TokenValue.number;
        if (t.code == TOK_IDENT || t.code == TOK_PATH) {
            t.text = TokenValue.text;
            std::free(TokenValue.text);
        }
        return t;
    }

    std::vector<Token> Scan(const std::string& text) {
        Open(text);
        std::vector<Token> out;
        for (Token t = Next(); t.code != 0; t = Next()) out.push_back(t);
        return out;
    }

    std::string text_;
    FILE* stream_ = nullptr;
};

TEST_F(ScannerTest, TokensOfTheLanguage) {
    struct Case {
        const char* text;
        std::vector<Token> tokens;
    } cases[] = {
        {"12 1.5e-3 .5 5. 1E5 1.e5 .5E2 2E+3", {Num(12), Num(1.5e-3), Num(.5), Num(5), Num(1e5),
                                                Num(1e5), Num(50), Num(2000)}},
        // A number has no sign, and an exponent needs digits.
        {"-3", {Ch('-'), Num(3)}},
        {"1e", {Num(1), Id("e")}},
        {"E5", {Id("E5")}},
        {"1.5.3", {Num(1.5), Num(.3)}},
        // Identifiers take '-', '.' and '_' after the first letter.
        {"(a-b)", {Ch('('), Id("a-b"), Ch(')')}},
        {"(a - b)", {Ch('('), Id("a"), Ch('-'), Id("b"), Ch(')')}},
        {"x.1 sphere_2 box-1", {Id("x.1"), Id("sphere_2"), Id("box-1")}},
        {"_a", {Ch('_'), Id("a")}},
        // Keywords are lower case and whole.
        {"spheres Sphere sphere", {Id("spheres"), Id("Sphere"), Kw(TOK_SPHERE)}},
        {"poly polygon", {Kw(TOK_POLY), Kw(TOK_POLY)}},
        // Paths need a "/" and end in an identifier.
        {"maps/wood.cm wood.cm", {Path("maps/wood.cm"), Id("wood.cm")}},
        {"/usr/lib/map.cm ./a ../maps/a.b dir/x-1.rle //srv/m.cm",
         {Path("/usr/lib/map.cm"), Path("./a"), Path("../maps/a.b"), Path("dir/x-1.rle"),
          Path("//srv/m.cm")}},
        {"/1", {Ch('/'), Num(1)}},
        {"a/1", {Id("a"), Ch('/'), Num(1)}},
        {"a/", {Id("a"), Ch('/')}},
        // Other characters stand for themselves, "#" too when not at a line start.
        {"x # , ^ % \r", {Id("x"), Ch('#'), Ch(','), Ch('^'), Ch('%'), Ch('\r')}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

// Numbers are read to the double strtod gives, bit for bit: short and long
// mantissas, leading and trailing zeros, exponents near and beyond the range of
// exact powers of ten, overflow and underflow.
TEST_F(ScannerTest, NumbersReadAsStrtodReadsThem) {
    std::vector<std::string> texts = {"0", "0.0", "000123", "0.602224", "123456789012345",
                                      "1234567890123456", "12345678901234567890123", "0.1",
                                      "9007199254740993", "1e22", "1e23", "4.35e-22", "1e-23",
                                      "1.7976931348623157e308", "1e309", "2e-320", "1e-400",
                                      "0.000000000000000000000000001", "1e+00022", "5.e-3"};
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; i++) {
        std::string t = std::to_string(rng() % 1000000000u);
        t.insert(rng() % (t.size() + 1), ".");
        if (rng() % 3 == 0) t += "e" + std::string(rng() % 2 ? "-" : "") + std::to_string(rng() % 40);
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        const std::vector<Token> got = Scan(t);
        ASSERT_EQ(got.size(), 1u) << t;
        ASSERT_EQ(got[0].code, TOK_NUMBER) << t;
        const double want = std::strtod(t.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&got[0].number, &want, sizeof want), 0) << t << " " << got[0].number;
    }
}

// Every written form of a keyword is a keyword token; forms that are spellings of
// one keyword share its token, all others differ.
TEST_F(ScannerTest, KeywordForms) {
    const char* forms =
        "blob box cone cylinder difference disc end grid heightfield intersect list name object "
        "plane poly sphere torus triangle triangleuv union rotate scale transform translate "
        "define print surface applysurf cursurf ambient diffuse specular specpow body extinct "
        "reflect transp index translu noshadow texture checker blotch bump marble fbm fbmbump "
        "wood gloss cloud sky stripe windy mount image component tile textsurf range smooth map "
        "uv spherical cylindrical planar light point directional extended spot area atmosphere "
        "fog fogdeck mist eyep lookp up fov aperture focaldist eyesep screen window crop sample "
        "jitter nojitter filter gauss contrast cutoff maxdepth background shadowtransp report "
        "verbose quiet outfile frames starttime shutter framelength";
    std::vector<Token> tokens = Scan(forms);
    std::set<int> codes;
    for (const Token& t : tokens) {
        EXPECT_GT(t.code, TOK_PATH) << t;
        codes.insert(t.code);
    }
    EXPECT_EQ(codes.size(), tokens.size()) << "two keywords share a token";
    EXPECT_EQ(codes.size(), 103u);

    EXPECT_EQ(Scan("polygon reflective transparent translucency resolution"),
              (std::vector<Token>{Kw(TOK_POLY), Kw(TOK_REFLECT), Kw(TOK_TRANSP), Kw(TOK_TRANSLU),
                                  Kw(TOK_SCREEN)}));
}

// A NUL byte is not the end of the input: it reaches the parser as a token that no
// rule accepts.
TEST_F(ScannerTest, NulByteIsNotTheEnd) {
    Open(std::string("a\0b", 3));
    EXPECT_EQ(Next(), Id("a"));
    Token t = Next();
    EXPECT_NE(t.code, 0);
    EXPECT_GT(t.code, 255);
    EXPECT_EQ(Next(), Id("b"));
}

TEST_F(ScannerTest, LineMarkersSetFileAndLine) {
    struct Case {
        const char* text;  // a marker, then "x" on the next line
        const char* file;
        int line;
    } cases[] = {
        {"# 12 \"scene.inc\"\nx", "scene.inc", 12},
        {"#line 7 \"a.ray\"\nx", "a.ray", 7},
        {"# 3 \"b.ray\" 1 3 4\nx", "b.ray", 3},
        {"# 1 \"\"\nx", "stdin", 1},
        {"# 1 \"<stdin>\"\nx", "stdin", 1},
        {"# 5\nx", "scene.ray", 5},
        {"# 0 \"<built-in>\"\n# 1 \"c.ray\"\n\n\nx", "c.ray", 3},
        {"#  4 \"my scene;x.ray\"\nx", "my scene;x.ray", 4},
        {"# 2 \"q\\\"uo\\\\te\\101\"\nx", "q\"uo\\teA", 2},
        // Line numbers beyond int stop at its ends instead of overflowing.
        {"# 99999999999 \"big\"\n\n\nx", "big", INT_MAX},
        {"# -99999999999\nx", "scene.ray", INT_MIN + 1},
    };
    for (const Case& c : cases) {
        InputFileName = "scene.ray";
        InputLine = 1;
        Open(c.text);
        EXPECT_EQ(Next(), Id("x")) << c.text;
        EXPECT_EQ(InputFileName, c.file) << c.text;
        EXPECT_EQ(InputLine, c.line) << c.text;
    }
}

// Markers are read whole whatever their length.
TEST_F(ScannerTest, LongMarkerName) {
    std::string name(20000, 'n');
    Open("# 9 \"" + name + "\"\nx");
    EXPECT_EQ(Next(), Id("x"));
    EXPECT_EQ(InputFileName, name);
    EXPECT_EQ(InputLine, 9);
}

TEST_F(ScannerTest, CommentsAndLineCounting) {
    struct Case {
        const char* text;  // ends with the identifier x
        int line;
    } cases[] = {
        {"/* one\ntwo\nthree */ x", 3},
        {"/* ends in two stars **/ x", 1},
        {"/* * / ** \n*/x", 2},
        {"/* /* not nested */ x", 1},
        {"\n\n\t x", 3},
    };
    for (const Case& c : cases) {
        InputLine = 1;
        EXPECT_EQ(Scan(c.text), std::vector<Token>{Id("x")}) << c.text;
        EXPECT_EQ(InputLine, c.line) << c.text;
    }
    // A comment longer than any token may be.
    EXPECT_EQ(Scan("/*" + std::string(40000, 'c') + "*/ x"), std::vector<Token>{Id("x")});
}

TEST_F(ScannerTest, TokenLengthLimit) {
    std::string longest(8191, 'a');
    EXPECT_EQ(Scan(longest + " b"), (std::vector<Token>{Id(longest), Id("b")}));
    EXPECT_EXIT(Scan(longest + "a"), ::testing::ExitedWithCode(2),
                Says("token too large, exceeds YYLMAX\n"));
}

// The end of the input inside a comment or a marker, and a "#" line that is no
// marker, stop the scan with a fatal error at the place reached.
TEST_F(ScannerTest, FatalInputs) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"x\n/* open\n", "lumdraw: Fatal error: scene.ray, line 3: End of input inside a comment.\n"},
        {"x\n# 4 \"f", "lumdraw: Fatal error: scene.ray, line 2: End of input inside the line marker "
                     "\"# 4 \"f\".\n"},
        {"#pragma once\n", "lumdraw: Fatal error: scene.ray, line 1: Unknown '#' control "
                          "(pragma once).\n"},
        {"#\n", "lumdraw: Fatal error: scene.ray, line 1: Unknown '#' control ().\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(Scan(c.text), ::testing::ExitedWithCode(2), Says(c.message)) << c.text;
    }
}

}  // namespace
