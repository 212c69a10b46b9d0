/*
 * Turns, aims, blends, compares and exports a transform held as three rotation rows and a
 * translation. Row 0 is the facing direction that TurnToward aims. Local turns mix two rows
 * directly, while turns about a free axis go through a 3x3 matrix and SetRotation. The turning
 * methods leave the translation alone, and every changing method returns the transform for
 * chaining.
 */
#include "engine/core/XForm.h"

#include <algorithm>
#include <cmath>

namespace {

// Mixes two rows: a becomes c a - s b, b becomes s a + c b.
void TurnRows(CVector3& a, CVector3& b, float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    const CVector3 na = a * c - b * s;
    // Needs the old a, so both results are computed before either row is written.
    const CVector3 nb = a * s + b * c;
    a = na;
    b = nb;
}

}  // namespace

CXForm& CXForm::RotateLocalX(float angle) {
    TurnRows(row[1], row[2], angle);
    return *this;
}

CXForm& CXForm::RotateLocalY(float angle) {
    // The rows go in cyclic order, 2 then 0; swapping them would reverse the turn.
    TurnRows(row[2], row[0], angle);
    return *this;
}

CXForm& CXForm::RotateLocalZ(float angle) {
    TurnRows(row[0], row[1], angle);
    return *this;
}

CXForm& CXForm::RotateAboutAxis(const CVector3& axis, float angle) {
    TMatrix r;
    AxisAngleToMatrix(r, axis, angle);
    // The turn is the left factor here but the right one in TurnToward; matrix products depend on
    // that order.
    return SetRotation(r.Multiply(GetRotation()));
}

CXForm& CXForm::TurnToward(const CVector3& target, bool rebuild) {
    CVector3 d = target - translation;
    // A target at the transform's own position gives no direction: keep facing as before.
    if (d.IsZero()) return *this;
    d /= d.Length();
    if (rebuild) {
        // Drops any roll, since row 1 gets no z part. A direction of (0, 1, 0) gives the rows (0,
        // 1, 0), (-1, 0, 0) and (0, 0, 1).
        row[0] = d;
        row[1].Set(-d.y, d.x, 0.0f);
        row[1].Normalize();
        row[2] = row[0].Cross(row[1]);
        return *this;
    }
    // Clamped: rounding can put the cosine just outside [-1, 1].
    const float a = std::acos(std::clamp(row[0].Dot(d), -1.0f, 1.0f));
    if (a == 0.0f) return *this;
    // Perpendicular to the old and new facing; its length is zero when they are parallel.
    CVector3 axis = d.Cross(row[0]);
    const float len = axis.Length();
    if (len > 0.0f) {
        axis /= len;
        TMatrix r;
        AxisAngleToMatrix(r, axis, -a);
        return SetRotation(GetRotation().Multiply(r));
    }
    // Facing exactly away: half a turn about the third axis keeps the frame right-handed.
    row[0] = -row[0];
    row[1] = -row[1];
    return *this;
}

CXForm& CXForm::Interpolate(const CXForm& from, const CXForm& to, float t) {
    // Computed before the rotation is written, so from or to may be this transform.
    const CVector3 position = from.translation + (to.translation - from.translation) * t;
    TMatrix r;
    Matrix33Slerp(r, from.GetRotation(), to.GetRotation(), t);
    SetRotation(r);
    translation = position;
    return *this;
}

bool CXForm::IsIdentity() const {
    return row[0] == CVector3(1.0f, 0.0f, 0.0f) && row[1] == CVector3(0.0f, 1.0f, 0.0f) &&
           row[2] == CVector3(0.0f, 0.0f, 1.0f) && translation == CVector3();
}

bool CXForm::IsNear(const CXForm& other, float maxDistance, float maxRowDifference) const {
    if ((translation - other.translation).LengthSquared() > maxDistance * maxDistance) return false;
    // Squared to match LengthSquared: a limit of 0.1 is compared as 0.01.
    const float rowLimit = maxRowDifference * maxRowDifference;
    for (int i = 0; i < 3; ++i)
        if ((row[i] - other.row[i]).LengthSquared() > rowLimit) return false;
    return true;
}

// Rejects NaN alone; an infinity passes, unlike in IsFinite.
bool CXForm::IsValid() const {
    for (int i = 0; i < 3; ++i)
        if (std::isnan(translation[i])) return false;
    for (const CVector3& r : row)
        if (std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.z)) return false;
    return true;
}

// Returns 0 for unit rows, 1 for a uniform scale and 2 for an uneven one. With tolerance 0.01,
// lengths 2, 2, 2 give 1 and lengths 1, 1, 2 give 2.
int CXForm::GetScaleKind(float tolerance) const {
    const float l0 = row[0].Length(), l1 = row[1].Length(), l2 = row[2].Length();
    const float largest = std::max({l0, l1, l2}), smallest = std::min({l0, l1, l2});
    if (std::fabs(largest - 1.0f) < tolerance && std::fabs(smallest - 1.0f) < tolerance) return 0;
    return largest - smallest >= tolerance ? 2 : 1;
}

void CXForm::ToMatrix44(float out[16]) const {
    for (int r = 0; r < 3; ++r) {
        out[r * 4 + 0] = row[r].x;
        out[r * 4 + 1] = row[r].y;
        out[r * 4 + 2] = row[r].z;
        out[r * 4 + 3] = 0.0f;
    }
    // Row vectors put the translation in the last row, with 0, 0, 0, 1 down the last column.
    out[12] = translation.x;
    out[13] = translation.y;
    out[14] = translation.z;
    out[15] = 1.0f;
}

void CXForm::ToMatrix44(CMatrix44& out) const { ToMatrix44(out.Data()); }

// Ignores the fourth column, values 3, 7, 11 and 15, so only a matrix with 0, 0, 0, 1 there
// survives a round trip.
CXForm& CXForm::SetFromMatrix44Values(const float values[16]) {
    for (int r = 0; r < 3; ++r) row[r].Set(values[r * 4 + 0], values[r * 4 + 1], values[r * 4 + 2]);
    translation.Set(values[12], values[13], values[14]);
    return *this;
}
