/*
 * Carries a mesh through its life: reading it from disk with its child files, bringing older data
 * up to date, writing it back and freeing it. Load parses the file image, loads the textures, then
 * loads the children, and the top-level mesh saves the family when an upgrade has set the Modified
 * flag. Textures and coverage belong to the material owner at the top of the family, and children
 * forward such requests to it. Unload has to run before Reset, because Reset drops raw owning
 * pointers without freeing them.
 */
#include "engine/scene/ShadedMesh.h"

#include <algorithm>
#include <cfloat>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/core/FileLoader.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/MeshFile.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/MobFile.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/SkeletonData.h"
#include "engine/scene/Texture.h"
#include "engine/scene/VoxelGrid.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

namespace {

// Both hooks are process-wide and start out null, in which case loading simply goes on without
// them.
MeshLoadStep g_loadStep = nullptr;
MeshCompanionLoader g_companionLoader = nullptr;
void LoadStep() {
    if (g_loadStep) g_loadStep();
}

// The suffix "_materials.mob" takes 14 of these characters, so a stem of up to 49 fits whole.
constexpr size_t kMaxArchiveName = 63;
// Angles for ComputeLightNormals: pi/3 (60 degrees) for a mesh with one frame, pi (180 degrees)
// for one with several.
constexpr float kOneFrameSmoothing = 1.0471976f;
constexpr float kAnimatedSmoothing = 3.1415927f;

// Either slash ends the folder, so "art/tank.mesh" gives "art". A bare file name gives ".", so
// that joining with "/" stays relative to the working directory.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Texture names come from the file: a name that would leave the mesh's folder is not followed.
bool IsPlainFileName(const std::string& name) {
    // The colon is refused as well as the slashes, because a Windows name such as "C:x" selects a
    // drive without any slash.
    return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..";
}

bool EqualNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    // The cast to unsigned char matters: tolower is undefined for negative values, which plain
    // char can give for bytes above 127.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

void SetMeshLoadStep(MeshLoadStep step) { g_loadStep = step; }
// Load calls this hook near its end, so a loader installed later adds nothing to meshes that are
// already loaded.
void SetMeshCompanionLoader(MeshCompanionLoader loader) { g_companionLoader = loader; }

void MeshAttachPoint::SetBlob(const void* blob, uint32_t length) {
    data.clear();
    if (blob && length) data.assign(static_cast<const uint8_t*>(blob), static_cast<const uint8_t*>(blob) + length);
    // Taken from the stored bytes, not from the argument, so null data with length 8 still gives 0
    // and the two fields agree.
    dataLength = uint32_t(data.size());
}

ShadedMesh::ShadedMesh() = default;

ShadedMesh::~ShadedMesh() { Unload(); }

// Raw pointers (children, patch, texture objects) are only forgotten here, so a mesh that owns any
// must go through Unload first. The device data, voxel grid and companion sets are not touched;
// Unload frees those.
void ShadedMesh::Reset() {
    version = kVersion;
    centre = CVector3();
    bounds = CBoundingBox();
    boundingRadius = centreRadius = 0.0f;
    flags = 0;
    name.clear();
    frameCount = 1;
    currentFrame = 0;
    textureCount = slotCount = 0;
    vertices.clear();
    framePositions.clear();
    textureCoords.clear();
    faceNormals.clear();
    frameFaceNormals.clear();
    faceIndices.clear();
    faces.clear();
    lightNormals.clear();
    cornerList.clear();
    lightNormalIndices.clear();
    vertexNormalIndices.clear();
    smoothingGroups.clear();
    coverage.clear();
    strips.reset();
    adjacency.Free();
    attachPoints.clear();
    boneBinding.clear();
    children.clear();
    childAttachPoints.clear();
    parent = nullptr;
    parentPlacement = -1;
    patch = nullptr;
    patchRecords.clear();
    animation.reset();
    skeleton.reset();
    sections.reset();
    materialOwner = nullptr;
    textureObjects.clear();
    legacyTextureNames.clear();
    textures.clear();
    archiveName.clear();
    texturesLoaded = false;
    textureDetail = 0;
    fileName.clear();
}

// Frees what the mesh owns through pointers, children first and recursively. Header fields and
// geometry arrays keep their contents, which is why ClearKeepingPlace follows it with Reset. A
// second call finds the pointers cleared and does nothing more, so the destructor may run after an
// explicit Unload.
void ShadedMesh::Unload() {
    deviceData.reset();
    for (ShadedMesh* child : children) {
        if (!child) continue;
        child->Unload();
        child->Reset();
        delete child;
    }
    children.clear();
    // Only a mesh without a parent deletes texture objects, so parent must still be set correctly
    // when this runs.
    if (!parent) {
        // A table may name one texture twice (a grid made from a caller's list).
        std::sort(textureObjects.begin(), textureObjects.end());
        textureObjects.erase(std::unique(textureObjects.begin(), textureObjects.end()), textureObjects.end());
        for (CTexture* t : textureObjects) delete t;
    }
    textureObjects.clear();
    // The slot table only borrows from textureObjects, so it is emptied along with them to leave
    // no dangling pointers.
    textures.clear();
    delete patch;
    patch = nullptr;
    strips.reset();
    adjacency.Free();
    animation.reset();
    skeleton.reset();
    sections.reset();
    voxelGrid.reset();
    spriteSet.reset();
    shadowSet.reset();
    texturesLoaded = false;
}

bool ShadedMesh::IsChildFileName(const std::string& path) {
    const size_t n = path.size();
    // Counts back from the end, with five characters for ".mesh": in "tank-a.mesh" (11 characters)
    // index 4 is the dash and index 5 the letter. The extension itself is not compared.
    return n >= 7 && path[n - 7] == '-' && path[n - 6] >= 'a' && path[n - 6] <= 'z';
}

// "art/tank.mesh" with child 1 gives "art/tank-b.mesh". The index has to stay within 0 to 25 for
// the suffix to be a letter that IsChildFileName accepts.
std::string ShadedMesh::ChildPath(const std::string& path, uint32_t child) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder name: "v1.2/tank" has no extension and
    // becomes "v1.2/tank-a".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot) : std::string();
    return stem + "-" + char('a' + child) + extension;
}

