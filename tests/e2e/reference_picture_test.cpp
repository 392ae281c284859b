// Pictures of small scenes against reference decodes checked in beside them
// (tests/e2e/reference/*.ppm, written by rletopnm from renders of an earlier
// build of the ray core). The intersection path may get faster in any way it
// likes, but the pictures must not change by a single byte: nested lists with
// their box culls, transformed children, the shadow searches (any blocker for
// opaque shadows or opaque scenes, the nearest-first walk through glass), with
// and without the shadow cache, over every primitive type.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"

namespace {

struct Case {
    const char* scene;      // tests/e2e/reference/<scene>.ray
    const char* option;     // one option for lumdraw, or none
    const char* reference;  // tests/e2e/reference/<reference>.ppm
};

TEST(ReferencePicture, SmallScenesDecodeToTheirReferences) {
    const std::string rletopnm = ToolPath("rletopnm");
    ASSERT_FALSE(rletopnm.empty()) << "rletopnm is needed to decode the pictures";
    const std::string dir = SourceDir() + "/tests/e2e/reference/";
    const Case cases[] = {
        {"flake2", nullptr, "flake2"},  // transparent-shadow mode, opaque scene
        {"flake2", "-o", "flake2"},     // opaque shadows
        {"flake2", "-s", "flake2"},     // no shadow cache
        {"rand300", nullptr, "rand300"},
        {"rand300", "-s", "rand300"},
        {"moved", nullptr, "moved"},
        {"moved", "-o", "moved"},
        {"glass", nullptr, "glass"},    // shadows through the glass sphere
        {"glass", "-s", "glass"},
        {"glass", "-o", "glass-o"},     // the glass sphere casts a full shadow
        // Every primitive type in nested, transformed lists, an unbounded list.
        {"shapes", nullptr, "shapes"},
        {"shapes", "-o", "shapes-o"},
        {"shapes", "-s", "shapes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " " + (c.option ? c.option : ""));
        TempDir tmp;
        const std::string rle = (tmp.path() / "out.rle").string();
        std::vector<std::string> argv = {Program("lumdraw")};
        if (c.option != nullptr) argv.push_back(c.option);
        argv.insert(argv.end(), {"-O", rle, dir + c.scene + ".ray"});
        const RunResult run = RunProgram(argv);
        ASSERT_EQ(run.status, 0) << run.err;
        const RunResult decoded = RunProgram({rletopnm, rle});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const std::string expected = ReadFile(dir + c.reference + ".ppm");
        ASSERT_EQ(decoded.out.size(), expected.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < expected.size(); i++) {
            if (decoded.out[i] != expected[i] && differing++ == 0) first = i;
        }
        EXPECT_EQ(differing, 0u) << "bytes differ, the first at offset " << first;
    }
}

}  // namespace
