// Scene files read by the real lumdraw: through the preprocessor and without it,
// from files and from standard input; the positions messages name, and the
// statements of the scene against the options that override them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

// A scene that renders in no time.
const std::string kTiny = "screen 4 4\nsphere 1 0 0 0\n";

std::string Prog() { return Program("lumdraw"); }

// lumdraw run in dir with the arguments (and standard input).
RunResult Lumdraw(const TempDir& dir, std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), Prog());
    RunOptions options;
    options.workDir = dir.path().string();
    options.input = input;
    return RunProgram(args, options);
}

TEST(SceneInput, SyntaxErrorsNameFileAndLine) {
    TempDir dir;
    dir.Write("bad.ray", "screen 4 4\n/* a comment\nover two lines */\nsphere 1 0 0 x\n");
    const std::string wanted = Prog() + ": Error: bad.ray: line 4: syntax error\n";
    for (std::vector<std::string> args : {std::vector<std::string>{"bad.ray"}, {"-u", "bad.ray"}}) {
        RunResult r = Lumdraw(dir, args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, wanted) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
    }
    // From standard input the file is "stdin".
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"-u"}}) {
        RunResult r = Lumdraw(dir, args, "\nsphere 1 0 0 x\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Prog() + ": Error: stdin: line 2: syntax error\n");
    }
}

