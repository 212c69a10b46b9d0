/*
 * Loads, checks, saves and queries the data that ties mesh vertices to bones, and blends posed
 * positions and normals from it. The influences of all vertices lie in one array, and an offset
 * table with one entry more than there are vertices marks where each vertex's run begins and ends.
 * Read takes two stream layouts and turns both into the same memory form, while Write produces
 * only the current one. The blend methods expect the bone nodes in the same order as the bones.
 * Palettes are not part of the stream, so reading leaves them empty.
 */
#include "engine/scene/SkeletonData.h"

#include <cstring>

#include "engine/core/VectorBytes.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/SkeletonNodeInstance.h"
#include "platform/ByteStream.h"

namespace {

using platform::ByteReader;
using platform::ByteWriter;

// Five 32-bit values: marker, bone count, palette cutting count, vertex count and influence count.
// The older header has no marker and is 4 bytes shorter.
constexpr size_t kCurrentHeaderBytes = 20;

// Divides instead of multiplying, so a huge count cannot overflow; with 10 bytes left and 4 for
// each, 2 fit and 3 do not.
bool Fits(const ByteReader& in, uint64_t count, uint64_t each) { return count <= in.Remaining() / each; }

// Every parent chain must end at a root, and not too far down: a loop would make posing and node
// building recurse forever, a damaged file's chain of thousands of bones would exhaust the stack.
const char* CheckParentChains(const std::vector<SkeletonBone>& bones) {
    // Zero can stand for unknown because real depths start at 1.
    constexpr uint32_t kUnknown = 0, kOnPath = 0xFFFFFFFFu;
    std::vector<uint32_t> depth(bones.size(), kUnknown);  // 1 for a root
    std::vector<uint32_t> path;
    for (uint32_t start = 0; start < bones.size(); ++start) {
        path.clear();
        uint32_t b = start;
        // Climbs until it meets a root's end or a bone already measured, so each bone is walked
        // only once. Parents index the table directly, so their range must have been checked
        // before.
        while (b != SkeletonBone::kNoParent && depth[b] == kUnknown) {
            depth[b] = kOnPath;
            path.push_back(b);
            b = bones[b].parent;
        }
        // Earlier walks have replaced their marks with depths, so a mark met here belongs to this
        // walk and the chain has closed on itself.
        if (b != SkeletonBone::kNoParent && depth[b] == kOnPath) return "skeleton bones form a loop";
        uint32_t d = b == SkeletonBone::kNoParent ? 0 : depth[b];
        // Unwinds from the top bone down: for parents {1, 2, none} the path 0, 1, 2 gives bone 2
        // depth 1, bone 1 depth 2 and bone 0 depth 3.
        for (auto p = path.rbegin(); p != path.rend(); ++p) {
            if (++d > CSkeletonData::kMaxBoneDepth) return "skeleton bones nest too deeply";
            depth[*p] = d;
        }
    }
    return nullptr;
}

}  // namespace

bool SkeletonBone::NameMatches(const char (&other)[kNameBytes]) const {
    // The last four bytes count even when they lie behind the terminator, so equal strings that
    // differ there do not match. Other bytes behind the terminator are ignored.
    if (std::memcmp(name + kNameBytes - 4, other + kNameBytes - 4, 4) != 0) return false;
    const size_t a = strnlen(name, kNameBytes), b = strnlen(other, kNameBytes);
    return a == b && std::memcmp(name, other, a) == 0;
}

void CSkeletonData::Clear() {
    formatMarker = kCurrentFormat;
    bones.clear();
    paletteCuttingCount = 0;
    vertexCount = 0;
    influenceOffsets.clear();
    influences.clear();
    paletteSize = 0;
    palettes.clear();
    sectionPalettes.clear();
}

const char* CSkeletonData::Read(ByteReader& in) {
    // Looks at the marker through a second reader, so that the real one still stands at the start
    // for the full read.
    ByteReader peek(in.Here(), in.Remaining());
    return Read(in, peek.U32() == kCurrentFormat ? Format::Current : Format::Older);
}

