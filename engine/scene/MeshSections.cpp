/*
 * Builds drawable octree objects from a mesh instance's section table and patch records, stamps or
 * queues them when drawn, and tears them down again. CreateMeshSections initialises the sections
 * into the instance's two lists, files them once their boxes and flags are set, then goes on to
 * the attached instances. Draw stores the renderer's frame counter in the section, and
 * AnySectionStamped compares against it. DestroyMeshSections has to run while the octree still
 * exists, because it follows each section's stored pointer to it.
 */
#include "engine/scene/MeshSections.h"

#include <algorithm>

#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"
#include "engine/spatial/Octree.h"
#include "platform/ByteStream.h"

namespace {

constexpr uint32_t kTranslucentBlend = 3;

// Sections are appended to the instance's lists, so a second call without DestroyMeshSections in
// between would double them. With no octree they are still created and kept in the lists, just not
// filed.
void CreateOwnSections(CMeshInstance* instance, COctree* octree) {
    instance->UpdateWorldTransform();
    ShadedMesh* mesh = instance->mesh;
    if (!mesh) return;
    if (mesh->sections)
        for (uint32_t s = 0; s < mesh->sections->SectionCount(); ++s) {
            auto* section = new CMeshSection;
            section->Init(instance, false, s);
            instance->tableSections.push_back(section);
        }
    if (instance->patch)
        for (uint32_t r = 0; r < mesh->patchRecords.size(); ++r) {
            auto* section = new CMeshSection;
            section->Init(instance, true, r);
            instance->patchSections.push_back(section);
        }
    if (!octree) return;
    for (std::vector<CMeshSection*>* list : {&instance->tableSections, &instance->patchSections})
        for (CMeshSection* section : *list) {
            // The pointer is kept so that DestroyMeshSections can take the section out of the same
            // tree.
            section->octree = octree;
            octree->InsertAtDepth(section, CMeshSection::kOctreeDepth, true);
        }
}

}  // namespace

CTexture* CMeshSection::FirstFaceTexture() const {
    CMeshInstance* instance = GetOwner();
    ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    if (!mesh || faceStart >= faceEnd || faceStart >= mesh->faces.size()) return nullptr;
    return mesh->GetFaceTexture(faceStart);
}

void CMeshSection::Init(CMeshInstance* instance, bool patchSection, uint32_t sectionIndex) {
    // The instance owns its sections: the world's clearing of the octree leaves them to it.
    flags |= CollisionFlags::NoCellList | CollisionFlags::Drawable | CollisionFlags::OwnedElsewhere |
             SectionFlags::Section;
    if (patchSection)
        flags |= SectionFlags::Patch;
    else
        flags &= ~SectionFlags::Patch;
    owner = instance;
    index = sectionIndex;
    frameStamp = 0;
    faceStart = faceEnd = 0;
    ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    if (!mesh) return;
    instance->UpdateWorldTransform();
    const CXForm& world = instance->GetWorldTransform();

    if (patchSection) {
        // A record names its own face range; its number is no section of the table.
        if (sectionIndex < mesh->patchRecords.size()) {
            // The record starts with its box, then the first and end face of its range.
            platform::ByteReader head(mesh->patchRecords[sectionIndex].head);
            float b[6] = {};
            for (float& f : b) f = head.F32();
            // The record's box is taken as it stands, without the world transform the table branch
            // applies to its corners.
            box = CBoundingBox(CVector3(b[0], b[1], b[2]), CVector3(b[3], b[4], b[5]));
            const uint32_t faces = uint32_t(mesh->faces.size());
            const uint32_t first = head.U32(), end = head.U32();
            // With 100 faces, a stored range of 90 to 120 becomes [90, 100), and 90 to 5 becomes
            // the empty [90, 90). A head that reads short gives [100, 100), also empty.
            faceStart = head.Ok() ? std::min(first, faces) : faces;
            faceEnd = head.Ok() ? std::clamp(end, faceStart, faces) : faces;
        }
    } else if (mesh->sections && sectionIndex < mesh->sections->SectionCount()) {
        faceStart = std::min<uint32_t>(mesh->sections->faceStarts[sectionIndex], uint32_t(mesh->faces.size()));
        // A section ends where the next one starts, so faceStarts must hold one entry more than
        // there are sections.
        faceEnd = std::clamp<uint32_t>(mesh->sections->faceStarts[sectionIndex + 1], faceStart,
                                       uint32_t(mesh->faces.size()));
        // A section without faces keeps this point box at the instance's origin. Otherwise the
        // first corner replaces it, so the origin does not stretch the box.
        box = CBoundingBox(world.translation, world.translation);
        for (uint32_t f = faceStart; f < faceEnd; ++f)
            for (uint32_t c = 0; c < 3; ++c) {
                const CVector3 p = world.TransformPoint(mesh->GetFaceCornerPosition(f, c));
                if (f == faceStart && c == 0)
                    box = CBoundingBox(p, p);
                else
                    box.GrowToPoint(p);
            }
    }

    // Has to come after the face range is set, since FirstFaceTexture reads it; a section without
    // a texture stays drawable.
    if (CTexture* texture = FirstFaceTexture())
        if (texture->flags & (TextureFlags::AllAlphaZero | TextureFlags::FromBmp)) flags &= ~CollisionFlags::Drawable;
}