// Neither the file name nor the -P text passes through a shell.
TEST(SceneInput, NamesAndArgumentsReachNoShell) {
    TempDir dir;
    const std::string name = "my scene;$(touch pwned) `touch pwned`.ray";
    dir.Write(name, "print 1\nsphere 1 0 0 x\n");
    RunResult r = Lumdraw(dir, {name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "1.000000\n" + Prog() + ": Error: " + name + ": line 2: syntax error\n");

    dir.Write("ok.ray", kTiny);
    r = Lumdraw(dir, {"-P", "-DX=1 $(touch pwned)", "-O", "o.rle", "ok.ray"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, Prog() + ": Fatal error: Cannot use the preprocessor arguments "
                              "\"-DX=1 $(touch pwned)\".\n");
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
    EXPECT_FALSE(fs::exists(dir.path() / "o.rle"));
}

// -P words are split as a shell splits them, quotes included.
TEST(SceneInput, PreprocessorArgumentsDefineMacros) {
    TempDir dir;
    dir.Write("m.ray", "print R\nprint (S)\n");
    RunResult r = Lumdraw(dir, {"-P", "-DR='(1 + 1)'  -DS=3", "m.ray"});
    EXPECT_EQ(r.err.substr(0, 18), "2.000000\n3.000000\n") << r.err;
    // Without the preprocessor the macro is a plain identifier.
    r = Lumdraw(dir, {"-u", "-P", "-DR=2", "m.ray"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Prog() + ": Error: m.ray: line 1: syntax error\n");
}

// Scene text that C would read differently comes through the preprocessor as
// written: identifiers with '-', system names, paths beginning with "//", and
// apostrophes.
TEST(SceneInput, PreprocessorKeepsSceneText) {
    TempDir dir;
    dir.Write("t.ray",
              "/* it's a test, isn't it */\n"
              "define unix 2 define linux 5 define a-b 3\n"
              "print (unix * a-b + linux)\n"
              "outfile //srv/maps/x-1.rle\n" +
                  kTiny);
    RunResult r = Lumdraw(dir, {"-O", "o.rle", "t.ray"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find("Preprocessing")),
              "11.000000\n" + Prog() +
                  ": Warning: t.ray, line 4: Ignoring output file name \"//srv/maps/x-1.rle\".\n");
}

// A comment separates the tokens around it whether the preprocessor reads the
// scene or not, and the lines after it keep their numbers.
TEST(SceneInput, CommentsSeparateTokensThroughThePreprocessor) {
    TempDir dir;
    dir.Write("c.ray", "print 1\n/* two\nlines */ print 3/* x */4\n");
    for (std::vector<std::string> args : {std::vector<std::string>{"c.ray"}, {"-u", "c.ray"}}) {
        RunResult r = Lumdraw(dir, args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "1.000000\n3.000000\n" + Prog() + ": Error: c.ray: line 3: syntax error\n")
            << args[0];
    }
    // Comments in macro definitions go with them.
    dir.Write("m.ray", "#define R 2 /* radius */\nprint (R/* x */)\nsphere 1 0 0 x\n");
    RunResult r = Lumdraw(dir, {"m.ray"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "2.000000\n" + Prog() + ": Error: m.ray: line 3: syntax error\n");
}

TEST(SceneInput, IncludedFilesKeepTheirOwnLines) {
    TempDir dir;
    dir.Write("main.ray", "screen 4 4\n#include \"part.inc\"\nsphere 1 0 0 0\n\nlist end\nprint x\n");
    dir.Write("part.inc", "sphere 1 0 0 0\n\nlist\nend\n");
    RunResult r = Lumdraw(dir, {"main.ray"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Prog() + ": Warning: part.inc, line 4: Null object defined.\n" + Prog() +
                         ": Warning: main.ray, line 5: Null object defined.\n" + Prog() +
                         ": Error: main.ray: line 6: syntax error\n");

    dir.Write("part.inc", "sphere 1 0 0 0\n\nsphere 1 0 x 0\n");
    r = Lumdraw(dir, {"main.ray"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Prog() + ": Error: part.inc: line 3: syntax error\n");
}

// What the preprocessor cannot read ends the run, however well the text it did
// write parses.
TEST(SceneInput, PreprocessorFailuresAreFatal) {
    TempDir dir;
    dir.Write("inc.ray", kTiny + "#include \"missing.inc\"\n");
    const std::string cppFailed =
        Prog() + ": Fatal error: The preprocessor \"cpp\" ended with exit status 1.\n";
    for (const char* scene : {"inc.ray", "nosuch.ray"}) {
        RunResult r = Lumdraw(dir, {"-O", "o.rle", scene});
        EXPECT_EQ(r.status, 2) << scene;
        EXPECT_TRUE(r.err.ends_with(cppFailed)) << r.err;
        EXPECT_GT(r.err.size(), cppFailed.size()) << "the preprocessor's own message is missing";
        EXPECT_FALSE(fs::exists(dir.path() / "o.rle")) << scene;
    }
    RunResult r = Lumdraw(dir, {"-u", "nosuch.ray"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, Prog() + ": Fatal error: Cannot open nosuch.ray.\n");
    // A name that opens but cannot be read is the scanner's own failure.
    fs::create_directory(dir.path() / "dir.ray");
    r = Lumdraw(dir, {"-u", "-O", "o.rle", "dir.ray"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "input in flex scanner failed\n");

    // A preprocessor that cannot be started is named with its whole command.
    RunOptions noCpp;
    noCpp.workDir = dir.path().string();
    noCpp.env = {{"PATH", dir.path().string()}};
    r = RunProgram({Prog(), "-P", "-DX=1", "-O", "o.rle", "inc.ray"}, noCpp);
    EXPECT_EQ(r.status, 2);
    const std::string popen = Prog() + ": Fatal error: popen of \"cpp ";
    EXPECT_EQ(r.err.substr(0, popen.size()), popen) << r.err;
    EXPECT_TRUE(r.err.ends_with(" -DX=1 inc.ray\" failed!\n")) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "o.rle"));
}

TEST(SceneInput, MarkersThatAreNotLineMarkers) {
    TempDir dir;
    dir.Write("p.ray", "screen 4 4\n#pragma scene fast\n");
    RunResult r = Lumdraw(dir, {"p.ray"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              Prog() + ": Fatal error: p.ray, line 2: Unknown '#' control (pragma scene fast).\n");

    // Only a "#" at the very start of a line opens a marker.
    dir.Write("i.ray", "screen 4 4\n  # 1 \"x.ray\"\n");
    r = Lumdraw(dir, {"-u", "i.ray"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Prog() + ": Error: i.ray: line 2: syntax error\n");

    // Without the preprocessor a marker written in the scene is followed.
    dir.Write("m.ray", "screen 4 4\n# 40 \"other.ray\"\nsphere 1 0 0 x\n");
    r = Lumdraw(dir, {"-u", "m.ray"});
    EXPECT_EQ(r.err, Prog() + ": Error: other.ray: line 40: syntax error\n");
}

// The options that win over scene statements, seen in the verbose settings report.
TEST(SceneSettings, OptionsWinOverStatements) {
    struct Case {
        std::vector<std::string> options;
        std::string scene;
        std::vector<std::string> report;  // lines the report must hold
        std::vector<std::string> absent;  // and must not
    } cases[] = {
        {{}, "sample 2 nojitter", {"Max sampling rate 4 samples/pixel.\n"}, {"jittered"}},
        {{"-S", "1"}, "sample 3 nojitter", {"\nMax sampling rate 1 sample/pixel.\n"}, {"jittered"}},
        {{"-j"}, "sample 2 jitter", {"\nMax sampling rate 4 samples/pixel.\n"}, {"jittered"}},
        {{"-p"}, "sample 3 maxdepth 4",
         {"Using jittered sampling, Max sampling rate 1 sample/pixel.\n",
          "Maximum ray depth: 0."},
         {}},
        {{"-R", "6", "2"}, "screen 30 40", {"Screen resolution: 6 x 2\n"}, {}},
        {{}, "resolution 6.9 2.5", {"Screen resolution: 6 x 2\n"}, {}},
        {{"-D", "1"}, "maxdepth 3", {"Maximum ray depth: 1."}, {}},
        {{}, "maxdepth 3", {"Maximum ray depth: 3."}, {}},
        {{}, "maxdepth 2147483647",
         {"Warning: Maximum ray depth 2147483647 reduced to 3000.\n", "Maximum ray depth: 3000."},
         {}},
        {{"-C", ".5", ".5", ".5"}, "cutoff .1", {"Cutoff thresh: 0.5 0.5 0.5.\n"}, {}},
        {{}, "cutoff .1", {"Cutoff thresh: 0.1 0.1 0.1.\n"}, {}},
        {{"-T", ".4", ".4", ".4"}, "contrast .1 .2 .3", {"Maximum contrast: 0.4 red"}, {}},
        {{}, "contrast .1 .2 .3", {"Maximum contrast: 0.1 red, 0.2 green, 0.3 blue.\n"}, {}},
        {{"-W", "0", "1", "0", "1"}, "window 1 2 1 3", {"Image window: (0 - 1), (0 - 1).\n"}, {}},
        {{}, "window 1 2 1 3 window 0 3 0 3", {"Image window: (1 - 2), (1 - 3).\n"}, {}},
        {{"-N", "2"}, "frames 3", {"Rendering frames 0 through 1.\n"}, {}},
        {{}, "shadowtransp", {}, {"Object opacity"}},
        {{}, "shadowtransp shadowtransp", {"Object opacity affects depth of shadowing.\n"}, {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("s.ray", "screen 4 4\n" + c.scene + "\nsphere 1 0 0 0\n");
        std::vector<std::string> args = {"-v", "-O", "o.rle"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("s.ray");
        RunResult r = Lumdraw(dir, args);
        ASSERT_EQ(r.status, 0) << c.scene << "\n" << r.err;
        for (const std::string& line : c.report)
            EXPECT_NE(r.err.find(line), std::string::npos) << c.scene << ": " << line << "\n" << r.err;
        for (const std::string& text : c.absent)
            EXPECT_EQ(r.err.find(text), std::string::npos) << c.scene << ": " << text << "\n" << r.err;
    }
}

TEST(SceneSettings, OutputAndReportFiles) {
    TempDir dir;
    dir.Write("s.ray", kTiny + "outfile a.rle\nreport verbose 5 s.txt\n");

    // The scene names the image and the report file.
    RunResult r = Lumdraw(dir, {"s.ray"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_GT(fs::file_size(dir.path() / "a.rle"), 0u);
    EXPECT_NE(ReadFile((dir.path() / "s.txt").string()).find("Screen resolution: 4 x 4\n"),
              std::string::npos);
    fs::remove(dir.path() / "a.rle");
    fs::remove(dir.path() / "s.txt");

    // The options' names win; the statement's image name is reported as ignored.
    r = Lumdraw(dir, {"-O", "b.rle", "-V", "v.txt", "s.ray"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, Prog() + ": Warning: s.ray, line 3: Ignoring output file name \"a.rle\".\n");
    EXPECT_GT(fs::file_size(dir.path() / "b.rle"), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "a.rle"));
    EXPECT_FALSE(fs::exists(dir.path() / "s.txt"));
    EXPECT_NE(ReadFile((dir.path() / "v.txt").string()).find("Screen resolution: 4 x 4\n"),
              std::string::npos);
}

// The bundled example renders without a message, to a picture that is not blank.
TEST(SceneExample, DemoRenders) {
    TempDir dir;
    const std::string image = (dir.path() / "demo.rle").string();
    RunResult r = Lumdraw(dir, {"-R", "32", "32", "-O", image, std::string(EXAMPLES_DIR) + "/demo.ray"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    RunResult pnm = RunProgram({"/bin/sh", "-c", "rletopnm \"$0\"", image});
    ASSERT_EQ(pnm.status, 0) << pnm.err;
    const std::string header = "P6\n32 32\n255\n";
    ASSERT_EQ(pnm.out.substr(0, header.size()), header);
    const std::string pixels = pnm.out.substr(header.size());
    ASSERT_EQ(pixels.size(), 32u * 32u * 3u);
    EXPECT_NE(pixels.find_first_not_of(pixels.substr(0, 3)), std::string::npos);
}

}  // namespace

namespace {

// What the geometry code says about a scene through the real program: the level,
// the position while the scene is read and none once rendering has begun, and
// whether the run goes on. -q leaves warnings printed, since they are never
// suppressible.
TEST(SceneGeometry, TransformAndSphereMessages) {
    struct Case {
        std::string scene;
        int status;
        std::string message;  // the first line of standard error; "" when none
    } cases[] = {
        {"sphere 1 0 0 0 scale 0.9e-5 1 1\n", 2,
         "Fatal error: s.ray, line 2: Degenerate scale 9e-06 1 1\n"},
        {"sphere 1 0 0 0 scale 1 1 -0.9e-5\n", 2,
         "Fatal error: s.ray, line 2: Degenerate scale 1 1 -9e-06\n"},
        {"sphere 1 0 0 0 scale 1e-5 1 -1e-5\n", 0, ""},
        {"sphere 1 0 0 0 transform 1 2 3 2 4 6 0 0 1 sphere 1 0 0 0\n", 2,
         "Fatal error: s.ray, line 2: Singular matrix.\n"},
        {"sphere 1 0 0 0 rotate 0 0 1e-6 30\n", 0,
         "Warning: s.ray, line 2: Degenerate rotation axis.\n"},
        {"sphere 0 0 0 0\nsphere 1 0 0 0\n", 0, "Warning: s.ray, line 2: Degenerate sphere.\n"},
        {"sphere -1 0 0 0\nsphere 1e-5 0 0 0\n", 0, "Warning: s.ray, line 2: Degenerate sphere.\n"},
        {"sphere 0 0 0 0\n", 2, "Warning: s.ray, line 2: Degenerate sphere.\n"},
        // An animated scale is checked whenever it is brought to a time.
        {"sphere 1 0 0 0 scale (time) 1 1\n", 2, "Fatal error: Degenerate scale 0 1 1\n"},
        {"starttime 1\nsphere 1 0 0 0 rotate 0 0 (1 - time) 30\n", 0,
         "Warning: Degenerate rotation axis.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("s.ray", "screen 4 4\n" + c.scene);
        RunResult r = Lumdraw(dir, {"-q", "-O", "o.rle", "s.ray"});
        EXPECT_EQ(r.status, c.status) << c.scene << r.err;
        const std::string first = r.err.substr(0, r.err.find('\n') + 1);
        if (c.message.empty()) {
            EXPECT_TRUE(first.starts_with("Preprocessing time:")) << c.scene << r.err;
        } else {
            EXPECT_EQ(first, Prog() + ": " + c.message) << c.scene << r.err;
        }
        if (c.message.starts_with("Fatal")) {
            EXPECT_EQ(r.err, first) << c.scene;  // the run ends at the message
        }
        if (c.status == 0) {
            EXPECT_TRUE(fs::exists(dir.path() / "o.rle")) << c.scene;
        }
    }
}

// The verbose descriptions: a named object when it is defined (no bounds yet) and
// the World once converted, its box the tight one around the children's boxes as
// their transforms carry them, padded at every level.
TEST(SceneGeometry, VerboseDescribesNamedObjectsAndTheWorld) {
    TempDir dir;
    dir.Write("s.ray",
              "screen 4 4\n"
              "name ball sphere 1 0 0 0\n"
              // Moved to (5, 0, 0) first, then turned a quarter about z onto (0, 5, 0).
              "sphere 1 0 0 0 translate 5 0 0 rotate 0 0 1 90\n"
              "sphere 2 0 0 -3 scale 2 2 2\n");
    RunResult r = Lumdraw(dir, {"-v", "-O", "o.rle", "s.ray"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string wanted =
        "Reading input file...\n"
        "sphere \"ball\":\n"
        "\t1 primitive \n"
        "list \"World\":\n"
        "\tX: -4.000050 to 4.000050\n"
        "\tY: -4.000050 to 6.000040\n"
        "\tZ: -10.000050 to 1.000040\n"
        "\t2 primitives\n"
        "Rendering frame 0.\n";
    EXPECT_NE(r.err.find(wanted), std::string::npos) << r.err;

    dir.Write("one.ray", "screen 4 4\nsphere 1 0 0 0\n");
    r = Lumdraw(dir, {"-v", "-O", "o.rle", "one.ray"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("list \"World\":\n\tX: -1.000040 to 1.000040\n\tY: -1.000040 to 1.000040\n"
                         "\tZ: -1.000040 to 1.000040\n\t1 primitive \nRendering frame 0.\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
