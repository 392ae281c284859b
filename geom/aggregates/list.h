// The list aggregate: children intersected one after another, guarded by one
// box around those that have bounds. The World is a list.
#pragma once

#include "geom/bounds.h"
#include "geom/object.h"

struct List {
    SceneObject* objects = nullptr;    // children with bounds, linked through next
    SceneObject* unbounded = nullptr;  // children with empty bounds (planes and the like)
    Bounds bounds;                     // union of the bounded children, in the list's space
};

// The list type's table ("list"; tests its own box; solid).
const ObjectMethods* ListMethods();

// An empty list record for ObjectCreate.
List* ListCreate();
