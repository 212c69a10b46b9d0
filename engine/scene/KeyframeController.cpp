/*
 * Samples, thins and serialises keyframe tracks. Evaluation sends each track through one shared
 * search, FindKeys, which yields two keys and a blend factor. That search relies on ascending key
 * times and on the stored inverse intervals, so a change of key times must be followed by
 * UpdateInverseIntervals. Read and Write follow the same field order and SerializedSize repeats
 * that layout as byte counts, so the three have to change together.
 */
#include "engine/scene/KeyframeController.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/VectorBytes.h"
#include "platform/ByteStream.h"

namespace {

// The key search shared by every array: the left key, the right key (the same as the left
// outside an interval) and the factor between them. False when the array has no say.
template <typename Key>
bool FindKeys(const std::vector<Key>& keys, float t, const Key** a, const Key** b, float* u) {
    const size_t n = keys.size();
    if (n == 0) return false;
    *u = 0.0f;
    // Times at or before the first key hold its value. Past this test keys[0].time lies before t,
    // which the search below builds on.
    if (t <= keys[0].time) {
        *a = *b = &keys[0];
        return true;
    }
    size_t lo = 0, hi = n, mid = n / 2;
    // Binary search in which, for sorted keys, keys[lo] is never later than t. With times 0, 10,
    // 20, 30 and t = 12, mid starts at 2, moves to 1, and key 2 is then found later than t, so the
    // result is keys 1 and 2 with factor (12 - 10) * 0.1 = 0.2.
    while (mid < hi && mid >= lo) {
        if (keys[mid].time > t) {
            hi = mid;
            mid = (mid + lo) / 2;
        } else if (mid == n - 1) {
            *a = *b = &keys[n - 1];
            return true;
        } else {
            lo = mid + 1;
            if (keys[lo].time > t) {
                float f = (t - keys[mid].time) * keys[mid].inverseInterval;
                f = std::clamp(f, 0.0f, 1.0f);
                *a = &keys[mid];
                *b = &keys[mid + 1];
                // At either end of the interval both pointers collapse onto one key and the factor
                // is 0, so callers can test a != b to learn whether to blend.
                if (f <= 0.0f) *b = *a;
                else if (f >= 1.0f) *a = *b;
                *u = (f > 0.0f && f < 1.0f) ? f : 0.0f;
                return true;
            }
            mid = (hi + lo) / 2;
        }
    }
    // Sorted keys return from inside the loop; only unordered times let the range run out.
    return false;
}

template <typename Key>
void SetInverseIntervals(std::vector<Key>& keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
        // The last key and a key sharing its time with the next get 0, which avoids a division by
        // zero and makes FindKeys hold the left key.
        const float span = i + 1 < keys.size() ? keys[i + 1].time - keys[i].time : 0.0f;
        keys[i].inverseInterval = span != 0.0f ? 1.0f / span : 0.0f;
    }
}

// A count is taken only when that many keys of the given size are there.
bool ReadCount(platform::ByteReader& in, size_t keySize, uint32_t& count) {
    count = in.U32();
    // Checking before the caller resizes keeps a bad count from causing a huge allocation.
    // Dividing the remaining bytes also avoids a product that could wrap: with 100 bytes left and
    // 20-byte keys, 5 passes and 6 fails the reader.
    if (!in.Ok() || count > in.Remaining() / keySize) {
        in.Fail();
        return false;
    }
    return true;
}

// Works on a copy, so the stored key keeps its length. A zero quaternion is converted undivided.
TMatrix RotationOf(CQuaternion q) {
    const float len = q.Length();
    if (len != 0.0f) q.Set(q.x / len, q.y / len, q.z / len, q.w / len);
    return q.ToMatrix();
}

// The largest angle between matching rows, so one axis that strays is enough to reject a
// prediction.
float RowAngle(const TMatrix& a, const TMatrix& b) {
    float worst = 0.0f;
    for (int i = 0; i < 3; ++i) worst = std::max(worst, AngleBetween(a.row[i], b.row[i]));
    return worst;
}

