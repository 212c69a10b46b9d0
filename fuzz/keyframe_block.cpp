// Keyframe blocks of any bytes: read, evaluated around every key, reduced and written back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/scene/KeyframeController.h"
#include "platform/ByteStream.h"

namespace {

void Exercise(CKeyframeController& c) {
    std::vector<float> times = {-1e30f, -1.0f, 0.0f, 0.5f, 1e30f, c.startTime, c.length, c.frameTime};
    for (const PositionKey& k : c.positionKeys) times.insert(times.end(), {k.time, k.time + 0.01f});
    for (const ScalarKey& k : c.scalarKeys) times.insert(times.end(), {k.time, k.time + 0.01f});
    // The eight fixed times come first, leaving 56 places, enough for 28 keys, with position keys
    // ahead of scalar ones.
    if (times.size() > 64) times.resize(64);
    CXForm pose;
    for (float t : times) {
        c.EvaluateTransform(t, pose);
        c.EvaluateScalar(t);
        const StretchKey *a = nullptr, *b = nullptr;
        float u = 0.0f;
        c.FindStretchKeys(t, &a, &b, &u);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::ByteReader in(data, size);
    CKeyframeController c;
    if (!c.Read(in)) {
        if (!c.positionKeys.empty() || !c.scalarKeys.empty()) std::abort();  // a failed read empties it
        return 0;
    }
    Exercise(c);
    // What is written reads back to the same bytes.
    platform::ByteWriter first;
    c.Write(first);
    if (first.Buffer().size() != c.SerializedSize()) std::abort();
    platform::ByteReader again(first.Buffer().data(), first.Buffer().size());
    CKeyframeController copy;
    if (!copy.Read(again)) std::abort();
    platform::ByteWriter second;
    copy.Write(second);
    // Compares two writings rather than the input, so bytes that reading does not keep cannot fail
    // it.
    if (second.Buffer() != first.Buffer()) std::abort();
    // Reducing alters the keys, so it waits until the byte comparison is done; the second pass
    // then evaluates the reduced controller.
    copy.UpdateInverseIntervals();
    copy.ReduceKeys(0.01f, 0.01f, 0.01f);
    Exercise(copy);
    return 0;
}
