// The lumport program, run as a real process: the text written for every
// construct of the old language, its command line, exit statuses and messages.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

const std::string kHeader = "/* Converted by lumport */\n#define ENDCAPS\n";

RunResult Convert(const std::string& input, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {Program("lumport")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.input = input;
    return RunProgram(argv, options);
}

// Each old input and the exact text written after the two header lines. Every
// keyword, name and number is followed by one space.
struct Case {
    const char* input;
    const char* output;
};

// Constructs whose translation reorders, computes or adds text.
const Case kReordered[] = {
    {"box s 0 0 0 1 2 3", "box s -1 -2 -3 1 2 3 \n"},
    {"box s 1 2 3 0.5 0.5 0.5", "box s 0.5 1.5 2.5 1.5 2.5 3.5 \n"},
    {"plane s 0 0 1 1 2 3", "plane s 1 2 3 0 0 1 \n"},
    {"cone s 0 0 0 0 0 2 1 0.5", "cone s 1 0 0 0 0.5 0 0 2 \n"},
    // The discs close the ends facing outward; with ENDCAPS defined the three form
    // one list, so what follows applies to all of them.
    {"cylinder s 0 0 0 0 0 2 1",
     "\n#ifdef ENDCAPS\nlist\n#endif\n"
     "cylinder s 1 0 0 0 0 0 2 \n"
     "#ifdef ENDCAPS\ndisc s 1 0 0 0 0 0 -2 \ndisc s 1 0 0 2 0 0 2 \nend\n#endif\n"},
    {"cylinder s 1 2 3 4 6 8 0.5 translate 1 0 0",
     "\n#ifdef ENDCAPS\nlist\n#endif\n"
     "cylinder s 0.5 1 2 3 4 6 8 \n"
     "#ifdef ENDCAPS\ndisc s 0.5 1 2 3 -3 -4 -5 \ndisc s 0.5 4 6 8 3 4 5 \nend\n#endif\n"
     "translate 1 0 0 \n"},
    {"sphere s 1 0 0 0 rotate 0 0 1 90", "sphere s 1 0 0 0 \nrotate 0 0 1 -90 \n"},
    {"sphere s 1 0 0 0 rotate 0 0 1 -90", "sphere s 1 0 0 0 \nrotate 0 0 1 90 \n"},
    {"sphere s 1 0 0 0 rotate 1 0 0 0", "sphere s 1 0 0 0 \nrotate 1 0 0 0 \n"},
    {"sphere s 1 0 0 0 transform 1 2 3 4 5 6 7 8 9",
     "sphere s 1 0 0 0 \ntransform 1 4 7 2 5 8 3 6 9 \n"},
    {"sphere s 1 0 0 0 transform 1 2 3 4 5 6 7 8 9 10 11 12",
     "sphere s 1 0 0 0 \ntransform 1 4 7 2 5 8 3 6 9 10 11 12 \n"},
    {"light 1 extended 0 0 10 2", "light 1 \nextended 2 0 0 10 \n"},
    {"fog 5 0.5 0.5 0.5", "atmosphere fog 0.5 0.5 0.5 5 5 5 \n"},
    {"mist 1 1 1 0.5 0.5 0.5 0 2", "atmosphere mist 1 1 1 0.5 0.5 0.5 0 2 \n"},
    {"samples 3", "sample 3 \n"},
    {"adaptive 2", "sample 3 \n"},
    {"jittered", "/* jittered */\n"},
    {"superq s 1 2 3 4 5 6 7", "/* superq s 1 2 3 4 5 6 7 */\n"},
    // What follows a superquadric is kept in a comment as well; a copied comment
    // closes it for a moment, since comments do not nest.
    {"superq s 1 2 3 4 5 6 7 translate 1 0 0 texture wood",
     "/* superq s 1 2 3 4 5 6 7 */\n/* translate 1 0 0 \ntexture wood \n\n*/\n"},
    {"superq s 1 2 /* c */ 3 4 5 6 7", "/* superq s 1 2 *//* c */\n/* 3 4 5 6 7 */\n"},
    {"superq s 1 2 3 4 5 6 7 scale 2 2 2 /* c */ sphere s 1 0 0 0",
     "/* superq s 1 2 3 4 5 6 7 */\n/* scale 2 2 2 \n*//* c */\n/* */\nsphere s 1 0 0 0 \n"},
    {"poly s 0 0 0 1 0 0 0 1 0", "poly s 0 0 0 \n1 0 0 \n0 1 0 \n\n"},
    {"object thing", "object thing \n\n"},
    {"object thing translate 1 2 3 texture wood",
     "object thing translate 1 2 3 \n\ntexture wood \n\n\n"},
};

// Surfaces: only the properties that are not zero, each on its own line.
const Case kSurfaces[] = {
    {"surface a 0 0 0 0 0 0 0 0 0 0 0 0 0", "surface a "},
    {"surface a 0 0 0 0 0 0 0 0 0 0 0 0.5 1.5", "surface a \ttransp 0.5 index 1.5 \n"},
    {"surface a 0 0 0 0 0 0 0 0 0 0 0 0 1.5", "surface a "},
    {"surface a 0.1 0.1 0.1 0.8 0 0 0.5 0.5 0.5 20 0.25 0.5 1.5 0.3 40",
     "surface a \tambient 0.1 0.1 0.1 \n\tdiffuse 0.8 0 0 \n\tspecular 0.5 0.5 0.5 \n"
     "\tspecpow 20 \n\treflect 0.25 \n\ttransp 0.5 index 1.5 \n\ttranslu 0.3 1 1 1 40 \n"},
    // The exponent only goes with a specular colour.
    {"surface a 0 0 0 0 0 0 0 0 0 20 0 0 1", "surface a "},
    {"surface a 0 0 0 0 0 0 0 0 1 0 0 0 1", "surface a \tspecular 0 0 1 \n"},
    {"surface a 0 0 0 0 0 0 0 0 0 0 0 0 1 0 40", "surface a "},
    {"surface a 0 0 1 0 0 0 0 0 0 0 0 0 1 0.5 40",
     "surface a \tambient 0 0 1 \n\ttranslu 0.5 1 1 1 40 \n"},
};

// Definitions: held until their end, behind the opening line.
const Case kDefinitions[] = {
    {"define foo grid 2 2 2 sphere s 1 0 0 0 defend",
     "name foo grid 2 2 2\n\nsphere s 1 0 0 0 \nend \n"},
    {"define foo sphere s 1 0 0 0 defend", "name foo list\nsphere s 1 0 0 0 \nend \n"},
    {"define foo defend", "name foo list\nend \n"},
    {"define foo grid 2 2 2 list sphere s 1 0 0 0 defend",
     "name foo list\n\n\nsphere s 1 0 0 0 \nend \n"},
    {"define outer sphere s 1 0 0 0 define inner grid 1 2 3 sphere t 2 0 0 0 defend "
     "object inner defend",
     "name outer list\nsphere s 1 0 0 0 \nname inner grid 1 2 3\n\nsphere t 2 0 0 0 \nend \n"
     "object inner \n\nend \n"},
    {"define foo sphere s 1 0 0 0 defend texture checker s translate 1 0 0",
     "name foo list\nsphere s 1 0 0 0 \nend texture checker s \ntranslate 1 0 0 \n\n\n"},
    // Outside every definition the aggregate kind changes nothing.
    {"grid 2 2 2 list", "\n\n"},
    {"define a surface s 1 1 1 0 0 0 0 0 0 0 0 0 1 defend",
     "name a list\nsurface s \tambient 1 1 1 \nend \n"},
};

// Everything written as read, in the order read.
const Case kInOrder[] = {
    {"sphere s 1 0 0 0", "sphere s 1 0 0 0 \n"},
    {"sphere s 3.14159265 1234567 0.5 -2", "sphere s 3.14159 1.23457e+06 0.5 -2 \n"},
    {"sphere s 1e-3 +.5 2. -1.5", "sphere s 0.001 0.5 2 -1.5 \n"},
    {"sphere s -12 +.5 007 -0", "sphere s -12 0.5 7 -0 \n"},
    {"triangle s 0 0 0 1 0 0 0 1 0", "triangle s 0 0 0 1 0 0 0 1 0 \n"},
    {"triangle s 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18",
     "triangle s 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 \n"},
    {"heightfield s maps/h.hf", "heightfield s maps/h.hf \n"},
    {"sphere s 1 0 0 0 translate 1 2 3 scale 1 2 3",
     "sphere s 1 0 0 0 \ntranslate 1 2 3 \nscale 1 2 3 \n"},
    {"sphere s 1 0 0 0 texture checker t", "sphere s 1 0 0 0 \ntexture checker t \n\n"},
    {"sphere s 1 0 0 0 texture blotch 0.5 t texture bump 2 texture wood texture gloss 0.8",
     "sphere s 1 0 0 0 \ntexture blotch 0.5 t \n\ntexture bump 2 \n\ntexture wood \n\n"
     "texture gloss 0.8 \n\n"},
    {"sphere s 1 0 0 0 texture marble texture marble a.cm translate 1 0 0 rotate 0 0 1 5",
     "sphere s 1 0 0 0 \ntexture marble \n\ntexture marble a.cm \ntranslate 1 0 0 \n"
     "rotate 0 0 1 -5 \n\n"},
    {"sphere s 1 0 0 0 texture fbm 0 1 0.5 2 6 0.1 texture fbm 0 1 0.5 2 6 0.1 /m.cm",
     "sphere s 1 0 0 0 \ntexture fbm 0 1 0.5 2 6 0.1 \n\ntexture fbm 0 1 0.5 2 6 0.1 /m.cm \n\n"},
    {"sphere s 1 0 0 0 texture fbmbump 0 1 0.5 2 6",
     "sphere s 1 0 0 0 \ntexture fbmbump 0 1 0.5 2 6 \n\n"},
    {"eyep 0 -10 0", "eyep 0 -10 0 \n"},
    {"eyep 0 -10 0 rotate 0 0 1 90", "eyep 0 -10 0 rotate 0 0 1 -90 \n\n"},
    {"lookp 1 2 3 up 0 0 1", "lookp 1 2 3 \nup 0 0 1 \n"},
    {"fov 40 fov 40 30", "fov 40 \nfov 40 30 \n"},
    {"screen -640 480 resolution 32 24", "screen -640 480 \nresolution 32 24 \n"},
    {"aperture 0.5 focaldist 10 maxdepth 4 cutoff 0.01",
     "aperture 0.5 \nfocaldist 10 \nmaxdepth 4 \ncutoff 0.01 \n"},
    {"contrast 0.1 0.2 0.3 background 1 0 0", "contrast 0.1 0.2 0.3 \nbackground 1 0 0 \n"},
    {"light 0.5 point 0 0 10", "light 0.5 \npoint 0 0 10 \n"},
    {"light 1 0.5 0.25 directional 1 1 1", "light 1 0.5 0.25 \ndirectional 1 1 1 \n"},
    {"outfile pic.rle outfile /out/x-y.rle", "outfile pic.rle \noutfile /out/x-y.rle \n"},
    {"endfile", ""},
    // "#" lines, comments and tabs are copied where they stand.
    {"#include \"a.h\"\nsphere s 1 0 0 0", "\n#include \"a.h\"\nsphere s 1 0 0 0 \n"},
    {"#", "\n#\n"},
    {"#define X", "\n#define X\n"},
    {"/* a\ncomment **/ sphere s 1 0 0 0", "/* a\ncomment **/\nsphere s 1 0 0 0 \n"},
    {"sphere\ts\t1 0 0 0", "sphere \ts \t1 0 0 0 \n"},
    {"fov 40\t30", "fov 40 \t30 \n"},
    {"define\tfoo sphere s 1 0 0 0 defend", "\tname foo list\nsphere s 1 0 0 0 \nend \n"},
    // Names: a letter or "/" and then letters, digits, ".", "_", "-" and "/".
    {"sphere a-b_c.d/e 1 0 0 0", "sphere a-b_c.d/e 1 0 0 0 \n"},
    {"sphere / 1 0 0 0", "sphere / 1 0 0 0 \n"},
    {"sphere spheres 1 0 0 0", "sphere spheres 1 0 0 0 \n"},
    // "1e" is the integer 1 and the name e.
    {"sphere s 1 0 0 0 texture blotch 1e", "sphere s 1 0 0 0 \ntexture blotch 1 e \n\n"},
};

void ExpectTable(const Case* cases, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        RunResult r = Convert(cases[k].input);
        EXPECT_EQ(r.status, 0) << cases[k].input << "\n" << r.err;
        EXPECT_EQ(r.err, "") << cases[k].input;
        EXPECT_EQ(r.out, kHeader + cases[k].output) << cases[k].input;
    }
}

