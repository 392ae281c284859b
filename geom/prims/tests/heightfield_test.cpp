// The height field: reading its file (and every way a file can be bad), the
// level hierarchy, hits on known surfaces against an independent reference,
// holes, rays along cell lines, normals, uv and bounds.
#include "geom/prims/heightfield.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "geom/prims/tests/contract.h"
#include "geom/tests/helpers.h"
#include "render/memory.h"
#include "tests/support/run_program.h"

namespace {

// The kind of the calling thread's latest accepted hit on hf (0: none).
int LastKind(const HeightField* hf) {
    const HfTriangle* hit = HeightFieldLastHit(hf);
    return hit != nullptr ? hit->kind : 0;
}

using Rows = std::vector<std::vector<float>>;  // rows[j][k]: height at x = k/(n-1), y = j/(n-1)

std::string Bytes(int32_t n, const std::vector<float>& values) {
    std::string s(reinterpret_cast<const char*>(&n), sizeof n);
    s.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
    return s;
}

Rows Sampled(int n, const std::function<double(double, double)>& f) {
    Rows rows(n, std::vector<float>(n));
    for (int j = 0; j < n; j++)
        for (int k = 0; k < n; k++)
            rows[j][k] = static_cast<float>(f(k / (n - 1.0), j / (n - 1.0)));
    return rows;
}

std::string Bytes(const Rows& rows) {
    std::vector<float> all;
    for (const auto& row : rows) all.insert(all.end(), row.begin(), row.end());
    return Bytes(static_cast<int32_t>(rows.size()), all);
}

// A field read from a memory stream holding the bytes.
HeightField* Load(const std::string& bytes, std::string& error) {
    std::string copy = bytes.empty() ? std::string(1, '\0') : bytes;
    FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    if (bytes.empty()) std::fgetc(f);
    HeightField* hf = HeightFieldLoad(f, "t.hf", error);
    std::fclose(f);
    return hf;
}

HeightField* Field(const Rows& rows) {
    std::string error;
    HeightField* hf = Load(Bytes(rows), error);
    EXPECT_NE(hf, nullptr) << error;
    return hf;
}

int Hit(HeightField* hf, const Ray& ray, double nearLimit, double& far) {
    return HeightFieldMethods()->intersect(hf, ray, nearLimit, far);
}

// ---- An independent reference: the surface as the triangles of the grid ----

// The height at (x, y) of the triangulated surface, false over a hole or off the
// square. The cell's lower-left triangle holds x' + y' <= 1 in cell units.
bool SurfaceAt(const Rows& rows, double x, double y, double& z) {
    const int n = static_cast<int>(rows.size());
    if (x < 0 || y < 0 || x > 1 || y > 1) return false;
    const double fx = x * (n - 1), fy = y * (n - 1);
    const int cx = std::min(static_cast<int>(fx), n - 2),
              cy = std::min(static_cast<int>(fy), n - 2);
    const double u = fx - cx, v = fy - cy;
    auto h = [&](int k, int j) { return static_cast<double>(rows[j][k]); };
    double a, b, c;  // the triangle's corner heights
    if (u + v <= 1) {
        a = h(cx, cy), b = h(cx + 1, cy), c = h(cx, cy + 1);
        if (a <= -1000 || b <= -1000 || c <= -1000) return false;
        z = a + u * (b - a) + v * (c - a);
    } else {
        a = h(cx + 1, cy + 1), b = h(cx, cy + 1), c = h(cx + 1, cy);
        if (a <= -1000 || b <= -1000 || c <= -1000) return false;
        z = a + (1 - u) * (b - a) + (1 - v) * (c - a);
    }
    return true;
}

// The first distance beyond t0 where the ray passes from one side of the
// surface to the other, by small steps and bisection; -1 when none before tMax.
double FirstCrossing(const Rows& rows, const Ray& ray, double t0, double tMax) {
    auto side = [&](double t, double& g) {
        const Vector p = ray.origin + t * ray.direction;
        double z;
        if (!SurfaceAt(rows, p.x, p.y, z)) return false;
        g = p.z - z;
        return true;
    };
    const double step = 1e-4;
    double a = t0, ga = 0;
    bool ha = side(a, ga);
    for (double b = t0 + step; b < tMax; b += step) {
        double gb;
        const bool hb = side(b, gb);
        if (ha && hb && (ga < 0) != (gb < 0)) {
            double lo = a, hi = b;
            for (int i = 0; i < 60; i++) {
                const double mid = 0.5 * (lo + hi);
                double gm;
                if (!side(mid, gm)) break;
                if ((gm < 0) == (ga < 0))
                    lo = mid;
                else
                    hi = mid;
            }
            return 0.5 * (lo + hi);
        }
        a = b, ga = gb, ha = hb;
    }
    return -1;
}

// A deterministic spread of rays toward the square, mostly from above.
std::vector<Ray> Rays(int count, double zLow, double zHigh) {
    std::vector<Ray> rays;
    for (int i = 0; i < count; i++) {
        const double a = 0.37 * i, b = 0.11 * i;
        const Vector target(0.5 + 0.55 * std::sin(1.3 * a), 0.5 + 0.55 * std::cos(0.7 * a + b),
                            zLow + (zHigh - zLow) * (0.5 + 0.5 * std::sin(b)));
        const Vector origin(0.5 + 2 * std::cos(a), 0.5 + 2 * std::sin(a),
                            zHigh + 0.3 + (i % 5) * 0.4);
        rays.push_back(MakeRay(origin, target - origin));
    }
    return rays;
}

// Every ray against the field and the reference; returns the hits seen.
int CompareWithReference(const Rows& rows, HeightField* hf, const std::vector<Ray>& rays,
                         const char* what) {
    int hits = 0;
    for (size_t i = 0; i < rays.size(); i++) {
        const Ray& ray = rays[i];
        const double want = FirstCrossing(rows, ray, EPSILON, 6);
        double far = HUGE_DIST;
        const int hit = Hit(hf, ray, EPSILON, far);
        // Within a hair of an edge of the surface the two may differ; such rays
        // are rare and are not counted against either.
        if (hit != (want > 0)) {
            const Vector p = ray.origin + (hit ? far : want) * ray.direction;
            const double n = rows.size() - 1.0;
            const double ex = std::fabs(p.x * n - std::round(p.x * n));
            const double ey = std::fabs(p.y * n - std::round(p.y * n));
            const double ed = std::fabs((p.x + p.y) * n - std::round((p.x + p.y) * n));
            if (std::min({ex, ey, ed}) < 1e-6) continue;
        }
        EXPECT_EQ(hit, want > 0 ? 1 : 0) << what << " ray " << i << " reference " << want;
        if (hit && want > 0) {
            EXPECT_NEAR(far, want, 1e-9) << what << " ray " << i;
            hits++;
        }
    }
    return hits;
}

TEST(HeightField, TableHasTheSlotsOfAPrimitive) {
    const ObjectMethods* m = HeightFieldMethods();
    ASSERT_EQ(m, HeightFieldMethods());
    EXPECT_STREQ(m->name(), "heighfield");
    EXPECT_TRUE(m->boxFirst);
    EXPECT_FALSE(m->isSolid);
    EXPECT_TRUE(m->intersect && m->normal && m->uv && m->stats && m->bounds);
    EXPECT_EQ(m->entersAt, nullptr);
    EXPECT_EQ(m->methods, &HeightFieldMethods);
}

TEST(HeightField, LevelsFollowTheSize) {
    struct Case {
        int n;
        int levels;
        std::vector<int> sides;
    };
    for (const Case& c :
         {Case{2, 1, {1}}, Case{16, 1, {15}}, Case{17, 2, {16, 1}}, Case{33, 2, {32, 2}},
          Case{257, 2, {256, 16}}, Case{272, 3, {271, 17, 2}}}) {
        HeightField* hf = Field(Sampled(c.n, [](double x, double y) { return x * y; }));
        ASSERT_NE(hf, nullptr);
        EXPECT_EQ(hf->levelCount, c.levels) << c.n;
        for (int i = 0; i < c.levels && i < static_cast<int>(c.sides.size()); i++)
            EXPECT_EQ(hf->cellsPerSide[i], c.sides[i]) << c.n << " level " << i;
        // Every block bounds the cells below it.
        for (int i = 1; i < hf->levelCount; i++) {
            const int side = hf->cellsPerSide[i], below = hf->cellsPerSide[i - 1];
            for (int y = 0; y < below; y++)
                for (int x = 0; x < below; x++) {
                    const size_t at = static_cast<size_t>(y / 16) * side + x / 16;
                    EXPECT_GE(hf->cellHigh[i][at], hf->cellHigh[i - 1][y * below + x]);
                    EXPECT_LE(hf->cellLow[i][at], hf->cellLow[i - 1][y * below + x]);
                }
        }
        HeightFieldRelease(hf);
    }
}

TEST(HeightField, SmallestFieldHasOneCellOfTwoTriangles) {
    // z = 0.1 + 0.2 x + 0.4 y at the four corners: both triangles in one plane.
    HeightField* hf = Field({{0.1f, 0.3f}, {0.5f, 0.7f}});
    ASSERT_NE(hf, nullptr);
    EXPECT_EQ(hf->levelCount, 1);
    Bounds b;
    HeightFieldMethods()->bounds(hf, b);
    EXPECT_EQ(b.low, Vector(0, 0, 0.1f));
    EXPECT_EQ(b.high, Vector(1, 1, 0.7f));

    const double z = 0.1 + 0.2 * 0.3 + 0.4 * 0.3;
    double far = HUGE_DIST;
    ASSERT_EQ(Hit(hf, MakeRay({0.3, 0.3, 2}, {0, 0, -1}), EPSILON, far), 1);
    EXPECT_NEAR(far, 2 - z, 1e-6);
    EXPECT_EQ(LastKind(hf), 1);
    Vector n, g;
    HeightFieldMethods()->normal(hf, {5, 5, 5}, n, g);  // a position off the field plays no part
    const Vector want = Vector(-0.2, -0.4, 1) / Length(Vector(-0.2, -0.4, 1));
    EXPECT_NEAR(n.x, want.x, 1e-6);
    EXPECT_NEAR(n.y, want.y, 1e-6);
    EXPECT_NEAR(n.z, want.z, 1e-6);
    EXPECT_EQ(n, g);
    UV uv;
    Vector dpdu, dpdv;
    HeightFieldMethods()->uv(hf, {0.3, 0.3, z}, n, uv, &dpdu, &dpdv);
    EXPECT_DOUBLE_EQ(uv.u, 0.3);
    EXPECT_DOUBLE_EQ(uv.v, 0.3);
    EXPECT_EQ(dpdu, Vector(1, 0, 0));
    EXPECT_EQ(dpdv, Vector(0, 1, 0));

    // On the diagonal the upper-right triangle is reported.
    far = HUGE_DIST;
    ASSERT_EQ(Hit(hf, MakeRay({0.5, 0.5, 2}, {0, 0, -1}), EPSILON, far), 1);
    EXPECT_EQ(LastKind(hf), 2);
    // From below heading up it is hit too; from above heading up, not.
    far = HUGE_DIST;
    ASSERT_EQ(Hit(hf, MakeRay({0.8, 0.6, -1}, {0, 0, 1}), EPSILON, far), 1);
    EXPECT_NEAR(far, 1 + 0.1 + 0.2 * 0.8 + 0.4 * 0.6, 1e-6);
    EXPECT_EQ(LastKind(hf), 2);
    far = HUGE_DIST;
    EXPECT_EQ(Hit(hf, MakeRay({0.8, 0.6, 2}, {0, 0.1, 1}), EPSILON, far), 0);
    EXPECT_EQ(far, HUGE_DIST);
    HeightFieldRelease(hf);
}

TEST(HeightField, HolesRemoveTheTrianglesThatTouchThem) {
    // A hole at sample (1, 1) takes the upper-right triangle and keeps the other.
    for (float corner : {-1000.0f, -5000.0f}) {
        HeightField* hf = Field({{0, 0}, {0, corner}});
        ASSERT_NE(hf, nullptr);
        EXPECT_EQ(hf->heights[3], HF_HOLE);
        double far = HUGE_DIST;
        EXPECT_EQ(Hit(hf, MakeRay({0.3, 0.3, 1}, {0, 0, -1}), EPSILON, far), 1);
        EXPECT_EQ(LastKind(hf), 1);
        far = HUGE_DIST;
        EXPECT_EQ(Hit(hf, MakeRay({0.7, 0.7, 1}, {0, 0, -1}), EPSILON, far), 0);
        // On the shared diagonal the remaining triangle answers.
        far = HUGE_DIST;
        EXPECT_EQ(Hit(hf, MakeRay({0.5, 0.5, 1}, {0, 0, -1}), EPSILON, far), 1);
        EXPECT_EQ(LastKind(hf), 1);
        HeightFieldRelease(hf);
    }
    // Just above the hole value the height is ordinary: a deep corner.
    HeightField* hf = Field({{0, 0}, {0, -999.9f}});
    double far = HUGE_DIST;
    EXPECT_EQ(Hit(hf, MakeRay({0.7, 0.7, 1}, {0, 0, -1}), EPSILON, far), 1);
    EXPECT_EQ(LastKind(hf), 2);
    EXPECT_FLOAT_EQ(hf->minHeight, -999.9f);
    HeightFieldRelease(hf);
    // A field of holes only has nothing to hit.
    hf = Field({{-1000, -1000}, {-2000, -1000}});
    far = HUGE_DIST;
    EXPECT_EQ(Hit(hf, MakeRay({0.5, 0.5, 1}, {0, 0, -1}), EPSILON, far), 0);
    HeightFieldRelease(hf);
}

// The triangle that owns a cell line is found by rays running exactly along
// that line, also when the cell on the walk's side of the line is a hole.
TEST(HeightField, RaysAlongCellLinesFindTheTriangleOwningTheLine) {
    // 3 x 3 samples: the column x = 1 is all holes, so the cells right of the
    // line x = 0.5 have no triangles; the line belongs to the left cells'
    // upper-right triangles. Likewise the row y = 1 for the line y = 0.5.
    Rows rows = Sampled(3, [](double x, double y) { return 0.1 * x + 0.2 * y; });
    for (auto& row : rows) row[2] = -1000;
    HeightField* hf = Field(rows);
    Rows rowsY = Sampled(3, [](double x, double y) { return 0.1 * x + 0.2 * y; });
    rowsY[2] = {-1000, -1000, -1000};
    HeightField* hfY = Field(rowsY);
    struct Case {
        const char* what;
        HeightField* field;
        Vector origin, direction;
        double z;  // height of the hit point
    };
    const Case cases[] = {
        {"straight down onto x = 0.5", hf, {0.5, 0.3, 1}, {0, 0, -1}, 0.05 + 0.06},
        {"along x = 0.5 in +y", hf, {0.5, -0.2, 1}, {0, 1, -1}, -1},
        {"along x = 0.5 in -y", hf, {0.5, 1.2, 1}, {0, -1, -1.5}, -1},
        {"straight down onto y = 0.5", hfY, {0.3, 0.5, 1}, {0, 0, -1}, 0.03 + 0.1},
        {"along y = 0.5 in +x", hfY, {-0.2, 0.5, 1}, {1, 0, -1}, -1},
    };
    for (const Case& c : cases) {
        const Ray ray = MakeRay(c.origin, c.direction);
        double far = HUGE_DIST;
        ASSERT_EQ(Hit(c.field, ray, EPSILON, far), 1) << c.what;
        const Vector p = ray.origin + far * ray.direction;
        EXPECT_EQ(LastKind(c.field), 2) << c.what;
        double z;
        ASSERT_TRUE(SurfaceAt(c.field == hf ? rows : rowsY, p.x - (c.field == hf ? 1e-9 : 0),
                              p.y - (c.field == hf ? 0 : 1e-9), z))
            << c.what;
        EXPECT_NEAR(p.z, z, 1e-6) << c.what;
        if (c.z >= 0) {
            EXPECT_NEAR(p.z, c.z, 1e-6) << c.what;
        }
    }
    // A hair to the right of the line the ray falls through the hole.
    double far = HUGE_DIST;
    EXPECT_EQ(Hit(hf, MakeRay({0.5 + 1e-9, 0.3, 1}, {0, 0, -1}), EPSILON, far), 0);
    HeightFieldRelease(hf);
    HeightFieldRelease(hfY);
}

TEST(HeightField, KnownSurfacesAgainstTheReference) {
    struct Case {
        const char* what;
        int n;
        std::function<double(double, double)> f;
        Vector normal;  // where the surface is one plane, its unit normal (else 0)
    };
    const Case cases[] = {
        {"tilted plane, one level", 9, [](double x, double y) { return 0.2 * x + 0.3 * y + 0.1; },
         Vector(-0.2, -0.3, 1) / Length(Vector(-0.2, -0.3, 1))},
        {"tilted plane, three levels", 300, [](double x, double y) { return -0.4 * x + 0.25 * y; },
         Vector(0.4, -0.25, 1) / Length(Vector(0.4, -0.25, 1))},
        {"pyramid",
         41,
         [](double x, double y) { return 0.6 - std::fabs(x - 0.5) - std::fabs(y - 0.5); },
         {}},
        {"pyramid with holes",
         41,
         [](double x, double y) {
             const double z = 0.6 - std::fabs(x - 0.5) - std::fabs(y - 0.5);
             return std::hypot(x - 0.3, y - 0.6) < 0.15 || x + 3 * y < 0.5 ? -1000 : z;
         },
         {}},
        {"waves, two levels",
         100,
         [](double x, double y) { return 0.1 * std::sin(9 * x) * std::cos(7 * y); },
         {}},
    };
    for (const Case& c : cases) {
        const Rows rows = Sampled(c.n, c.f);
        HeightField* hf = Field(rows);
        ASSERT_NE(hf, nullptr);
        const int hits =
            CompareWithReference(rows, hf, Rays(300, hf->minHeight, hf->maxHeight), c.what);
        EXPECT_GT(hits, 100) << c.what;
        if (c.normal.z != 0) {
            double far = HUGE_DIST;
            ASSERT_EQ(Hit(hf, MakeRay({0.4, 0.45, 2}, {0.1, 0.2, -1}), EPSILON, far), 1);
            Vector n, g;
            HeightFieldMethods()->normal(hf, {}, n, g);
            EXPECT_NEAR(n.x, c.normal.x, 1e-5) << c.what;
            EXPECT_NEAR(n.y, c.normal.y, 1e-5) << c.what;
            EXPECT_NEAR(n.z, c.normal.z, 1e-5) << c.what;
        }
        // Restarted beyond its first hit, a ray reports the next crossing or none.
        int restarts = 0;
        for (const Ray& ray : Rays(60, hf->minHeight, hf->maxHeight)) {
            double first = HUGE_DIST;
            if (!Hit(hf, ray, EPSILON, first)) continue;
            const double want = FirstCrossing(rows, ray, first + 1e-3, 6);
            double far = HUGE_DIST;
            const int hit = Hit(hf, ray, first + 1e-3, far);
            if (want > 0 && hit) {
                EXPECT_NEAR(far, want, 1e-9) << c.what;
            }
            if (hit) {
                EXPECT_GT(far, first + 1e-3) << c.what;
                restarts++;
            }
        }
        if (c.normal.z == 0) {
            EXPECT_GT(restarts, 0) << c.what;
        }
        CheckPrimitiveContract({.what = c.what, .methods = HeightFieldMethods(), .data = hf});
        HeightFieldRelease(hf);
    }
}

// The instances of a named field share its record, and a CSG object tests both
// its operands without a far limit: the hit it keeps need not be the one the
// record accepted last. The normal at a hit's position is that hit's triangle's.
TEST(HeightField, NormalIsTheTriangleUnderThePosition) {
    // One cell, flat but for its corner (1, 1): its two triangles face apart.
    HeightField* hf = Field({{0, 0}, {0, 1}});
    ASSERT_NE(hf, nullptr);
    const Ray first = MakeRay({0.2, 0.3, 2}, {0, 0, -1});   // the lower-left triangle
    const Ray second = MakeRay({0.8, 0.7, 2}, {0, 0, -1});  // the upper-right one
    double farFirst = HUGE_DIST, farSecond = HUGE_DIST;
    ASSERT_EQ(Hit(hf, first, EPSILON, farFirst), 1);
    ASSERT_EQ(Hit(hf, second, EPSILON, farSecond), 1);
    struct Case {
        const char* what;
        Vector position;
        Vector want;
    };
    const Case cases[] = {
        {"the earlier hit", first.origin + farFirst * first.direction, Vector(0, 0, 1)},
        {"the latest hit", second.origin + farSecond * second.direction,
         Vector(-1, -1, 1) / std::sqrt(3.0)},
    };
    for (const Case& c : cases) {
        Vector n, g;
        HeightFieldMethods()->normal(hf, c.position, n, g);
        EXPECT_NEAR(n.x, c.want.x, 1e-9) << c.what;
        EXPECT_NEAR(n.y, c.want.y, 1e-9) << c.what;
        EXPECT_NEAR(n.z, c.want.z, 1e-9) << c.what;
        EXPECT_EQ(n, g) << c.what;
    }
    HeightFieldRelease(hf);
}

TEST(HeightField, RayAboveEveryCellBuildsNoTriangle) {
    // Heights rise toward (1, 1); near y = 0 the field is low.
    HeightField* hf = Field(Sampled(200, [](double x, double y) { return 0.5 * x * y; }));
    ASSERT_NE(hf, nullptr);
    uint64_t tests0, hits0, tests1, hits1;
    HeightFieldMethods()->stats(tests0, hits0);
    // Inside the box all the way across, above the low cells it crosses.
    const Ray ray = MakeRay({-0.5, 0.05, 0.06}, {1, 0.01, 0});
    double entry = HUGE_DIST;
    ASSERT_EQ(BoundsRayTest(ray, hf->bounds, EPSILON, entry), 1);
    double far = HUGE_DIST;
    EXPECT_EQ(Hit(hf, ray, EPSILON, far), 0);
    HeightFieldMethods()->stats(tests1, hits1);
    EXPECT_EQ(tests1, tests0 + 1);
    EXPECT_EQ(hits1, hits0);
    const HfThreadState& state = HeightFieldThreadState();
    if (state.cacheField == hf) {
        for (const HfTriangle& t : state.cache) EXPECT_EQ(t.kind, 0);
    }
    HeightFieldRelease(hf);
}

TEST(HeightField, RaysThatAreNotFiniteNeverHit) {
    HeightField* hf = Field({{0, 0}, {0, 0}});
    const double nan = std::nan("");
    for (const Ray& ray : {MakeRay({nan, 0.5, 1}, {0, 0, -1}), MakeRay({0.5, 0.5, 1}, {nan, 0, -1}),
                           MakeRay({0.5, 0.5, HUGE_VAL}, {0, 0, -1})}) {
        double far = HUGE_DIST;
        EXPECT_EQ(Hit(hf, ray, EPSILON, far), 0);
        EXPECT_EQ(far, HUGE_DIST);
    }
    HeightFieldRelease(hf);
}

// ---- Reading the file ----

TEST(HeightFieldFile, BadFilesAreClearErrors) {
    const float nan = std::nanf(""), inf = HUGE_VALF;
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty file", "", "Cannot read height field size.\n"},
        {"size cut short", std::string("\x02\x00", 2), "Cannot read height field size.\n"},
        {"size only", Bytes(2, {}), "Not enough heightfield data.\n"},
        {"last row cut short", Bytes(3, {1, 2, 3, 4, 5, 6, 7, 8}),
         "Not enough heightfield data.\n"},
        {"last float cut short", Bytes(2, {1, 2, 3, 4}).substr(0, 19),
         "Not enough heightfield data.\n"},
        {"size so large the floats overflow 32 bits", Bytes(0x7fffffff, {1, 2, 3, 4}),
         "Not enough heightfield data.\n"},
        {"size 65536: 2^32 floats", Bytes(65536, {1, 2, 3, 4}), "Not enough heightfield data.\n"},
        {"size 1", Bytes(1, {1}),
         "Height field file \"t.hf\" gives 1 samples per side; at least 2 are needed.\n"},
        {"size 0", Bytes(0, {}),
         "Height field file \"t.hf\" gives 0 samples per side; at least 2 are needed.\n"},
        {"negative size", Bytes(-5, {1, 2, 3, 4}),
         "Height field file \"t.hf\" gives -5 samples per side; at least 2 are needed.\n"},
        {"nan height", Bytes(2, {0, 1, nan, 3}),
         "Height field file \"t.hf\" holds a height that is not a finite number (row 1, column "
         "0).\n"},
        {"infinite height", Bytes(3, {0, 0, 0, 0, 0, inf, 0, 0, 0}),
         "Height field file \"t.hf\" holds a height that is not a finite number (row 1, column "
         "2).\n"},
        {"minus infinity is no hole", Bytes(2, {-inf, 0, 0, 0}),
         "Height field file \"t.hf\" holds a height that is not a finite number (row 0, column "
         "0).\n"},
    };
    for (const Case& c : cases) {
        const unsigned long before = AllocTotal();
        std::string error;
        HeightField* hf = Load(c.bytes, error);
        EXPECT_EQ(hf, nullptr) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        // Nothing beyond what the bytes could justify was asked for.
        EXPECT_LE(AllocTotal() - before, 4096 + 16 * c.bytes.size()) << c.what;
    }
    // Anything after the last row is ignored.
    std::string error;
    HeightField* hf = Load(Bytes(2, {1, 2, 3, 4, 5, 6}), error);
    ASSERT_NE(hf, nullptr) << error;
    EXPECT_EQ(hf->heights[3], 4);
    HeightFieldRelease(hf);
}

