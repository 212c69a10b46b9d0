// A mesh's skeleton: bones with rest transforms relative to their parent bones, the bone
// influences of every vertex, and the bone palettes the skinning shader loads per section.
// Shared by every instance of the mesh; each instance poses it through its own bone nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"

class CSkeletonNodeInstance;
namespace platform {
class ByteReader;
class ByteWriter;
}  // namespace platform

struct SkeletonBone {
    static constexpr uint32_t kNoParent = 0xFFFFFFFFu;
    static constexpr size_t kNameBytes = 64;

    // The whole 64-byte field is kept: the bytes after the terminator take part in name matching.
    // Last four bytes as one word first, then the zero-terminated names, with case.
    bool NameMatches(const char (&other)[kNameBytes]) const;

    CXForm rest;  // relative to the parent bone, to the mesh for a root bone
    uint32_t parent = kNoParent;
    char name[kNameBytes] = {};
};
static_assert(sizeof(SkeletonBone) == 116, "the bone record");

struct SkinInfluence {
    uint16_t bone = 0;
    uint16_t unused = 0;
    CVector3 normal;    // in the bone's frame
    CVector3 position;  // in the bone's frame
    float weight = 0.0f;
};
static_assert(sizeof(SkinInfluence) == 32, "the influence record");

class CSkeletonData {
public:
    static constexpr uint32_t kCurrentFormat = 100;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr size_t kBoneBytes = 116;
    static constexpr size_t kInfluenceBytes = 32;
    static constexpr size_t kOlderInfluenceBytes = 20;
    // Bones below one another, the root counting as 1; posing walks a chain recursively.
    static constexpr uint32_t kMaxBoneDepth = 256;

    enum class Format { Current, Older };

    // Reads one record in the given format. On failure the reader is failed, the object is left
    // empty and the answer says why; null on success.
    const char* Read(platform::ByteReader& in, Format format);
    // The same, taking the format from the first word (100 marks the current one).
    const char* Read(platform::ByteReader& in);
    // Always the current format.
    void Write(platform::ByteWriter& out);
    size_t SerializedSize() const;

    // The first bone whose name field matches, or kNone.
    uint32_t FindBoneByName(const char (&name)[SkeletonBone::kNameBytes]) const;
    uint32_t BoneCount() const { return uint32_t(bones.size()); }
    // Vertices beyond the skeleton's own count have no influences.
    uint32_t GetInfluenceCount(uint32_t vertex) const;
    const SkinInfluence& GetInfluence(uint32_t vertex, uint32_t i) const;
    // kNone for a section the palettes do not cover.
    uint32_t GetSectionPalette(uint32_t section) const;
    // Null for a palette that is not there.
    const uint32_t* GetPaletteBones(uint32_t palette) const;
    uint32_t GetPaletteSize() const { return paletteSize; }
    uint32_t FindBoneInPalette(uint32_t bone, uint32_t palette) const;

    // Software skinning. nodes are the instance's bone nodes, indexed by bone; an influence whose
    // bone has no node is left out. positions and normalIndices are the mesh's current frame (its
    // V positions and V vertex-normal indices). A vertex without influences keeps its own
    // position, or its table normal.
    void BlendVertexPosition(uint32_t vertex, std::span<CSkeletonNodeInstance* const> nodes,
                             std::span<const CVector3> positions, CVector3& out) const;
    void BlendVertexNormal(uint32_t vertex, std::span<CSkeletonNodeInstance* const> nodes,
                           std::span<const uint16_t> normalIndices, CVector3& out) const;
    // Every vertex of the mesh's current frame into out (resized to positions.size()).
    void BlendVertexPositions(std::span<CSkeletonNodeInstance* const> nodes, std::span<const CVector3> positions,
                              std::vector<CVector3>& out) const;
    void BlendVertexNormals(std::span<CSkeletonNodeInstance* const> nodes, std::span<const uint16_t> normalIndices,
                            std::vector<CVector3>& out) const;

    // The first word as read: 100, or the bone count of an older record.
    uint32_t formatMarker = kCurrentFormat;
    std::vector<SkeletonBone> bones;
    // Carried through the file unchanged; the bone-limited cutting of sections scales by it.
    uint32_t paletteCuttingCount = 0;
    uint32_t vertexCount = 0;
    std::vector<uint16_t> influenceOffsets;  // vertexCount + 1 entries
    std::vector<SkinInfluence> influences;
    uint32_t paletteSize = 0;
    std::vector<std::unique_ptr<uint32_t[]>> palettes;  // paletteSize bone indices each, kNone unused
    std::vector<uint32_t> sectionPalettes;

private:
    void Clear();
};
