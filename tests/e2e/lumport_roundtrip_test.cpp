// Old scenes converted by lumport and rendered by lumdraw give the same picture
// as the same scenes written by hand in the current language. Both pictures are
// decoded by netpbm's rletopnm and compared pixel by pixel.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "render/tests/pnm.h"
#include "tests/support/run_program.h"

namespace {

// Renders a current-language scene in `dir`; the scene names its own output file.
PnmImage Render(const TempDir& dir, const std::string& scene, const std::string& picture) {
    // The scene goes to picture plus ".ray", so "old.rle" is read from old.rle.ray and the picture
    // does not overwrite its own scene. The caller must pass as picture the same name that the
    // scene's outfile line gives, because that is where the decoder looks.
    const std::string file = dir.Write(picture + ".ray", scene);
    RunOptions options;
    // The outfile names are relative, so lumdraw has to run inside dir for the picture to land
    // there.
    options.workDir = dir.path().string();
    RunResult r = RunProgram({Program("lumdraw"), file}, options);
    // Fatal assertions need a void function, so a failure here is recorded and the run goes on;
    // ExpectSamePicture stops later on ok().
    EXPECT_EQ(r.status, 0) << r.err;
    RunResult decoded = RunProgram({ToolPath("rletopnm"), (dir.path() / picture).string()});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    return ParsePnm(decoded.out);
}

// oldScene must write old.rle and byHand new.rle, the names handed to Render below. A failed
// ASSERT leaves only this function, not the calling test.
void ExpectSamePicture(const std::string& oldScene, const std::string& byHand) {
    TempDir dir;
    RunOptions options;
    options.input = oldScene;
    RunResult converted = RunProgram({Program("lumport")}, options);
    ASSERT_EQ(converted.status, 0) << converted.err;
    // A message on standard error fails the test even when the exit status is 0.
    ASSERT_EQ(converted.err, "");

    // Both pictures share one directory, so their names must differ or the second would replace
    // the first.
    PnmImage fromOld = Render(dir, converted.out, "old.rle");
    PnmImage fromNew = Render(dir, byHand, "new.rle");
    // Checked before the comparison, so that two failed renders cannot pass as equal pictures.
    ASSERT_TRUE(fromOld.ok());
    ASSERT_TRUE(fromNew.ok());
    EXPECT_EQ(fromOld.width, fromNew.width);
    EXPECT_EQ(fromOld.height, fromNew.height);
    // Comparing inside EXPECT_TRUE keeps the raw pixels out of the failure message, which shows
    // the converted scene instead.
    EXPECT_TRUE(fromOld.data == fromNew.data) << "converted scene:\n" << converted.out;

    // The pictures hold the scene, not a flat background.
    std::set<int> colours;
    // Each pixel becomes one integer key, so 255, 128, 0 gives 0xFF8000. Counting one picture is
    // enough, since a difference from the other has already been reported.
    for (int y = 0; y < fromNew.height; ++y)
        for (int x = 0; x < fromNew.width; ++x)
            colours.insert(fromNew.at(x, y, 0) << 16 | fromNew.at(x, y, 1) << 8 | fromNew.at(x, y, 2));
    // Two blank pictures would also be equal; a flat one has a single colour and fails here, where
    // at least 21 are needed.
    EXPECT_GT(colours.size(), 20u);
}

TEST(LumportRoundTrip, SpheresSurfacesLightsAndTransformations) {
    // Every surface property, the three kinds of light, and each transformation;
    // comments, tabs and "#" lines on the way.
    const std::string oldScene =
        "/* spheres under three lights */\n"
        "outfile old.rle\n"
        "screen 40 30\n"
        "eyep 0 -12 3 rotate 0 0 1 30\n"
        "lookp 0 0 0\n"
        "up 0 0 1\n"
        "fov 40 30\n"
        "maxdepth 3\n"
        "cutoff 0.002\n"
        "contrast 0.2 0.15 0.3\n"
        "samples 2\n"
        "jittered\n"
        "background 0.1 0.2 0.3\n"
        "light 0.8 point 5 -5 10\n"
        "light 0.3 0.3 0.5 directional -1 -1 1\n"
        "light 0.4 extended 0 -5 8 0.5\n"
        "#define UNUSED 1\n"
        "surface red 0.1 0 0 0.8 0.1 0.1 0.5 0.5 0.5 20 0 0 1\n"
        "surface glass 0 0 0 0.1 0.1 0.1 0.3 0.3 0.3 40 0.1 0.8 1.3\n"
        "surface mirror 0 0 0 0 0 0 0.9 0.9 0.9 30 0.9 0 0\n"
        "surface glow 0.2 0.2 0 0 0 0 0 0 0 0 0 0 0 0.5 10\n"
        "surface black 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "define unused sphere red 1 0 0 0 defend\n"
        "sphere red 1 1 0 0 rotate 0 0 1 90\ttranslate 0 0 0.5\n"
        "sphere\tglass 0.8 1 0 0 transform 0 1 0 -1 0 0 0 0 1 -2 0 0 scale 1 1 1.5\n"
        "sphere mirror 2 0 6 0\n"
        "# 40 \"spheres.old\"\n"
        "sphere glow 0.5 0 0 0 transform 1 0 0 0 1 0 0 0.5 1 translate 2 -1 -1\n"
        "sphere black 0.3 -1 -2 2\n"
        "endfile\n";
    // The old surface numbers are ambient, diffuse and specular triples, then specpow, reflect,
    // transp and index, with an optional translu pair; zero properties are left out here, so black
    // is a bare name. The extended light's radius moves from last to first. Matrices are
    // transposed but keep their translation: glow's 0.5 goes from row 3, column 2 to row 2, column
    // 3. The converter keeps the rotate after eyep and turns jittered into a comment, so equality
    // also requires that this rotate leaves the view alone and that "sample 2" means "sample 2
    // jitter".
    const std::string byHand =
        "outfile new.rle\n"
        "screen 40 30\n"
        "eyep 0 -12 3\n"
        "lookp 0 0 0\n"
        "up 0 0 1\n"
        "fov 40 30\n"
        "maxdepth 3\n"
        "cutoff 0.002\n"
        "contrast 0.2 0.15 0.3\n"
        "sample 2 jitter\n"
        "background 0.1 0.2 0.3\n"
        "light 0.8 point 5 -5 10\n"
        "light 0.3 0.3 0.5 directional -1 -1 1\n"
        "light 0.4 extended 0.5 0 -5 8\n"
        "surface red ambient 0.1 0 0 diffuse 0.8 0.1 0.1 specular 0.5 0.5 0.5 specpow 20\n"
        "surface glass diffuse 0.1 0.1 0.1 specular 0.3 0.3 0.3 specpow 40 reflect 0.1\n"
        "  transp 0.8 index 1.3\n"
        "surface mirror specular 0.9 0.9 0.9 specpow 30 reflect 0.9\n"
        "surface glow ambient 0.2 0.2 0 translu 0.5 1 1 1 10\n"
        "surface black\n"
        "name unused list sphere red 1 0 0 0 end\n"
        // The old angles turn the other way; the old matrices act on columns.
        "sphere red 1 1 0 0 rotate 0 0 1 -90 translate 0 0 0.5\n"
        "sphere glass 0.8 1 0 0 transform 0 -1 0 1 0 0 0 0 1 -2 0 0 scale 1 1 1.5\n"
        "sphere mirror 2 0 6 0\n"
        "sphere glow 0.5 0 0 0 transform 1 0 0 0 1 0.5 0 0 1 translate 2 -1 -1\n"
        "sphere black 0.3 -1 -2 2\n";
    ExpectSamePicture(oldScene, byHand);
}

// Neither scene sets eyep, lookp or up, so both depend on the same lumdraw defaults.
TEST(LumportRoundTrip, DepthOfFieldAndAdaptiveSampling) {
    const std::string oldScene =
        "outfile old.rle\n"
        "resolution 32 32\n"
        "fov 30\n"
        "aperture 0.3\n"
        "focaldist 10\n"
        "adaptive 2\n"
        "light 1 point 0 -10 10\n"
        "surface white 0.1 0.1 0.1 0.8 0.8 0.8 0 0 0 0 0 0 0\n"
        "sphere white 1 0 0 0\n"
        "sphere white 1 1.5 4 1\n";
    // The old adaptive 2 corresponds to sample 3, one more than its number. The converter copies
    // resolution unchanged, so writing screen here also checks that lumdraw treats the two words
    // alike.
    const std::string byHand =
        "outfile new.rle\n"
        "screen 32 32\n"
        "fov 30\n"
        "aperture 0.3\n"
        "focaldist 10\n"
        "sample 3\n"
        "light 1 point 0 -10 10\n"
        "surface white ambient 0.1 0.1 0.1 diffuse 0.8 0.8 0.8\n"
        "sphere white 1 0 0 0\n"
        "sphere white 1 1.5 4 1\n";
    // With an open aperture and several samples per pixel, exact equality also needs lumdraw to
    // choose the same sample points on every run.
    ExpectSamePicture(oldScene, byHand);
}

// Eight spheres of radius 1 stand in two rows, 2 apart in x and 3 apart in z, so neighbours touch
// at most and each texture keeps its own area of the picture. The last one stacks gloss and
// checker.
TEST(LumportRoundTrip, Textures) {
    // Every texture kind the old language has (colour maps aside), with the
    // textures' own transformations.
    const std::string oldScene =
        "outfile old.rle\n"
        "screen 48 32\n"
        "eyep 0 -14 4\n"
        "fov 50\n"
        "light 1 point 4 -8 10\n"
        "surface red 0.1 0 0 0.8 0.1 0.1 0.3 0.3 0.3 20 0 0 1\n"
        "surface blue 0 0 0.1 0.1 0.1 0.8 0 0 0 0 0 0 1\n"
        "sphere red 1 -3 0 1.5 texture checker blue scale 0.5 0.5 0.5 rotate 0 0 1 30\n"
        "sphere red 1 -1 0 1.5 texture blotch 0.4 blue scale 0.3 0.3 0.3\n"
        "sphere red 1 1 0 1.5 texture bump 0.5 scale 0.2 0.2 0.2\n"
        "sphere red 1 3 0 1.5 texture marble translate 0.5 0 0\n"
        "sphere red 1 -3 0 -1.5 texture fbm 0 1 0.5 2 4 0\n"
        "sphere red 1 -1 0 -1.5 texture fbmbump 0 0.5 0.5 2 4\n"
        "sphere red 1 1 0 -1.5 texture wood scale 0.5 0.5 0.5\n"
        "sphere red 1 3 0 -1.5 texture gloss 0.9 texture checker blue\n";
    // Only the checker's rotation changes among the texture lines, from 30 to -30, which catches a
    // converter that reverses angles on objects but not inside textures. The index of 1 is dropped
    // because transp is 0.
    const std::string byHand =
        "outfile new.rle\n"
        "screen 48 32\n"
        "eyep 0 -14 4\n"
        "fov 50\n"
        "light 1 point 4 -8 10\n"
        "surface red ambient 0.1 0 0 diffuse 0.8 0.1 0.1 specular 0.3 0.3 0.3 specpow 20\n"
        "surface blue ambient 0 0 0.1 diffuse 0.1 0.1 0.8\n"
        "sphere red 1 -3 0 1.5 texture checker blue scale 0.5 0.5 0.5 rotate 0 0 1 -30\n"
        "sphere red 1 -1 0 1.5 texture blotch 0.4 blue scale 0.3 0.3 0.3\n"
        "sphere red 1 1 0 1.5 texture bump 0.5 scale 0.2 0.2 0.2\n"
        "sphere red 1 3 0 1.5 texture marble translate 0.5 0 0\n"
        "sphere red 1 -3 0 -1.5 texture fbm 0 1 0.5 2 4 0\n"
        "sphere red 1 -1 0 -1.5 texture fbmbump 0 0.5 0.5 2 4\n"
        "sphere red 1 1 0 -1.5 texture wood scale 0.5 0.5 0.5\n"
        "sphere red 1 3 0 -1.5 texture gloss 0.9 texture checker blue\n";
    // All eight textures are judged in one comparison, so a mismatch does not say which sphere
    // differs; the converted scene in the message is the place to start.
    ExpectSamePicture(oldScene, byHand);
}

}  // namespace
