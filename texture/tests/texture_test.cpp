// The texture framework and the mappings: the walk over a hit path, the frames a
// texture sees, and the (u, v) of known points.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geom/aggregates/list.h"
#include "geom/clock.h"
#include "geom/prims/sphere.h"
#include "shade/surface.h"
#include "texture/noise.h"
#include "texture/texture.h"

namespace {

void ExpectVec(const Vector& a, const Vector& b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TextureFrame IdentityFrame() {
    TextureFrame f{};
    TfIdentity(&f.PrimToOwner);
    TfIdentity(&f.TexInverse);
    TfIdentity(&f.TexComposite);
    return f;
}

UV Map(const Mapping* m, const Vector& p, const SceneObject* prim = nullptr) {
    double u, v;
    TextureMap(*m, IdentityFrame(), prim, p, Vector(0, 0, 1), u, v, nullptr, nullptr);
    return UV{u, v};
}

Transform* NewTransform(const TfKindOps* kind, Vector v, double angle = 0) {
    void* params = kind->createParams();
    Transform* t = TfNew(params, kind);
    if (kind == TfScale()) static_cast<TfScaleParams*>(params)->factors = v;
    if (kind == TfTranslate()) static_cast<TfTranslateParams*>(params)->offset = v;
    if (kind == TfRotate()) {
        static_cast<TfRotateParams*>(params)->axis = v;
        static_cast<TfRotateParams*>(params)->angle = angle;
    }
    TfUpdate(t);
    return t;
}

void Place(SceneObject* obj, Transform* t) {
    obj->trans = obj->chainTail = t;
}

// A texture kind that records what it was given and maps the point through a
// mapping of its own.
struct ProbeRecord {
    std::string label;
    Vector q, normal, geomNormal;
    double u = 0, v = 0;
    Vector dpdu, dpdv;
};
std::vector<ProbeRecord> probes;

struct Probe {
    const char* label;
    Mapping* mapping;
};

void ProbeApply(const void* data, const TextureFrame& frame, const SceneObject* prim,
                const Ray&, Vector q, Vector& normal, const Vector& geomNormal, Surface& s) {
    const Probe& p = *static_cast<const Probe*>(data);
    ProbeRecord r{p.label, q, normal, geomNormal, 0, 0, {}, {}};
    if (p.mapping != nullptr)
        TextureMap(*p.mapping, frame, prim, q, geomNormal, r.u, r.v, &r.dpdu, &r.dpdv);
    probes.push_back(r);
    s.diffuse += Color(1, 0, 0);  // leaves a trace for the next texture
}

const TextureMethods* ProbeMethods() {
    static const TextureMethods table{.name = "probe", .apply = ProbeApply};
    return &table;
}

Texture* NewProbe(const char* label, Mapping* mapping = nullptr, Transform* trans = nullptr) {
    Texture* t = TextureCreate(new Probe{label, mapping}, ProbeMethods());
    t->trans = trans;
    return t;
}

SceneObject* NewSphere() {
    SceneObject* obj = ObjectCreate(SphereCreate(1, Vector(0, 0, 0)), SphereMethods());
    obj->primCount = 1;
    return obj;
}

SceneObject* NewList(SceneObject* child) {
    SceneObject* list = ObjectCreate(ListCreate(), ListMethods());
    list->primCount = static_cast<uint32_t>(AggregateAdopt(list, child));
    return list;
}

// Traces a ray at the world (a list holding the scene) and walks the textures of
// its hit; returns the world-space point and normals through the arguments.
void Walk(SceneObject* world, Vector origin, Vector direction, Vector& point, Vector& normal,
          Vector& geomNormal, Surface& s) {
    static int frame = 500;
    clockFrame = ++frame;
    ObjectUpdateBounds(world);
    Ray ray;
    ray.origin = origin;
    ray.direction = direction;
    VecUnit(ray.direction);
    HitPath path;
    double dist = HUGE_DIST;
    ASSERT_TRUE(IntersectObject(world, ray, path, EPSILON, dist));
    const PathNode& node0 = path.nodes[0];
    point = node0.ray.origin + node0.dist * node0.ray.direction;
    ObjectNormal(node0.obj, point, normal, geomNormal);
    if (Dot(node0.ray.direction, normal) > 0) {
        normal = -normal;
        geomNormal = -geomNormal;
    }
    ASSERT_TRUE(PathHasTextures(path));
    PreparedHit hit;
    hit.s = s;
    hit.point = point;
    hit.normal = normal;
    hit.geomNormal = geomNormal;
    ApplyPathTextures(path, ray, hit);
    point = hit.point;
    normal = hit.normal;
    geomNormal = hit.geomNormal;
    s = hit.s;
}

class Framework : public testing::Test {
protected:
    static void SetUpTestSuite() { NoiseTablesInit(); }
    void SetUp() override { probes.clear(); }
};

TEST_F(Framework, AppendKeepsTheOrderWritten) {
    Texture* a = NewProbe("a");
    Texture* b = NewProbe("b");
    Texture* c = NewProbe("c");
    Texture* list = TextureAppend(a, nullptr);
    EXPECT_EQ(list, a);
    list = TextureAppend(b, list);
    list = TextureAppend(c, list);
    ASSERT_EQ(list, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(a->trans, nullptr);
    EXPECT_EQ(a->isAnimated, 0);
}

// The primitive's own textures run before its list's, each in its owner's placed
// space; the second texture of an object sees what the first left.
TEST_F(Framework, PathWalkOrderAndSpaces) {
    SceneObject* sphere = NewSphere();
    Place(sphere, NewTransform(TfScale(), Vector(2, 2, 2)));
    sphere->textures = TextureAppend(NewProbe("own2"), NewProbe("own1"));
    SceneObject* list = NewList(sphere);
    Place(list, NewTransform(TfTranslate(), Vector(10, 0, 0)));
    list->textures = NewProbe("list");
    SceneObject* world = NewList(list);

    Vector point, normal, geomNormal;
    Surface s;
    Walk(world, Vector(10, -20, 0), Vector(0, 1, 0), point, normal, geomNormal, s);
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_EQ(probes[0].label, "own1");
    EXPECT_EQ(probes[1].label, "own2");
    EXPECT_EQ(probes[2].label, "list");
    ExpectVec(probes[0].q, Vector(0, -2, 0));   // the sphere's placed space (scaled)
    ExpectVec(probes[2].q, Vector(10, -2, 0));  // the list's placed space (moved)
    ExpectVec(probes[0].normal, Vector(0, -1, 0));
    ExpectVec(probes[0].geomNormal, Vector(0, -1, 0));  // the primitive's space
    EXPECT_EQ(s.diffuse.r, 3.0);                         // every texture added its trace
    ExpectVec(point, Vector(10, -2, 0));
    ExpectVec(normal, Vector(0, -1, 0));
    ExpectVec(geomNormal, Vector(0, -1, 0));
}

// A scaled texture sees the point halved; through a mapping the point reaches the
// mapping unscaled and (u, v) are halved instead.
TEST_F(Framework, TextureTransformScalesThePatternAndTheMapping) {
    SceneObject* sphere = NewSphere();
    Mapping* planar = PlanarMappingCreate(nullptr, nullptr, nullptr);
    sphere->textures = NewProbe("scaled", planar, NewTransform(TfScale(), Vector(2, 2, 2)));
    SceneObject* world = NewList(sphere);
    Vector point, normal, geomNormal;
    Surface s;
    Walk(world, Vector(0.6, -20, 0.3), Vector(0, 1, 0), point, normal, geomNormal, s);
    ASSERT_EQ(probes.size(), 1u);
    ExpectVec(probes[0].q, 0.5 * point);
    EXPECT_NEAR(probes[0].u, 0.3, 1e-9);
    EXPECT_NEAR(probes[0].v, 0.5 * point.y, 1e-9);
}

// A transformed primitive with a transformed uv-mapped texture: the mapping must
// get the point back in the primitive's own space, whatever the two transforms.
TEST_F(Framework, UVMappingOfATransformedTextureOnATransformedPrimitive) {
    SceneObject* sphere = NewSphere();
    Place(sphere, NewTransform(TfTranslate(), Vector(5, 0, 0)));
    Mapping* uv = UVMappingCreate();
    sphere->textures = NewProbe("uv", uv, NewTransform(TfScale(), Vector(2, 2, 2)));
    SceneObject* world = NewList(sphere);
    Vector point, normal, geomNormal;
    Surface s;
    // The ray along +y through x = 4.4 meets the sphere at (4.4, -0.8, 0), the
    // point (-0.6, -0.8, 0) of the primitive's own space.
    Walk(world, Vector(4.4, -20, 0), Vector(0, 1, 0), point, normal, geomNormal, s);
    ASSERT_EQ(probes.size(), 1u);
    UV expected;
    Vector du, dv;
    ObjectUV(sphere, Vector(-0.6, -0.8, 0), Vector(-0.6, -0.8, 0), &expected, &du, &dv);
    EXPECT_NEAR(probes[0].u, expected.u / 2, 1e-9);
    EXPECT_NEAR(probes[0].v, expected.v / 2, 1e-9);
    EXPECT_NEAR(probes[0].v, 0.25, 1e-9);
    // The tangents come out in the owner's space, unit length.
    EXPECT_NEAR(Length(probes[0].dpdu), 1, 1e-9);
    ExpectVec(probes[0].dpdu, du);
}

TEST_F(Framework, RotatedTextureTurnsTheUVPlane) {
    SceneObject* sphere = NewSphere();
    Mapping* planar = PlanarMappingCreate(nullptr, nullptr, nullptr);
    sphere->textures = NewProbe("turned", planar, NewTransform(TfRotate(), Vector(0, 0, 1), 90));
    SceneObject* world = NewList(sphere);
    Vector point, normal, geomNormal;
    Surface s;
    Walk(world, Vector(0.5, -20, 0.25), Vector(0, 1, 0), point, normal, geomNormal, s);
    ASSERT_EQ(probes.size(), 1u);
    // (u, v) = (x, y) of the owner point turned by -90 degrees: (y, -x).
    EXPECT_NEAR(probes[0].u, point.y, 1e-9);
    EXPECT_NEAR(probes[0].v, -point.x, 1e-9);
    // The tangents turn with it: u now grows along +y, v along -x.
    ExpectVec(probes[0].dpdu, Vector(0, 1, 0));
    ExpectVec(probes[0].dpdv, Vector(-1, 0, 0));
}

TEST(Mapping, PlanarSendsFrameCoordinatesToUV) {
    const Vector c(0, 0, 0), second(0, 2, 0), third(1, 0, 0);
    const Mapping* m = PlanarMappingCreate(&c, &second, &third);
    const UV uv = Map(m, Vector(3, 4, 5));
    EXPECT_NEAR(uv.u, 3, 1e-12);
    EXPECT_NEAR(uv.v, 2, 1e-12);
    ExpectVec(m->uaxis, Vector(1, 0, 0));
    ExpectVec(m->vaxis, Vector(0, 1, 0));
    // Without vectors the plane is x, y moved to the centre (none: the origin).
    const UV plain = Map(PlanarMappingCreate(nullptr, nullptr, nullptr), Vector(3, 4, 5));
    EXPECT_EQ(plain.u, 3);
    EXPECT_EQ(plain.v, 4);
    const Vector moved(1, 1, 1), s2(0, 1, 0), t2(0, 0, 3);
    const UV off = Map(PlanarMappingCreate(&moved, &s2, &t2), Vector(1, 3, 7));
    EXPECT_NEAR(off.u, 2, 1e-12);
    EXPECT_NEAR(off.v, 2, 1e-12);
}

TEST(Mapping, SphericalPolesCentreAndEquator) {
    const Mapping* m = SphericalMappingCreate(nullptr, nullptr, nullptr);
    struct Case {
        Vector p;
        double u, v;
    } cases[] = {
        {{0, 0, 2}, 0, 1},         // along the axis
        {{0, 0, -3}, 0, 0},        // opposite the axis
        {{0, 0, 0}, 0, 0},         // the centre
        {{1, 0, 0}, 1, 0.5},       // the reference direction: on the seam, u = 1
        {{0, 1, 0}, 0.25, 0.5},    // toward vaxis
        {{-1, 0, 0}, 0.5, 0.5},
        {{0, -1, 0}, 0.75, 0.5},
        {{1, 1, 0}, 0.125, 0.5},
        {{0, 1, 1}, 0.25, 0.75},
    };
    for (const Case& c : cases) {
        const UV uv = Map(m, c.p);
        EXPECT_NEAR(uv.u, c.u, 1e-9) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_NEAR(uv.v, c.v, 1e-9) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
    // A frame of its own: centre (1, 1, 1), pole +x, reference (0, 1, 2) whose
    // part perpendicular to the pole is u = 0.
    const Vector centre(1, 1, 1), up(2, 0, 0), ref(1, 1, 1);
    const Mapping* f = SphericalMappingCreate(&centre, &up, &ref);
    const double h = std::sqrt(0.5);
    ExpectVec(f->axis, Vector(1, 0, 0));
    ExpectVec(f->uaxis, Vector(0, h, h));
    ExpectVec(f->vaxis, Vector(0, -h, h));
    const UV pole = Map(f, Vector(3, 1, 1));
    EXPECT_NEAR(pole.v, 1, 1e-9);
    const UV quarter = Map(f, centre + f->vaxis);
    EXPECT_NEAR(quarter.u, 0.25, 1e-9);
    EXPECT_NEAR(quarter.v, 0.5, 1e-9);
}

TEST(Mapping, CylindricalAngleAndHeight) {
    const Mapping* m = CylindricalMappingCreate(nullptr, nullptr, nullptr);
    struct Case {
        Vector p;
        double u, v;
    } cases[] = {
        {{0, 0, 4}, 0, 4},  // on the axis: u 0, v its height
        {{2, 0, -1}, 0, -1},
        {{0, 2, 1}, 0.25, 1},
        {{-2, 0, 0}, 0.5, 0},
        {{0, -3, 2}, 0.75, 2},
    };
    for (const Case& c : cases) {
        const UV uv = Map(m, c.p);
        EXPECT_NEAR(uv.u, c.u, 1e-9);
        EXPECT_NEAR(uv.v, c.v, 1e-9);
    }
}

// A type without a parameterisation gives (0, 0) through the uv mapping.
int NoHit(void*, const Ray&, double, double&) { return 0; }
int UpNormal(void*, const Vector&, Vector& n, Vector& g) {
    n = g = Vector(0, 0, 1);
    return 0;
}
TEST(Mapping, UVWithoutAParameterisationIsZero) {
    static ObjectMethods bare{};
    bare.name = [] { return "bare"; };
    bare.intersect = NoHit;
    bare.normal = UpNormal;
    static int record;
    SceneObject* obj = ObjectCreate(&record, &bare);
    const UV uv = Map(UVMappingCreate(), Vector(0.3, 0.7, 0.1), obj);
    EXPECT_EQ(uv.u, 0);
    EXPECT_EQ(uv.v, 0);
    EXPECT_EQ(UVMappingCreate()->flags, MAP_UV);
    EXPECT_EQ(PlanarMappingCreate(nullptr, nullptr, nullptr)->flags, MAP_SPACE);
}

TEST(MappingDeath, DegenerateVectors) {
    const Vector c(0, 0, 0), zero(0, 0, 0), up(0, 0, 1), parallel(0, 0, -2), x(1, 0, 0);
    EXPECT_EXIT(SphericalMappingCreate(&c, &zero, &x), testing::ExitedWithCode(1),
                "Error: Degenerate mapping vector.");
    EXPECT_EXIT(CylindricalMappingCreate(&c, &up, &parallel), testing::ExitedWithCode(1),
                "Error: Degenerate mapping vector.");
    // Parallel planar vectors have no frame.
    EXPECT_EXIT(PlanarMappingCreate(&c, &x, &x), testing::ExitedWithCode(2),
                "Fatal error: Singular matrix.");
    const Vector bad(NAN, 0, 0);
    EXPECT_EXIT(PlanarMappingCreate(&bad, &x, &up), testing::ExitedWithCode(1),
                "The planar mapping needs finite vectors.");
}

}  // namespace
