// Scene construction: the state the parser's actions build the scene with, and
// the steps that make, complete and place objects.
//
// Every object is built the moment its statement is complete. Aggregates being
// defined stand on DefStack, each with the child list collected so far; the World
// is its bottom entry. SurfaceStack holds the current surface of each open level.
#pragma once

#include <vector>

#include "geom/object.h"
#include "geom/transform.h"

struct Expr;
struct Surface;
struct Texture;
struct TextureMethods;

// One open definition level: the aggregate being defined and its children, the
// most recently written first. `aggregate` is null for the body of an aggregate
// whose builder rejected its arguments: that body's objects are dropped with it.
struct DefLevel {
    SceneObject* aggregate = nullptr;
    SceneObject* children = nullptr;
};

extern std::vector<DefLevel>& DefStack;
// The current surface of each level of DefStack (null: none set).
extern std::vector<Surface*>& SurfaceStack;
// Objects defined by name, most recent first, linked through next.
extern SceneObject* NamedObjects;
// A copy of the first object of each type built, most recent first, linked
// through next (the statistics report walks it).
extern SceneObject* UsedTypes;
// The transforms written after the current object core, texture or eye point.
extern TfChain PendingChain;
// The vertices of the polygon being read, in the order written.
extern std::vector<Vector> PendingVertices;

// Start-up state of the scene: a list named "World" as the only entry of
// DefStack, one empty SurfaceStack entry, and no named objects, used types or
// pending transforms or vertices.
void SceneInit();

// The World and the objects the scene placed in it, most recently written first.
SceneObject* SceneWorld();
SceneObject* SceneWorldChildren();
// True when DefStack holds more than the World (an aggregate left open).
bool SceneDefStackUnbalanced();

// The surface of the innermost open level (null: none), and its replacement.
Surface* CurrentSurface();
void SetCurrentSurface(Surface* surface);

// Makes a primitive from a builder's record (null when the builder rejected its
// arguments: then nothing is made and null returned) with the given surface and a
// primitive count of 1, and registers its type.
SceneObject* BuildPrimitive(void* data, const ObjectMethods* methods, Surface* surface);

// Makes an instance of the most recent object of that name (takes the name's
// counted copy), with the given surface and the named object's primitive count.
// No object of the name is the fatal error "There is no object named \"%s\".".
// Instances are not registered as a used type.
SceneObject* BuildInstance(char* name, Surface* surface);

// Opens an aggregate's body: the object made from the builder's record goes on
// DefStack with a fresh SurfaceStack entry. A null record still opens a level, so
// that the body can be read; its objects are then dropped. Returns the aggregate
// (null when rejected).
SceneObject* BeginAggregate(void* data, const ObjectMethods* methods);
// Closes the innermost body. An empty body gives the warning "Null object
// defined." and no object; otherwise the aggregate adopts its children (a count
// of 0 drops it), takes the enclosing level's current surface and has its type
// registered. Returns the aggregate or null.
SceneObject* EndAggregate(SceneObject* aggregate);

// Puts a copy of obj on UsedTypes unless an object of the same type is there.
void RegisterType(const SceneObject* obj);

// Transformations: one Transform of the kind, its parameters bound to the
// expressions in the order written (for TfGeneral the forward matrix entries in
// storage order), brought up to date when static; then appended to PendingChain.
void AppendTransform(const TfKindOps* kind, Expr* const* params, int count);
// Empties PendingChain (the start of a run of transformations).
void StartTransforms();
// Gives obj (when there is one) the transforms of PendingChain.
void TakeTransforms(SceneObject* obj);

// Places a completed object in the innermost open level (nothing for null).
void PlaceObject(SceneObject* obj);
// Names a completed object and puts it on NamedObjects instead (takes the name's
// counted copy). With verbose output on, the object is described on the
// statistics stream.
void NameObject(char* name, SceneObject* obj);
// The most recent object of that name, or null.
SceneObject* FindNamedObject(const char* name);

// Textures: those written after the current object, in the order written.
extern Texture* PendingTextures;
// Empties PendingTextures (before an object's first texture).
void StartTextures();
// A texture made from a kind's record, or null when the builder refused its
// values (a null record).
Texture* MakeTexture(void* data, const TextureMethods* methods);
// Gives the texture (when there is one) the transforms of PendingChain and puts
// it at the end of PendingTextures.
void AttachTexture(Texture* texture);
// Appends PendingTextures after obj's own textures (when there is an object) and
// empties PendingTextures.
void TakeTextures(SceneObject* obj);

// Blob elements: each written element goes on PendingBalls; BuildBlob hands them
// to the blob builder (the most recently written first) with the threshold,
// empties the list and makes the primitive as BuildPrimitive does.
void AddPendingBall(double strength, double radius, const Vector& center);
SceneObject* BuildBlob(double threshold, Surface* surface);
