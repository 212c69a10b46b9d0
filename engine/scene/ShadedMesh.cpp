#include "engine/scene/ShadedMesh.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/scene/MeshPatch.h"
#include "engine/scene/Texture.h"
#include "platform/FileSystem.h"

ShadedMesh::~ShadedMesh() {
    for (ShadedMesh* child : children) delete child;
    delete patch;
}

namespace {
// "name-a.mesh": the stem ends in '-' and a lower-case letter.
bool IsLodCompanion(const char* fileName) {
    std::string path = fileName;
    size_t slash = path.find_last_of("/\\");
    std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos) stem.resize(dot);
    return stem.size() >= 2 && stem[stem.size() - 2] == '-' && std::islower(static_cast<unsigned char>(stem.back()));
}
}  // namespace

bool ShadedMesh::Load(const char* fileName, ShadedMesh* lodParent, int, bool, bool, bool) {
    if (!fileName) return false;
    if (!lodParent && IsLodCompanion(fileName)) return false;
    if (!platform::FileExists(fileName)) return false;
    // The mesh file reader fills the mesh; until then nothing is read.
    return false;
}

int ShadedMesh::FindAttachPoint(uint32_t id) const {
    for (size_t i = 0; i < attachPoints.size(); ++i)
        if (attachPoints[i].id == id) return int(i);
    return -1;
}

void ShadedMesh::CollectAttachPoints(uint32_t id, std::vector<uint32_t>& out) const {
    for (size_t i = 0; i < attachPoints.size(); ++i)
        if (attachPoints[i].id == id) out.push_back(uint32_t(i));
}

void ShadedMesh::AddAttachPoint(const MeshAttachPoint& placement, int, int) {
    attachPoints.push_back(placement);
    attachPoints.back().dataLength = uint32_t(placement.data.size());
}

void ShadedMesh::ApplyTransform(const CXForm& t) {
    for (CVector3& v : vertices) v = t.InverseTransformPoint(v);
    for (CVector3& n : faceNormals) n = t.InverseRotateVector(n);
    for (MeshAttachPoint& p : attachPoints) p.xform = t.GetRelative(p.xform);
}

int ShadedMesh::GetLodIndex() const {
    if (!parent) return -1;
    auto at = std::find(parent->children.begin(), parent->children.end(), this);
    return at == parent->children.end() ? -1 : int(at - parent->children.begin());
}

CTexture* ShadedMesh::GetTexture(uint32_t slot) {
    std::vector<CTexture*>& table = GetTextures();
    if (slot >= table.size() || !table[slot]) return nullptr;
    CTexture* texture = table[slot];
    if (!texture->HasPixels()) texture->Load(nullptr, false);
    return texture;
}

CTexture* ShadedMesh::GetFaceTexture(uint32_t face) {
    if (face >= faces.size()) return nullptr;
    return GetTexture(faces[face].materialSlot);
}

ShadedMesh* ShadedMesh::CreateGrid(int n, CTexture* const* textureList, int textureCount) {
    auto* mesh = new ShadedMesh;
    if (n < 1) return mesh;
    mesh->vertices.assign(size_t(n) * size_t(n), CVector3());
    mesh->textureCoords.resize(size_t(n) * size_t(n) * 2);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            size_t v = size_t(i) * size_t(n) + size_t(j);
            mesh->textureCoords[2 * v] = float(i) / float(n);
            mesh->textureCoords[2 * v + 1] = float(j) / float(n);
        }
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            uint16_t a = uint16_t(i * n + j), b = uint16_t(i * n + j + 1), c = uint16_t((i + 1) * n + j),
                     d = uint16_t((i + 1) * n + j + 1);
            for (uint16_t idx : {a, c, b, b, c, d}) mesh->faceIndices.push_back(idx);
            mesh->faces.emplace_back();
            mesh->faces.emplace_back();
            mesh->faceNormals.emplace_back(0.0f, 0.0f, 1.0f);
            mesh->faceNormals.emplace_back(0.0f, 0.0f, 1.0f);
        }
    for (int t = 0; textureList && t < textureCount; ++t) mesh->textures.push_back(textureList[t]);
    return mesh;
}