const char* CSkeletonData::Read(ByteReader& in, Format format) {
    Clear();
    const bool current = format == Format::Current;
    // Every refusal goes through here, so a failed read leaves an empty object and a failed
    // reader, never half a skeleton.
    auto refuse = [&](const char* why) {
        Clear();
        in.Fail();
        return why;
    };
    if (!in.Has(current ? kCurrentHeaderBytes : kCurrentHeaderBytes - 4)) return refuse("skeleton header runs past the end");
    if (current) in.U32();
    const uint32_t B = in.U32();
    // An older stream begins with its bone count, and that is what the marker holds after reading
    // one.
    formatMarker = current ? kCurrentFormat : B;
    paletteCuttingCount = in.U32();
    const uint32_t V = in.U32();
    const uint32_t I = in.U32();

    // The size is checked before the resize, so a damaged count cannot ask for a huge allocation.
    if (!Fits(in, B, kBoneBytes)) return refuse("skeleton bones run past the end");
    bones.resize(B);
    for (SkeletonBone& bone : bones) {
        for (CVector3& r : bone.rest.row) r = ReadVector(in);
        bone.rest.translation = ReadVector(in);
        bone.parent = in.U32();
        in.ReadBytes(bone.name, SkeletonBone::kNameBytes);
        if (bone.parent != SkeletonBone::kNoParent && bone.parent >= B)
            return refuse("skeleton bone names a parent out of range");
    }
    if (const char* why = CheckParentChains(bones)) return refuse(why);

    // Widened before adding 1, as a vertex count of 0xFFFFFFFF would otherwise wrap to 0 and pass.
    if (!Fits(in, uint64_t(V) + 1, 2)) return refuse("skeleton offsets run past the end");
    vertexCount = V;
    influenceOffsets.resize(size_t(V) + 1);
    uint16_t previous = 0;
    for (uint16_t& o : influenceOffsets) {
        o = in.U16();
        if (o > I) return refuse("skeleton offset names an influence out of range");
        // Offsets that do not decrease keep every run length at zero or more, which
        // GetInfluenceCount relies on when it subtracts.
        if (o < previous) return refuse("skeleton offsets out of order");
        previous = o;
    }

    if (!Fits(in, I, current ? kInfluenceBytes : kOlderInfluenceBytes))
        return refuse("skeleton influences run past the end");
    influences.resize(I);
    for (SkinInfluence& k : influences) {
        k.bone = in.U16();
        if (current) {
            k.unused = in.U16();
            k.normal = ReadVector(in);
        } else {
            // The older record names a table normal where the current one stores the vector.
            k.normal = NormalTable::Get(in.U16());
        }
        k.position = ReadVector(in);
        k.weight = in.F32();
        if (k.bone >= B) return refuse("skeleton influence names a bone out of range");
    }
    if (!in.Ok()) return refuse("skeleton runs past the end");
    return nullptr;
}

void CSkeletonData::Write(ByteWriter& out) {
    out.U32(kCurrentFormat);
    out.U32(BoneCount());
    out.U32(paletteCuttingCount);
    out.U32(vertexCount);
    out.U32(uint32_t(influences.size()));
    for (const SkeletonBone& bone : bones) {
        for (const CVector3& r : bone.rest.row) WriteVector(out, r);
        WriteVector(out, bone.rest.translation);
        out.U32(bone.parent);
        out.Bytes(bone.name, SkeletonBone::kNameBytes);
    }
    // Writes vertexCount + 1 offsets even if the table is shorter, to agree with SerializedSize: a
    // cleared object takes 20 + 2 = 22 bytes.
    for (size_t v = 0; v <= vertexCount; ++v) out.U16(v < influenceOffsets.size() ? influenceOffsets[v] : 0);
    for (const SkinInfluence& k : influences) {
        out.U16(k.bone);
        out.U16(k.unused);
        WriteVector(out, k.normal);
        WriteVector(out, k.position);
        out.F32(k.weight);
    }
    // The object now matches what was written, whichever layout it came from; this is why Write is
    // not const.
    formatMarker = kCurrentFormat;
}

// What Write produces, whichever format the object was read from.
size_t CSkeletonData::SerializedSize() const {
    return kCurrentHeaderBytes + bones.size() * kBoneBytes + (size_t(vertexCount) + 1) * 2 +
           influences.size() * kInfluenceBytes;
}

uint32_t CSkeletonData::FindBoneByName(const char (&wanted)[SkeletonBone::kNameBytes]) const {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].NameMatches(wanted)) return uint32_t(i);
    return kNone;
}

uint32_t CSkeletonData::GetInfluenceCount(uint32_t vertex) const {
    if (vertex >= vertexCount || size_t(vertex) + 1 >= influenceOffsets.size()) return 0;
    // With offsets {0, 2, 5} vertex 1 has 5 - 2 = 3 influences.
    return uint32_t(influenceOffsets[vertex + 1] - influenceOffsets[vertex]);
}

