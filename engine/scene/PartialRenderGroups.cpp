/*
 * Partitions a mesh's faces into single-material groups and stores that partition as a stream of
 * 32-bit words. Build floods from face to face over seamless edges, using ConflictsAtVertex to
 * refuse a group whose corner attributes would clash, then renumbers the groups by material.
 * faceGroup, groupSizes and groupFaces describe the same partition from different sides and must
 * stay in step. Write emits them in the order Read expects, and Read accepts them only when they
 * agree.
 */
#include "engine/scene/PartialRenderGroups.h"

#include <deque>
#include <utility>

#include "engine/scene/MeshAdjacency.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/ByteStream.h"

namespace {

constexpr uint32_t kNone = PartialRenderGroups::kNone;

// Out-of-range faces or corners give null, which SameCorner treats as unequal, so they cannot make
// an edge seamless.
const MeshCorner* CornerOf(const ShadedMesh& mesh, uint32_t face, uint32_t corner) {
    return face < mesh.faces.size() && corner < 3 ? &mesh.faces[face].corners[corner] : nullptr;
}

// All 12 bytes of the corner record: texture coordinate, light normal and colour.
bool SameCorner(const MeshCorner* a, const MeshCorner* b) {
    return a && b && a->textureCoord == b->textureCoord && a->lightNormal == b->lightNormal &&
           a->colour.ToArgb() == b->colour.ToArgb();
}

uint32_t MaterialOf(const ShadedMesh& mesh, uint32_t face) {
    return face < mesh.faces.size() ? mesh.faces[face].materialSlot : kNone;
}

// The seamless-edge test the face groups grow by: the edge has a twin, both faces have one
// material, and at both ends of the edge the two faces' corner records are equal.
bool IsSeamlessEdgeForGroups(const ShadedMesh& mesh, const MeshEdgeRecord* e) {
    const MeshAdjacency& adjacency = mesh.adjacency;
    const MeshEdgeRecord* twin = e ? adjacency.EdgeAt(e->twin) : nullptr;
    if (!twin || MaterialOf(mesh, e->face) != MaterialOf(mesh, twin->face)) return false;
    const uint32_t c = adjacency.CornerInFace(e), t = adjacency.CornerInFace(twin);
    // Twins run opposite ways on a split mesh; the corners are matched by vertex all the same.
    const bool opposite = twin->from != e->from;
    // An edge runs from corner c to corner (c + 1) % 3 of its face. For an opposite twin at corner
    // 2, the shared start vertex is therefore its corner 0 and the end vertex its corner 2.
    const uint32_t atFrom = opposite ? (t + 1) % 3 : t, atTo = opposite ? t : (t + 1) % 3;
    return SameCorner(CornerOf(mesh, e->face, c), CornerOf(mesh, twin->face, atFrom)) &&
           SameCorner(CornerOf(mesh, e->face, (c + 1) % 3), CornerOf(mesh, twin->face, atTo));
}

}  // namespace

void PartialRenderGroups::Free() {
    faceCount = 0;
    faceGroup.clear();
    groupSizes.clear();
    groupFaces.clear();
}

// Needs the mesh's adjacency already built. Faces not yet grouped hold kNone and so cannot
// conflict with a real group h.
bool PartialRenderGroups::ConflictsAtVertex(const ShadedMesh& mesh, uint32_t g, uint32_t k, uint32_t h) const {
    const MeshAdjacency& adjacency = mesh.adjacency;
    const MeshCorner* mine = CornerOf(mesh, g, k);
    std::vector<const MeshEdgeRecord*> ring;
    adjacency.CollectVertexRing(adjacency.EdgeOfCorner(g, k), ring);
    for (const MeshEdgeRecord* e : ring) {
        const uint32_t face = e->face;
        if (face < faceGroup.size() && faceGroup[face] == h &&
            !SameCorner(CornerOf(mesh, face, adjacency.CornerInFace(e)), mine))
            return true;
    }
    return false;
}

