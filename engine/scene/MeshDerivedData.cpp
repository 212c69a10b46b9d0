// Data the loader derives for files that lack it, and meshes built by code.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/scene/MeshConnectivity.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

// The helpers below index positions through the face's triple without further tests, so this check
// has to come first. It measures against the current vertices; an array passed to them as p must
// be at least that long.
bool ShadedMesh::FaceInRange(uint32_t face) const {
    if (size_t(face) * 3 + 2 >= faceIndices.size()) return false;
    const uint16_t* idx = &faceIndices[size_t(face) * 3];
    return idx[0] < vertices.size() && idx[1] < vertices.size() && idx[2] < vertices.size();
}

CVector3 ShadedMesh::FaceNormalOf(const CVector3* p, uint32_t face) const {
    if (!FaceInRange(face)) return CVector3();
    const uint16_t* idx = &faceIndices[size_t(face) * 3];
    const CVector3 e1 = p[idx[1]] - p[idx[0]], e2 = p[idx[2]] - p[idx[0]];
    // The second edge comes first in the product: (0,0,0), (1,0,0), (0,1,0) give (0,0,-1). A face
    // without area keeps its zero vector, as dividing by its length would give NaN.
    CVector3 n = e2.Cross(e1);
    const float length = n.Length();
    if (length != 0.0f) n /= length;
    return n;
}

float ShadedMesh::CornerAngle(const CVector3* p, uint32_t face, uint32_t corner) const {
    if (!FaceInRange(face)) return 0.0f;
    const uint16_t* idx = &faceIndices[size_t(face) * 3];
    const CVector3 u = p[idx[(corner + 1) % 3]] - p[idx[corner]], v = p[idx[(corner + 2) % 3]] - p[idx[corner]];
    const float lu = u.Length(), lv = v.Length();
    if (lu == 0.0f || lv == 0.0f) return 0.0f;
    // In radians. Rounding can push the quotient just past 1, where acos returns NaN, hence the
    // clamp.
    return std::acos(std::clamp(u.Dot(v) / (lu * lv), -1.0f, 1.0f));
}

// Works through the frames by selecting them and leaves the last one selected, so a caller that
// needs another frame has to select it again.
void ShadedMesh::ComputeFaceNormals() {
    const uint32_t F = GetFaceCount();
    frameFaceNormals.clear();
    if (frameCount > 1) frameFaceNormals.assign(size_t(F) * frameCount, CVector3());
    faceNormals.assign(F, CVector3());
    for (uint32_t frame = 0; frame < frameCount; ++frame) {
        SetFrame(frame);
        for (uint32_t f = 0; f < F; ++f) faceNormals[f] = FaceNormalOf(vertices.data(), f);
        // Frames lie one after another: with 10 faces, face 3 of frame 2 is entry 23.
        if (frameCount > 1) std::copy(faceNormals.begin(), faceNormals.end(), frameFaceNormals.begin() + size_t(frame) * F);
    }
}

CVector3 ShadedMesh::CurrentFaceNormal(uint32_t face) const {
    if (face < faceNormals.size()) return faceNormals[face];
    return FaceNormalOf(vertices.data(), face);
}

// An open edge is not smooth. A negative angle switches from comparing normals to comparing
// smoothing groups, where one shared bit is enough and a face without an entry has no bits.
bool ShadedMesh::IsSmoothEdge(const MeshConnectivity& adjacency, uint32_t halfEdge, float angle) const {
    if (halfEdge >= adjacency.HalfEdgeCount()) return false;
    const MeshConnectivity::HalfEdge& e = adjacency.halfEdges[halfEdge];
    if (!e.partner) return false;
    const uint32_t f = adjacency.IndexOf(e.face), g = adjacency.IndexOf(e.partner->face);
    if (angle < 0.0f) {
        const uint32_t a = f < smoothingGroups.size() ? smoothingGroups[f] : 0;
        const uint32_t b = g < smoothingGroups.size() ? smoothingGroups[g] : 0;
        return (a & b) != 0;
    }
    const CVector3 n = CurrentFaceNormal(f), m = CurrentFaceNormal(g);
    const float lengths = n.Length() * m.Length();
    // A face without area counts as angle 0, so it does not break up a smooth surface. The
    // comparison below is strict: with an angle of 0 even coplanar faces are separated.
    const float between = lengths == 0.0f ? 0.0f : std::acos(std::clamp(n.Dot(m) / lengths, -1.0f, 1.0f));
    return between < angle;
}