float MatrixDifference(const TMatrix& a, const TMatrix& b) {
    float worst = 0.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(a(r, c) - b(r, c)));
    return worst;
}

// Greedy reduction: an anchor is kept, and the run of keys after it grows while every key in
// between is predicted from the anchor and the run's end within the tolerance.
template <typename Key, typename Error>
void ReduceArray(std::vector<Key>& keys, Error error) {
    const size_t n = keys.size();
    if (n < 3) return;
    std::vector<Key> kept;
    size_t a = 0;
    // Values 0, 1, 2, 5 at times 0, 1, 2, 3 with tolerance 0.1: key 1 is predicted exactly from 0
    // and 2, but the run to key 3 predicts 1.67 there, so key 0 is kept and key 2 becomes the
    // anchor. The result is 0, 2, 5. Each new end retests the whole run, so the cost grows with
    // the square of its length.
    for (size_t b = 1; b < n; ++b) {
        bool fits = true;
        for (size_t j = a + 1; j < b && fits; ++j) {
            const float span = keys[b].time - keys[a].time;
            const float u = span != 0.0f ? (keys[j].time - keys[a].time) / span : 0.0f;
            fits = !(error(keys[a], keys[b], keys[j], u));
        }
        if (!fits) {
            kept.push_back(keys[a]);
            // The previous end was the last one that fitted. The run from it to b has no key in
            // between, so b needs no second test.
            a = b - 1;
        }
    }
    kept.push_back(keys[a]);
    // The first and last keys survive, so the track still covers the same time range.
    if (a != n - 1) kept.push_back(keys[n - 1]);
    if (kept.size() < n) {
        keys = std::move(kept);
        // Dropping keys widens the gaps, and the old reciprocals would make FindKeys reach the
        // right key too early.
        SetInverseIntervals(keys);
    }
}

}  // namespace

void CKeyframeController::EvaluateTransform(float time, CXForm& pose) const {
    // A track without keys leaves its part of the pose at the default set here.
    pose = CXForm();
    const PositionKey *pa = nullptr, *pb = nullptr;
    float u = 0.0f;
    if (FindKeys(positionKeys, time, &pa, &pb, &u))
        pose.translation = pa->value + (pb->value - pa->value) * u;
    TMatrix rotation;
    const RotationKey *ra = nullptr, *rb = nullptr;
    if (FindKeys(rotationKeys, time, &ra, &rb, &u)) {
        CQuaternion q = ra->value;
        // With a single key its value is taken directly, without a blend.
        if (ra != rb) q.Slerp(ra->value, rb->value, u);
        rotation = q.ToMatrix();
    }
    pose.SetRotation(rotation);
    const StretchKey *sa = nullptr, *sb = nullptr;
    if (FindKeys(stretchKeys, time, &sa, &sb, &u)) {
        TMatrix stretch;
        stretch.Lerp(sa->value, sb->value, u);
        // The stretch acts in the node's own axes, before the rotation, at every time alike.
        pose.SetRotation(stretch.Multiply(rotation));
    }
}

float CKeyframeController::EvaluateScalar(float time) const {
    const ScalarKey *a = nullptr, *b = nullptr;
    float u = 0.0f;
    if (!FindKeys(scalarKeys, time, &a, &b, &u)) return 1.0f;
    // An interval runs to its own endValue, not to the next key's value, so the scalar may jump at
    // a key. From value 0 with endValue 1, halfway gives 0.5, even if the next key starts at 0.2.
    if (a != b) return a->value + (a->endValue - a->value) * u;
    return a->value;
}

bool CKeyframeController::FindStretchKeys(float time, const StretchKey** a, const StretchKey** b, float* u) const {
    return FindKeys(stretchKeys, time, a, b, u);
}

