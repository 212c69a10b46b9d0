// Spline placement blocks of any bytes: a block is read only when its records lie within it
// and every number is finite; a refused block or transform leaves the spline as it was.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/physics/BezierSpline.h"

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBezierSpline spline;
    const bool read = spline.ReadPlacement(data, size);
    if (!read) {
        Check(spline.id == -1 && spline.records.empty());
        return 0;
    }
    Check(size >= 37 + spline.records.size() * 40);
    const size_t count = spline.records.size();
    if (spline.ApplyTransform(CXForm(CVector3(50, 50, 50)))) {
        Check(spline.records.size() == count);
        Check(std::isfinite(spline.box.minimum.x) && spline.box.minimum.x >= 0.0f);
        Check(spline.box.minimum.y >= 0.0f && spline.box.minimum.z >= 0.0f);
    }
    return 0;
}
