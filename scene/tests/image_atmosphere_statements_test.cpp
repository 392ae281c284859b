// The image texture and atmosphere statements on scene text read in this
// process: the options each sets, the effects each builds and their order, and
// the errors with their statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "render/messages.h"
#include "render/settings.h"
#include "scene/build.h"
#include "scene/expr.h"
#include "scene/input.h"
#include "scene/scanner.h"
#include "scene/tests/parse_text.h"
#include "shade/atmosphere.h"
#include "shade/shade.h"
#include "shade/surface.h"
#include "tests/support/run_program.h"
#include "texture/image.h"
#include "texture/noise.h"

namespace {

class Statements : public ::testing::Test {
protected:
    // The atmosphere statement changes AtmosList and worldIndex, and an index that is not written
    // keeps its former value, so both need a known start. The two images differ in their channels:
    // grey has one and can feed any component, colour has three.
    void SetUp() override {
        SettingsDefaults();
        gSettings.progName = "lumdraw";
        NoiseTablesInit();
        SceneInit();
        AtmosList = nullptr;
        worldIndex = 1;
        grey = Image("grey.pgm", "P2\n2 1\n255\n0 255\n");
        colour = Image("colour.ppm", "P3\n1 1\n255\n1 2 3\n");
    }

    // An RLE file made by pnmtorle from the netpbm text.
    std::string Image(const std::string& name, const std::string& pnm) {
        // The tool writes the converted image to its standard output, which is then stored as a
        // second file beside the source. The status is checked with EXPECT_EQ because the function
        // returns a value.
        const RunResult r = RunProgram({ToolPath("pnmtorle"), dir.Write(name, pnm)});
        EXPECT_EQ(r.status, 0) << r.err;
        return dir.Write(name + ".rle", r.out);
    }

    void Parse(const std::string& text) {
        ParseSceneText(text);
    }

    // The image texture record of the object the scene text ends with.
    const ImageTexture& Texture(const std::string& options, const std::string& file = "") {
        // The surface is there for "textsurf s". It is defined on the first call only, as a test
        // may call this many times.
        if (SurfaceFind("s") == nullptr) Parse("surface s ambient 1 1 1\n");
        Parse("sphere 1 0 0 0 texture image " + (file.empty() ? grey : file) + " " +
              options + "\n");
        // Children are listed last written first, so the head is the sphere just parsed. The
        // leading :: is needed because this member function hides the type of the same name.
        const ::Texture* t = SceneWorldChildren()->textures;
        EXPECT_EQ(t->methods, ImageMethods());
        return *static_cast<const ImageTexture*>(t->data);
    }

    // Keeps the order of the list, in which the effect written last comes first.
    std::vector<const AtmosEffect*> Effects() {
        std::vector<const AtmosEffect*> out;
        for (const AtmosEffect* e = AtmosList; e != nullptr; e = e->next) out.push_back(e);
        return out;
    }

