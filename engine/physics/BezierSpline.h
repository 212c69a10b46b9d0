// A curve laid out by the level designer as runs of control points, read from a mesh placement
// and filed in the octree so queries can find splines by their flag bit. The control points are
// kept; no curve is evaluated from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/XForm.h"
#include "engine/spatial/BoundedObject.h"

// 40 bytes in the placement data: points A, B, C and a word kept uninterpreted.
struct SplineControlRecord {
    CVector3 a;
    CVector3 b;
    CVector3 c;
    uint32_t word = 0;
};

class CBezierSpline : public CBoundedObject {
public:
    // Marks itself drawable and a spline (0x1000200).
    CBezierSpline();
    ~CBezierSpline() override = default;

    // Id, kind byte, word, bounds and the control records from the placement bytes. Data that
    // is too short for its record count, or holds a non-finite number, leaves the spline as it
    // was and gives false.
    bool ReadPlacement(const uint8_t* data, size_t size);
    // Maps every record's A, then C, then B, and recomputes the bounds. A result with a
    // negative or non-finite coordinate (outside the region the octree handles) leaves the
    // spline as it was and gives false.
    bool ApplyTransform(const CXForm& transform);
    // The box around every record's three points; the zero box at the origin without records.
    void ComputeBounds();

    int32_t id = -1;
    uint8_t kindByte = 0;
    uint32_t word = 0;
    std::vector<SplineControlRecord> records;
};