// Seamless means that both faces use the same material slot and agree on texture coordinate, light
// normal and colour at both ends. The first two are compared as indices, so equal values stored
// twice still make a seam, and the light normals must have been assigned before.
bool ShadedMesh::IsSeamlessEdge(const MeshConnectivity& adjacency, uint32_t halfEdge) const {
    if (halfEdge >= adjacency.HalfEdgeCount()) return false;
    const MeshConnectivity::HalfEdge& e = adjacency.halfEdges[halfEdge];
    if (!e.partner) return false;
    const uint32_t f = adjacency.IndexOf(e.face), g = adjacency.IndexOf(e.partner->face);
    if (faces[f].materialSlot != faces[g].materialSlot) return false;
    for (const MeshConnectivity::Vertex* end : {e.start, e.end}) {
        const uint32_t v = adjacency.IndexOf(end);
        const MeshCorner* a = nullptr;
        const MeshCorner* b = nullptr;
        // Corners are matched through the vertex they name, because the two faces may hold the
        // shared edge at different corner numbers.
        for (int k = 0; k < 3; ++k) {
            if (faceIndices[size_t(f) * 3 + k] == v) a = &faces[f].corners[k];
            if (faceIndices[size_t(g) * 3 + k] == v) b = &faces[g].corners[k];
        }
        if (!a || !b || a->textureCoord != b->textureCoord || a->lightNormal != b->lightNormal ||
            a->colour.ToArgb() != b->colour.ToArgb())
            return false;
    }
    return true;
}

// Groups the corners around each vertex into fans joined by smooth edges and gives each fan one
// light normal, whose corners are the range first to end (exclusive) of cornerList. Corner id 3f +
// k is also the half-edge leaving that corner's vertex. A closed cube of 8 shared vertices and 12
// triangles gets 24 normals at 1 radian, one per side at every vertex, and 8 at 2 radians.
void ShadedMesh::ComputeLightNormals(float smoothingAngle) {
    flags |= MeshFlags::IndexedLightNormals;
    const uint32_t F = GetFaceCount(), V = GetVertexCount();
    // Normals computed only for this pass are dropped again at the end; those the mesh already had
    // stay.
    const bool hadFaceNormals = !faceNormals.empty();
    if (!hadFaceNormals) ComputeFaceNormals();
    // Frame 0 alone decides the grouping, which then serves every frame. ComputeFaceNormals has
    // left the last frame selected.
    SetFrame(0);
    lightNormals.clear();
    cornerList.clear();
    lightNormalIndices.clear();
    for (MeshFace& face : faces)
        for (MeshCorner& c : face.corners) c.lightNormal = kNone;
    std::vector<uint32_t> corners(faceIndices.begin(), faceIndices.begin() + std::min(faceIndices.size(), size_t(F) * 3));
    const std::unique_ptr<MeshConnectivity> adjacency =
        corners.size() == size_t(F) * 3 ? BuildMeshConnectivity(vertices.data(), V, corners.data(), F) : nullptr;
    if (adjacency) {
        cornerList.reserve(size_t(F) * 3);
        const auto& edges = adjacency->halfEdges;
        for (uint32_t first = 0; first < edges.size(); ++first) {
            // A corner joins one fan only, so cornerList ends with exactly 3F entries.
            if (faces[first / 3].corners[first % 3].lightNormal != kNone) continue;
            const uint32_t index = uint32_t(lightNormals.size());
            const MeshConnectivity::Vertex* vertex = edges[first].start;
            MeshLightNormal normal{adjacency->IndexOf(vertex), uint32_t(cornerList.size()), 0};
            auto take = [&](uint32_t e) {
                MeshCorner& c = faces[e / 3].corners[e % 3];
                if (c.lightNormal != kNone) return;
                c.lightNormal = index;
                cornerList.push_back(e);
            };
            take(first);
            // A malformed mesh can pair edges that do not turn about the vertex: the walks stop
            // there and never take more steps than there are corners.
            bool closed = false;
            uint32_t e = first;
            for (size_t steps = 0; steps < edges.size() && IsSmoothEdge(*adjacency, e, smoothingAngle); ++steps) {
                // The partner runs into the vertex, so the edge after it leaves the vertex again,
                // one face further on.
                const MeshConnectivity::HalfEdge* across = edges[e].partner->next;
                if (across->start != vertex) break;
                e = adjacency->IndexOf(across);
                // Back at the start, the fan is a full circle and the backward walk has nothing
                // left to add.
                if (e == first) {
                    closed = true;
                    break;
                }
                take(e);
            }
            // The forward walk ended at a border or a sharp edge. Corners on the other side of the
            // first one belong to the same fan, so go back to it and turn the other way: the
            // partner of the previous edge leaves the vertex.
            e = first;
            for (size_t steps = 0; !closed && steps < edges.size(); ++steps) {
                const uint32_t previous = adjacency->IndexOf(edges[e].previous);
                if (!IsSmoothEdge(*adjacency, previous, smoothingAngle)) break;
                const MeshConnectivity::HalfEdge* across = edges[previous].partner;
                if (across->start != vertex) break;
                e = adjacency->IndexOf(across);
                if (e == first) break;
                take(e);
            }
            normal.end = uint32_t(cornerList.size());
            lightNormals.push_back(normal);
        }
    }
    ComputeLightNormalIndices();
    if (!hadFaceNormals) {
        faceNormals.clear();
        frameFaceNormals.clear();
    }
}

