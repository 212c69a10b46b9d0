/*
 * Repairs rotation matrices that have drifted, and builds or interpolates rotations. Both
 * Orthonormalize methods keep the direction of the first axis, rebuild the second from the third
 * and first, then the third from the new pair; the old second axis is not used.
 */
#include "engine/core/Matrix33.h"

#include <cmath>

#include "engine/core/DebugPrintf.h"
#include "engine/core/Quaternion.h"

namespace {

CVector3 DivideByApproxLength(const CVector3& v) {
    float len = v.ApproxLength();
    // A zero vector is divided by 1 and stays zero, which lets Orthonormalize detect it
    // afterwards.
    if (len == 0.0f) len = 1.0f;
    return v / len;
}

}  // namespace

bool TMatrix::Orthonormalize() {
    const CVector3 c0 = DivideByApproxLength(GetColumn(0));
    const CVector3 c1 = DivideByApproxLength(GetColumn(2).Cross(c0));
    const CVector3 c2 = DivideByApproxLength(c0.Cross(c1));
    SetColumn(0, c0);
    SetColumn(1, c1);
    SetColumn(2, c2);
    if (c0.IsZero() || c1.IsZero() || c2.IsZero()) {
        DebugPrintf("TMatrix: Error in Orthonormalization! - resetting to identity!\n");
        SetIdentity();
        return false;
    }
    return true;
}

bool COrientation::Orthonormalize() {
    CVector3 r0 = row[0];
    r0.Normalize();
    CVector3 r1 = row[2].Cross(r0);
    r1.Normalize();
    // Needs no normalising: r0 and r1 are already perpendicular unit vectors.
    const CVector3 r2 = r0.Cross(r1);
    row[0] = r0;
    row[1] = r1;
    row[2] = r2;
    if (r0.IsZero() || r1.IsZero() || r2.IsZero()) {
        DebugPrintf("COrientation: Error in Orthonormalization! - resetting to identity!\n");
        SetIdentity();
        return false;
    }
    return true;
}

void AxisAngleToMatrix(TMatrix& out, const CVector3& axis, float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    const float x = axis.x, y = axis.y, z = axis.z;
    // The axis lies along x, where x is 1 or -1 and sets the sign of the sine terms.
    if (y * y + z * z == 0.0f) {
        out.Set(1.0f, 0.0f, 0.0f, 0.0f, c, s * x, 0.0f, -s * x, c);
        return;
    }
    const float t = 1.0f - c;
    // A quarter turn about z (c = 0, s = 1, t = 1) gives rows (0, 1, 0), (-1, 0, 0), (0, 0, 1), so
    // x maps to y.
    out.Set(c + x * x * t, x * y * t + z * s, x * z * t - y * s,
            x * y * t - z * s, c + y * y * t, y * z * t + x * s,
            x * z * t + y * s, y * z * t - x * s, c + z * z * t);
}

// Both inputs become quaternions before out is written, so out may be one of them.
void Matrix33Slerp(TMatrix& out, const TMatrix& from, const TMatrix& to, float t) {
    CQuaternion a, b, q;
    a.SetFromMatrix(from);
    b.SetFromMatrix(to);
    q.Slerp(a, b, t);
    q.ToMatrix(out);
}