TEST(LumportTranslation, ReorderedAndComputed) { ExpectTable(kReordered, std::size(kReordered)); }
TEST(LumportTranslation, Surfaces) { ExpectTable(kSurfaces, std::size(kSurfaces)); }
TEST(LumportTranslation, Definitions) { ExpectTable(kDefinitions, std::size(kDefinitions)); }
TEST(LumportTranslation, WrittenAsRead) { ExpectTable(kInOrder, std::size(kInOrder)); }

TEST(LumportTranslation, EmptyInputIsTheHeaderAlone) {
    RunResult r = Convert("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHeader);
    EXPECT_EQ(r.err, "");
}

TEST(LumportTranslation, DefinitionLargerThanItsFirstBufferIsWhole) {
    // Far more than the 262144 bytes a definition's buffer starts with, nested.
    std::string input = "define outer define inner\n";
    std::string body;
    for (int k = 0; k < 20000; ++k) {
        input += "sphere s " + std::to_string(k) + " 0 0 0\n";
        body += "sphere s " + std::to_string(k) + " 0 0 0 \n";
    }
    input += "defend defend\n";
    RunResult r = Convert(input);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected = kHeader + "name outer list\nname inner list\n" + body + "end \nend \n";
    ASSERT_GT(expected.size(), 262144u);
    EXPECT_TRUE(r.out == expected);
}

TEST(LumportTranslation, LongNamesAndLinesAreWholeUpToTheTokenLimit) {
    // A name of 8191 characters is one token; a "#" line and a comment have no limit.
    const std::string name(8191, 'n');
    const std::string hash(20000, 'h');
    const std::string comment(20000, 'c');
    RunResult r = Convert("define " + name + " defend\n#" + hash + "\n/*" + comment + "*/");
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 200);
    EXPECT_TRUE(r.out == kHeader + "name " + name + " list\nend \n\n#" + hash + "\n/*" + comment +
                             "*/\n");
}

