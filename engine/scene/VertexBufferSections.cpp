// Cutting a mesh into vertex-buffer sections: faces grouped by material slot in draw order, then
// by space, then by bone count; each section welds its corners into device vertices and takes
// the triangle order of the vertex cache. The faces and slots of the mesh are reordered so that
// every section's faces are contiguous and the sections come in draw order.
#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "engine/core/DebugPrintf.h"
#include "engine/scene/FaceCluster.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/StripKit.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// A device vertex: the vertex index and the whole corner record.
struct CornerKey {
    uint32_t vertex, textureCoord, lightNormal, colour;
    bool operator==(const CornerKey&) const = default;
};

struct CornerKeyHash {
    size_t operator()(const CornerKey& k) const {
        // The words are often equal (a texture coordinate per vertex), so they are not xor-ed.
        uint64_t h = (uint64_t(k.vertex) << 32 | k.textureCoord) * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t(k.lightNormal) << 32 | k.colour) + (h >> 31);
        h *= 0xBF58476D1CE4E5B9ull;
        return size_t(h ^ (h >> 29));
    }
};

CornerKey KeyOf(const ShadedMesh& m, uint32_t face, uint32_t corner) {
    const MeshCorner& c = m.faces[face].corners[corner];
    CornerKey k{m.faceIndices[size_t(face) * 3 + corner], c.textureCoord, c.lightNormal, 0};
    static_assert(sizeof(c.colour) == 4, "the third corner word");
    std::memcpy(&k.colour, &c.colour, 4);
    return k;
}

// A triangle's corners as a sorted triple, to find the face the cache order put there.
uint64_t TriangleKey(uint16_t a, uint16_t b, uint16_t c) {
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return uint64_t(a) << 32 | uint64_t(b) << 16 | c;
}

// Adds one piece of faces to the table as a section; O receives the faces in their new order.
// False when the table would pass what 16-bit indices reach.
bool AddSection(const ShadedMesh& m, const std::vector<uint32_t>& piece, VertexBufferSectionTable& table,
                std::vector<uint32_t>& order, std::vector<uint32_t>& newPosition) {
    // Weld the corners: the first corner of each device vertex stands for it.
    std::vector<uint32_t> corners;
    std::vector<uint16_t> local;
    std::unordered_map<CornerKey, uint32_t, CornerKeyHash> welded;
    local.reserve(piece.size() * 3);
    for (uint32_t face : piece)
        for (uint32_t c = 0; c < 3; ++c) {
            auto [at, added] = welded.try_emplace(KeyOf(m, face, c), uint32_t(corners.size()));
            if (added) corners.push_back(face * 3 + c);
            if (corners.size() > VertexBufferSectionTable::kMaxVertices) return false;
            local.push_back(uint16_t(at->second));
        }
    if (table.vertices.size() + corners.size() > VertexBufferSectionTable::kMaxVertices) return false;
    const std::vector<uint16_t> list = platform::OrderTrianglesForVertexCache(local.data(), local.size(), corners.size());

    table.faceStarts.push_back(uint32_t(order.size()));
    table.vertexStarts.push_back(uint32_t(table.vertices.size()));

    // Each triangle of the list places the first face of the piece, in piece order, not placed
    // yet with the same corners; the list holds each face's triangle exactly once.
    std::unordered_map<uint64_t, std::vector<uint32_t>> facesOfTriangle;
    for (size_t i = 0; i < piece.size(); ++i)
        facesOfTriangle[TriangleKey(local[3 * i], local[3 * i + 1], local[3 * i + 2])].push_back(uint32_t(i));
    std::unordered_map<uint64_t, size_t> used;
    std::vector<bool> placed(piece.size(), false);
    std::vector<size_t> triangleOfFace;
    for (size_t k = 0; k + 2 < list.size(); k += 3) {
        const uint64_t key = TriangleKey(list[k], list[k + 1], list[k + 2]);
        auto match = facesOfTriangle.find(key);
        size_t& next = used[key];
        if (match == facesOfTriangle.end() || next >= match->second.size()) continue;
        const uint32_t i = match->second[next++];
        placed[i] = true;
        newPosition[piece[i]] = uint32_t(order.size());
        order.push_back(piece[i]);
        triangleOfFace.push_back(k);
    }
    // The cache order keeps every triangle; should one be missing, its face goes last, as it was.
    std::vector<uint16_t> tail;
    for (size_t i = 0; i < piece.size(); ++i)
        if (!placed[i]) {
            newPosition[piece[i]] = uint32_t(order.size());
            order.push_back(piece[i]);
            tail.insert(tail.end(), local.begin() + ptrdiff_t(3 * i), local.begin() + ptrdiff_t(3 * i + 3));
        }

    // Number the section's vertices in the order the triangles first use them.
    std::vector<uint32_t> position(corners.size(), kNone);
    auto emit = [&](uint16_t x) {
        if (position[x] == kNone) {
            const uint32_t corner = corners[x];
            position[x] = uint32_t(table.vertices.size());
            table.vertices.push_back(newPosition[corner / 3] * 3 + corner % 3);
        }
        table.indices.push_back(uint16_t(position[x]));
    };
    for (size_t k : triangleOfFace)
        for (size_t j = 0; j < 3; ++j) emit(list[k + j]);
    for (uint16_t x : tail) emit(x);
    return true;
}

}  // namespace

