#include "shade/surface.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "geom/vector.h"
#include "render/memory.h"
#include "render/messages.h"

Surface DefaultSurface = [] {
    Surface s;
    s.name = "DeFault";
    s.ambient = {0.1, 0.1, 0.1};
    s.diffuse = {0.6, 0.6, 0.6};
    s.specular = {0.5, 0.5, 0.5};
    s.translucentColor = {0, 0, 0};
    s.body = {1, 1, 1};
    s.specpow = 12;
    s.translucentSpecpow = 12;
    return s;
}();

Surface* SurfaceList = nullptr;

namespace {

// SurfaceList by name, the most recent surface of each name, so that a scene with
// many surfaces is read in time linear in its size. It describes the list whose
// head is indexedHead and is rebuilt when the list was replaced from outside.
std::unordered_map<std::string, Surface*> surfaceIndex;
const Surface* indexedHead = nullptr;

void IndexSurfaces() {
    surfaceIndex.clear();
    for (Surface* s = SurfaceList; s != nullptr; s = s->next) {
        if (s->name != nullptr) surfaceIndex.emplace(s->name, s);  // keeps the first (newest)
    }
    indexedHead = SurfaceList;
}

}  // namespace

Surface* SurfaceCreate() { return AllocObject<Surface>(); }

Surface* SurfaceCopy(const Surface* s) {
    if (s == nullptr) return nullptr;
    Surface* copy = AllocObject<Surface>(*s);
    copy->name = nullptr;
    copy->next = nullptr;
    return copy;
}

void SurfaceAdd(Surface* s) {
    if (s->transp > EPSILON && s->index <= 0) {
        ReportFatal("Index of refraction must be positive.\n");
    }
    if (s->name == nullptr || s->name[0] == '\0') {
        ReportFatal("Surface with NULL name defined.\n");
    }
    if (SurfaceFind(s->name) != nullptr) {
        // This warning and the undefined-name error end without a line break.
        ReportMessage(MSG_WARNING, "Redefinition of \"%s\" surface.", s->name);
    }
    bool indexCurrent = indexedHead == SurfaceList;
    s->next = SurfaceList;
    SurfaceList = s;
    if (indexCurrent) {
        surfaceIndex[s->name] = s;
        indexedHead = s;
    }
}

Surface* SurfaceFind(const char* name) {
    if (name == nullptr) return nullptr;
    if (indexedHead != SurfaceList) IndexSurfaces();
    auto found = surfaceIndex.find(name);
    return found != surfaceIndex.end() ? found->second : nullptr;
}

Surface* SurfaceLookup(const char* name) {
    Surface* s = SurfaceFind(name);
    if (s == nullptr) ReportFatal("Undefined surface \"%s\".", name ? name : "");
    return s;
}

void SurfaceMix(Surface& s, const Surface& t, double ws, double wt) {
    if (wt < EPSILON) return;
    s.ambient = ws * s.ambient + wt * t.ambient;
    s.diffuse = ws * s.diffuse + wt * t.diffuse;
    s.specular = ws * s.specular + wt * t.specular;
    s.translucentColor = ws * s.translucentColor + wt * t.translucentColor;
    s.body = ws * s.body + wt * t.body;
    s.specpow = ws * s.specpow + wt * t.specpow;
    s.translucentSpecpow = ws * s.translucentSpecpow + wt * t.translucentSpecpow;
    s.reflect = ws * s.reflect + wt * t.reflect;
    s.transp = ws * s.transp + wt * t.transp;
    s.translu = ws * s.translu + wt * t.translu;
    s.extinct = ws * s.extinct + wt * t.extinct;
    s.index = ws * s.index + wt * t.index;
    if (ws < EPSILON) {
        s.noshadow = t.noshadow;
    } else {
        s.noshadow = (s.noshadow && t.noshadow) ? 1 : 0;
    }
}
