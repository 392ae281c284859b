// A picture of a World built directly from sphere and list objects, rendered
// through the real renderer and picture output without a scene file.
//
//   spheres_picture mono|left|right output.rle
//
// 80 x 60 pixels, the default camera (eye (0, -10, 0) looking at the origin, up
// +z), background (0, 0, 1) and ambient light (5, 5, 5). The spheres:
//   radius 1 at the origin (the point looked at);
//   radius 0.6 at (3, 0, 2), up and to the right;
//   radius 0.25 at (0, -6, -0.8), near the eye and low, in a list of its own.
// The stereo eyes are 2 apart. The one light is black, so a hit shows only the
// default surface's ambient term and every sphere is flat.
#include <cstdio>
#include <cstring>

#include "geom/aggregates/list.h"
#include "geom/prims/sphere.h"
#include "render/camera.h"
#include "render/messages.h"
#include "render/renderer.h"
#include "render/settings.h"
#include "render/setup.h"
#include "render/world.h"
#include "shade/light.h"

namespace {

// A primitive counts 1, as the scene reader sets it.
SceneObject* NewSphere(double radius, Vector center, SceneObject* next) {
    SceneObject* obj = ObjectCreate(SphereCreate(radius, center), SphereMethods());
    obj->primCount = 1;
    obj->next = next;
    return obj;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: spheres_picture mono|left|right output.rle\n");
        return 2;
    }
    LoadDefaults();
    Settings& s = gSettings;
    s.progName = "spheres_picture";
    SetMessageProgram(s.progName);
    s.xres = 80;
    s.yres = 60;
    s.outputFile = argv[2];
    s.background = Color(0, 0, 1);
    s.ambient = Color(5, 5, 5);
    if (std::strcmp(argv[1], "left") == 0) s.eyeMode = 1;
    if (std::strcmp(argv[1], "right") == 0) s.eyeMode = 2;
    s.eyeSep = 2;
    LightAdd(LightCreate(PointLightCreate({0, -10, 0}), PointLightMethods(), Color(0, 0, 0)));
    FinishSettings();
    FilterSetup(s.samples, s.gaussian, s.filterWidth);
    CameraSetup();

    SceneObject* nearList = ObjectCreate(ListCreate(), ListMethods());
    nearList->primCount =
        static_cast<uint32_t>(AggregateAdopt(nearList, NewSphere(0.25, {0, -6, -0.8}, nullptr)));
    SceneObject* children = NewSphere(1, {0, 0, 0}, NewSphere(0.6, {3, 0, 2}, nearList));
    WorldConvert(WorldCreate(), children);

    ProgressiveRender(argc, argv);
    return 0;
}
