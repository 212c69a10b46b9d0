/*
 * Answers position and normal queries for one vertex or light normal of a mesh instance. The rigid
 * methods read the mesh's current frame, with normals held as indices into a shared table, and
 * write a default vector when the instance, mesh or index is lacking. The blended methods run the
 * rigid one first and then pass a rigid value to the step in gSkinning, which replaces it on
 * success. That step is one global, so SetVertexSkinning changes every blended interface at once.
 */
#include "engine/scene/VertexFetchInterface.h"

#include "engine/scene/MeshInstance.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "engine/scene/SkeletonNodeInstance.h"

namespace {

CVector3 TableNormal(const std::vector<uint16_t>& indices, size_t at) {
    if (at >= indices.size() || indices[at] >= NormalTable::kCount) return CVector3();
    return NormalTable::Get(indices[at]);
}

// Index of an entry in a per-frame table of count entries per frame for the current frame; a
// table holding only one frame is read at frame 0.
size_t FrameIndex(const ShadedMesh& mesh, const std::vector<uint16_t>& table, size_t count, uint32_t i) {
    // With count 100 and current frame 2, a table of 300 or more entries reads entry 7 at 207, and
    // a shorter one at 7.
    const size_t frame = table.size() >= count * (size_t(mesh.currentFrame) + 1) ? mesh.currentFrame : 0;
    return frame * count + i;
}

// The skeleton's own blending through the instance's bone nodes, over the mesh's current frame.
bool SkinWithBoneNodes(CMeshInstance* instance, uint32_t vertex, bool normal, CVector3& out) {
    const ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    if (!mesh || !mesh->skeleton || instance->boneNodes.empty() || vertex >= mesh->vertices.size()) return false;
    const size_t count = mesh->vertices.size();
    if (!normal) {
        mesh->skeleton->BlendVertexPosition(vertex, instance->boneNodes, mesh->vertices, out);
        return true;
    }
    const size_t first = FrameIndex(*mesh, mesh->vertexNormalIndices, count, 0);
    // A table shorter than one frame falls back to frame 0 and still fails here, before the span
    // could run past its end.
    if (first + count > mesh->vertexNormalIndices.size()) return false;
    const std::span<const uint16_t> indices(mesh->vertexNormalIndices.data() + first, count);
    mesh->skeleton->BlendVertexNormal(vertex, instance->boneNodes, indices, out);
    return true;
}

VertexSkinningStep gSkinning = SkinWithBoneNodes;

}  // namespace

// Null selects the default step, so gSkinning is not left empty.
void SetVertexSkinning(VertexSkinningStep step) { gSkinning = step ? step : SkinWithBoneNodes; }

void CRigidVertexFetchInterface::GetVertexPosition(uint32_t vertex, CVector3& out) {
    const ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    out = mesh && vertex < mesh->vertices.size() ? mesh->vertices[vertex] : CVector3();
}

void CRigidVertexFetchInterface::GetLightNormal(uint32_t lightNormal, CVector3& out) {
    const ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    out = CVector3();
    if (!mesh || lightNormal >= mesh->lightNormals.size()) return;
    out = TableNormal(mesh->lightNormalIndices,
                      FrameIndex(*mesh, mesh->lightNormalIndices, mesh->lightNormals.size(), lightNormal));
}

void CRigidVertexFetchInterface::GetVertexNormal(uint32_t vertex, CVector3& out) {
    const ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    out = CVector3();
    if (!mesh || vertex >= mesh->vertices.size()) return;
    out = TableNormal(mesh->vertexNormalIndices,
                      FrameIndex(*mesh, mesh->vertexNormalIndices, mesh->vertices.size(), vertex));
}

void CBlendedVertexFetchInterface::GetVertexPosition(uint32_t vertex, CVector3& out) {
    CRigidVertexFetchInterface::GetVertexPosition(vertex, out);
    // The step's result is ignored because out already holds the rigid position to fall back on.
    if (gSkinning) gSkinning(instance, vertex, false, out);
}

void CBlendedVertexFetchInterface::GetLightNormal(uint32_t lightNormal, CVector3& out) {
    const ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    out = CVector3();
    if (!mesh || lightNormal >= mesh->lightNormals.size()) return;
    CRigidVertexFetchInterface::GetLightNormal(lightNormal, out);
    const uint32_t vertex = mesh->lightNormals[lightNormal].vertex;
    if (gSkinning && vertex < mesh->vertices.size()) {
        // The step gets the rigid normal of the vertex in a local, so when it fails out keeps the
        // light normal's own rigid value.
        CVector3 normal;
        CRigidVertexFetchInterface::GetVertexNormal(vertex, normal);
        if (gSkinning(instance, vertex, true, normal)) out = normal;
    }
}

void CBlendedVertexFetchInterface::GetVertexNormal(uint32_t vertex, CVector3& out) {
    CRigidVertexFetchInterface::GetVertexNormal(vertex, out);
    if (gSkinning) gSkinning(instance, vertex, true, out);
}
