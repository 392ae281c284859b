// The procedural textures: the solid textures, which compute their effect from
// the texture-space hit point alone, and the stripe texture, which works through
// a mapping.
//
// Each kind has a record, a builder that checks its values and returns the record
// (null when it refuses them: non-finite values are an error), and a shared table
// of operations. The kinds that take h and lambda store beta = 2h + 1 and the
// octave amplitude ratio omega = lambda^(-beta/2).
#pragma once

#include "texture/colormap.h"
#include "texture/texture.h"

struct Surface;

struct CheckerTexture {
    const Surface* surface;  // shown in the odd cells
};
struct BlotchTexture {
    double mix;
    const Surface* surface;
};
struct BumpTexture {
    double scale;
};
struct MarbleTexture {
    const Colormap* colormap;  // null: the pattern scales the surface's colours
};
// fbm and fbmbump.
struct FbmTexture {
    double beta, omega, lambda, scale, offset, threshold;
    int octaves;
    const Colormap* colormap;
};
struct GlossTexture {
    double g;  // 1 - glossiness: the largest tilt of the normal
};
struct CloudTexture {
    double beta, omega, lambda, scale, cthresh, lrange, transcale, m;
    int octaves;
};
struct SkyTexture {
    double beta, omega, lambda, scale, cthresh, lthresh;
    int octaves;
};
struct StripeTexture {
    const Surface* surface;
    const Mapping* mapping;
    double width, bump;
};
struct WindyTexture {
    double scale, windscale, windfactor, bumpscale;
    int octaves;
    double lambda, omega, offset;
};
struct MountTexture {
    double turb, slope;
    const Colormap* colormap;
};

// Builders, arguments in the order the scene writes them. A colormap file name
// (null for none) is read at once.
CheckerTexture* CheckerCreate(const Surface* surface);
BlotchTexture* BlotchCreate(double mix, const Surface* surface);
BumpTexture* BumpCreate(double scale);
MarbleTexture* MarbleCreate(const char* colormap);
FbmTexture* FbmCreate(double offset, double scale, double h, double lambda, int octaves,
                      double threshold, const char* colormap);
FbmTexture* FbmBumpCreate(double offset, double scale, double h, double lambda, int octaves);
// The wood texture has no record; the scene makes its texture with a null one.
void* WoodCreate();
GlossTexture* GlossCreate(double glossiness);
CloudTexture* CloudCreate(double scale, double h, double lambda, int octaves, double cthresh,
                          double lthresh, double transcale);
SkyTexture* SkyCreate(double scale, double h, double lambda, int octaves, double cthresh,
                      double lthresh);
StripeTexture* StripeCreate(const Surface* surface, double width, double bump,
                            const Mapping* mapping);
WindyTexture* WindyCreate(double scale, double windscale, double windfactor, double bumpscale,
                          int octaves, double lambda, double omega, double offset);
MountTexture* MountCreate(const char* colormap, double turb, double slope);

const TextureMethods* CheckerMethods();
const TextureMethods* BlotchMethods();
const TextureMethods* BumpMethods();
const TextureMethods* MarbleMethods();
const TextureMethods* FbmMethods();
const TextureMethods* FbmBumpMethods();
const TextureMethods* WoodMethods();
const TextureMethods* GlossMethods();
const TextureMethods* CloudMethods();
const TextureMethods* SkyMethods();
const TextureMethods* StripeMethods();
const TextureMethods* WindyMethods();
const TextureMethods* MountMethods();

// The marble pattern at p, in [0, 1].
double MarbleValue(const Vector& p);
// The wind-rippled bump vector at p.
void WindyValue(const Vector& p, double windscale, double windfactor, double bumpscale,
                int octaves, double lambda, double omega, double offset, Vector& out);