// ---- command line ----

TEST(LumportCommandLine, UsageOpenFailureAndFileArgument) {
    const std::string prog = Program("lumport");
    RunResult usage = RunProgram({prog, "a.old", "b.old"});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.err, "usage: " + prog + " [oldfile]\n");
    EXPECT_EQ(usage.out, "");

    TempDir dir;
    const std::string missing = (dir.path() / "missing.old").string();
    RunResult open = RunProgram({prog, missing});
    EXPECT_EQ(open.status, 2);
    EXPECT_EQ(open.err, "Cannot open " + missing + "\n");
    EXPECT_EQ(open.out, "");

    // A file argument is read instead of standard input, which is left alone.
    const std::string file = dir.Write("scene.old", "sphere s 1 0 0 0\n");
    RunResult fromFile = Convert("sphere t 2 0 0 0\n", {file});
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(fromFile.out, kHeader + "sphere s 1 0 0 0 \n");
    EXPECT_EQ(fromFile.err, "");
}

// Syntax errors: the file (or "stdin") and the line, then status 1. The
// expectations hold when standard error is not a terminal, as here.
TEST(LumportCommandLine, SyntaxErrors) {
    struct ErrorCase {
        std::string input;
        std::string err;
    } cases[] = {
        {"\n\n\n\n\n\nsphere 1 0 0 0\n", "lumport: stdin, line 7: syntax error \n"},
        {"maxdepth 5.0", "lumport: stdin, line 1: syntax error \n"},
        {"screen 1.5 2", "lumport: stdin, line 1: syntax error \n"},
        {"samples +.5", "lumport: stdin, line 1: syntax error \n"},
        {"transform 1 2 3", "lumport: stdin, line 1: syntax error \n"},
        {"light 1 1 point 0 0 0", "lumport: stdin, line 1: syntax error \n"},
        {"sphere s 1 0 0 0 transform 1 2 3 4 5 6 7 8 9 10", "lumport: stdin, line 1: syntax error \n"},
        {"define a\n#include \"x\"\ndefend", "lumport: stdin, line 2: syntax error \n"},
        {"define a sphere s 1 0 0 0\n", "lumport: stdin, line 2: syntax error \n"},
        {"\n  # 12 \"a.old\"", "lumport: stdin, line 2: syntax error \n"},
        {"sphere s 1 0 0 0 ;", "lumport: stdin, line 1: syntax error \n"},
        {std::string("sphere s 1 0 0 0\n\0", 18), "lumport: stdin, line 2: syntax error \n"},
        {"/* one\ntwo\nthree */ sphere", "lumport: stdin, line 3: syntax error \n"},
        // Line markers set the line of the next line, and the file when named.
        {"# 12 \"a.old\"\nsphere 1 0 0 0", "lumport: a.old, line 12: syntax error \n"},
        {"# 12 \"a.old\"\n\n\nsphere 1", "lumport: a.old, line 14: syntax error \n"},
        {"# 12 \"a.old\"\n# 40\nsphere 1", "lumport: a.old, line 40: syntax error \n"},
        {"# 12 \"a.old\"\n# 3 \"\"\nsphere 1", "lumport: stdin, line 3: syntax error \n"},
        {"#include \"a.old\"\nsphere 1", "lumport: stdin, line 2: syntax error \n"},
        {"#line 50 \"b.old\"\nsphere 1", "lumport: stdin, line 2: syntax error \n"},
        {"# 99999999999 \"a.old\"\nsphere 1", "lumport: a.old, line 2147483647: syntax error \n"},
        // A marker's name cannot send escape codes to the terminal.
        {"# 7 \"\033[2J\ta.old\"\nsphere 1", "lumport: \\033[2J\\011a.old, line 7: syntax error \n"},
        // A number that does not fit where it stands.
        {"sphere s 1e999 0 0 0", "lumport: stdin, line 1: number out of range \n"},
        {"screen 99999999999 2", "lumport: stdin, line 1: number out of range \n"},
        {"box s 1e308 0 0 1e308 0 0", "lumport: stdin, line 1: number out of range \n"},
        {"cylinder s 1e308 0 0 -1e308 0 0 1", "lumport: stdin, line 1: number out of range \n"},
        {"sphere s 1 0 0 0\n/* open", "lumport: stdin, line 2: end of input inside a comment \n"},
    };
    for (const auto& c : cases) {
        RunResult r = Convert(c.input);
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_EQ(r.err, c.err) << c.input;
    }

    // A file's name stands in the message.
    TempDir dir;
    const std::string file = dir.Write("bad.old", "sphere s 1 0 0 0\nbox 1\n");
    RunResult r = RunProgram({Program("lumport"), file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumport: " + file + ", line 2: syntax error \n");
}

TEST(LumportCommandLine, TextBeforeAnErrorStaysWhileOpenDefinitionsAreLost) {
    RunResult r = Convert("sphere s 1 0 0 0\ndefine a sphere s 2 0 0 0 define b sphere s 3 0 0 0\n"
                          "defend bad");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHeader + "sphere s 1 0 0 0 \n");
    EXPECT_EQ(r.err, "lumport: stdin, line 3: syntax error \n");
}

TEST(LumportCommandLine, ParserStackOfFiveHundred) {
    // Definitions nest to any depth the 500 entries of the parser's stack hold.
    auto nested = [](int depth) {
        std::string text;
        for (int k = 0; k < depth; ++k) text += "define d" + std::to_string(k) + "\n";
        text += "sphere s 1 0 0 0\n";
        for (int k = 0; k < depth; ++k) text += "defend\n";
        return text;
    };
    RunResult fits = Convert(nested(100));
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_NE(fits.out.find("name d99 list\nsphere s 1 0 0 0 \nend "), std::string::npos);

    RunResult deep = Convert(nested(1000));
    EXPECT_EQ(deep.status, 1);
    EXPECT_EQ(deep.err.rfind("lumport: stdin, line ", 0), 0u) << deep.err;
    EXPECT_NE(deep.err.find(": yacc stack overflow \n"), std::string::npos) << deep.err;
    EXPECT_EQ(deep.out, kHeader);
}

TEST(LumportCommandLine, DefinitionThatCannotGrowEndsTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves far more address space than the limit here";
#endif
    // A definition of 17 MB under an address space of 30 MB, which an empty
    // conversion runs in.
    TempDir dir;
    std::string text = "define big\n";
    for (int k = 0; k < 1000000; ++k) text += "sphere s 1 0 0 0\n";
    text += "defend\n";
    const std::string file = dir.Write("big.old", text);
    const std::string limited = "ulimit -v 30000; exec \"$0\" \"$1\"";
    RunResult empty = RunProgram({"/bin/sh", "-c", limited, Program("lumport"), "/dev/null"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    RunResult big = RunProgram({"/bin/sh", "-c", limited, Program("lumport"), file});
    EXPECT_EQ(big.status, 255);
    EXPECT_EQ(big.err, "realloc failed!\n");
    EXPECT_EQ(big.out, kHeader);
}

TEST(LumportCommandLine, ScannerFailuresEndWithStatusTwo) {
    // The longest token, within the input and at its very end.
    for (const char* after : {" ", ""}) {
        RunResult fits = Convert("outfile " + std::string(8191, 'a') + after);
        EXPECT_EQ(fits.status, 0) << fits.err;
        EXPECT_EQ(fits.out, kHeader + "outfile " + std::string(8191, 'a') + " \n");
        RunResult tooLong = Convert("outfile " + std::string(8192, 'a') + after);
        EXPECT_EQ(tooLong.status, 2);
        EXPECT_EQ(tooLong.err, "token too large, exceeds YYLMAX\n");
        EXPECT_EQ(tooLong.out, kHeader + "outfile ");
    }

    // A directory opens but cannot be read.
    TempDir dir;
    RunResult unreadable = RunProgram({Program("lumport"), dir.path().string()});
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_EQ(unreadable.err, "input in flex scanner failed\n");
}

TEST(LumportCommandLine, OutputThatCannotBeWrittenIsAFailure) {
    // A full device takes the bytes into stdio's buffer but fails when it is flushed.
    RunResult r = RunProgram({"/bin/sh", "-c", "exec \"$0\" > /dev/full", Program("lumport")},
                             RunOptions{.input = "sphere s 1 0 0 0\n", .env = {}, .unsetEnv = {}, .workDir = {}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Cannot write the converted scene.\n");
}

// ---- the fuller report of a syntax error on a terminal ----

// Runs a program with standard error on a pseudo-terminal (in raw mode, so the
// bytes arrive as written) and standard input and output on pipes.
RunResult RunWithTerminalStderr(const std::vector<std::string>& argv, const std::string& input) {
    RunResult result;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
    termios mode;
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(slave, 2);
        for (int fd : {in[0], in[1], out[0], out[1], master, slave}) close(fd);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(slave);
    close(in[0]);
    close(out[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) result.status = -2;
    close(in[1]);
    int fds[2] = {out[0], master};
    char buf[4096];
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd p[2];
        int n = 0;
        for (int fd : fds)
            if (fd >= 0) p[n++] = {fd, POLLIN, 0};
        if (poll(p, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < n; ++k) {
            if (p[k].revents == 0) continue;
            ssize_t got = read(p[k].fd, buf, sizeof buf);
            bool isOut = p[k].fd == fds[0];
            if (got <= 0) {
                // The terminal reports EIO once the program has closed its side.
                close(p[k].fd);
                fds[isOut ? 0 : 1] = -1;
                continue;
            }
            (isOut ? result.out : result.err).append(buf, static_cast<size_t>(got));
        }
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

TEST(LumportTerminal, SyntaxErrorShowsTheLineTheTokenAndWhatWasExpected) {
    TempDir dir;
    const std::string file = dir.Write("bad.old", "sphere s 1 0 0 0\n\tsphere 1 0 0 0\nfov 40\n");
    const std::string first = "lumport: " + file + ", line 2: syntax error \n";

    RunResult tty = RunWithTerminalStderr({Program("lumport"), file}, "");
    EXPECT_EQ(tty.status, 1);
    EXPECT_EQ(tty.err, first +
                           "  \tsphere 1 0 0 0\n"
                           "  \t       ^\n"
                           "  found: \"1\"\n"
                           "  expected: a name\n");
    EXPECT_EQ(tty.out, kHeader + "sphere s 1 0 0 0 \n\tsphere ");

    // Through a pipe the report is the one line, and the output the same.
    RunResult piped = RunProgram({Program("lumport"), file});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, first);
    EXPECT_EQ(piped.out, tty.out);
}

TEST(LumportTerminal, EndOfInputAndLongTokens) {
    // Reading stopped at the end of the input inside a definition: everything
    // that could have continued it is listed.
    RunResult end = RunWithTerminalStderr({Program("lumport")}, "define a sphere s 1 0 0 0");
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.err,
              "lumport: stdin, line 1: syntax error \n"
              "  define a sphere s 1 0 0 0\n"
              "                           ^\n"
              "  found: the end of the input\n"
              "  expected: \"box\", \"cone\", \"cylinder\", \"defend\", \"define\", \"grid\", "
              "\"heightfield\", \"list\", \"object\", \"plane\", \"poly\", \"rotate\", \"scale\", "
              "\"sphere\", \"superq\", \"surface\", \"texture\", \"transform\", \"translate\" or "
              "\"triangle\"\n");

    // A long line is shown around the token; control characters are spelled out.
    const std::string lead(100, 'x');
    RunResult cut = RunWithTerminalStderr({Program("lumport")},
                                          "outfile " + lead + " \x01 " + std::string(100, 'y') + "\n");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "lumport: stdin, line 1: syntax error \n"
                       "  ..." + lead.substr(lead.size() - 59) + " \\x01 " + std::string(58, 'y') +
                           "...\n"
                       "     " + std::string(60, ' ') + "^~~~\n"
                       "  found: \"\\x01\"\n"
                       "  expected: the end of the input, a # line, \"adaptive\", \"aperture\", "
                       "\"background\", \"box\", \"cone\", \"contrast\", \"cutoff\", \"cylinder\", "
                       "\"define\", \"endfile\", \"eyep\", \"focaldist\", \"fog\", \"fov\", \"grid\", "
                       "\"heightfield\", \"jittered\", \"light\", \"list\", \"lookp\", \"maxdepth\", "
                       "\"mist\", \"object\", \"outfile\", \"plane\", \"poly\", \"resolution\", "
                       "\"samples\", \"screen\", \"sphere\", \"superq\", \"surface\", \"triangle\" or "
                       "\"up\"\n");

    // A byte beyond ASCII stands in the line as read and is spelled out as the token.
    RunResult high = RunWithTerminalStderr({Program("lumport")}, "light 1 \xc3\xa9\n");
    EXPECT_EQ(high.err, "lumport: stdin, line 1: syntax error \n"
                        "  light 1 \xc3\xa9\n"
                        "          ^\n"
                        "  found: \"\\xc3\"\n"
                        "  expected: an integer, a number, \"directional\", \"extended\" or \"point\"\n");

    // Faults of the input other than syntax keep their one line.
    RunResult range = RunWithTerminalStderr({Program("lumport")}, "sphere s 1e999 0 0 0\n");
    EXPECT_EQ(range.status, 1);
    EXPECT_EQ(range.err, "lumport: stdin, line 1: number out of range \n");
}

}  // namespace
