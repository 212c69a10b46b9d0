// The polyhedron code's rigid transform: rotation rows r0, r1, r2 then a translation t; a point
// maps to (r0 . p, r1 . p, r2 . p) + t. The same mapping as a CXForm whose rotation rows are its
// columns.
#pragma once

#include "engine/core/XForm.h"

struct FrameTransform {
    CVector3 r[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    CVector3 t;

    CVector3 Rotate(const CVector3& v) const { return {r[0].Dot(v), r[1].Dot(v), r[2].Dot(v)}; }
    CVector3 Map(const CVector3& p) const { return Rotate(p) + t; }

    // Applies b, then a.
    static FrameTransform Compose(const FrameTransform& a, const FrameTransform& b) {
        FrameTransform out;
        for (int i = 0; i < 3; ++i)
            out.r[i] = CVector3(a.r[i].x * b.r[0].x + a.r[i].y * b.r[1].x + a.r[i].z * b.r[2].x,
                                a.r[i].x * b.r[0].y + a.r[i].y * b.r[1].y + a.r[i].z * b.r[2].y,
                                a.r[i].x * b.r[0].z + a.r[i].y * b.r[1].z + a.r[i].z * b.r[2].z);
        out.t = a.Rotate(b.t) + a.t;
        return out;
    }
    // this becomes Compose(a, this).
    FrameTransform& Premultiply(const FrameTransform& a) { return *this = Compose(a, *this); }
    // The inverse of a rotation with translation.
    static FrameTransform Invert(const FrameTransform& a) {
        FrameTransform out;
        out.r[0] = {a.r[0].x, a.r[1].x, a.r[2].x};
        out.r[1] = {a.r[0].y, a.r[1].y, a.r[2].y};
        out.r[2] = {a.r[0].z, a.r[1].z, a.r[2].z};
        out.t = -out.Rotate(a.t);
        return out;
    }
    // Rotation rows = the form's rotation columns, the same translation.
    static FrameTransform FromXForm(const CXForm& x) {
        FrameTransform out;
        for (int i = 0; i < 3; ++i) out.r[i] = {x.row[0][i], x.row[1][i], x.row[2][i]};
        out.t = x.translation;
        return out;
    }
};
