// Hostile input through the real program: preprocessor words and statistics files
// that must not destroy files, write failures, damaged partial images, numbers
// that are not finite, the shadow cache on transform chains, and bounded
// resources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "render/tests/pnm.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

RunResult Lumdraw(const TempDir& dir, std::vector<std::string> args, RunOptions options = {}) {
    args.insert(args.begin(), Program("lumdraw"));
    options.workDir = dir.path().string();
    return RunProgram(args, options);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const char* const kScene = "sphere 1 0 0 0\n";

// No -P text may make the preprocessor write, delete or read in place of the
// scene: only preprocessing options pass, everything else is refused before the
// preprocessor starts.
TEST(PreprocessorWords, OnlyPreprocessingOptionsPass) {
    const char* const refused[] = {
        "inc.h",        // would become the input, and the scene the output
        "~",            // a second file name: the scene would be overwritten
        "-o x",         // an output file
        "-DX=1 inc.h",  // one bad word among good ones
        "-D",           // a value missing
        "-D -o",        // an option in a value's place
        "-M",           // other options change what is written
        "-E -P",
        "--help",
    };
    for (const char* words : refused) {
        TempDir dir;
        dir.Write("s.ray", kScene);
        dir.Write("inc.h", "#define X 1\n");
        RunResult r = Lumdraw(dir, {"-P", words, "-R", "4", "4", "-O", "o.rle", "s.ray"});
        EXPECT_EQ(r.status, 2) << words << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("Cannot use the preprocessor arguments \"") + words +
                             "\"."),
                  std::string::npos)
            << words << "\n" << r.err;
        EXPECT_EQ(ReadFile((dir.path() / "s.ray").string()), kScene) << words;
        EXPECT_FALSE(fs::exists(dir.path() / "x")) << words;
        EXPECT_FALSE(fs::exists(dir.path() / "o.rle")) << words;
    }

    // R comes from a macro option or from d/r.h, found through an include option.
    const char* const scene = "#ifndef R\n#include \"r.h\"\n#endif\nsphere (R) 0 0 0\n";
    const char* const accepted[] = {
        "-DR=1",
        "-D R=1",
        "-Id",
        "-I d",
        "-iquote d",
        "-isystem d",
        "-idirafter d -undef -nostdinc -U X -UY",
        "-include inc.h",
        "-includeinc.h",
        "-imacros inc.h",
    };
    for (const char* words : accepted) {
        TempDir dir;
        dir.Write("s.ray", scene);
        dir.Write("inc.h", "#define R 1\n");
        fs::create_directory(dir.path() / "d");
        dir.Write("d/r.h", "#define R 1\n");
        RunResult r = Lumdraw(dir, {"-P", words, "-R", "4", "4", "-O", "o.rle", "s.ray"});
        EXPECT_EQ(r.status, 0) << words << "\n" << r.err;
        EXPECT_NE(r.err.find("Sphere intersection tests:"), std::string::npos) << words;
        EXPECT_EQ(ReadFile((dir.path() / "s.ray").string()), scene) << words;
    }
}

