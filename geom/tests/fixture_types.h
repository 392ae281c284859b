// Small object types for tests and benchmarks of the driver: a ball (a bounded
// primitive with box-first testing and counters), the unbounded plane z = 0, and
// a group aggregate that intersects its children through the driver.
#pragma once

#include <initializer_list>

#include "geom/object.h"

struct Ball {
    Vector center;
    double radius;
};

struct Group {
    SceneObject* objects = nullptr;
    SceneObject* unbounded = nullptr;
    Bounds bounds;
};

// The ball's intersection counters and the number of calls of its bounds.
extern unsigned long ballTests, ballHits, ballBoundsCalls;

const ObjectMethods* BallMethods();
const ObjectMethods* FlatPlaneMethods();
const ObjectMethods* GroupMethods();
int FlatPlaneNormal(void*, const Vector&, Vector& n, Vector& gn);

// Objects with primitive count set; a group adopts its children in the given order.
SceneObject* MakeBall(Vector center, double radius);
SceneObject* MakePlane();
SceneObject* MakeGroup(std::initializer_list<SceneObject*> children, const char* name = "");