bool ShadedMesh::Load(const char* path, ShadedMesh* parentMesh, int detail, bool loadTextures, bool releasePixels) {
    if (!path) return false;
    const std::string p = path;
    const bool childFile = IsChildFileName(p);
    if (childFile && !parentMesh) return false;
    // The place in the family, the path and the detail are set before parsing, since
    // ParseFileImage clears the mesh but carries these over, and its error message and upgrades
    // rely on them.
    textureDetail = detail;
    fileName = p;
    parent = parentMesh;
    materialOwner = parentMesh ? parentMesh->MaterialOwner() : nullptr;

    if (!platform::FileExists(p)) {
        DebugPrintf("Error Loading File: \"%s\" - Check path and file name!\n\t\t\t\tCurrent Working Directory: %s\n",
                    p.c_str(), platform::GetCurrentDirectory().c_str());
        return false;
    }
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> image = CFileLoader(p, CFileLoader::kWholeFile).Load(&size);
    if (!image) return false;
    if (!ParseFileImage(image.get(), size)) return false;
    // The file image is no longer needed once parsed, so its memory is not held while textures and
    // children load.
    image.reset();

    // Children skip this because the whole family draws from the top-level mesh's texture table.
    if (!parentMesh && loadTextures) {
        LoadStep();
        LoadTextures(!releasePixels);
    }
    for (uint32_t i = 0; i < children.size(); ++i) {
        LoadStep();
        auto* child = new ShadedMesh;
        // The child enters the table before it loads, so that a coverage pass it triggers in the
        // material owner can reach it.
        children[i] = child;
        // The "no attach point" index becomes -1, the value that parentPlacement uses for none.
        child->parentPlacement = childAttachPoints[i] == kNotFound ? -1 : int32_t(childAttachPoints[i]);
        // Recursion builds nested names from the child's own path, so the first child of
        // "tank-a.mesh" is "tank-a-a.mesh". A child that fails to load keeps its place as an empty
        // mesh, and later indices do not shift.
        child->Load(ChildPath(p, i).c_str(), this, detail, loadTextures, releasePixels);
    }
    // Children are written by their parent, so an upgraded child has the family written back.
    if (!parentMesh && FamilyModified()) flags |= MeshFlags::Modified;
    // Runs after the children are loaded because the build also recurses into the levels of
    // detail. FLT_MAX on each axis means no size limit, and 12 is the bone limit per section. A
    // refused build leaves Modified alone, so it causes no write-back by itself.
    if (!parentMesh && !(flags & MeshFlags::VertexBufferSections)) {
        DebugPrintf("Optimizing Mesh: %s for Vertex Buffers\n", p.c_str());
        if (BuildVertexBufferSections(GetFaceCount(), true, true, {FLT_MAX, FLT_MAX, FLT_MAX}, 12))
            flags |= MeshFlags::Modified;
    }
    if (!parentMesh && (flags & MeshFlags::Modified) && !childFile) {
        DebugPrintf("Updating Mesh File: %s\n", p.c_str());
        ClearFamilyModified();
        // A failed write-back is reported by Save; the mesh in memory is whole.
        Save(p.c_str(), nullptr);
    }
    spriteSet.reset();
    shadowSet.reset();
    if (g_companionLoader) {
        spriteSet = g_companionLoader(this, false);
        shadowSet = g_companionLoader(this, true);
    }
    voxelGrid.reset();
    LoadVoxelGrid(this);
    return true;
}

