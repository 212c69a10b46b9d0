// 4x4 device matrix by rows (row-vector convention: p' = (p, 1) x M).
#pragma once

#include <cstring>

#include "engine/core/Matrix33.h"

struct CMatrix44 {
    float m[4][4];

    constexpr CMatrix44() : m{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}} {}

    CMatrix44& SetIdentity() { return SetDiagonal(1.0f); }
    // Sixteen values row by row.
    CMatrix44& Set(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                   float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33) {
        const float v[16] = {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33};
        std::memcpy(m, v, sizeof m);
        return *this;
    }
    // s on the diagonal, 0 elsewhere.
    CMatrix44& SetDiagonal(float s) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m[r][c] = r == c ? s : 0.0f;
        return *this;
    }
    CMatrix44& Copy(const CMatrix44& other) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m[r][c] = other.m[r][c];
        return *this;
    }
    CMatrix44& Assign(const CMatrix44& other) {
        std::memmove(m, other.m, sizeof m);
        return *this;
    }
    // this x other.
    CMatrix44 Multiply(const CMatrix44& other) const {
        CMatrix44 out;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out.m[r][c] = m[r][0] * other.m[0][c] + m[r][1] * other.m[1][c] + m[r][2] * other.m[2][c] +
                              m[r][3] * other.m[3][c];
        return out;
    }
    // Identity with the upper-left 3x3 taken from the matrix.
    CMatrix44& SetFromMatrix33(const TMatrix& r) {
        SetIdentity();
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) m[i][c] = r(i, c);
        return *this;
    }
    // Cofactor expansion; the adjugate satisfies this x adjugate = determinant x identity.
    float Determinant() const;
    void Adjugate(CMatrix44& out) const;

    const float* Data() const { return &m[0][0]; }
    float* Data() { return &m[0][0]; }
};

static_assert(sizeof(CMatrix44) == 64, "sixteen packed floats");