// The position tolerance is a distance, the rotation tolerance an angle as AngleBetween measures
// it, and the stretch tolerance a difference per matrix element. Scalar keys are left alone.
void CKeyframeController::ReduceKeys(float p, float r, float s) {
    ReduceArray(positionKeys, [p](const PositionKey& a, const PositionKey& b, const PositionKey& j, float u) {
        const CVector3 predicted = a.value + (b.value - a.value) * u;
        return (predicted - j.value).Length() > p;
    });
    ReduceArray(rotationKeys, [r](const RotationKey& a, const RotationKey& b, const RotationKey& j, float u) {
        CQuaternion q;
        q.Slerp(a.value, b.value, u);
        return RowAngle(RotationOf(q), RotationOf(j.value)) > r;
    });
    ReduceArray(stretchKeys, [s](const StretchKey& a, const StretchKey& b, const StretchKey& j, float u) {
        TMatrix predicted;
        predicted.Lerp(a.value, b.value, u);
        return MatrixDifference(predicted, j.value) > s;
    });
    // A track reduced to two keys that both lie near the neutral value is dropped, as evaluation
    // falls back to the default without it. The comparison is strict, so a tolerance of 0 never
    // clears a track.
    if (positionKeys.size() == 2 && positionKeys[0].value.Length() < p && positionKeys[1].value.Length() < p)
        positionKeys.clear();
    if (rotationKeys.size() == 2 && RowAngle(RotationOf(rotationKeys[0].value), TMatrix()) < r &&
        RowAngle(RotationOf(rotationKeys[1].value), TMatrix()) < r)
        rotationKeys.clear();
    if (stretchKeys.size() == 2 && MatrixDifference(stretchKeys[0].value, TMatrix()) < s &&
        MatrixDifference(stretchKeys[1].value, TMatrix()) < s)
        stretchKeys.clear();
}

void CKeyframeController::UpdateLength() {
    // Reads just the last key of each track, which relies on ascending times. Starting from 0
    // keeps the length from going negative.
    float latest = 0.0f;
    if (!positionKeys.empty()) latest = std::max(latest, positionKeys.back().time);
    if (!rotationKeys.empty()) latest = std::max(latest, rotationKeys.back().time);
    if (!stretchKeys.empty()) latest = std::max(latest, stretchKeys.back().time);
    if (!scalarKeys.empty()) latest = std::max(latest, scalarKeys.back().time);
    length = latest;
}

void CKeyframeController::UpdateInverseIntervals() {
    SetInverseIntervals(positionKeys);
    SetInverseIntervals(rotationKeys);
    SetInverseIntervals(stretchKeys);
    SetInverseIntervals(scalarKeys);
}

size_t CKeyframeController::SerializedSize() const {
    // The header is the 64-byte name, three floats and four counts: 64 + 12 + 16 = 92. Each key
    // starts with two floats, followed by 3, 4, 9 or 2 floats of value, hence 20, 24, 44 and 16
    // bytes.
    return kHeaderBytes + 20 * positionKeys.size() + 24 * rotationKeys.size() + 44 * stretchKeys.size() +
           16 * scalarKeys.size();
}

