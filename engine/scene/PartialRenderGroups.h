// Face groups of a partially drawn mesh: a partition of its faces into groups of one material,
// grown across seamless edges, inside which every vertex has one set of corner attributes. Groups
// are numbered in ascending order of material slot (the no-material slot last).
#pragma once

#include <cstdint>
#include <vector>

class ShadedMesh;
namespace platform {
class ByteReader;
class ByteWriter;
}  // namespace platform

class PartialRenderGroups {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    void Init() { Free(); }
    void Free();
    // Fills the set from the mesh's faces; builds the mesh's adjacency, which may split vertices.
    void Build(ShadedMesh& mesh);

    uint32_t GetGroupCount() const { return uint32_t(groupSizes.size()); }
    uint32_t SerializedSize() const;
    void Write(platform::ByteWriter& out) const;
    // False, with the set left empty, when the record runs past the reader, names a face or group
    // out of range or does not list every face once. A set without groups has only zero words.
    bool Read(platform::ByteReader& in);

    // True when a face of group h around the vertex at corner k of face g carries corner
    // attributes other than g's at k.
    bool ConflictsAtVertex(const ShadedMesh& mesh, uint32_t g, uint32_t k, uint32_t h) const;

    uint32_t faceCount = 0;
    std::vector<uint32_t> faceGroup;                // F: the group of each face
    std::vector<uint32_t> groupSizes;               // G
    std::vector<std::vector<uint32_t>> groupFaces;  // G lists, faces in the order they joined
};
