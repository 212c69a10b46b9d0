// 3x3 matrices: TMatrix and the orientation COrientation built on it. The file is named for the
// size, beside Matrix44.h. Vectors are rows: v maps to v.x row0 + v.y row1 + v.z row2, so A
// followed by B is A x B.
#pragma once

#include "engine/core/Vector3.h"

struct TMatrix {
    CVector3 row[3];

    constexpr TMatrix() : row{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}} {}
    constexpr TMatrix(const CVector3& r0, const CVector3& r1, const CVector3& r2) : row{r0, r1, r2} {}

    // Element at row r, column c.
    float operator()(int r, int c) const { return row[r][c]; }
    float& operator()(int r, int c) { return row[r][c]; }
    CVector3 GetColumn(int c) const { return {row[0][c], row[1][c], row[2][c]}; }
    TMatrix& SetColumn(int c, const CVector3& v) {
        row[0][c] = v.x;
        row[1][c] = v.y;
        row[2][c] = v.z;
        return *this;
    }

    TMatrix& SetIdentity() { return *this = TMatrix(); }
    TMatrix& Set(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                 float m22) {
        row[0].Set(m00, m01, m02);
        row[1].Set(m10, m11, m12);
        row[2].Set(m20, m21, m22);
        return *this;
    }
    TMatrix& Assign(const TMatrix& other) { return *this = other; }

    CVector3 GetRow(int i) const { return row[i]; }
    void GetRow(int i, CVector3& out) const { out = row[i]; }

    // The library's convention: v.x row0 + v.y row1 + v.z row2.
    CVector3 RotateVector(const CVector3& v) const { return row[0] * v.x + row[1] * v.y + row[2] * v.z; }
    // The rigid-body tensors' convention: component i = row i . v.
    CVector3 TransformVector(const CVector3& v) const { return {row[0].Dot(v), row[1].Dot(v), row[2].Dot(v)}; }

    // this x other.
    TMatrix Multiply(const TMatrix& other) const {
        return {other.RotateVector(row[0]), other.RotateVector(row[1]), other.RotateVector(row[2])};
    }
    void Multiply(const TMatrix& other, TMatrix& out) const { out = Multiply(other); }

    TMatrix Transposed() const { return {GetColumn(0), GetColumn(1), GetColumn(2)}; }
    void Transposed(TMatrix& out) const { out = Transposed(); }
    float Determinant() const { return row[0].Dot(row[1].Cross(row[2])); }

    // Element-wise.
    TMatrix& AddInPlace(const TMatrix& other) {
        for (int i = 0; i < 3; ++i) row[i] += other.row[i];
        return *this;
    }
    TMatrix& ScaleInPlace(float s) {
        for (CVector3& r : row) r *= s;
        return *this;
    }
    void Add(const TMatrix& other, TMatrix& out) const { out = TMatrix(*this).AddInPlace(other); }
    void Subtract(const TMatrix& other, TMatrix& out) const {
        out = TMatrix(row[0] - other.row[0], row[1] - other.row[1], row[2] - other.row[2]);
    }
    void Scale(float s, TMatrix& out) const { out = TMatrix(*this).ScaleInPlace(s); }
    // this = a + (b - a) u, element by element.
    TMatrix& Lerp(const TMatrix& a, const TMatrix& b, float u) {
        for (int i = 0; i < 3; ++i) row[i] = a.row[i] + (b.row[i] - a.row[i]) * u;
        return *this;
    }

    // Re-orthonormalises by columns with approximate lengths (no square roots). A column that
    // comes out zero resets the matrix to the identity with a diagnostic and returns false.
    bool Orthonormalize();
};

static_assert(sizeof(TMatrix) == 36, "nine packed floats");

// Orientation kept orthonormal by rows with exact lengths.
struct COrientation : TMatrix {
    constexpr COrientation() = default;
    constexpr COrientation(const TMatrix& m) : TMatrix(m) {}
    constexpr COrientation(const CVector3& r0, const CVector3& r1, const CVector3& r2) : TMatrix(r0, r1, r2) {}

    // A row that comes out zero resets to the identity with a diagnostic (and false).
    bool Orthonormalize();
};

// Right-handed rotation of angle radians about a unit axis.
void AxisAngleToMatrix(TMatrix& out, const CVector3& axis, float angle);
// Spherical interpolation of two rotations through quaternions.
void Matrix33Slerp(TMatrix& out, const TMatrix& from, const TMatrix& to, float t);