const SkinInfluence& CSkeletonData::GetInfluence(uint32_t vertex, uint32_t i) const {
    // Shared stand-by result, so that an index out of range still yields a valid reference.
    static const SkinInfluence kBlank;
    if (i >= GetInfluenceCount(vertex)) return kBlank;
    const size_t at = size_t(influenceOffsets[vertex]) + i;
    return at < influences.size() ? influences[at] : kBlank;
}

uint32_t CSkeletonData::GetSectionPalette(uint32_t section) const {
    return section < sectionPalettes.size() ? sectionPalettes[section] : kNone;
}

const uint32_t* CSkeletonData::GetPaletteBones(uint32_t palette) const {
    return palette < palettes.size() ? palettes[palette].get() : nullptr;
}

uint32_t CSkeletonData::FindBoneInPalette(uint32_t bone, uint32_t palette) const {
    const uint32_t* list = GetPaletteBones(palette);
    if (!list || paletteSize == 0) return kNone;
    // The result is the bone's slot within the palette, not its index in the skeleton.
    for (uint32_t i = 0; i < paletteSize; ++i)
        if (list[i] == bone) return i;
    return kNone;
}

void CSkeletonData::BlendVertexPosition(uint32_t vertex, std::span<CSkeletonNodeInstance* const> nodes,
                                        std::span<const CVector3> positions, CVector3& out) const {
    const uint32_t n = GetInfluenceCount(vertex);
    if (n == 0) {
        // A vertex without influences is not skinned and keeps its given position.
        out = vertex < positions.size() ? positions[vertex] : CVector3();
        return;
    }
    CVector3 sum;
    for (uint32_t i = 0; i < n; ++i) {
        const SkinInfluence& k = GetInfluence(vertex, i);
        // A bone without a node adds nothing, and the remaining weights are not scaled up to make
        // good for it.
        if (k.bone >= nodes.size() || !nodes[k.bone]) continue;
        // Each influence holds the vertex in its own bone's space. Weights 0.75 and 0.25 on points
        // at x = 4 and x = 8 give 3 + 2 = 5.
        sum += nodes[k.bone]->GetBoneTransform().TransformPoint(k.position) * k.weight;
    }
    out = sum;
}

void CSkeletonData::BlendVertexNormal(uint32_t vertex, std::span<CSkeletonNodeInstance* const> nodes,
                                      std::span<const uint16_t> normalIndices, CVector3& out) const {
    const uint32_t n = GetInfluenceCount(vertex);
    if (n == 0) {
        out = vertex < normalIndices.size() ? NormalTable::Get(normalIndices[vertex]) : CVector3();
        return;
    }
    // Each influence's normal counts fully; the approximate length brings the sum back near unit.
    CVector3 sum;
    for (uint32_t i = 0; i < n; ++i) {
        const SkinInfluence& k = GetInfluence(vertex, i);
        if (k.bone >= nodes.size() || !nodes[k.bone]) continue;
        sum += nodes[k.bone]->GetBoneTransform().RotateVector(k.normal);
    }
    // A single rotated normal keeps its length and needs no scaling. Opposite normals can cancel
    // to zero, and dividing by 1 then leaves the zero vector.
    if (n >= 2) {
        float length = sum.ApproxLength();
        if (length == 0.0f) length = 1.0f;
        sum = CVector3(sum.x / length, sum.y / length, sum.z / length);
    }
    out = sum;
}

void CSkeletonData::BlendVertexPositions(std::span<CSkeletonNodeInstance* const> nodes,
                                         std::span<const CVector3> positions, std::vector<CVector3>& out) const {
    // The given positions set the size, not vertexCount; entries past the skinned vertices have no
    // influences and are copied through.
    out.resize(positions.size());
    for (uint32_t v = 0; v < positions.size(); ++v) BlendVertexPosition(v, nodes, positions, out[v]);
}

void CSkeletonData::BlendVertexNormals(std::span<CSkeletonNodeInstance* const> nodes,
                                       std::span<const uint16_t> normalIndices, std::vector<CVector3>& out) const {
    out.resize(normalIndices.size());
    for (uint32_t v = 0; v < normalIndices.size(); ++v) BlendVertexNormal(v, nodes, normalIndices, out[v]);
}