void CMeshSection::Draw(CRenderer* renderer) {
    if (!renderer) return;
    CTexture* texture = FirstFaceTexture();
    if (texture && (!texture->bitmap || (!texture->bitmap->HasPixels() && !texture->bitmap->deviceTexture)))
        texture->Load(nullptr, true);
    if (texture && texture->GetBlendKind() == kTranslucentBlend)
        renderer->DrawSection(this);
    else
        frameStamp = renderer->frameCounter;
    StampFrameRecords(renderer->frameCounter);
}

void CMeshSection::GatherLights(CLightList* list) {
    // Cleared before the null test, so a missing list leaves no lights from an earlier call
    // behind.
    lights.clear();
    if (!list) return;
    CMeshInstance* instance = GetOwner();
    const bool lightMapped = instance && (instance->staticallyLit || instance->lightMapFaces);
    list->GatherLights(box, lightMapped ? 3u : 1u);
    for (size_t i = 0; i < list->GetGatheredCount(); ++i) lights.push_back(list->GetGathered(i));
}

// The light list and the last three parameters go unused, hence the null and zeros passed for
// children. The recursion ends only where no further children qualify, so attachments must not
// form a loop.
void CreateMeshSections(CMeshInstance* instance, CLightList*, COctree* octree, uint32_t, float, float) {
    if (!instance) return;
    CreateOwnSections(instance, octree);
    for (CMeshInstance::Attached& a : instance->attached) {
        CMeshInstance* child = a.instance;
        if (!child || !child->mesh || (child->mesh->flags & MeshFlags::LevelOfDetail)) continue;
        CreateMeshSections(child, nullptr, octree, 0, 0.0f, 0.0f);
    }
}

// Handles this instance's two lists only; attached instances that were given sections need a call
// of their own.
void DestroyMeshSections(CMeshInstance* instance) {
    if (!instance) return;
    for (std::vector<CMeshSection*>* list : {&instance->tableSections, &instance->patchSections}) {
        for (CMeshSection* section : *list) {
            // Removal comes before the delete, or the tree would be left holding a pointer to
            // freed memory.
            if ((section->flags & CollisionFlags::InOctree) && section->octree) section->octree->RemoveObject(section);
            delete section;
        }
        list->clear();
    }
}

bool AnySectionStamped(const CMeshInstance* instance, uint32_t frame) {
    if (!instance) return false;
    for (const std::vector<CMeshSection*>* list : {&instance->tableSections, &instance->patchSections})
        for (const CMeshSection* section : *list)
            if (section->IsStamped(frame)) return true;
    return false;
}