const char* VertexBufferSectionTable::Check(uint32_t faceCount) const {
    if (faceStarts.empty() || faceStarts.size() != vertexStarts.size())
        return "vertex-buffer section starts do not pair up";
    if (faceStarts.front() != 0 || vertexStarts.front() != 0) return "vertex-buffer sections do not start at 0";
    for (size_t s = 0; s + 1 < faceStarts.size(); ++s)
        if (faceStarts[s + 1] < faceStarts[s] || vertexStarts[s + 1] < vertexStarts[s])
            return "vertex-buffer section starts go back";
    if (faceStarts.back() > faceCount || vertexStarts.back() != vertices.size())
        return "vertex-buffer sections run past their faces or vertices";
    if (indices.size() != size_t(faceStarts.back()) * 3) return "vertex-buffer section indices do not match their faces";
    for (uint32_t corner : vertices)
        if (corner / 3 >= faceCount) return "vertex-buffer section vertex names a face out of range";
    for (size_t s = 0; s + 1 < faceStarts.size(); ++s)
        for (size_t i = size_t(faceStarts[s]) * 3; i < size_t(faceStarts[s + 1]) * 3; ++i)
            if (indices[i] < vertexStarts[s] || indices[i] >= vertexStarts[s + 1])
                return "vertex-buffer section index outside its section";
    return nullptr;
}

