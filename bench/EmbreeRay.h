// The nearest-hit fraction of the segment start -> end in an Embree scene, for benchmarks that
// compare their casts with Embree's (3.4028235e38 when nothing is hit), and the scene's owner.
#pragma once

#ifdef QUARBY_HAVE_EMBREE
#include <embree3/rtcore.h>

#include <cfloat>

#include "engine/core/Vector3.h"

namespace bench {

inline float EmbreeCast(RTCScene scene, const CVector3& start, const CVector3& end) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit hit{};
    const CVector3 d = end - start;
    hit.ray.org_x = start.x;
    hit.ray.org_y = start.y;
    hit.ray.org_z = start.z;
    hit.ray.dir_x = d.x;
    hit.ray.dir_y = d.y;
    hit.ray.dir_z = d.z;
    hit.ray.tnear = 0.0f;
    hit.ray.tfar = 1.0f;
    hit.ray.mask = 0xFFFFFFFF;
    hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &context, &hit);
    return hit.hit.geomID == RTC_INVALID_GEOMETRY_ID ? FLT_MAX : hit.ray.tfar;
}

// An Embree device with one scene, released together; benchmarks add their geometry to rtc and
// commit it.
struct EmbreeSceneOwner {
    EmbreeSceneOwner() : device(rtcNewDevice(nullptr)), rtc(rtcNewScene(device)) {}
    ~EmbreeSceneOwner() {
        rtcReleaseScene(rtc);
        rtcReleaseDevice(device);
    }
    EmbreeSceneOwner(const EmbreeSceneOwner&) = delete;
    EmbreeSceneOwner& operator=(const EmbreeSceneOwner&) = delete;

    RTCDevice device;
    RTCScene rtc;
};

}  // namespace bench
#endif
