/*
 * Computes the determinant and adjugate of a 4x4 matrix from signed 3x3 minors. The determinant
 * expands along row 0.
 */
#include "engine/core/Matrix44.h"

namespace {

// Determinant of the 3x3 minor of m without row r and column c.
float Minor(const CMatrix44& m, int r, int c) {
    // Lists the indices that remain: leaving out 1 gives 0, 2, 3.
    int rows[3], cols[3];
    for (int i = 0, k = 0; i < 4; ++i)
        if (i != r) rows[k++] = i;
    for (int i = 0, k = 0; i < 4; ++i)
        if (i != c) cols[k++] = i;
    auto e = [&](int i, int j) { return m.m[rows[i]][cols[j]]; };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

float Cofactor(const CMatrix44& m, int r, int c) { return ((r + c) & 1 ? -1.0f : 1.0f) * Minor(m, r, c); }

}  // namespace

float CMatrix44::Determinant() const {
    float det = 0.0f;
    for (int c = 0; c < 4; ++c) det += m[0][c] * Cofactor(*this, 0, c);
    return det;
}

void CMatrix44::Adjugate(CMatrix44& out) const {
    CMatrix44 adjugate;
    // Cofactors are stored transposed, so the matrix times its adjugate is the determinant times
    // the identity. The local result keeps the source intact when out is this matrix.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) adjugate.m[c][r] = Cofactor(*this, r, c);
    out = adjugate;
}
