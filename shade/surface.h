// Surfaces: the coefficients of the colour equation, the named-surface list and
// the weighted blend of two surfaces that some textures use.
#pragma once

#include <cstdint>

#include "geom/vector.h"

// A surface record. It is trivially copyable on purpose: the shading model copies
// the surface that applies to a hit into a local record for every hit, and
// textures change that copy. The name is counted memory from CopyString that
// lives as long as the program (surfaces are never freed).
struct Surface {
    const char* name = nullptr;  // absent for anonymous surfaces
    Color ambient{0, 0, 0};      // times the global ambient colour
    Color diffuse{0, 0, 0};      // diffuse reflection of lights in front
    Color specular{0, 0, 0};     // highlight colour; with reflect, the mirror colour
    Color translucentColor{0, 0, 0};  // diffuse transmission of lights behind
    Color body{1, 1, 1};         // colour of transmitted light
    double specpow = 15;         // highlight exponent
    double translucentSpecpow = 15;  // exponent of the transmitted highlight
    double extinct = 1;          // fraction of light left after one unit inside
    double index = 1;            // index of refraction inside the solid
    double reflect = 0;          // weight of mirror reflection
    double transp = 0;           // weight of transmission
    double translu = 0;          // weight of the translucent contribution
    uint8_t noshadow = 0;        // points on this surface are never shadowed
    Surface* next = nullptr;     // link of SurfaceList
};

// The grey plastic named "DeFault" used for hits whose path carries no surface.
// It is not on SurfaceList and is never changed while the program runs.
extern Surface DefaultSurface;

// The named surfaces, the most recently added first.
extern Surface* SurfaceList;

// A new surface with the creation defaults (black, exponents 15, body white).
Surface* SurfaceCreate();
// A new record with every field of s, name and next cleared; null for null.
Surface* SurfaceCopy(const Surface* s);
// Checks s (a transparent surface needs a positive index, s needs a name), warns
// when the name is already defined, and puts s at the head of SurfaceList.
void SurfaceAdd(Surface* s);
// The most recent surface of that name, or null.
Surface* SurfaceFind(const char* name);
// SurfaceFind, or the fatal error for an undefined name.
Surface* SurfaceLookup(const char* name);
// s becomes ws*s + wt*t field by field (nothing changes when wt < EPSILON).
void SurfaceMix(Surface& s, const Surface& t, double ws, double wt);