// Unload comes first because it needs the parent link and the owning pointers that Reset wipes.
// The saved fields go back last, as Reset clears them too.
void ShadedMesh::ClearKeepingPlace() {
    ShadedMesh* keptParent = parent;
    ShadedMesh* keptOwner = materialOwner;
    const int32_t keptPlacement = parentPlacement;
    std::string keptName = std::move(fileName);
    const int keptDetail = textureDetail;
    Unload();
    Reset();
    parent = keptParent;
    materialOwner = keptOwner;
    parentPlacement = keptPlacement;
    fileName = std::move(keptName);
    textureDetail = keptDetail;
}

// Searches depth first through the whole family and stops at the first changed mesh.
bool ShadedMesh::FamilyModified() const {
    if (flags & MeshFlags::Modified) return true;
    for (const ShadedMesh* child : children)
        if (child && child->FamilyModified()) return true;
    return false;
}

void ShadedMesh::ClearFamilyModified() {
    flags &= ~MeshFlags::Modified;
    for (ShadedMesh* child : children)
        if (child) child->ClearFamilyModified();
}

bool ShadedMesh::ParseFileImage(const uint8_t* image, size_t size) {
    // Parsing starts from an empty mesh, so nothing from an earlier load mixes with the new data.
    ClearKeepingPlace();
    MeshFile::ReadResult read = MeshFile::Read(*this, image, size);
    if (!read.ok) {
        DebugPrintf("Error Loading File: \"%s\" - Damaged Mesh File (%s)!\n", fileName.c_str(), read.error.c_str());
        // The reader may have filled part of the mesh before it failed, so it is emptied again.
        ClearKeepingPlace();
        return false;
    }
    // The older light-normal vectors are dropped; the upgrade groups the corners again.
    if (read.legacyLightNormals) {
        lightNormals.clear();
        cornerList.clear();
        lightNormalIndices.clear();
    }
    UpgradeAfterParse(read.legacyLightNormals);
    return true;
}

// Each upgrade that runs sets Modified, which is how Load learns that the file should be
// rewritten. Empty face or vertex arrays skip the first two, as there is nothing to compute from.
void ShadedMesh::UpgradeAfterParse(bool lightNormalsPending) {
    if (!(flags & MeshFlags::TextureCoverage) && !faces.empty()) {
        ComputeTextureCoverage();
        DebugPrintf("Updating Mesh: Computing Texture Coverage...\n");
        flags |= MeshFlags::TextureCoverage | MeshFlags::Modified;
    }
    if (!(flags & MeshFlags::VertexNormals) && !vertices.empty()) {
        ComputeVertexNormals();
        DebugPrintf("Updating Mesh: Computing Vertex Normals...\n");
        flags |= MeshFlags::Modified;
    }
    if (lightNormalsPending) {
        ComputeLightNormals(frameCount > 1 ? kAnimatedSmoothing : kOneFrameSmoothing);
        DebugPrintf("Updating Mesh: Computing Light Normals...\n");
        flags |= MeshFlags::Modified;
    }
}

