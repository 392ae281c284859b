// The World: the top-level list that holds the whole scene, and the entry that
// intersects any ray with it (eye rays, reflected and refracted rays, shadow rays).
#pragma once

#include "geom/object.h"
#include "geom/ray.h"

// The World once the first frame has converted it; null before.
extern SceneObject* gWorld;

// A new, empty list object named "World", for the scene reader to fill.
SceneObject* WorldCreate();

// Frame preparation of the World. On the first call `world` becomes gWorld and
// receives `children` (its primitive count is the adopted count); later calls
// ignore both. Every call brings the World's bounds up to the current frame.
// Fatal "Nothing to be rendered." when the World holds no primitive.
void WorldConvert(SceneObject* world, SceneObject* children);

// IntersectObject on the World: the nearest hit with nearLimit < t < farLimit;
// on a hit fills path, lowers farLimit to the distance and returns 1. Returns 0
// while there is no World.
int WorldHit(const Ray& ray, HitPath& path, double nearLimit, double& farLimit);
// The same stopping at the first hit found (IntersectObjectAny), for shadow rays
// that only ask whether anything blocks; the path describes that hit.
int WorldHitAny(const Ray& ray, HitPath& path, double nearLimit, double& farLimit);
