// A scene rendered by the real lumdraw and decoded by netpbm's rletopnm: the
// common first step of the picture tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/tests/pnm.h"
#include "tests/support/run_program.h"

struct RenderedPicture {
    RunResult run;
    PnmImage image;
    // Channel c of pixel (x, y), y counted from the bottom as the renderer does.
    int At(int x, int y, int c = 0) const { return image.at(x, image.height - 1 - y, c); }
};

// Renders scene with the options given (the output file is added); expects
// status 0 and a decodable image, and returns what there is either way.
inline RenderedPicture RenderPicture(const std::string& scene,
                                     const std::vector<std::string>& options = {}) {
    TempDir dir;
    const std::string file = dir.Write("scene.ray", scene);
    const std::string rle = (dir.path() / "out.rle").string();
    std::vector<std::string> argv = {Program("lumdraw")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-O", rle, file});
    RenderedPicture r;
    r.run = RunProgram(argv);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    if (r.run.status != 0) return r;
    const RunResult decoded = RunProgram({ToolPath("rletopnm"), rle});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    r.image = ParsePnm(decoded.out);
    EXPECT_TRUE(r.image.ok());
    return r;
}