    TempDir dir;
    // What dir.Write returned for the converted files; scene texts use it as the file name, and
    // the image record is expected to carry the same name.
    std::string grey, colour;
};

TEST_F(Statements, ImageDefaultsAndOptions) {
    // This record is compared again after the second text, so a later parse must leave the records
    // of earlier objects in place.
    const ImageTexture& d = Texture("");
    EXPECT_EQ(d.image->name, grey);
    EXPECT_EQ(d.image->width, 2);
    EXPECT_EQ(d.component, IMAGE_COLOR);
    EXPECT_FALSE(d.smooth);
    EXPECT_EQ(d.lo, 0);
    EXPECT_EQ(d.hi, 1);
    EXPECT_EQ(d.tileu, 0);
    EXPECT_EQ(d.tilev, 0);
    EXPECT_EQ(d.textsurf, nullptr);
    EXPECT_EQ(d.mapping->flags, 1u);  // uv

    // Sets every option at once, each to something other than its default, so one that is ignored
    // shows up. "reflective" is a second word for the component that the table below calls
    // "reflect".
    const ImageTexture& t = Texture("component reflective tile 2 -3 range .5 .25 smooth textsurf s map planar");
    EXPECT_EQ(t.component, IMAGE_REFLECT);
    EXPECT_EQ(t.tileu, 2);
    EXPECT_EQ(t.tilev, -3);
    EXPECT_EQ(t.hi, 0.5);  // the first number is the upper end
    EXPECT_EQ(t.lo, 0.25);
    EXPECT_TRUE(t.smooth);
    EXPECT_EQ(t.textsurf, SurfaceFind("s"));
    EXPECT_EQ(t.mapping->flags, 2u);
    // The image is shared with the earlier texture of the same file.
    EXPECT_EQ(t.image, d.image);

    // The codes are written as numbers, so reordering the component constants fails here.
    // "transparent" and "transp" are two words for one code.
    struct Case {
        const char* word;
        int code;
    } cases[] = {{"ambient", 1}, {"diffuse", 2}, {"specular", 3}, {"body", 4}, {"reflect", 5},
                 {"transparent", 6}, {"transp", 6}, {"specpow", 7}, {"bump", 8}, {"index", 9}};
    for (const Case& c : cases) EXPECT_EQ(Texture(std::string("component ") + c.word).component, c.code) << c.word;
    // Options apply in the order written: the later component wins.
    EXPECT_EQ(Texture("component bump component index").component, IMAGE_INDEX);
}

TEST_F(Statements, ImageErrors) {
    EXPECT_EXIT(Texture("component bump", colour), testing::ExitedWithCode(1),
                "lumdraw: Error: scene.ray, line 1: Image .*colour.ppm.rle must have 1 channel");
    EXPECT_EXIT(Parse("sphere 1 0 0 0 texture image none.rle\n"), testing::ExitedWithCode(1),
                "lumdraw: Error: scene.ray, line 1: Cannot open RLE file none.rle\\.");
    // The quotient is infinite, not an error in itself; it is the tile option that refuses it.
    EXPECT_EXIT(Texture("tile 1 (1/0)"), testing::ExitedWithCode(1), "Image tile is not a finite number");
}

TEST_F(Statements, AtmosphereEffectsInReverseOrder) {
    // Numbers are taken in written order. Fog has a colour and a transmission triple; mist adds
    // its zero level and a scale; fogdeck has altitude, offset, a scale vector, chaos scale and
    // octaves before its two triples. The leading 2 is the index.
    Parse("atmosphere 2 fog 1 0 0 3 4 5 mist .1 .2 .3 6 7 8 .5 2 fogdeck 1 .5 2 3 4 .25 6 .7 .8 .9 9 9 9\n");
    EXPECT_EQ(worldIndex, 2);
    std::vector<const AtmosEffect*> e = Effects();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0]->methods, FogDeckMethods());
    EXPECT_EQ(e[1]->methods, MistMethods());
    EXPECT_EQ(e[2]->methods, FogMethods());
    const FogEffect& fog = *static_cast<const FogEffect*>(e[2]->data);
    EXPECT_EQ(fog.color, Color(1, 0, 0));
    EXPECT_EQ(fog.trans, Color(3, 4, 5));
    const MistEffect& mist = *static_cast<const MistEffect*>(e[1]->data);
    EXPECT_EQ(mist.color, Color(0.1, 0.2, 0.3));
    EXPECT_EQ(mist.trans, Color(6, 7, 8));
    EXPECT_EQ(mist.zero, 0.5);
    // The scale is stored inverted: 2 as written becomes 1 / 2.
    EXPECT_EQ(mist.scaleInverse, 0.5);
    const FogDeckEffect& deck = *static_cast<const FogDeckEffect*>(e[0]->data);
    EXPECT_EQ(deck.alt, 1);
    EXPECT_EQ(deck.offset, 0.5);
    EXPECT_EQ(deck.scale, Vector(2, 3, 4));
    EXPECT_EQ(deck.chaoscale, 0.25);
    EXPECT_EQ(deck.octaves, 6);
    EXPECT_EQ(deck.color, Color(0.7, 0.8, 0.9));
    EXPECT_EQ(deck.trans, Color(9, 9, 9));

    // A later statement replaces the list; the index is taken as an integer and
    // stays when none is written.
    Parse("atmosphere fog 0 0 0 1 1 1\n");
    // One effect and not four: the earlier three are gone from the list.
    ASSERT_EQ(Effects().size(), 1u);
    EXPECT_EQ(worldIndex, 2);
    Parse("atmosphere 1.33 fog 0 0 0 1 1 1 fog 1 1 1 2 2 2\n");
    // 1.33 is cut to 1.
    EXPECT_EQ(worldIndex, 1);
    e = Effects();
    ASSERT_EQ(e.size(), 2u);
    // The triple 2 2 2 belongs to the second fog, which heads the list because it was written
    // last.
    EXPECT_EQ(static_cast<const FogEffect*>(e[0]->data)->trans, Color(2, 2, 2));
}

TEST_F(Statements, AtmosphereErrors) {
    // The index is cut to an integer before it is tested, so 0.5 becomes 0 and fails like the
    // negative one below. Both are fatal, with status 2.
    EXPECT_EXIT(Parse("atmosphere 0.5 fog 0 0 0 1 1 1\n"), testing::ExitedWithCode(2),
                "lumdraw: Fatal error: scene.ray, line 1: Index of refraction must be positive\\.");
    EXPECT_EXIT(Parse("atmosphere -2 fog 0 0 0 1 1 1\n"), testing::ExitedWithCode(2),
                "Index of refraction must be positive\\.");
    // An infinite number in an effect is an ordinary error with status 1, unlike a bad index.
    EXPECT_EXIT(Parse("atmosphere fog 0 0 0 1 (1/0) 1\n"), testing::ExitedWithCode(1),
                "Error: .*The fog effect needs finite values\\.");
    EXPECT_EXIT(Parse("atmosphere\n"), testing::ExitedWithCode(1), "lumdraw: Error: scene.ray: line 2: syntax error");
}

}  // namespace
