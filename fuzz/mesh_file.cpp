// Mesh file images from arbitrary bytes: parsed top-level or as a child, then written and read
// again, which must give the same image; then grouped and clustered.
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/DebugOutput.h"

#include "engine/scene/FaceCluster.h"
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
    // Whatever the faces, the groups cover each face once and the clusters end.
    PartialRenderGroups groups;
    groups.Build(again);
    uint64_t grouped = 0;
    for (uint32_t size : groups.groupSizes) grouped += size;
    if (grouped != again.GetFaceCount()) std::abort();
    std::vector<uint32_t> faces(again.GetFaceCount());
    for (uint32_t f = 0; f < faces.size(); ++f) faces[f] = f;
    std::vector<FaceCluster> clusters;
    again.ClusterFaces(faces, clusters, 2, 4, CVector3(1, 1, 1));
    // Sections as the loader cuts them place every face once, or are refused whole.
    if (again.BuildVertexBufferSections(again.GetFaceCount(), true, true, CVector3(FLT_MAX, FLT_MAX, FLT_MAX), 12) &&
        (!again.sections || again.sections->Check(again.GetFaceCount())))
        std::abort();
    return 0;
}
