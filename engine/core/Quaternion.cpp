/*
 * Converts rotations between matrices and quaternions and blends two quaternions. The two
 * conversions share one sign convention: w times a component comes from the difference of two
 * mirrored off-diagonal elements, so a sign changed in one must change in the other. Slerp builds
 * its result apart from its inputs, so either input may be the object itself.
 */
#include "engine/core/Quaternion.h"

#include <cmath>

CQuaternion& CQuaternion::SetFromMatrix(const TMatrix& m) {
    const float trace = m(0, 0) + m(1, 1) + m(2, 2);
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        w = 0.5f * s;
        const float t = 0.5f / s;
        x = (m(1, 2) - m(2, 1)) * t;
        y = (m(2, 0) - m(0, 2)) * t;
        z = (m(0, 1) - m(1, 0)) * t;
        return *this;
    }
    // Here w may be near zero, so the largest diagonal element picks the component to divide by.
    // The diagonal 1, -1, -1 picks x: s = 2, x = 1, w = 0.
    int i = 0;
    if (m(1, 1) > m(0, 0)) i = 1;
    if (m(2, 2) > m(i, i)) i = 2;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const float s = std::sqrt(m(i, i) - (m(k, k) + m(j, j)) + 1.0f);
    CQuaternion q;
    q[i] = 0.5f * s;
    const float t = s != 0.0f ? 0.5f / s : 0.0f;
    q.w = (m(j, k) - m(k, j)) * t;
    q[j] = (m(i, j) + m(j, i)) * t;
    q[k] = (m(i, k) + m(k, i)) * t;
    return *this = q;
}

void CQuaternion::ToMatrix(TMatrix& out) const {
    out.Set(1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * w * z, 2.0f * x * z - 2.0f * w * y,
            2.0f * x * y - 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z + 2.0f * w * x,
            2.0f * x * z + 2.0f * w * y, 2.0f * y * z - 2.0f * w * x, 1.0f - 2.0f * x * x - 2.0f * y * y);
}

CQuaternion& CQuaternion::Slerp(const CQuaternion& from, const CQuaternion& to, float t) {
    float dot = from.Dot(to);
    float sign = 1.0f;
    if (dot < 0.0f) {
        dot = -dot;
        sign = -1.0f;
    }
    float w0, w1;
    // Keeps the division below away from a sine near zero, and acos away from a dot rounded above
    // 1.
    if (1.0f - dot <= 0.001f) {
        w0 = 1.0f - t;
        w1 = t;
    } else {
        const float theta = std::acos(dot);
        const float s = std::sin(theta);
        w0 = std::sin((1.0f - t) * theta) / s;
        w1 = std::sin(t * theta) / s;
    }
    w1 *= sign;
    CQuaternion q(w0 * from.x + w1 * to.x, w0 * from.y + w1 * to.y, w0 * from.z + w1 * to.z,
                  w0 * from.w + w1 * to.w);
    float len = q.Length();
    if (len == 0.0f) len = 1.0f;
    return Set(q.x / len, q.y / len, q.z / len, q.w / len);
}
