// libFuzzer target: the height-field reader on arbitrary bytes, and, when the
// bytes make a field, a few rays traced at it. Any crash, out-of-bounds access,
// undefined behaviour or allocation beyond the input's size is a fault; a clean
// error message is the expected outcome for bad input.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "geom/prims/heightfield.h"
#include "render/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t empty = 0;
    void* buf = const_cast<uint8_t*>(size > 0 ? data : &empty);
    FILE* f = fmemopen(buf, size > 0 ? size : 1, "rb");
    if (f == nullptr) return 0;
    if (size == 0) std::fgetc(f);
    const unsigned long before = AllocTotal();
    std::string error;
    HeightField* hf = HeightFieldLoad(f, "fuzz", error);
    std::fclose(f);
    // What was allocated must be justified by the bytes: the heights, two bounds
    // per cell and per block, and the record.
    if (AllocTotal() - before > 4 * size + 8192) __builtin_trap();
    if (hf == nullptr) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const ObjectMethods* m = HeightFieldMethods();
    for (int i = 0; i < 16; i++) {
        const double a = 0.7 * i, b = 0.3 * i;
        Ray ray;
        ray.origin =
            Vector(0.5 + 2 * std::cos(a), 0.5 + 2 * std::sin(a), hf->maxHeight + 1 + i % 3);
        ray.direction =
            Vector(0.5 + 0.4 * std::sin(b), 0.5 + 0.4 * std::cos(b), hf->minHeight) - ray.origin;
        if (i % 4 == 0) ray.direction = Vector(0, 0, -1);  // straight down
        if (i % 4 == 1) ray.direction.x = 0;               // along a column line
        VecUnit(ray.direction);
        double far = HUGE_DIST;
        if (m->intersect(hf, ray, EPSILON, far)) {
            if (!(far > EPSILON && far < HUGE_DIST)) __builtin_trap();
            Vector n, g;
            m->normal(hf, ray.origin + far * ray.direction, n, g);
            if (!(std::fabs(Length(n) - 1) < 1e-9)) __builtin_trap();
        }
    }
    HeightFieldRelease(hf);
    return 0;
}
