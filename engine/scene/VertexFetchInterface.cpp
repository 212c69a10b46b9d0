#include "engine/scene/VertexFetchInterface.h"

#include "engine/scene/MeshInstance.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"

namespace {

VertexSkinningStep gSkinning = nullptr;

CVector3 TableNormal(const std::vector<uint16_t>& indices, size_t at) {
    if (at >= indices.size() || indices[at] >= NormalTable::kCount) return CVector3();
    return NormalTable::Get(indices[at]);
}

// Index of an entry in a per-frame table of count entries per frame for the current frame; a
// table holding only one frame is read at frame 0.
size_t FrameIndex(const ShadedMesh& mesh, const std::vector<uint16_t>& table, size_t count, uint32_t i) {
    const size_t frame = table.size() >= count * (size_t(mesh.currentFrame) + 1) ? mesh.currentFrame : 0;
    return frame * count + i;
}

}  // namespace

void SetVertexSkinning(VertexSkinningStep step) { gSkinning = step; }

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
    if (gSkinning) gSkinning(instance, vertex, false, out);
}

void CBlendedVertexFetchInterface::GetLightNormal(uint32_t lightNormal, CVector3& out) {
    const ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    out = CVector3();
    if (!mesh || lightNormal >= mesh->lightNormals.size()) return;
    CRigidVertexFetchInterface::GetLightNormal(lightNormal, out);
    const uint32_t vertex = mesh->lightNormals[lightNormal].vertex;
    if (gSkinning && vertex < mesh->vertices.size()) {
        CVector3 normal;
        CRigidVertexFetchInterface::GetVertexNormal(vertex, normal);
        if (gSkinning(instance, vertex, true, normal)) out = normal;
    }
}

void CBlendedVertexFetchInterface::GetVertexNormal(uint32_t vertex, CVector3& out) {
    CRigidVertexFetchInterface::GetVertexNormal(vertex, out);
    if (gSkinning) gSkinning(instance, vertex, true, out);
}
