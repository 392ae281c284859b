// The noise, every texture kind and the textured walk of a hit path allocate
// nothing per hit.
#include <gtest/gtest.h>

#include "bench/alloc_count.h"
#include "geom/aggregates/list.h"
#include "geom/clock.h"
#include "geom/prims/sphere.h"
#include "render/memory.h"
#include "scene/expr.h"
#include "shade/surface.h"
#include "tests/support/run_program.h"
#include "texture/image.h"
#include "texture/noise.h"
#include "texture/procedural.h"
#include "texture/texture.h"

namespace {

// Builds one scene that carries a long list of texture kinds and checks that shading hits on it
// leaves the allocation count at zero. The set-up runs first, because it allocates: noise tables,
// symbol table, clock, image files, then a sphere in a moved list inside a world list. An
// allocation watch is created only after that. Each ray then goes through IntersectObject to a
// path, from the first path node to a point and normal, and through ApplyPathTextures.
Transform* Scale(double f) {
    auto* s = static_cast<TfScaleParams*>(TfScale()->createParams());
    s->factors = Vector(f, f, f);
    Transform* t = TfNew(s, TfScale());
    TfUpdate(t);
    return t;
}

TEST(TextureNoAllocation, EveryKindAndThePathWalk) {
    NoiseTablesInit();
    SymbolTableInit();
    FrameClock(0.25, 0, 0);
    TempDir dir;
    std::string ramp;
    // 256 lines whose red is the index itself, written as the colormap for the marble, fbm and
    // mount textures.
    for (int i = 0; i < 256; ++i) ramp += std::to_string(i) + " 0 0\n";
    const std::string map = dir.Write("ramp.map", ramp);
    static Surface other;
    other.diffuse = Color(0, 1, 0);
    // Image textures: a colour image smoothed, a grey one as a bump map.
    auto image = [&](const std::string& name, const std::string& pnm) {
        // The picture is written as PNM text, converted by the tool, and the tool's output is
        // saved as the file that the texture loads. The status check is an EXPECT because an
        // ASSERT needs a function returning void, and this lambda returns a pointer.
        const RunResult r = RunProgram({ToolPath("pnmtorle"), dir.Write(name + ".pnm", pnm)});
        EXPECT_EQ(r.status, 0) << r.err;
        ImageTexture* t = ImageTextureCreate(dir.Write(name, r.out));
        t->mapping = PlanarMappingCreate(nullptr, nullptr, nullptr);
        return t;
    };
    ImageTexture* colourImage = image("c.rle", "P3\n2 2\n255\n255 0 0 0 255 0 0 0 255 9 9 9\n");
    colourImage->smooth = true;
    ImageTexture* bumpImage = image("g.rle", "P2\n2 2\n255\n0 50 100 150\n");
    ImageComponentSet(bumpImage, IMAGE_BUMP);

    // Every kind on one sphere, scaled, in a moved list with an animated texture.
    SceneObject* sphere = ObjectCreate(SphereCreate(1, Vector(0, 0, 0)), SphereMethods());
    sphere->primCount = 1;
    sphere->trans = sphere->chainTail = Scale(2);
    const std::pair<void*, const TextureMethods*> kinds[] = {
        {CheckerCreate(&other), CheckerMethods()},
        {BlotchCreate(0, &other), BlotchMethods()},
        {BumpCreate(0.3), BumpMethods()},
        {MarbleCreate(map.c_str()), MarbleMethods()},
        {FbmCreate(0, 1, 0.5, 2, 6, 0, map.c_str()), FbmMethods()},
        {FbmBumpCreate(0, 1, 0.5, 2, 6), FbmBumpMethods()},
        {WoodCreate(), WoodMethods()},
        {GlossCreate(0.5), GlossMethods()},
        {CloudCreate(0.5, 0.5, 2, 4, 0.3, 0.6, 0.3), CloudMethods()},
        {SkyCreate(0.5, 0.5, 2, 4, 0.6, 0.3), SkyMethods()},
        {StripeCreate(&other, 0.1, 0.3, UVMappingCreate()), StripeMethods()},
        {StripeCreate(&other, 0.1, 0.3, SphericalMappingCreate(nullptr, nullptr, nullptr)), StripeMethods()},
        {StripeCreate(&other, 0.1, 0.3, CylindricalMappingCreate(nullptr, nullptr, nullptr)), StripeMethods()},
        {StripeCreate(&other, 0.1, 0.3, PlanarMappingCreate(nullptr, nullptr, nullptr)), StripeMethods()},
        {WindyCreate(1, 1, 1, 1, 3, 2, 0.5, 0), WindyMethods()},
        {MountCreate(map.c_str(), 0.1, 0.5), MountMethods()},
        {colourImage, ImageMethods()},
        {bumpImage, ImageMethods()},
    };
    for (const auto& [data, methods] : kinds) {
        Texture* t = TextureCreate(data, methods);
        t->trans = Scale(0.5);
        sphere->textures = TextureAppend(t, sphere->textures);
    }
    SceneObject* list = ObjectCreate(ListCreate(), ListMethods());
    list->primCount = static_cast<uint32_t>(AggregateAdopt(list, sphere));
    auto* move = static_cast<TfTranslateParams*>(TfTranslate()->createParams());
    list->trans = list->chainTail = TfNew(move, TfTranslate());
    // The offset has to be in place before TfUpdate, which runs once the parameters are complete,
    // as in Scale.
    move->offset = Vector(0.5, 0, 0);
    TfUpdate(list->trans);
    Texture* animated = TextureCreate(CheckerCreate(&other), CheckerMethods());
    auto* slide = static_cast<TfTranslateParams*>(TfTranslate()->createParams());
    animated->trans = TfNew(slide, TfTranslate());
    TfBindParam(animated->trans, &slide->offset.x, SymbolFloat("time"));
    animated->isAnimated = 1;
    list->textures = animated;
    SceneObject* world = ObjectCreate(ListCreate(), ListMethods());
    world->primCount = static_cast<uint32_t>(AggregateAdopt(world, list));
    // Comes last, since the bounds depend on the finished tree and its transforms.
    ObjectUpdateBounds(world);

    // Counting starts here, so nothing from this line to Count may allocate, the passing
    // EXPECT_NEAR in the loop included.
    AllocationWatch watch;
    int hits = 0;
    for (int i = 0; i < 200; ++i) {
        Ray ray;
        // The rays run along +y while x goes from -1.5 to 1.485 and z from -1 to 0.99. The sphere
        // has radius 2 around (0.5, 0, 0), so the first 14 rays pass it and the rest hit.
        ray.origin = Vector(-1.5 + 0.015 * i, -10, 0.01 * i - 1);
        ray.direction = Vector(0, 1, 0);
        ray.sample = i % 9;
        HitPath path;
        double far = HUGE_DIST;
        if (!IntersectObject(world, ray, path, EPSILON, far)) continue;
        ++hits;
        const PathNode& node0 = path.nodes[0];
        PreparedHit hit;
        // Point and normal are both taken in the space of the node's own ray and object.
        hit.point = node0.ray.origin + node0.dist * node0.ray.direction;
        ObjectNormal(node0.obj, hit.point, hit.normal, hit.geomNormal);
        ApplyPathTextures(path, ray, hit);
        EXPECT_NEAR(Length(hit.normal), 1, 1e-9);
    }
    // Without this a scene that no ray hits would pass the count below.
    EXPECT_GT(hits, 100);
    EXPECT_EQ(watch.Count(), 0u);
}

}  // namespace
