// The CSG aggregate: two solids combined by union, intersection or difference
// (left minus right). A hit on a CSG object is a hit on one of its operands'
// primitives that lies on the boundary of the combined solid; the primitive's
// node records whether the ray enters or leaves the combined solid there
// (enterState 2 or 1), which the shading model uses for normals and media.
#pragma once

#include <cstdint>

#include "geom/bounds.h"
#include "geom/object.h"

enum CsgOp : int8_t {
    CSG_UNION = 0,
    CSG_INTERSECTION = 1,
    CSG_DIFFERENCE = 2,
};

// Combines the nearest hits of the two operands along a ray (in the CSG object's
// space) into the hit on the combined solid. The three paths are the caller's
// storage: the two operands' hits and one spare for advancing an operand. Returns
// the path holding the result (one of the three), with its distance in dist, or
// null for a miss.
using CsgCombine = HitPath* (*)(const Ray& ray, HitPath* first, double firstDist,
                                HitPath* second, double secondDist, HitPath* spare,
                                double& dist);

struct Csg {
    int8_t op = CSG_UNION;
    SceneObject* left = nullptr;   // the operand written first
    SceneObject* right = nullptr;  // the operand written second
    CsgCombine combine = nullptr;  // chosen from op at creation
    Bounds bounds;                 // of the combination, in the CSG object's own space
};

// The CSG type's table ("csg"; no box test of its own; solid; no counters).
const ObjectMethods* CsgMethods();

// A CSG record with both operands absent until adoption; an op other than 0, 1
// or 2 is the error "Unknown csg op type %d?".
Csg* CsgCreate(int op);

// Brings both operands' bounds up to date and stores the combination's box:
// around both for a union, their overlap for an intersection (empty when they do
// not overlap), the left operand's for a difference. An operand without bounds
// (infinite) makes a union infinite and leaves an intersection the other's box.
void CsgBox(Csg& csg);

// The combiners, exactly one of which a CSG record holds.
HitPath* CombineUnion(const Ray& ray, HitPath* near, double nearDist, HitPath* far,
                      double farDist, HitPath* spare, double& dist);
HitPath* CombineIntersection(const Ray& ray, HitPath* near, double nearDist, HitPath* far,
                             double farDist, HitPath* spare, double& dist);
HitPath* CombineDifference(const Ray& ray, HitPath* a, double aDist, HitPath* b, double bDist,
                           HitPath* spare, double& dist);

// Copies the count and the nodes in use, no more.
void HitPathCopy(const HitPath& from, HitPath& into);
// 1 when the ray enters the solid at the path's hit: node 0's enterState less one
// when set, otherwise ObjectEnters of node 0.
int HitPathEnters(const HitPath& path);
// From the last node down to node 1, the index of the first whose object is a CSG
// object; 0 when none (the shadow cache tests a CSG object as a whole).
int HitPathLastCsg(const HitPath& path);

// Makes the once-per-run warning about non-closed operands due again (for tests
// that build several scenes in one process).
void CsgResetNonClosedWarning();
