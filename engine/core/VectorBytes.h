// A vector in the files' byte formats: three little-endian f32, x first; a transform as its three
// rotation rows, then the translation.
#pragma once

#include <cmath>

#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"
#include "platform/ByteStream.h"

inline CVector3 ReadVector(platform::ByteReader& in) {
    CVector3 v;
    v.x = in.F32();
    v.y = in.F32();
    v.z = in.F32();
    return v;
}

inline void WriteVector(platform::ByteWriter& out, const CVector3& v) {
    out.F32(v.x);
    out.F32(v.y);
    out.F32(v.z);
}

inline CXForm ReadXForm(platform::ByteReader& in) {
    CXForm x;
    for (CVector3& r : x.row) r = ReadVector(in);
    x.translation = ReadVector(in);
    return x;
}

inline void WriteXForm(platform::ByteWriter& out, const CXForm& x) {
    for (const CVector3& r : x.row) WriteVector(out, r);
    WriteVector(out, x.translation);
}

// What a file brings in must be a number before anything places or bounds by it.
inline bool IsFinite(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline bool IsFinite(const CXForm& x) {
    return IsFinite(x.row[0]) && IsFinite(x.row[1]) && IsFinite(x.row[2]) && IsFinite(x.translation);
}