bool ShadedMesh::Save(const char* path, ShadedMesh* parentMesh) {
    if (!path) return false;
    // Textures still on disk are read before the path moves, so the archive can be written.
    if (!parentMesh && !texturesLoaded && textureCount) LoadTextures(true);
    if (version != kVersion) {
        DebugPrintf("Updating Mesh To Current Version!\n");
        version = kVersion;
    }
    // ChildPath, the archive name and the archive folder are all derived from this path, so it
    // changes before anything is written.
    fileName = path;
    // Without its archive the new file would name textures that are not there: the old file
    // is left as it was.
    bool ok = WriteTextures(parentMesh == nullptr);
    const char* refusal = MeshFile::Unwritable(*this);
    if (refusal) {
        DebugPrintf("Error Creating File: '%s' - %s!\n", fileName.c_str(), refusal);
        ok = false;
    } else if (ok) {
        // The version was brought up to date above, so the size query and Serialize both write
        // from the same version.
        std::vector<uint8_t> image(GetSerializedSize());
        Serialize(image.data());
        if (!platform::WriteWholeFile(fileName, image)) {
            ReportUncreatableFile(fileName);
            ok = false;
        }
    }
    // Children are saved even when this mesh failed; ok only gathers the failures and never
    // returns to true.
    for (uint32_t i = 0; i < children.size(); ++i)
        if (children[i] && !children[i]->Save(ChildPath(fileName, i).c_str(), this)) ok = false;
    return ok;
}

// Measures by writing the whole mesh to a temporary buffer, so it costs as much as Serialize
// itself.
uint32_t ShadedMesh::GetSerializedSize() {
    platform::ByteWriter out;
    MeshFile::Write(*this, out);
    return uint32_t(out.Size());
}

// The buffer must hold at least GetSerializedSize() bytes, as no length is passed to check
// against. With a null buffer only the version update remains.
void ShadedMesh::Serialize(uint8_t* buffer) {
    if (version != kVersion) {
        DebugPrintf("Updating Mesh To Current Version!\n");
        version = kVersion;
    }
    platform::ByteWriter out;
    MeshFile::Write(*this, out);
    if (buffer && out.Size()) std::memcpy(buffer, out.Buffer().data(), out.Size());
}

// The flag and the archive name are set whether or not anything is written: "art/tank.mesh" gives
// "tank_materials.mob", cut to 63 characters.
bool ShadedMesh::WriteTextures(bool write) {
    flags |= MeshFlags::TextureArchive;
    std::string stem = FileNameOf(fileName);
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos) stem.resize(dot);
    archiveName = (stem + "_materials.mob").substr(0, kMaxArchiveName);
    // Textures are found through the archive from now on; a name left here would take precedence
    // over it in LoadTextures.
    legacyTextureNames.clear();
    const auto first = std::find_if(textureObjects.begin(), textureObjects.end(), [](CTexture* t) { return t; });
    // With no texture object at all there is nothing to store, so no archive file is made and the
    // call still succeeds.
    if (first == textureObjects.end() || !write) return true;
    CTexture* t = *first;
    if (!t->HasPixels() && t->fileRef.IsSet()) t->Load(&t->fileRef, true);
    DebugPrintf("ShadedMesh: Writing Textures To File...\n");
    const std::vector<uint8_t> archive = MobFile::Build(textureObjects);
    const std::string archivePath = FolderOf(fileName) + "/" + archiveName;
    if (!platform::WriteWholeFile(archivePath, archive)) {
        ReportUncreatableFile(archivePath);
        return false;
    }
    return true;
}

