// Keyframe animation: controllers that turn a time into a pose and a scalar, their serialised
// block, and the animation data block of a mesh file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/Matrix33.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"

namespace platform {
class ByteReader;
class ByteWriter;
}  // namespace platform

class CNodeAnimController {
public:
    virtual ~CNodeAnimController() = default;
    virtual float GetStartTime() const = 0;
    virtual float GetFrameTime() const = 0;
    virtual float GetLength() const = 0;
    virtual void EvaluateTransform(float time, CXForm& pose) const = 0;
    virtual float EvaluateScalar(float time) const = 0;
    virtual void ReduceKeys(float positionTolerance, float rotationTolerance, float stretchTolerance) = 0;
};

// A key of one array: its time, 1 / (next key's time - its time) (0 for the last) and value.
template <typename Value>
struct Keyframe {
    float time = 0.0f;
    float inverseInterval = 0.0f;
    Value value;
};

using PositionKey = Keyframe<CVector3>;
using RotationKey = Keyframe<CQuaternion>;
using StretchKey = Keyframe<TMatrix>;

struct ScalarKey {
    float time = 0.0f;
    float inverseInterval = 0.0f;
    float value = 0.0f;
    float endValue = 0.0f;  // what the interval from this key to the next reaches at its end
};

class CKeyframeController : public CNodeAnimController {
public:
    static constexpr size_t kHeaderBytes = 92;

    float GetStartTime() const override { return startTime; }
    float GetFrameTime() const override { return frameTime; }
    float GetLength() const override { return length; }
    void EvaluateTransform(float time, CXForm& pose) const override;
    float EvaluateScalar(float time) const override;
    void ReduceKeys(float positionTolerance, float rotationTolerance, float stretchTolerance) override;

    // Reads one block; false (and the controller emptied) when the counts run past the data.
    bool Read(platform::ByteReader& in);
    // Recomputes the length, then appends the block.
    void Write(platform::ByteWriter& out);
    size_t SerializedSize() const;
    void UpdateLength();
    // Sets every key's inverse interval from the key times.
    void UpdateInverseIntervals();

    // The interval of the stretch keys around the time: false when there are none (or the keys
    // are not sorted). Outside an interval a and b are the same key.
    bool FindStretchKeys(float time, const StretchKey** a, const StretchKey** b, float* u) const;

    char name[64] = {};
    float length = 0.0f;
    float startTime = 0.0f;
    float frameTime = 0.0f;
    std::vector<PositionKey> positionKeys;
    std::vector<RotationKey> rotationKeys;
    std::vector<StretchKey> stretchKeys;
    std::vector<ScalarKey> scalarKeys;
};

class MeshAnimationData {
public:
    uint32_t version = 1;
    std::vector<CKeyframeController> controllers;

    size_t SerializedSize() const;
    void Write(platform::ByteWriter& out);
    // False when the block is cut short; the controllers read so far are dropped.
    bool Read(platform::ByteReader& in);
    // The largest absolute element of every stretch matrix, at least 1.0.
    float GetMaxStretch() const;
};
