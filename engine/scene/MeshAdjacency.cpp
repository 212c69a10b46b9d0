/*
 * Links the sides of triangles that meet along an edge, so that callers can step from face to face
 * or around a vertex. Build first duplicates vertices where a side is used by a third face or
 * twice in the same direction, then rebuilds the edge records if they no longer match the face
 * indices. A record sits at slot 3 * face + corner, and the queries rely on that layout. The
 * remaining code computes face normals and extends a shaded mesh's per-vertex data over the
 * duplicates.
 */
#include "engine/scene/MeshAdjacency.h"

#include <unordered_map>

#include "engine/core/DebugPrintf.h"
#include "engine/scene/MeshFile.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"

namespace {

// Vertex counts reach 65536, so keys and directed codes are kept in 64 bits and the "two faces"
// mark cannot be mistaken for a code.
constexpr uint64_t kTakenByTwo = ~uint64_t(0);

// The same key for both directions of a side, unique while a and b are below V. With V = 10, sides
// 3-7 and 7-3 both give 37.
uint64_t EdgeKey(uint32_t a, uint32_t b, uint32_t V) {
    return a < b ? uint64_t(a) * V + b : uint64_t(b) * V + a;
}

// Splits a copy of the faces; the owner installs them only once it has taken the new vertices.
template <typename Grow>
uint32_t SplitFaces(std::vector<uint16_t>& faces, uint32_t V, Grow grow) {
    std::vector<uint16_t> split = faces;
    std::vector<uint32_t> sources;
    const uint32_t k = MeshAdjacency::FindNonManifoldEdges(split, V, sources);
    // A zero return leaves the caller's faces as they were, whether nothing needed splitting, the
    // vertex limit would be passed or the owner refused the copies.
    if (k == 0 || uint64_t(V) + k > MeshFile::kMaxVertices || !grow(sources)) return 0;
    faces.swap(split);
    return k;
}

template <typename Mesh>
uint32_t BuildOn(Mesh& mesh, std::vector<uint16_t>& faces, MeshAdjacency& adjacency, uint32_t vertexCount) {
    // vertexCount was read before the split, so the copies are added to it below. A refused split
    // returns 0 and the records are still built, over the unsplit faces.
    const uint32_t added = MeshAdjacency::SplitNonManifoldVertices(mesh);
    if (added || !adjacency.Describes(faces)) adjacency.BuildRecords(faces, vertexCount + added);
    return added;
}

}  // namespace

uint32_t MeshAdjacency::FindNonManifoldEdges(std::vector<uint16_t>& faces, uint32_t V,
                                             std::vector<uint32_t>& sources) {
    sources.clear();
    std::unordered_map<uint64_t, uint64_t> seen;
    const size_t F = faces.size() / 3;
    seen.reserve(F * 3);
    for (size_t f = 0; f < F; ++f) {
        uint16_t* corner = &faces[3 * f];
        for (int c = 0; c < 3; ++c) {
            const uint32_t a = corner[c], b = corner[(c + 1) % 3];
            const uint64_t key = EdgeKey(a, b, V);
            auto at = seen.find(key);
            if (at == seen.end()) {
                // The value keeps the direction of the first use, so a second face is accepted
                // only if it runs the side the opposite way, as neighbours with the same winding
                // do.
                seen.emplace(key, uint64_t(a) * V + b);
            } else if (at->second == uint64_t(b) * V + a) {
                at->second = kTakenByTwo;
            } else {
                // Entries of this face's earlier corners stay under the old vertex numbers.
                const uint32_t n = V + uint32_t(sources.size());
                // With V = 4 and faces (0,1,2), (1,0,3), (0,1,3), the third face finds side 0-1
                // taken by two. It becomes (4,5,3), and sources gains 0 and 1.
                corner[c] = uint16_t(n);
                corner[(c + 1) % 3] = uint16_t(n + 1);
                sources.push_back(a);
                sources.push_back(b);
                // Each side of the triangle touches one of the two new vertices, so no other face
                // can share its remaining sides. Going on would also feed numbers of V or more
                // into EdgeKey.
                break;
            }
        }
    }
    return uint32_t(sources.size());
}

uint32_t MeshAdjacency::SplitNonManifoldVertices(IndexedTriangleMesh& mesh) {
    return SplitFaces(mesh.faces, mesh.GetVertexCount(), [&](const std::vector<uint32_t>& sources) {
        const size_t V = mesh.positions.size();
        mesh.positions.reserve(V + sources.size());
        // Copies go in the order of sources, because the split faces already refer to copy j as
        // vertex V + j.
        for (uint32_t s : sources) mesh.positions.push_back(mesh.positions[s]);
        return true;
    });
}

uint32_t MeshAdjacency::SplitNonManifoldVertices(ShadedMesh& mesh) {
    return SplitFaces(mesh.faceIndices, mesh.GetVertexCount(),
                      [&](const std::vector<uint32_t>& sources) { return mesh.AppendVertexCopies(sources); });
}

