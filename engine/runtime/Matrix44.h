// 4x4 device matrix by rows (row-vector convention: p' = (p, 1) x M).
#pragma once

#include <cstring>

#include "engine/runtime/Matrix33.h"

struct CMatrix44 {
    float m[4][4];

    constexpr CMatrix44() : m{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}} {}

    CMatrix44& SetIdentity() { return SetDiagonal(1.0f); }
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
    const float* Data() const { return &m[0][0]; }
    float* Data() { return &m[0][0]; }
};
