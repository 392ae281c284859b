// A small World of real spheres for the shading and shadow tests, and the
// settings the tests start from.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "geom/object.h"
#include "geom/prims/sphere.h"
#include "geom/tests/helpers.h"
#include "geom/transform.h"
#include "render/settings.h"
#include "render/world.h"
#include "shade/light.h"
#include "shade/prepare.h"
#include "shade/shade.h"
#include "shade/surface.h"

inline SceneObject* MakeSphere(double radius, const Vector& center, Surface* surface = nullptr) {
    SceneObject* obj = ObjectCreate(SphereCreate(radius, center), SphereMethods());
    obj->surface = surface;
    obj->primCount = 1;
    return obj;
}

// A list object holding the given objects.
inline SceneObject* MakeList(std::initializer_list<SceneObject*> objects) {
    SceneObject* list = WorldCreate();
    list->name = "";
    SceneObject* head = nullptr;
    for (SceneObject* o : objects) {
        o->next = head;
        head = o;
    }
    list->primCount = static_cast<uint32_t>(AggregateAdopt(list, head));
    return list;
}

// Replaces the World by one holding the given objects, with bounds computed.
inline void MakeWorld(std::initializer_list<SceneObject*> objects) {
    SceneObject* head = nullptr;
    for (SceneObject* o : objects) {
        o->next = head;
        head = o;
    }
    gWorld = nullptr;
    WorldConvert(WorldCreate(), head);
}

// Default settings as FinishSettings leaves them, no lights, no named surfaces.
class ShadeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SettingsDefaults();
        gSettings.progName = "lumdraw";
        gSettings.cutoff = {0.002, 0.002, 0.002};
        gSettings.samples = 3;
        LightList = nullptr;
        SurfaceList = nullptr;
        worldIndex = 1;
        worldExtinct = 1;
    }

    // The colour of the ray from origin along dir (normalised here).
    static Color Trace(const Vector& origin, Vector dir, const Color& background = {0, 0, 0}) {
        VecUnit(dir);
        Ray ray;
        ray.origin = origin;
        ray.direction = dir;
        HitPath path;
        double dist = HUGE_DIST;
        WorldHit(ray, path, EPSILON, dist);
        return RayColor(path, ray, dist, background, {1, 1, 1});
    }
};

inline void ExpectColorNear(const Color& c, const Color& want, double tol = 1e-9) {
    EXPECT_NEAR(c.r, want.r, tol);
    EXPECT_NEAR(c.g, want.g, tol);
    EXPECT_NEAR(c.b, want.b, tol);
}