uint32_t MeshAdjacency::Build(IndexedTriangleMesh& mesh) {
    return BuildOn(mesh, mesh.faces, mesh.adjacency, mesh.GetVertexCount());
}

uint32_t MeshAdjacency::Build(ShadedMesh& mesh) {
    return BuildOn(mesh, mesh.faceIndices, mesh.adjacency, mesh.GetVertexCount());
}

// Comparing start vertices is enough, since the other links follow from the slot number and the
// face indices. One or two indices left over after the last whole triangle are ignored.
bool MeshAdjacency::Describes(const std::vector<uint16_t>& faces) const {
    if (edges.size() != faces.size() / 3 * 3) return false;
    for (size_t i = 0; i < edges.size(); ++i)
        if (edges[i].from != faces[i]) return false;
    return true;
}

void MeshAdjacency::BuildRecords(const std::vector<uint16_t>& faces, uint32_t V) {
    const uint32_t slots = uint32_t(faces.size() / 3 * 3);
    edges.assign(slots, MeshEdgeRecord());
    vertexEdges.assign(V, kNone);
    std::unordered_map<uint64_t, uint32_t> byKey;
    byKey.reserve(slots);
    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t f = i / 3, c = i % 3;
        MeshEdgeRecord& e = edges[i];
        e.from = faces[i];
        e.to = faces[3 * f + (c + 1) % 3];
        e.face = f;
        e.next = 3 * f + (c + 1) % 3;
        // Slot 4 is face 1, corner 1: its next is slot 5 and its previous is slot 3.
        e.previous = 3 * f + (c + 2) % 3;
        // The last slot leaving a vertex wins, and a vertex used by no face keeps kNone.
        if (e.from < V) vertexEdges[e.from] = i;
        const auto [at, fresh] = byKey.emplace(EdgeKey(e.from, e.to, V), i);
        if (fresh) continue;
        // A third face on the pair takes the first one over; the second keeps naming it.
        const uint32_t j = at->second;
        if (edges[j].twin != kNone) DebugPrintf("Malformed Mesh around face number %d!\n", int(f));
        e.twin = j;
        edges[j].twin = i;
    }
}

void MeshAdjacency::Free() {
    edges.clear();
    edges.shrink_to_fit();
    vertexEdges.clear();
    vertexEdges.shrink_to_fit();
}

// The pointer refers into the record array, so it must not be kept across BuildRecords or Free.
const MeshEdgeRecord* MeshAdjacency::EdgeOfCorner(uint32_t face, uint32_t corner) const {
    if (corner > 2 || face >= edges.size() / 3) return nullptr;
    return &edges[3 * face + corner];
}

uint32_t MeshAdjacency::SlotOf(const MeshEdgeRecord* e) const {
    if (!e || edges.empty() || e < edges.data() || e >= edges.data() + edges.size()) return kNone;
    return uint32_t(e - edges.data());
}

uint32_t MeshAdjacency::CornerInFace(const MeshEdgeRecord* e) const {
    const uint32_t slot = SlotOf(e);
    return slot == kNone ? kNone : slot % 3;
}

uint32_t MeshAdjacency::NeighbourFace(uint32_t face, uint32_t corner) const {
    const MeshEdgeRecord* e = EdgeOfCorner(face, corner);
    const MeshEdgeRecord* twin = e ? EdgeAt(e->twin) : nullptr;
    return twin ? twin->face : kNone;
}

// The previous side of the face ends at this edge's start vertex, so its twin, running the other
// way, starts there. In face (0,1,2), edge 0-1 leads through 2-0 to the neighbour's 0-2.
const MeshEdgeRecord* MeshAdjacency::NextEdgeAroundVertex(const MeshEdgeRecord* e) const {
    const MeshEdgeRecord* previous = e ? EdgeAt(e->previous) : nullptr;
    return previous ? EdgeAt(previous->twin) : nullptr;
}

const MeshEdgeRecord* MeshAdjacency::PrevEdgeAroundVertex(const MeshEdgeRecord* e) const {
    const MeshEdgeRecord* twin = e ? EdgeAt(e->twin) : nullptr;
    return twin ? EdgeAt(twin->next) : nullptr;
}

// Appends to out without clearing it, which is why the limit counts what is already there. At a
// border the walk resumes from s in the other direction, so those edges follow the forward ones
// instead of preceding s.
void MeshAdjacency::CollectVertexRing(const MeshEdgeRecord* s, std::vector<const MeshEdgeRecord*>& out) const {
    if (SlotOf(s) == kNone) return;
    // On a split mesh every step stays at the vertex and the walk comes back or reaches a border.
    // Links a split could not cut (a refused split) may lead elsewhere: such a step ends the walk
    // like a border, and no walk is longer than the records.
    const uint32_t v = s->from;
    const size_t limit = out.size() + edges.size();
    auto leaves = [&](const MeshEdgeRecord* e) { return e && e->from == v ? e : nullptr; };
    const MeshEdgeRecord* e = s;
    bool forward = true;
    do {
        out.push_back(e);
        if (forward) {
            e = leaves(NextEdgeAroundVertex(e));
            if (!e) {
                forward = false;
                e = leaves(PrevEdgeAroundVertex(s));
            }
        } else {
            e = leaves(PrevEdgeAroundVertex(e));
        }
    } while (e && e != s && out.size() < limit);
}