// A statistics file that is the scene or the image is refused before anything is
// opened for writing, whether named by -V or by the scene's report statement.
TEST(StatsFile, MayNotBeTheSceneOrTheImage) {
    struct Case {
        std::vector<std::string> args;
        std::string scene;   // written to s.ray
        bool partialImage;   // x.rle holds a partial image before the run
        const char* message;
    };
    const std::string partialScene = "screen 8 8\nsphere 1 0 0 0\n";
    const Case cases[] = {
        {{"-V", "s.ray", "-O", "x.rle", "s.ray"}, kScene, false, "is the scene file"},
        {{"-V", "./s.ray", "-O", "x.rle", "s.ray"}, kScene, false, "is the scene file"},
        {{"-O", "x.rle", "-V", "x.rle", "s.ray"}, kScene, false, "is the image file"},
        {{"-V", "x.rle", "-O", "./x.rle", "s.ray"}, kScene, false, "is the image file"},
        {{"-V", "x.rle", "-c", "-O", "x.rle", "s.ray"}, partialScene, true, "is the image file"},
        {{"-O", "x.rle", "s.ray"}, "report verbose s.ray\nsphere 1 0 0 0\n", false,
         "is the scene file"},
        {{"-O", "x.rle", "s.ray"}, "report x.rle\nsphere 1 0 0 0\n", false, "is the image file"},
        {{"-V", "x.rle", "s.ray"}, "outfile x.rle\nsphere 1 0 0 0\n", false, "is the image file"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("s.ray", c.scene);
        std::string image;
        if (c.partialImage) {
            ASSERT_EQ(Lumdraw(dir, {"-O", "x.rle", "s.ray"}).status, 0);
            fs::resize_file(dir.path() / "x.rle", fs::file_size(dir.path() / "x.rle") / 2);
            image = ReadFile((dir.path() / "x.rle").string());
        }
        std::vector<std::string> args = {"-R", "8", "8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = Lumdraw(dir, args);
        std::string what = c.args[0] + " " + c.args[1] + " " + c.scene;
        EXPECT_EQ(r.status, 2) << what << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex("Fatal error: The stats file \\S+ " +
                                                        std::string(c.message) + "\\.\n")))
            << what << r.err;
        EXPECT_EQ(ReadFile((dir.path() / "s.ray").string()), c.scene) << what;
        if (c.partialImage) {
            EXPECT_EQ(ReadFile((dir.path() / "x.rle").string()), image) << what;
        } else if (!c.scene.starts_with("outfile")) {
            EXPECT_FALSE(fs::exists(dir.path() / "x.rle")) << what;
        }
    }
    // Devices may stand for both.
    TempDir dir;
    dir.Write("s.ray", kScene);
    RunResult r = Lumdraw(dir, {"-R", "4", "4", "-V", "/dev/null", "-O", "/dev/null", "s.ray"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(StatsFile, AWriteFailureIsAnError) {
    struct Case {
        std::vector<std::string> args;
        std::string scene;
    };
    const Case cases[] = {
        {{"-V", "/dev/full"}, kScene},
        {{}, "report verbose 1 /dev/full\nsphere 1 0 0 0\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("s.ray", c.scene);
        std::vector<std::string> args = {"-R", "4", "4", "-O", "o.rle"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("s.ray");
        RunResult r = Lumdraw(dir, args);
        EXPECT_EQ(r.status, 1) << c.scene << r.err;
        EXPECT_NE(r.err.find("Error: Cannot write the statistics to /dev/full.\n"),
                  std::string::npos)
            << r.err;
    }
}

// A partial image whose rows do not fit its header is not continued.
TEST(PartialImage, RowsThatDoNotFitTheHeaderAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int offset;  // header byte changed
        int value;
        const char* error;
    };
    const Case cases[] = {
        // Rows of 32 pixels under a header width of 31.
        {"width", {}, 6, 31, "a scanline is wider than the image"},
        // Alpha data in an image whose header has no alpha channel.
        {"alpha", {}, 10, -1, "data for a channel the image does not have"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("s.ray", kScene);
        std::vector<std::string> args = {"-R", "32", "8", "-O", "x.rle"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("s.ray");
        ASSERT_EQ(Lumdraw(dir, args).status, 0);
        const std::string path = (dir.path() / "x.rle").string();
        std::string bytes = ReadFile(path);
        bytes.resize(bytes.size() * 6 / 10);
        if (c.value >= 0) {
            bytes[c.offset] = static_cast<char>(c.value);
        } else {
            bytes[c.offset] = static_cast<char>(bytes[c.offset] & ~0x04);  // the alpha flag
        }
        std::ofstream(path, std::ios::binary) << bytes;
        args.insert(args.begin(), "-c");
        RunResult r = Lumdraw(dir, args);
        EXPECT_EQ(r.status, 1) << c.what << r.err;
        EXPECT_NE(r.err.find("Error: Cannot count the scanlines of x.rle: " + std::string(c.error) +
                             ".\n"),
                  std::string::npos)
            << c.what << r.err;
        EXPECT_EQ(ReadFile(path), bytes) << c.what;
    }
}

// Every number a builder or statement stores must be finite: otherwise an error
// with the file and line, instead of a silently wrong picture.
TEST(NotFinite, BuildersAndStatementsRefuseIt) {
    struct Case {
        const char* scene;
        const char* message;
    };
    const Case cases[] = {
        {"sphere 1 0 0 0\nsphere (0/0) 3 0 0\n", "Sphere with a radius or centre that is not a finite number."},
        {"sphere 1 (1/0) 0 0\n", "Sphere with a radius or centre that is not a finite number."},
        {"sphere 1 0 0 0\nsphere 1 3 0 0 scale (0/0) 1 1\n", "Transformation with a number that is not finite."},
        {"sphere 1 0 0 0\nsphere 1 3 0 0 rotate 0 0 1 (0/0)\n", "Transformation with a number that is not finite."},
        {"sphere 1 0 0 0\nsphere 1 3 0 0 rotate (0/0) 0 1 30\n", "Transformation with a number that is not finite."},
        {"sphere 1 0 0 0 translate (1/0) 0 0\n", "Transformation with a number that is not finite."},
        {"sphere 1 0 0 0 transform 1 0 0 0 1 0 0 0 1 (0/0) 0 0\n", "Transformation with a number that is not finite."},
        {"sphere 1 0 0 0 scale 1e200 1e200 1e200 scale 1e200 1e200 1e200\n", "Transformation with a number that is not finite."},
        {"light (0/0) point 0 0 5\nsphere 1 0 0 0\n", "Light with a colour that is not a finite number."},
        {"light 1 point (0/0) 0 5\nsphere 1 0 0 0\n", "Point light with a position that is not a finite number."},
        {"light 1 directional 1 (1/0) 1\nsphere 1 0 0 0\n", "Directional light with a direction that is not a finite number."},
        {"light 1 extended (1/0) 0 0 5\nsphere 1 0 0 0\n", "Extended light with a radius or position that is not a finite number."},
        {"light 1 spot 0 0 5 0 0 0 (0/0)\nsphere 1 0 0 0\n", "Spotlight with a number that is not finite."},
        {"light 1 spot 0 0 5 0 0 0 1 (0/0) 30\nsphere 1 0 0 0\n", "Spotlight with a number that is not finite."},
        {"light 1 area (0/0) 0 5 1 0 5 2 0 1 5 2\nsphere 1 0 0 0\n", "Area light with a number that is not finite."},
        {"light (1/0) 1 1 area 0 0 5 1 0 5 2 0 1 5 2\nsphere 1 0 0 0\n", "Area light with a number that is not finite."},
        {"light (0/0) ambient\nsphere 1 0 0 0\n", "Ambient light is not a finite number."},
        {"surface s ambient (0/0) 0 0\nsphere s 1 0 0 0\n", "Surface ambient is not a finite number."},
        {"sphere diffuse 1 (0/0) 1 1 0 0 0\n", "Surface diffuse is not a finite number."},
        {"sphere specpow (1/0) 1 0 0 0\n", "Surface specpow is not a finite number."},
        {"sphere transp 0.5 index (0/0) 1 0 0 0\n", "Surface index is not a finite number."},
        {"sphere translu (0/0) 1 1 1 10 1 0 0 0\n", "Surface translu is not a finite number."},
        {"background (0/0) 0 0\nsphere 1 0 0 0\n", "Background is not a finite number."},
        {"shutter (1/0)\nsphere 1 0 0 0\n", "Shutter is not a finite number."},
        {"starttime (0/0)\nsphere 1 0 0 0\n", "Starttime is not a finite number."},
        {"cutoff (0/0)\nsphere 1 0 0 0\n", "Cutoff is not a finite number."},
        {"filter gauss (0/0)\nsphere 1 0 0 0\n", "Filter width is not a finite number."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("s.ray", c.scene);
        RunResult r = Lumdraw(dir, {"-R", "4", "4", "-O", "o.rle", "s.ray"});
        EXPECT_EQ(r.status, 1) << c.scene << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex("Error: s\\.ray, line [0-9]+: ")))
            << c.scene << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.scene << r.err;
    }
}

struct Picture {
    RunResult run;
    PnmImage image;
};

Picture Render(const std::string& scene, std::vector<std::string> options) {
    TempDir dir;
    dir.Write("s.ray", scene);
    options.insert(options.end(), {"-O", "o.rle", "s.ray"});
    Picture p;
    p.run = Lumdraw(dir, options);
    EXPECT_EQ(p.run.status, 0) << scene << p.run.err;
    RunResult decoded = RunProgram({ToolPath("rletopnm"), (dir.path() / "o.rle").string()});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    p.image = ParsePnm(decoded.out);
    EXPECT_TRUE(p.image.ok());
    return p;
}

std::string ReportValue(const std::string& report, const std::string& label) {
    std::smatch m;
    if (!std::regex_search(report, m, std::regex(label + ":\\s+([0-9]+)"))) return "";
    return m[1];
}

// A time-varying transformation that is NaN at the frame's time: reported once,
// the object missed, and the rest of the picture as without it.
// An infinite scale is caught as well: its inverse is finite, and would flatten
// the object into an endless slab in front of everything else.
TEST(NotFinite, AnAnimatedTransformThatTurnsNaNIsReportedOnceAndMissed) {
    const std::string base = "screen 16 16\nsample 1 nojitter\nsphere 2 0 0 0\n";
    for (const char* object : {"sphere 1 0 -4 0 translate (0 / time) 0 0\n",
                               "box -1 -1 -1 1 1 1 scale (1 / time) 1 1 translate 0 -4 0\n"}) {
        SCOPED_TRACE(object);
        Picture with = Render(base + object, {});
        Picture without = Render(base, {});
        EXPECT_EQ(Count(with.run.err, "An animated transformation is not finite at time 0"), 1u)
            << with.run.err;
        ASSERT_TRUE(with.image.ok() && without.image.ok());
        EXPECT_EQ(with.image.data, without.image.data);
        EXPECT_EQ(ReportValue(with.run.err, "Intersecting rays"),
                  ReportValue(without.run.err, "Intersecting rays"));
    }
}

// An occluder inside a list with a chain of two transforms (one animated, so they
// stay apart) is tested by the cache in the list's whole chain: with and without
// the cache the picture and the shadow hits agree.
TEST(ShadowCache, TestsAnOccluderThroughItsWholeChain) {
    const std::string scene =
        "fov 60\nlight 1 point 6 -8 0\nsphere 50 0 55 0\n"
        "list sphere 1.2 3 -1 -0.25 end translate (time*0) 0 0 translate 0 0 0.5\n";
    Picture cached = Render(scene, {"-R", "40", "40"});
    Picture uncached = Render(scene, {"-R", "40", "40", "-s"});
    ASSERT_TRUE(cached.image.ok() && uncached.image.ok());
    EXPECT_EQ(cached.image.data, uncached.image.data);
    EXPECT_EQ(ReportValue(cached.run.err, "Total shadow hits"),
              ReportValue(uncached.run.err, "Total shadow hits"));
    EXPECT_NE(ReportValue(cached.run.err, "Shadow cache hits"), "0");
}

TEST(Resolution, BelowOneIsAnInvalidWindow) {
    for (const char* scene : {"screen -1 -1\nsphere 1 0 0 0\n", "screen 16 0\nsphere 1 0 0 0\n"}) {
        TempDir dir;
        dir.Write("s.ray", scene);
        RunResult r = Lumdraw(dir, {"-O", "o.rle", "s.ray"});
        EXPECT_EQ(r.status, 2) << scene;
        EXPECT_NE(r.err.find("Invalid window specification.\n"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.path() / "o.rle"));
    }
    TempDir dir;
    dir.Write("s.ray", kScene);
    RunResult r = Lumdraw(dir, {"-R", "-1", "5", "-O", "o.rle", "s.ray"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Fatal error: Invalid window specification.\n"), std::string::npos);
}

TEST(AreaLight, GridsBeyondTheLimitAreRefused) {
    struct Case {
        const char* counts;  // u count, then the v corner and v count
        int status;
    };
    const Case cases[] = {
        {"2147483647 0 1 5 2147483647", 1},
        {"257 0 1 5 1", 1},
        {"1 0 1 5 3000", 1},
        {"256 0 1 5 2", 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("s.ray", std::string("light 1 area 0 0 5 1 0 5 ") + c.counts +
                               "\nsphere 1 0 0 0\n");
        RunResult r = Lumdraw(dir, {"-R", "1", "1", "-O", "o.rle", "s.ray"});
        EXPECT_EQ(r.status, c.status) << c.counts << r.err;
        if (c.status != 0) {
            EXPECT_TRUE(std::regex_search(
                r.err, std::regex("Error: s\\.ray, line [0-9]+: Area light of [0-9]+ x [0-9]+ "
                                  "cells; at most 256 x 256 are possible\\.\n")))
                << r.err;
        }
    }
}

// The preprocessor's address space is limited (4 GiB): an include of an endless
// device ends with the preprocessor's failure instead of exhausting the machine.
TEST(Preprocessor, AddressSpaceIsLimited) {
    TempDir dir;
    dir.Write("z.ray", "#include \"/dev/zero\"\nsphere 1 0 0 0\n");
    RunResult r = Lumdraw(dir, {"-R", "4", "4", "-O", "o.rle", "z.ray"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("Fatal error: The preprocessor \"cpp\" ended with exit status"),
              std::string::npos)
        << r.err;

    // The limit as the preprocessor sees it: a stand-in "cpp" writes it into the
    // scene it produces.
    fs::create_directory(dir.path() / "bin");
    dir.Write("bin/cpp", "#!/bin/sh\necho \"print $(ulimit -v)\"\n");
    fs::permissions(dir.path() / "bin/cpp", fs::perms::owner_all);
    RunOptions options;
    options.env = {{"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"}};
    r = Lumdraw(dir, {"-R", "4", "4", "-O", "o.rle", "z.ray"}, options);
    EXPECT_EQ(r.status, 2) << r.err;  // nothing to be rendered
    EXPECT_NE(r.err.find("4194304.000000\n"), std::string::npos) << r.err;
}

// A file name from a line marker is printed with its control characters escaped.
TEST(Messages, LineMarkerNamesAreEscaped) {
    TempDir dir;
    dir.Write("s.ray", "# 7 \"a\033[31mb\"\nsphere (0/0) 0 0 0\n");
    RunResult r = Lumdraw(dir, {"-u", "-O", "o.rle", "s.ray"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find('\033'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Error: a\\033[31mb, line 7: "), std::string::npos) << r.err;
    dir.Write("t.ray", "# 3 \"x\ty\"\nsphere 1 0 0 0 )\n");
    r = Lumdraw(dir, {"-u", "-O", "o.rle", "t.ray"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: x\\011y: line 3: "), std::string::npos) << r.err;
}

// The nesting limit and its message agree: 31 levels within the World pass.
TEST(Messages, NestingLimitMatchesItsMessage) {
    for (int levels : {31, 32}) {
        // levels - 1 lists around the sphere.
        std::string scene;
        for (int i = 0; i < levels - 1; ++i) scene += "list ";
        scene += "sphere 1 0 0 0";
        for (int i = 0; i < levels - 1; ++i) scene += " end";
        TempDir dir;
        dir.Write("n.ray", scene + "\n");
        RunResult r = Lumdraw(dir, {"-R", "2", "2", "-O", "o.rle", "n.ray"});
        if (levels <= 31) {
            EXPECT_EQ(r.status, 0) << levels << r.err;
        } else {
            EXPECT_EQ(r.status, 2) << levels;
            EXPECT_NE(r.err.find("Objects nested more than 31 levels deep.\n"), std::string::npos)
                << r.err;
        }
    }
}

}  // namespace

namespace {

// Three copies of one ellipsoid, each in other nested spaces: their hits tie
// exactly, and a tie carried back out of a transformed space can round onto the
// distance already found. The sanitizer build checks that every hit the driver
// reports lies strictly inside its limits; the picture is that of the ellipsoid.
TEST(ExactTies, AcrossTransformedSpacesStayInsideTheLimits) {
    TempDir dir;
    const std::string body = "sphere 1 0 0 0 scale 1.3 0.7 1.1 rotate 0.3 0.2 0.9 33";
    dir.Write("tie.ray", "list list " + body + " end end scale 1.2 1.1 0.9\n" +
                             "list list " + body + " end end scale 1.2 1.1 0.9 rotate 0 0 1 0.0000001\n" +
                             "list list " + body + " end scale 1.2 1.1 0.9 end\n");
    RunResult r = Lumdraw(dir, {"-R", "64", "48", "-O", "tie.rle", "tie.ray"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("check failed"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir.path() / "tie.rle"));
}

}  // namespace