bool CKeyframeController::Read(platform::ByteReader& in) {
    *this = CKeyframeController();
    in.ReadBytes(name, sizeof(name));
    // The name is raw bytes from the data, so the terminator is forced.
    name[sizeof(name) - 1] = 0;
    length = in.F32();
    startTime = in.F32();
    frameTime = in.F32();
    uint32_t count = 0;
    if (ReadCount(in, 20, count)) {
        positionKeys.resize(count);
        for (PositionKey& k : positionKeys) {
            k.time = in.F32();
            // Inverse intervals are taken as stored, not recomputed from the times.
            k.inverseInterval = in.F32();
            k.value = ReadVector(in);
        }
    }
    // Once the reader has failed, the later arrays are skipped and the check at the end empties
    // the controller.
    if (in.Ok() && ReadCount(in, 24, count)) {
        rotationKeys.resize(count);
        for (RotationKey& k : rotationKeys) {
            k.time = in.F32();
            k.inverseInterval = in.F32();
            for (int i = 0; i < 4; ++i) k.value[i] = in.F32();
        }
    }
    if (in.Ok() && ReadCount(in, 44, count)) {
        stretchKeys.resize(count);
        for (StretchKey& k : stretchKeys) {
            k.time = in.F32();
            k.inverseInterval = in.F32();
            for (CVector3& row : k.value.row) row = ReadVector(in);
        }
    }
    if (in.Ok() && ReadCount(in, 16, count)) {
        scalarKeys.resize(count);
        for (ScalarKey& k : scalarKeys) {
            k.time = in.F32();
            k.inverseInterval = in.F32();
            k.value = in.F32();
            k.endValue = in.F32();
        }
    }
    if (!in.Ok()) {
        *this = CKeyframeController();
        return false;
    }
    return true;
}

void CKeyframeController::Write(platform::ByteWriter& out) {
    // The length is refreshed here, which is why Write is not const. The inverse intervals go out
    // as they stand.
    UpdateLength();
    out.Bytes(name, sizeof(name));
    out.F32(length);
    out.F32(startTime);
    out.F32(frameTime);
    out.U32(uint32_t(positionKeys.size()));
    for (const PositionKey& k : positionKeys) {
        out.F32(k.time);
        out.F32(k.inverseInterval);
        WriteVector(out, k.value);
    }
    out.U32(uint32_t(rotationKeys.size()));
    for (const RotationKey& k : rotationKeys) {
        out.F32(k.time);
        out.F32(k.inverseInterval);
        for (int i = 0; i < 4; ++i) out.F32(k.value[i]);
    }
    out.U32(uint32_t(stretchKeys.size()));
    for (const StretchKey& k : stretchKeys) {
        out.F32(k.time);
        out.F32(k.inverseInterval);
        for (const CVector3& row : k.value.row) WriteVector(out, row);
    }
    out.U32(uint32_t(scalarKeys.size()));
    for (const ScalarKey& k : scalarKeys) {
        out.F32(k.time);
        out.F32(k.inverseInterval);
        out.F32(k.value);
        out.F32(k.endValue);
    }
}

size_t MeshAnimationData::SerializedSize() const {
    // The version and the controller count, four bytes each.
    size_t size = 8;
    for (const CKeyframeController& c : controllers) size += c.SerializedSize();
    return size;
}

void MeshAnimationData::Write(platform::ByteWriter& out) {
    out.U32(version);
    out.U32(uint32_t(controllers.size()));
    for (CKeyframeController& c : controllers) c.Write(out);
}

bool MeshAnimationData::Read(platform::ByteReader& in) {
    controllers.clear();
    version = in.U32();
    // With 200 bytes left, 200 / 92 allows at most 2 controllers. Passing this bound does not
    // ensure that their keys fit, so each Read below can still fail.
    const uint32_t count = in.U32();
    // Every block is at least its header long, which bounds the count by the data.
    if (!in.Ok() || count > in.Remaining() / CKeyframeController::kHeaderBytes) {
        in.Fail();
        return false;
    }
    controllers.resize(count);
    for (CKeyframeController& c : controllers) {
        if (!c.Read(in)) {
            controllers.clear();
            return false;
        }
    }
    return true;
}

float MeshAnimationData::GetMaxStretch() const {
    // Absolute values let a mirroring element of -3 count as 3. Without stretch keys the result
    // stays 1.
    float largest = 1.0f;
    for (const CKeyframeController& c : controllers)
        for (const StretchKey& k : c.stretchKeys)
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 3; ++col) largest = std::max(largest, std::fabs(k.value(r, col)));
    return largest;
}
