// Rigid 3x4 transform: rotation rows 0, 1, 2 then the translation. A point p maps to
// p.x row0 + p.y row1 + p.z row2 + translation.
#pragma once

#include "engine/core/Matrix33.h"
#include "engine/core/Matrix44.h"
#include "engine/core/Vector3.h"

struct CXForm {
    CVector3 row[3];
    CVector3 translation;

    constexpr CXForm() : row{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, translation() {}
    constexpr explicit CXForm(const CVector3& position)
        : row{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, translation(position) {}
    constexpr CXForm(const TMatrix& rotation, const CVector3& position)
        : row{rotation.row[0], rotation.row[1], rotation.row[2]}, translation(position) {}

    // Identity rotation at the position.
    static constexpr CXForm FromPosition(const CVector3& position) { return CXForm(position); }
    CXForm& Assign(const CXForm& other) { return *this = other; }
    CXForm& SetIdentity() { return *this = CXForm(); }

    TMatrix GetRotation() const { return {row[0], row[1], row[2]}; }
    CXForm& SetRotation(const TMatrix& m) {
        row[0] = m.row[0];
        row[1] = m.row[1];
        row[2] = m.row[2];
        return *this;
    }

    CVector3 TransformPoint(const CVector3& p) const {
        return {p.x * row[0].x + p.y * row[1].x + p.z * row[2].x + translation.x,
                p.x * row[0].y + p.y * row[1].y + p.z * row[2].y + translation.y,
                p.x * row[0].z + p.y * row[1].z + p.z * row[2].z + translation.z};
    }
    CVector3 RotateVector(const CVector3& v) const {
        return {v.x * row[0].x + v.y * row[1].x + v.z * row[2].x,
                v.x * row[0].y + v.y * row[1].y + v.z * row[2].y,
                v.x * row[0].z + v.y * row[1].z + v.z * row[2].z};
    }
    // The point in the local frame: component i = row i . (p - translation).
    CVector3 InverseTransformPoint(const CVector3& p) const {
        const float dx = p.x - translation.x, dy = p.y - translation.y, dz = p.z - translation.z;
        return {row[0].x * dx + row[0].y * dy + row[0].z * dz, row[1].x * dx + row[1].y * dy + row[1].z * dz,
                row[2].x * dx + row[2].y * dy + row[2].z * dz};
    }
    CVector3 InverseRotateVector(const CVector3& v) const {
        return {row[0].x * v.x + row[0].y * v.y + row[0].z * v.z, row[1].x * v.x + row[1].y * v.y + row[1].z * v.z,
                row[2].x * v.x + row[2].y * v.y + row[2].z * v.z};
    }

    // this becomes parent composed with local: local is applied first, then parent.
    CXForm& SetComposition(const CXForm& parent, const CXForm& local) {
        const CXForm result(TMatrix(parent.RotateVector(local.row[0]), parent.RotateVector(local.row[1]),
                                    parent.RotateVector(local.row[2])),
                            parent.TransformPoint(local.translation));
        return *this = result;
    }
    // The composition with this as the parent and other as the local transform.
    CXForm Compose(const CXForm& other) const { return CXForm().SetComposition(*this, other); }
    // Other expressed in this frame; of the identity it is the rigid inverse.
    CXForm GetRelative(const CXForm& other) const {
        return {TMatrix(InverseRotateVector(other.row[0]), InverseRotateVector(other.row[1]),
                        InverseRotateVector(other.row[2])),
                InverseTransformPoint(other.translation)};
    }

    // Turn the rotation in place about its own first, second or third axis.
    CXForm& RotateLocalX(float angle);
    CXForm& RotateLocalY(float angle);
    CXForm& RotateLocalZ(float angle);
    // Rotation becomes AxisAngleToMatrix(axis, angle) x rotation (axis in this frame).
    CXForm& RotateAboutAxis(const CVector3& axis, float angle);
    // Turns row 0 toward the target; rebuild makes row 1 level and row 2 their cross product,
    // otherwise the minimal rotation carries all rows along.
    CXForm& TurnToward(const CVector3& target, bool rebuild);
    // Linear translation, spherical rotation.
    CXForm& Interpolate(const CXForm& from, const CXForm& to, float t);

    // Exact comparisons.
    bool IsIdentity() const;
    bool IsNear(const CXForm& other, float maxDistance, float maxRowDifference) const;
    // False when any of the twelve floats is NaN.
    bool IsValid() const;
    // 0 unscaled, 1 uniformly scaled, 2 non-uniformly scaled rows.
    int GetScaleKind(float tolerance) const;
    // Determinant of the rotation part negative (or NaN).
    bool IsMirrored() const { return !(GetRotation().Determinant() >= 0.0f); }

    // Rows 0-2 in the first three columns of rows 0-2, translation in row 3, column 3 = (0, 0, 0, 1).
    void ToMatrix44(CMatrix44& out) const;
    void ToMatrix44(float out[16]) const;
    // The reverse; column 3 is ignored.
    CXForm& SetFromMatrix44Values(const float values[16]);
    CXForm& SetFromMatrix44Values(const CMatrix44& m) { return SetFromMatrix44Values(m.Data()); }
};

static_assert(sizeof(CXForm) == 48, "twelve packed floats");

// out = parent composed with local.
inline void ComposeXForms(const CXForm& parent, const CXForm& local, CXForm& out) {
    out.SetComposition(parent, local);
}