// Sums the face normals of a fan, weighted by the angle each face has at the vertex, and stores
// the nearest table entry per frame. The weighting keeps the triangulation from mattering: a right
// angle cut into two corners of 45 degrees counts as much as one of 90. The fans must exist
// already; the selected frame is restored at the end.
void ShadedMesh::ComputeLightNormalIndices() {
    const size_t L = lightNormals.size();
    const uint32_t F = GetFaceCount();
    lightNormalIndices.assign(L * frameCount, NormalTable::kNone);
    const uint32_t kept = currentFrame;
    std::vector<CVector3> normals(F);
    for (uint32_t frame = 0; frame < frameCount; ++frame) {
        SetFrame(frame);
        for (uint32_t f = 0; f < F; ++f) normals[f] = CurrentFaceNormal(f);
        for (size_t n = 0; n < L; ++n) {
            const MeshLightNormal& ln = lightNormals[n];
            CVector3 sum;
            for (uint32_t at = ln.first; at < ln.end && at < cornerList.size(); ++at) {
                const uint32_t id = cornerList[at];
                if (id / 3 >= F) continue;
                sum += normals[id / 3] * CornerAngle(vertices.data(), id / 3, id % 3);
            }
            const float length = sum.Length();
            // Normals that cancel out leave a zero sum, which is looked up as it is.
            if (length != 0.0f) sum /= length;
            lightNormalIndices[size_t(frame) * L + n] = NearestNormalIndex(sum);
        }
    }
    SetFrame(kept);
}