bool ShadedMesh::BuildVertexBufferSections(uint32_t faceLimit, bool recurse, bool sortByTexture, CVector3 sizeLimit,
                                           uint32_t boneLimit) {
    const uint32_t F = uint32_t(faces.size());
    const uint32_t n = slotCount;
    if (faceIndices.size() != size_t(F) * 3) return false;
    for (uint32_t f = 0; f < F; ++f) {
        if (!FaceInRange(f)) return false;
        // A face of no group would never be placed.
        if (faces[f].materialSlot != kNone && faces[f].materialSlot >= n) return false;
    }

    // Slot order. The archive is written in texture order and read back slot for slot, so slots
    // move only when each has its own texture.
    std::vector<uint32_t> slotOrder(n);
    for (uint32_t i = 0; i < n; ++i) slotOrder[i] = i;
    if (sortByTexture && (parent || textureCount == n))
        std::stable_sort(slotOrder.begin(), slotOrder.end(),
                         [this](uint32_t a, uint32_t b) { return CompareMaterialDrawOrder(a, b) < 0; });

    // Material groups, faces without material first, in face order.
    std::vector<uint32_t> groupOfSlot(n);
    for (uint32_t i = 0; i < n; ++i) groupOfSlot[slotOrder[i]] = i + 1;
    std::vector<std::vector<uint32_t>> groups(size_t(n) + 1);
    for (uint32_t f = 0; f < F; ++f)
        groups[faces[f].materialSlot == kNone ? 0 : groupOfSlot[faces[f].materialSlot]].push_back(f);

    auto table = std::make_unique<VertexBufferSectionTable>();
    std::vector<uint32_t> order, newPosition(F, kNone);
    order.reserve(F);
    const int32_t largeLimit = int32_t(std::min<uint64_t>(uint64_t(faceLimit) * 2, 0x7FFFFFFF));
    for (std::vector<uint32_t>& group : groups) {
        if (group.empty()) continue;
        std::vector<FaceCluster> clusters;
        ClusterFaces(group, clusters, faceLimit, largeLimit, sizeLimit);
        for (FaceCluster& cluster : clusters) {
            std::vector<std::vector<uint32_t>> pieces;
            SplitByBoneLimit(cluster.faces, boneLimit, pieces);
            for (const std::vector<uint32_t>& piece : pieces) {
                if (piece.empty()) continue;
                if (!AddSection(*this, piece, *table, order, newPosition)) {
                    DebugPrintf("Mesh %s needs more than %u section vertices: no vertex-buffer sections\n",
                                name.c_str(), unsigned(VertexBufferSectionTable::kMaxVertices));
                    return false;
                }
            }
        }
    }
    // Clustering drops no face of a valid mesh; a face it did drop would leave the order short.
    if (order.size() != F) return false;
    table->faceStarts.push_back(uint32_t(order.size()));
    table->vertexStarts.push_back(uint32_t(table->vertices.size()));
    const uint32_t sectionCount = table->SectionCount();
    SetSectionTable(std::move(table));
    if (!parent) ApplyTextureOrder(slotOrder);
    ApplyFaceOrder(order);
    DebugPrintf("%i Mesh Sections.\n", int(sectionCount));
    if (recurse)
        for (ShadedMesh* child : children)
            if (child) child->BuildVertexBufferSections(faceLimit, true, true, sizeLimit, 12);
    return true;
}

void ShadedMesh::ApplyFaceOrder(const std::vector<uint32_t>& order) {
    const size_t F = faces.size();
    if (order.size() != F) return;
    std::vector<uint32_t> inverse(F);
    for (size_t i = 0; i < F; ++i) inverse[order[i]] = uint32_t(i);
    adjacency.Free();
    auto permute = [&](auto& table, size_t stride) {
        if (table.size() < F * stride) return;
        auto old = table;
        for (size_t i = 0; i < F; ++i)
            std::copy_n(old.begin() + ptrdiff_t(order[i] * stride), stride, table.begin() + ptrdiff_t(i * stride));
    };
    permute(faces, 1);
    permute(faceIndices, 3);
    permute(faceNormals, 1);
    permute(smoothingGroups, 1);
    // Every frame's face normals move with the faces.
    if (frameCount > 1 && frameFaceNormals.size() == F * frameCount) {
        const auto old = frameFaceNormals;
        for (size_t frame = 0; frame < frameCount; ++frame)
            for (size_t i = 0; i < F; ++i) frameFaceNormals[frame * F + i] = old[frame * F + order[i]];
    }
    for (uint32_t& v : cornerList)
        if (v / 3 < F) v = inverse[v / 3] * 3 + v % 3;
    if (strips) {
        strips.reset();
        BuildStripSet();
    }
}

uint32_t ShadedMesh::FindSectionOfIndex(uint32_t face) const {
    if (!sections) return kNotFound;
    const std::vector<uint32_t>& starts = sections->faceStarts;
    const uint32_t n = sections->SectionCount();
    uint32_t lo = 0, hi = n, mid = hi / 2;
    while (lo <= mid && mid < hi) {
        if (face >= starts[mid] && face < starts[mid + 1]) return mid;
        if (face >= starts[mid + 1])
            lo = mid + 1;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    }
    return kNotFound;
}