// A stream that cannot say how long it is (a pipe) is read as it arrives.
TEST(HeightFieldFile, PipesAreReadAsTheyArrive) {
    for (bool complete : {true, false}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::string bytes = Bytes(3, {0, 1, 2, 3, 4, 5, 6, 7, 8});
        if (!complete) bytes = Bytes(100000, {1, 2, 3});
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fds[1]);
        FILE* f = fdopen(fds[0], "rb");
        const unsigned long before = AllocTotal();
        std::string error;
        HeightField* hf = HeightFieldLoad(f, "pipe", error);
        std::fclose(f);
        if (complete) {
            ASSERT_NE(hf, nullptr) << error;
            EXPECT_EQ(hf->heights[8], 8);
            HeightFieldRelease(hf);
        } else {
            EXPECT_EQ(hf, nullptr);
            EXPECT_EQ(error, "Not enough heightfield data.\n");
            EXPECT_LT(AllocTotal() - before, 1000u);
        }
    }
}

// A stream of noise (a device such as /dev/urandom) is read only until its
// first height that is not a finite number, not until its size is reached.
TEST(HeightFieldFile, PipesStopAtTheFirstHeightThatIsNotFinite) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // 4000 x 4000 heights (64 MB), all of them not numbers; the writer stops
    // once the reader has closed its end.
    const int32_t n = 4000;
    void (*oldPipe)(int) = std::signal(SIGPIPE, SIG_IGN);
    std::thread writer([fd = fds[1], n] {
        std::vector<float> slice(1 << 14, std::nanf(""));
        if (write(fd, &n, sizeof n) != sizeof n) return;
        for (uint64_t left = uint64_t{n} * n; left > 0;) {
            const size_t count = static_cast<size_t>(std::min<uint64_t>(left, slice.size()));
            const ssize_t put = write(fd, slice.data(), count * sizeof(float));
            if (put <= 0) break;
            left -= static_cast<uint64_t>(put) / sizeof(float);
        }
        close(fd);
    });
    FILE* f = fdopen(fds[0], "rb");
    const unsigned long before = AllocTotal();
    std::string error;
    HeightField* hf = HeightFieldLoad(f, "noise", error);
    std::fclose(f);
    writer.join();
    std::signal(SIGPIPE, oldPipe);
    EXPECT_EQ(hf, nullptr);
    EXPECT_EQ(error,
              "Height field file \"noise\" holds a height that is not a finite number (row 0, "
              "column 0).\n");
    EXPECT_LT(AllocTotal() - before, 1000u);
}

using HeightFieldFileDeathTest = testing::Test;

TEST_F(HeightFieldFileDeathTest, TheBuilderEndsTheRunWithTheError) {
    TempDir dir;
    const std::string missing = (dir.path() / "missing.hf").string();
    EXPECT_EXIT(HeightFieldCreate(missing.c_str()), testing::ExitedWithCode(1),
                "Error: Cannot open heightfield file \"" + missing + "\"\\.\n");
    const std::string cut = dir.Write("cut.hf", Bytes(4, {1, 2, 3}));
    EXPECT_EXIT(HeightFieldCreate(cut.c_str()), testing::ExitedWithCode(1),
                "Error: Not enough heightfield data\\.\n");
    const std::string good = dir.Write("good.hf", Bytes(2, {1, 2, 3, 4}));
    HeightField* hf = HeightFieldCreate(good.c_str());
    ASSERT_NE(hf, nullptr);
    EXPECT_EQ(hf->heights[1], 2);
}

}  // namespace
