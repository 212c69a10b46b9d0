// Three-float vector: positions in metres (z up), directions and velocities.
#pragma once

#include <cmath>

struct CVector3 {
    float x, y, z;

    constexpr CVector3() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr CVector3(float px, float py, float pz) : x(px), y(py), z(pz) {}

    CVector3& Set(float px, float py, float pz) {
        x = px;
        y = py;
        z = pz;
        return *this;
    }

    // Component by index 0, 1, 2 (anything else reads z).
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr CVector3 operator+(const CVector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr CVector3 operator-(const CVector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr CVector3 operator-() const { return {-x, -y, -z}; }
    constexpr CVector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr CVector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    CVector3& operator+=(const CVector3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    CVector3& operator-=(const CVector3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    CVector3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    CVector3& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    constexpr bool operator==(const CVector3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const CVector3& o) const { return !(*this == o); }

    constexpr float Dot(const CVector3& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr CVector3 Cross(const CVector3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }
    // Largest absolute component plus a quarter of the other two: the square-root-free measure
    // of the physics code and TMatrix::Orthonormalize.
    float ApproxLength() const {
        const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
        if (ax >= ay && ax >= az) return ax + 0.25f * (ay + az);
        if (ay >= az) return ay + 0.25f * (ax + az);
        return az + 0.25f * (ax + ay);
    }
    constexpr bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

    // Divides by the length; a zero vector is left as it is.
    CVector3& Normalize() {
        const float len = Length();
        if (len > 0.0f) *this /= len;
        return *this;
    }
    CVector3 Normalized() const { return CVector3(*this).Normalize(); }
};

static_assert(sizeof(CVector3) == 12, "three packed floats");

constexpr CVector3 operator*(float s, const CVector3& v) { return v * s; }
constexpr float Dot(const CVector3& a, const CVector3& b) { return a.Dot(b); }
constexpr CVector3 Cross(const CVector3& a, const CVector3& b) { return a.Cross(b); }

// Angle in radians between two vectors (cosine clamped to [-1, 1]); 0 when either is zero.
inline float AngleBetween(const CVector3& a, const CVector3& b) {
    const float lengths = a.Length() * b.Length();
    if (lengths == 0.0f) return 0.0f;
    float c = a.Dot(b) / lengths;
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    return std::acos(c);
}

// True when value lies between the two bounds inclusive, whichever of them is larger.
constexpr bool IsBetween(float value, float a, float b) {
    return a <= b ? (value >= a && value <= b) : (value >= b && value <= a);
}
