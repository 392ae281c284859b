// Atmospheric effects: fog, mist and fog decks, which tint the colour of a ray
// by what lies between its origin and the point where it ends. The shading model
// applies AtmosList to every ray that travels outside all objects.
#pragma once

#include "geom/object.h"
#include "geom/vector.h"

// The operations of one kind of effect: one shared table per kind.
struct AtmosMethods {
    const char* name = nullptr;  // the keyword of the kind ("fog", "mist", "fogdeck")
    // Tints color, seen along ray over dist up to the point end.
    void (*apply)(const void* data, const Ray& ray, const Vector& end, double dist,
                  Color& color) = nullptr;
};

// One effect of the list.
struct AtmosEffect {
    const void* data = nullptr;  // the kind's record
    const AtmosMethods* methods = nullptr;
    AtmosEffect* next = nullptr;
};

// Uniform fog: per channel, trans is the distance over which half of the light
// is lost.
struct FogEffect {
    Color color{0, 0, 0};
    Color trans{HUGE_DIST, HUGE_DIST, HUGE_DIST};
};
// Fog whose density falls off exponentially with height z.
struct MistEffect {
    Color color, trans;
    double scaleInverse;  // 1 / scale; infinite for a scale of 0
    double zero;
};
// A fog layer from the plane z = alt downward, its density varying over the plane.
struct FogDeckEffect {
    double alt, offset, chaoscale;
    Vector scale;
    Color color{0, 0, 0};
    Color trans{HUGE_DIST, HUGE_DIST, HUGE_DIST};
    int octaves;
};

// The effects applied while rendering, in list order; empty unless the scene has
// an atmosphere statement.
extern AtmosEffect* AtmosList;

// An effect with no successor.
AtmosEffect* AtmosEffectCreate(const void* data, const AtmosMethods* methods);
// Applies every effect of list, in list order, to color.
void AtmosApply(const AtmosEffect* list, const Ray& ray, double dist, const Vector& end,
                Color& color);

// Builders, arguments in the order the scene writes them; values that are not
// finite numbers are an error naming the kind.
FogEffect* FogCreate(const Color& color, const Color& trans);
MistEffect* MistCreate(const Color& color, const Color& trans, double zero, double scale);
FogDeckEffect* FogDeckCreate(double alt, double offset, const Vector& scale, double chaoscale,
                             int octaves, const Color& color, const Color& trans);
const AtmosMethods* FogMethods();
const AtmosMethods* MistMethods();
const AtmosMethods* FogDeckMethods();

// The fraction of light left after the distance d with the half-distance half:
// 2^(-d / half), 0 beyond about 14.4 half-distances and for half < EPSILON.
double ExpFalloff(double d, double half);
// c1 = w1 c1 + w2 c2, per channel.
void ColorMix(Color& c1, const Color& c2, double w1, double w2);
