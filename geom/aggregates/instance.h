// The instance aggregate: another placement of a named object, with its own
// transforms, surface and textures, sharing the named object's geometry. A hit
// path through an instance holds the named object's nodes and, above them, the
// instance's node.
#pragma once

#include "geom/bounds.h"
#include "geom/object.h"

struct Instance {
    SceneObject* object = nullptr;  // the named object, shared by all its instances
    Bounds bounds;                  // the named object's bounds, in the instance's own space
};

// The instance type's table ("instance"; no box test of its own; solid; takes no
// children and keeps no counters).
const ObjectMethods* InstanceMethods();

// An instance record of object, holding a copy of its current bounds; null with
// the warning "Instance of NULL?" when there is no object.
Instance* InstanceCreate(SceneObject* object);
