// Points inside triangles from surface parameters.
#pragma once

#include "engine/core/Vector3.h"

// out = p0 + u (p1 - p0) + v (p2 - p0).
inline void BarycentricPoint(CVector3& out, float u, float v, const CVector3& p0, const CVector3& p1,
                             const CVector3& p2) {
    out = p0 + (p1 - p0) * u + (p2 - p0) * v;
}
inline CVector3 BarycentricPoint(float u, float v, const CVector3& p0, const CVector3& p1, const CVector3& p2) {
    CVector3 out;
    BarycentricPoint(out, u, v, p0, p1, p2);
    return out;
}