void ShadedMesh::LoadTextures(bool keepPixels) {
    if (MaterialOwner() != this) {
        MaterialOwner()->LoadTextures(keepPixels);
        return;
    }
    if (texturesLoaded || textureCount == 0) return;
    // Set before the work starts, so later calls return at once even when some textures could not
    // be loaded.
    texturesLoaded = true;
    const std::string folder = FolderOf(fileName);
    textureObjects.resize(textureCount, nullptr);
    // Entries of length 0 stand for missing textures; a damaged directory gives no textures.
    std::vector<MobFile::Entry> entries;
    const std::string archivePath = folder + "/" + archiveName;
    // A missing or unreadable archive leaves entries empty, and textures without a legacy name
    // then become null.
    if ((flags & MeshFlags::TextureArchive) && IsPlainFileName(archiveName)) {
        platform::MappedFile archive;
        if (archive.Open(archivePath)) MobFile::ReadDirectory(archive.Data(), archive.Size(), entries);
    }
    for (uint32_t i = 0; i < textureCount; ++i) {
        LoadStep();
        const std::string legacy = i < legacyTextureNames.size() ? legacyTextureNames[i] : std::string();
        CFileLoader source;
        // A legacy file name wins over the archive entry. Modified is set even when the name is
        // refused, so the mesh is due for a move to archive storage.
        if (!legacy.empty()) {
            DebugPrintf("Updating Mesh: Putting Textures into Mobfiles...\n");
            flags |= MeshFlags::Modified;
            if (IsPlainFileName(legacy)) source.SetFile(folder + "/" + legacy, CFileLoader::kWholeFile);
        } else if (i < entries.size() && entries[i].length) {
            // The texture index doubles as the entry index, so archive order has to match
            // textureObjects.
            source.SetFile(archivePath, int32_t(i));
        }
        CTexture* texture = nullptr;
        if (source.IsSet()) {
            texture = new CTexture;
            if (!texture->Load(&source, keepPixels) || !texture->bitmap) {
                delete texture;
                texture = nullptr;
            } else if (texture->bitmap && texture->bitmap->HasPixels() && !texture->bitmap->IsStandardFormat()) {
                DebugPrintf("Updating Mesh: Changing Texture format to Standard...\n");
                texture->ConvertFormat(4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
                flags |= MeshFlags::Modified;
            }
        }
        // The resize above keeps objects from before, so the old one is freed before its place is
        // taken.
        delete textureObjects[i];
        textureObjects[i] = texture;
    }
    textures.assign(slotCount, nullptr);
    // Slot k takes texture k: with 5 slots and 3 textures, slots 3 and 4 stay null.
    for (uint32_t k = 0; k < slotCount && k < textureCount; ++k) textures[k] = textureObjects[k];
}

uint32_t ShadedMesh::FindNamedAttachPointOrNone(const char* wanted) const {
    if (!wanted) return kNotFound;
    for (size_t i = 0; i < attachPoints.size(); ++i) {
        const MeshAttachPoint& p = attachPoints[i];
        if (p.id != AttachPointIds::Named) continue;
        const char* text = reinterpret_cast<const char*>(p.data.data());
        // The block need not end in a zero byte, so strnlen stops at its size. An empty block
        // gives an empty name, which matches only an empty request.
        const std::string blob = p.data.empty() ? std::string() : std::string(text, strnlen(text, p.data.size()));
        if (EqualNoCase(blob, wanted)) return uint32_t(i);
    }
    return kNotFound;
}

// A result of 0 can mean the first point or no match; a caller that must tell them apart needs
// FindNamedAttachPointOrNone.
uint32_t ShadedMesh::FindNamedAttachPoint(const char* wanted) const {
    const uint32_t at = FindNamedAttachPointOrNone(wanted);
    return at == kNotFound ? 0 : at;
}

// For each material slot, finds the largest world length covered by one unit of texture
// coordinate, over the edges of all faces and patch tiles in the family and in every frame. The
// result is held by the material owner, so a child hands the job on.
void ShadedMesh::ComputeTextureCoverage() {
    if (MaterialOwner() != this) {
        MaterialOwner()->ComputeTextureCoverage();
        return;
    }
    // The table starts again from zero, so a call made by one child measures the whole family
    // loaded so far, not just that child.
    coverage.assign(slotCount, 0.0f);
    auto consider = [&](uint32_t slot, const CVector3& a, const CVector3& b, float ua, float va, float ub, float vb,
                        float scale) {
        // A face without a material has slot 0xFFFFFFFF and is dropped here.
        if (slot >= coverage.size()) return;
        const float world = (b - a).Length();
        const float texture = std::hypot(ub - ua, vb - va);
        // An edge 2 long that spans 0.5 in texture space gives 2 / 0.5 = 4, or 6 with a scale of
        // 1.5. Edges with no texture length are skipped to avoid dividing by zero.
        if (texture > 0.0f) coverage[slot] = std::max(coverage[slot], world * scale / texture);
    };
    std::vector<ShadedMesh*> work{this};
    while (!work.empty()) {
        ShadedMesh* m = work.back();
        work.pop_back();
        // Each visited mesh is marked, since the owner's table now accounts for it.
        m->flags |= MeshFlags::TextureCoverage;
        float scale = 1.0f;
        // Stretch factors multiply up the parent chain, ending at the first mesh without
        // animation: 1.5 under a parent of 2 gives 3.
        for (ShadedMesh* x = m; x && x->animation; x = x->parent) scale *= x->animation->GetMaxStretch();
        const size_t V = m->vertices.size();
        for (uint32_t frame = 0; frame < m->frameCount; ++frame) {
            // Frame positions lie end to end, so with 100 vertices frame 2 starts at 200 and needs
            // 300 entries. When the array is too short, the current positions are used instead.
            const bool useFrames = m->frameCount > 1 && m->framePositions.size() >= size_t(frame + 1) * V;
            const CVector3* positions = useFrames ? m->framePositions.data() + size_t(frame) * V : m->vertices.data();
            for (size_t f = 0; f < m->faces.size() && 3 * f + 2 < m->faceIndices.size(); ++f) {
                const MeshFace& face = m->faces[f];
                for (int k = 0; k < 3; ++k) {
                    const uint32_t va = m->faceIndices[3 * f + k], vb = m->faceIndices[3 * f + (k + 1) % 3];
                    const uint32_t ta = face.corners[k].textureCoord, tb = face.corners[(k + 1) % 3].textureCoord;
                    // Skips only the edge with a bad index; the face's other edges still count. A
                    // corner without a texture coordinate fails here too.
                    if (va >= V || vb >= V || size_t(ta) * 2 + 1 >= m->textureCoords.size() ||
                        size_t(tb) * 2 + 1 >= m->textureCoords.size())
                        continue;
                    consider(face.materialSlot, positions[va], positions[vb], m->textureCoords[2 * ta],
                             m->textureCoords[2 * ta + 1], m->textureCoords[2 * tb], m->textureCoords[2 * tb + 1], scale);
                }
            }
        }
        if (m->patch) {
            // Corners of a tile's 4 x 4 control grid in order around the edge. Each side is
            // measured straight from corner to corner, leaving out the control points between.
            static const int kCorners[4][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
            for (uint32_t t = 0; t < m->patch->tiles.size(); ++t) {
                const int16_t set = m->patch->tiles[t].materialSet;
                if (set < 0 || size_t(set) >= m->patch->materialSets.size()) continue;
                for (int k = 0; k < 4; ++k) {
                    const MeshPatchVertex* a = m->patch->GetControlVertex(t, kCorners[k][0], kCorners[k][1]);
                    const MeshPatchVertex* b =
                        m->patch->GetControlVertex(t, kCorners[(k + 1) % 4][0], kCorners[(k + 1) % 4][1]);
                    if (!a || !b) continue;
                    // The tile's edge counts for each texture slot in its material set, not just
                    // the first.
                    for (uint16_t slot : m->patch->materialSets[size_t(set)].textureSlots)
                        consider(slot, a->position, b->position, a->u, a->v, b->u, b->v, scale);
                }
            }
        }
        for (ShadedMesh* child : m->children)
            if (child) work.push_back(child);
    }
    for (size_t slot = 0; slot < coverage.size(); ++slot) {
        const float c = coverage[slot];
        // A slot that no usable edge refers to stays at 0 and is reported as well. The value is
        // kept either way.
        if (!(c > 0.0f) || c > 1000.0f)
            DebugPrintf("Warning: Texture Coverage Suspicious Value (#%d = %f)\n", int(slot), double(c));
    }
}

// The vertex-buffer section builder is not built yet; meshes keep the tables their files hold.

CTexture* ShadedMesh::GetTexture(uint32_t slot) {
    std::vector<CTexture*>& table = GetTextures();
    if (slot >= table.size() || !table[slot]) return nullptr;
    CTexture* texture = table[slot];
    // Pixels may have been released or not kept after loading, so they are fetched again on first
    // use.
    if (!texture->HasPixels()) texture->Load(nullptr, false);
    return texture;
}

CTexture* ShadedMesh::GetFaceTexture(uint32_t face) {
    if (face >= faces.size()) return nullptr;
    // A face without a material carries slot 0xFFFFFFFF, which GetTexture turns into null by its
    // range check.
    return GetTexture(faces[face].materialSlot);
}
