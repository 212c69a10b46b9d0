// Mesh file images from arbitrary bytes: parsed top-level or as a child, then written and read
// again, which must give the same image.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/DebugOutput.h"

#include "engine/scene/ShadedMesh.h"

namespace {
std::vector<uint8_t> ImageOf(ShadedMesh& mesh) {
    std::vector<uint8_t> image(mesh.GetSerializedSize());
    mesh.Serialize(image.data());
    return image;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetDebugOutputSink([](const char*) {});  // the loader's reports are expected here
        return true;
    }();
    (void)quiet;
    if (size < 1) return 0;
    // The first byte picks a child of a parent with that many (legacy) textures, or a top-level mesh.
    ShadedMesh parent;
    parent.textureCount = data[0] >> 1;
    ShadedMesh mesh;
    mesh.fileName = "fuzz.mesh";
    if (data[0] & 1) {
        mesh.parent = &parent;
        mesh.materialOwner = &parent;
    }
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (!mesh.ParseFileImage(bytes.data(), bytes.size())) return 0;
    mesh.FindNamedAttachPointOrNone("hip");
    mesh.ComputeTextureCoverage();
    const std::vector<uint8_t> first = ImageOf(mesh);
    ShadedMesh again;
    again.fileName = "fuzz.mesh";
    again.parent = mesh.parent;
    again.materialOwner = mesh.materialOwner;
    if (!again.ParseFileImage(first.data(), first.size())) std::abort();
    if (ImageOf(again) != first) std::abort();
    return 0;
}