void PartialRenderGroups::Build(ShadedMesh& mesh) {
    Free();
    const uint32_t F = mesh.GetFaceCount();
    faceCount = F;
    faceGroup.assign(F, kNone);
    MeshAdjacency::Build(mesh);
    const MeshAdjacency& adjacency = mesh.adjacency;

    std::vector<uint32_t> materials;
    std::deque<uint32_t> queue;
    // Each ungrouped face seeds a breadth-first flood, and the queue runs dry before the next seed
    // is tried.
    for (uint32_t f = 0; f < F; ++f) {
        if (faceGroup[f] == kNone) queue.push_back(f);
        while (!queue.empty()) {
            const uint32_t g = queue.front();
            queue.pop_front();
            // Several neighbours can queue the same face before it is taken out; only the first
            // turn assigns it.
            if (faceGroup[g] != kNone) continue;
            uint32_t best = kNone, second = kNone;
            for (uint32_t c = 0; c < 3; ++c) {
                const MeshEdgeRecord* e = adjacency.EdgeOfCorner(g, c);
                const uint32_t n = adjacency.NeighbourFace(g, c);
                if (n >= F) continue;
                const bool seamless = IsSeamlessEdgeForGroups(mesh, e);
                const uint32_t h = faceGroup[n];
                if (h == kNone) {
                    if (seamless) queue.push_back(n);
                } else if (seamless) {
                    // All three corners are tested, not just the shared edge, because h may
                    // already hold other faces around the opposite vertex.
                    if (!ConflictsAtVertex(mesh, g, 0, h) && !ConflictsAtVertex(mesh, g, 1, h) &&
                        !ConflictsAtVertex(mesh, g, 2, h)) {
                        if (best == kNone)
                            best = h;
                        else if (h != best)
                            second = h;
                    }
                } else {
                    // An edge that is not seamless strikes out its neighbour's group if an earlier
                    // edge proposed it, and the runner-up moves up. With groups 4 and 7 found on
                    // the first two edges and a hard edge to 4 on the third, the face joins 7.
                    if (second == h) second = kNone;
                    if (best == h) {
                        best = second;
                        second = kNone;
                    }
                }
            }
            // No usable neighbour group, so the face opens its own; materials grows in parallel
            // with groupFaces.
            if (best == kNone) {
                best = uint32_t(groupFaces.size());
                groupFaces.emplace_back();
                materials.push_back(MaterialOf(mesh, g));
            }
            // Assigned at once, since later conflict tests read faceGroup for the faces already
            // placed.
            faceGroup[g] = best;
            groupFaces[best].push_back(g);
        }
    }

    const uint32_t G = uint32_t(groupFaces.size());
    std::vector<uint32_t> order(G);
    for (uint32_t i = 0; i < G; ++i) order[i] = i;
    // Sorts group numbers by material; the swaps may reorder groups that share one.
    for (uint32_t i = 0; i < G; ++i)
        for (uint32_t j = i + 1; j < G; ++j)
            if (materials[order[j]] < materials[order[i]]) std::swap(order[i], order[j]);
    std::vector<uint32_t> position(G);
    std::vector<std::vector<uint32_t>> sorted(G);
    for (uint32_t p = 0; p < G; ++p) {
        // The inverse of order, used below to renumber the faces. Materials {5, 9, 2} give order
        // {2, 0, 1}, so old group 0 becomes 1, 1 becomes 2 and 2 becomes 0.
        position[order[p]] = p;
        sorted[p] = std::move(groupFaces[order[p]]);
    }
    groupFaces = std::move(sorted);
    for (uint32_t& group : faceGroup) group = position[group];
    groupSizes.resize(G);
    for (uint32_t p = 0; p < G; ++p) groupSizes[p] = uint32_t(groupFaces[p].size());
}

// Two counts, F face groups, G sizes and F listed faces: 10 faces in 3 groups take (3 + 20 + 2) *
// 4 = 100 bytes.
uint32_t PartialRenderGroups::SerializedSize() const { return (GetGroupCount() + 2 * faceCount + 2) * 4; }

void PartialRenderGroups::Write(platform::ByteWriter& out) const {
    out.U32(faceCount);
    out.U32(GetGroupCount());
    for (uint32_t f = 0; f < faceCount; ++f) out.U32(f < faceGroup.size() ? faceGroup[f] : 0);
    for (uint32_t s : groupSizes) out.U32(s);
    // F entries of group faces, whatever the lists hold, so the size above always holds.
    uint32_t written = 0;
    for (const std::vector<uint32_t>& faces : groupFaces)
        for (uint32_t f : faces)
            if (written < faceCount) {
                out.U32(f);
                ++written;
            }
    for (; written < faceCount; ++written) out.U32(0);
}

bool PartialRenderGroups::Read(platform::ByteReader& in) {
    Free();
    const uint32_t F = in.U32(), G = in.U32();
    // The 64-bit sum cannot wrap, and testing it before the resizes keeps a false count from
    // causing a huge allocation.
    if (!in.Ok() || (uint64_t(G) + 2 * uint64_t(F)) * 4 > in.Remaining()) {
        in.Fail();
        return false;
    }
    faceCount = F;
    faceGroup.resize(F);
    for (uint32_t& g : faceGroup) g = in.U32();
    groupSizes.resize(G);
    uint64_t total = 0;
    for (uint32_t& s : groupSizes) total += (s = in.U32());
    // The sizes must add up to F before the lists are sized from them; without groups the zero
    // check further down applies instead.
    bool ok = G == 0 || total == F;
    std::vector<uint8_t> listed(G ? F : 0, 0);
    groupFaces.resize(G);
    for (uint32_t g = 0; g < G && ok; ++g) {
        groupFaces[g].resize(groupSizes[g]);
        for (uint32_t& f : groupFaces[g]) {
            f = in.U32();
            // Refuses faces out of range, listed twice, or assigned to another group. Together
            // with the total of F, this means every face appears exactly once.
            if (f >= F || listed[f] || faceGroup[f] != g) {
                ok = false;
                break;
            }
            listed[f] = 1;
        }
    }
    // A set without groups is what a regrouping leaves: every word zero.
    for (uint32_t f = 0; G == 0 && f < F; ++f)
        if (faceGroup[f] != 0 || in.U32() != 0) ok = false;
    // Drops the partly filled set and marks the reader failed, so the caller gets no half-read
    // partition.
    if (!ok || !in.Ok()) {
        Free();
        in.Fail();
        return false;
    }
    return true;
}