void ShadedMesh::CreateProcedural(const char* meshName, uint32_t vertexCount, uint32_t faceCount,
                                  uint32_t texCount, uint32_t slots, uint32_t texCoordCount, uint32_t frames) {
    Unload();
    Reset();
    version = kVersion;
    name = meshName ? std::string(meshName).substr(0, 32) : std::string();
    const std::string full = meshName ? meshName : "";
    // The full name is searched, so a suffix beyond the 32 characters kept still counts. A name
    // holding both markers is a level of detail.
    if (full.find("_LOD") != std::string::npos)
        flags = MeshFlags::LevelOfDetail;
    else if (full.find("_INTERNAL") != std::string::npos)
        flags = MeshFlags::Internal;
    else
        flags = MeshFlags::Ordinary;
    frameCount = std::max(1u, frames);
    currentFrame = 0;
    textureCount = texCount;
    slotCount = slots;
    vertices.assign(vertexCount, CVector3());
    if (frameCount > 1) framePositions.assign(size_t(vertexCount) * frameCount, CVector3());
    textureCoords.assign(size_t(texCoordCount) * 2, 0.0f);
    // Faces start with all corners on vertex 0 and count as usable only once the caller has filled
    // them in.
    faceIndices.assign(size_t(faceCount) * 3, 0);
    MeshFace blank;
    for (MeshCorner& c : blank.corners) c.colour = CColor::FromArgb(0xFFFFFFFFu);
    faces.assign(faceCount, blank);
    textureObjects.assign(texCount, nullptr);
    textures.assign(slots, nullptr);
    // The builder fills the tables itself; nothing is read from a file.
    texturesLoaded = true;
}

// Returns a mesh the caller owns. Texture coordinates, indices and slots are filled in; the
// positions stay at the origin for the caller to set. A size that is not positive or too large
// gives an empty mesh, not null.
ShadedMesh* ShadedMesh::CreateGrid(int n, CTexture* const* textureList, int count) {
    auto* mesh = new ShadedMesh;
    const uint32_t N = n > 0 ? uint32_t(n) : 0;
    const uint32_t X = textureList && count > 0 ? uint32_t(count) : 0;
    // Faces index their vertices with 16 bits.
    if (N == 0 || size_t(N) * N > 65536) {
        mesh->CreateProcedural("Grid", 0, 0, X, X, 0, 1);
    } else {
        // The largest grid is 256 by 256: 65536 vertices and 130050 faces.
        mesh->CreateProcedural("Grid", N * N, 2 * (N - 1) * (N - 1), X, X, N * N, 1);
    }
    for (uint32_t k = 0; k < X; ++k) mesh->textureObjects[k] = mesh->textures[k] = textureList[k];
    if (mesh->vertices.empty()) return mesh;
    // A single vertex has no interval, and N - 1 would divide by zero.
    const float step = N > 1 ? 1.0f / float(N - 1) : 0.0f;
    for (uint32_t j = 0; j < N; ++j)
        for (uint32_t i = 0; i < N; ++i) {
            const size_t v = size_t(j) * N + i;
            mesh->textureCoords[2 * v] = float(i) * step;
            mesh->textureCoords[2 * v + 1] = float(j) * step;
        }
    // Without textures there is no slot 0 for the faces to name.
    const uint32_t slot = X ? 0 : kNone;
    size_t f = 0;
    for (uint32_t r = 0; r + 1 < N; ++r)
        for (uint32_t c = 0; c + 1 < N; ++c) {
            // Here r counts along a row and c counts rows. For N = 3, r = 1, c = 0 the base is
            // vertex 1, and the cell is split into 1, 4, 2 and 4, 5, 2, which share the diagonal 4
            // to 2.
            const uint32_t b = r + c * N;
            const uint32_t triangles[2][3] = {{b, b + N, b + 1}, {b + N, b + N + 1, b + 1}};
            for (const auto& tri : triangles) {
                MeshFace& face = mesh->faces[f];
                face.materialSlot = slot;
                for (int k = 0; k < 3; ++k) {
                    mesh->faceIndices[3 * f + size_t(k)] = uint16_t(tri[k]);
                    // There is one texture coordinate per vertex in the same order, so the vertex
                    // number serves for both.
                    face.corners[k].textureCoord = tri[k];
                }
                ++f;
            }
        }
    return mesh;
}

// Replaces any earlier set. The groups record a face count that MeshFile compares with the mesh,
// so they have to be built again after the number of faces changes.
bool ShadedMesh::BuildStripSet() {
    strips = std::make_unique<PartialRenderGroups>();
    strips->Build(*this);
    return true;
}