void IndexedTriangleMesh::Reset() {
    firstWord = 0;
    FreeArrays();
    centre = CVector3();
    box = CBoundingBox();
    radius = centreRadius = 0.0f;
}

void IndexedTriangleMesh::FreeArrays() {
    positions.clear();
    faceNormals.clear();
    faces.clear();
    adjacency.Free();
}

// The normal is e2 cross e1: points (0,0,0), (1,0,0), (0,1,0) give (0,0,-1). A triangle without
// area gives the zero vector, undivided.
CVector3 IndexedTriangleMesh::FaceNormal(const CVector3& p0, const CVector3& p1, const CVector3& p2) {
    const CVector3 e1 = p1 - p0, e2 = p2 - p0;
    CVector3 n(e1.z * e2.y - e1.y * e2.z, e1.x * e2.z - e1.z * e2.x, e1.y * e2.x - e1.x * e2.y);
    const float length = n.Length();
    if (length != 0.0f) n /= length;
    return n;
}

// A caller's buffer needs room for GetFaceCount() normals, and faceNormals is then left untouched.
// A face with an index out of range gets a zero normal.
void IndexedTriangleMesh::ComputeFaceNormals(CVector3* out) {
    const uint32_t F = GetFaceCount(), V = GetVertexCount();
    if (!out) {
        faceNormals.assign(F, CVector3());
        out = faceNormals.data();
    }
    for (uint32_t f = 0; f < F; ++f) {
        const uint16_t* c = &faces[3 * f];
        out[f] = c[0] < V && c[1] < V && c[2] < V ? FaceNormal(positions[c[0]], positions[c[1]], positions[c[2]])
                                                  : CVector3();
    }
}

// The refusals come before the first change, so a false return leaves the mesh whole and
// SplitFaces keeps the old faces.
bool ShadedMesh::AppendVertexCopies(const std::vector<uint32_t>& sources) {
    const size_t V = vertices.size(), k = sources.size(), N = frameCount;
    if (V + k > MeshFile::kMaxVertices) return false;
    for (uint32_t s : sources)
        if (s >= V) return false;
    // Skin influences are found through 16-bit offsets: copies that would overrun them refuse the split.
    CSkeletonData* skin = skeleton && skeleton->vertexCount == V && skeleton->influenceOffsets.size() == V + 1 &&
                                  skeleton->influenceOffsets[V] == skeleton->influences.size()
                              ? skeleton.get()
                              : nullptr;
    if (skin) {
        size_t total = skin->influences.size();
        for (uint32_t s : sources) total += size_t(skin->influenceOffsets[s + 1] - skin->influenceOffsets[s]);
        if (total > 0xFFFF) return false;
    }
    for (size_t j = 0; j < k; ++j) vertices.push_back(vertices[sources[j]]);
    // Frames lie one after another with V entries each, so copies must go in at the end of each
    // frame. With V = 3, two frames and source 1, a0 a1 a2 b0 b1 b2 becomes a0 a1 a2 a1 b0 b1 b2
    // b1. An array of another size is left alone.
    auto growFrames = [&](auto& all) {
        if (N < 1 || all.size() != V * N) return;
        std::remove_reference_t<decltype(all)> grown;
        grown.reserve((V + k) * N);
        for (size_t f = 0; f < N; ++f) {
            const auto* frame = all.data() + f * V;
            grown.insert(grown.end(), frame, frame + V);
            for (uint32_t s : sources) grown.push_back(frame[s]);
        }
        all.swap(grown);
    };
    if (N > 1) growFrames(framePositions);
    growFrames(vertexNormalIndices);
    if (skin) {
        for (uint32_t s : sources) {
            const size_t first = skin->influenceOffsets[s], end = skin->influenceOffsets[s + 1];
            if (first <= end && end <= skin->influences.size()) {
                // Copied out first, because a vector may not insert a range of its own elements.
                const std::vector<SkinInfluence> copied(skin->influences.begin() + long(first),
                                                        skin->influences.begin() + long(end));
                skin->influences.insert(skin->influences.end(), copied.begin(), copied.end());
            }
            // The old last offset already marks where the first copy starts, so only ends are
            // added. Offsets 0, 2, 3 with source 0 become 0, 2, 3, 5, and the new vertex 2 owns
            // influences 3 and 4.
            skin->influenceOffsets.push_back(uint16_t(skin->influences.size()));
        }
        // Must keep pace with the vertices, or the next split would no longer recognise the skin
        // as matching and would skip it.
        skin->vertexCount = uint32_t(V + k);
    }
    return true;
}
