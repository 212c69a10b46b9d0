// Rotation quaternion x, y, z, w (w last); identity (0, 0, 0, 1).
#pragma once

#include <cmath>

#include "engine/core/Matrix33.h"

struct CQuaternion {
    float x, y, z, w;

    constexpr CQuaternion() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr CQuaternion(float px, float py, float pz, float pw) : x(px), y(py), z(pz), w(pw) {}

    CQuaternion& Set(float px, float py, float pz, float pw) {
        x = px;
        y = py;
        z = pz;
        w = pw;
        return *this;
    }
    CQuaternion& SetIdentity() { return Set(0.0f, 0.0f, 0.0f, 1.0f); }
    constexpr float Dot(const CQuaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    float Length() const { return std::sqrt(Dot(*this)); }
    // Component by index 0..3 (x, y, z, w).
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

    CQuaternion& SetFromMatrix(const TMatrix& m);
    void ToMatrix(TMatrix& out) const;
    TMatrix ToMatrix() const {
        TMatrix m;
        ToMatrix(m);
        return m;
    }
    // Along the shorter arc; linear weights when 1 - |dot| <= 0.001; the result is normalised.
    CQuaternion& Slerp(const CQuaternion& from, const CQuaternion& to, float t);
};

static_assert(sizeof(CQuaternion) == 16, "four packed floats");
