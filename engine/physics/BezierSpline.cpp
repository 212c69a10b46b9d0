/*
 * Fills a spline's control records and bounding box from placement bytes, or maps the records
 * through a transform. Both paths build their result in local variables and store it only after
 * the checks have passed. Reading takes the box from the bytes, while a transform recomputes it
 * from the mapped points.
 */
#include "engine/physics/BezierSpline.h"

#include "engine/core/VectorBytes.h"
#include "engine/spatial/FloatOrder.h"
#include "platform/ByteStream.h"

namespace {
// 4 (id) + 1 (kind) + 4 (word) + 24 (two box corners) + 4 (count) = 37.
constexpr size_t kHeaderSize = 37;
constexpr size_t kRecordSize = 40;

// A NaN fails these comparisons too.
bool IsNonNegative(const CVector3& v) { return v.x >= 0.0f && v.y >= 0.0f && v.z >= 0.0f; }
}  // namespace

CBezierSpline::CBezierSpline() { flags |= CollisionFlags::Spline | CollisionFlags::Drawable; }

bool CBezierSpline::ReadPlacement(const uint8_t* data, size_t size) {
    platform::ByteReader in(data, size);
    const int32_t newId = in.I32();
    const uint8_t newKind = in.U8();
    const uint32_t newWord = in.U32();
    CBoundingBox newBox;
    newBox.minimum = ReadVector(in);
    newBox.maximum = ReadVector(in);
    const uint32_t n = in.U32();
    // The count is checked against the remaining bytes before the vector is sized by it, so a
    // wrong count cannot cause a huge allocation: n = 2 needs 80 bytes after the header.
    if (!in.Ok() || in.Position() != kHeaderSize || !in.Has(size_t(n) * kRecordSize) || !IsFiniteBox(newBox))
        return false;
    std::vector<SplineControlRecord> newRecords(n);
    for (SplineControlRecord& r : newRecords) {
        r.a = ReadVector(in);
        r.b = ReadVector(in);
        r.c = ReadVector(in);
        r.word = in.U32();
        if (!IsFiniteVector(r.a) || !IsFiniteVector(r.b) || !IsFiniteVector(r.c)) return false;
    }
    if (!in.Ok()) return false;
    id = newId;
    kindByte = newKind;
    word = newWord;
    box = newBox;
    records = std::move(newRecords);
    return true;
}

bool CBezierSpline::ApplyTransform(const CXForm& transform) {
    std::vector<SplineControlRecord> mapped = records;
    for (SplineControlRecord& r : mapped) {
        r.a = transform.TransformPoint(r.a);
        r.c = transform.TransformPoint(r.c);
        r.b = transform.TransformPoint(r.b);
        for (const CVector3* p : {&r.a, &r.b, &r.c})
            if (!IsFiniteVector(*p) || !IsNonNegative(*p)) return false;
    }
    records = std::move(mapped);
    ComputeBounds();
    return true;
}

void CBezierSpline::ComputeBounds() {
    if (records.empty()) {
        box = CBoundingBox();
        return;
    }
    // Seeding from the first record keeps a default box at the origin from stretching the result.
    box.SetFromTwoPoints(records[0].a, records[0].b);
    for (const SplineControlRecord& r : records) {
        box.GrowToPoint(r.a);
        box.GrowToPoint(r.b);
        box.GrowToPoint(r.c);
    }
}
