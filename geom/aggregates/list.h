// The list aggregate: children intersected one after another, guarded by one
// box around those that have bounds. The World is a list.
#pragma once

#include <vector>

#include "geom/bounds.h"
#include "geom/object.h"

// One bounded child as the intersection loop reads it: a copy of its bounds
// beside the object, so that the loop walks one contiguous array.
struct List;
struct ListChild {
    Bounds bounds;     // the child's obj.bounds as of the last bounds update
    SceneObject* obj;
    const List* list;  // the child's list record when it is an untransformed list
    bool boxFirst;     // the child's type tests its box before intersecting
};

struct List {
    SceneObject* objects = nullptr;    // children with bounds, linked through next
    SceneObject* unbounded = nullptr;  // children with empty bounds (planes and the like)
    Bounds bounds;                     // union of the bounded children, in the list's space
    std::vector<ListChild> children;   // `objects` in list order, rebuilt with the bounds
    bool mixed = false;                // children holds both untransformed lists and others
    bool fewPlain = false;             // a handful of children, all untransformed primitives
};

// The list type's table ("list"; tests its own box; solid).
const ObjectMethods* ListMethods();

// An empty list record for ObjectCreate.
List* ListCreate();
