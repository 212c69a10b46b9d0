// A mesh file's animation data block of any bytes: its controllers read, evaluated and written back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/scene/KeyframeController.h"
#include "platform/ByteStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::ByteReader in(data, size);
    MeshAnimationData block;
    if (!block.Read(in)) {
        if (!block.controllers.empty()) std::abort();  // nothing half read is kept
        return 0;
    }
    block.GetMaxStretch();
    CXForm pose;
    for (CKeyframeController& c : block.controllers) {
        for (float t : {-1.0f, 0.0f, 0.25f, c.length, c.startTime + c.frameTime}) {
            c.EvaluateTransform(t, pose);
            c.EvaluateScalar(t);
        }
    }
    platform::ByteWriter out;
    block.Write(out);
    if (out.Buffer().size() != block.SerializedSize()) std::abort();
    platform::ByteReader back(out.Buffer().data(), out.Buffer().size());
    MeshAnimationData copy;
    if (!copy.Read(back) || copy.controllers.size() != block.controllers.size()) std::abort();
    return 0;
}
