// Mesh sections: a terrain instance cut into octree objects per vertex-buffer section and patch
// record, found by the view query, stamped or drawn at once, and given the lights of their box.
#include "engine/scene/MeshSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/scene/CameraView.h"
#include "engine/scene/Light.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/Octree.h"
#include "tests/support/RecordingRasterizer.h"

namespace {

// Makes a 16 x 16 texture of opaque grey and then sets its blend kind and flags by hand. The flags
// need not agree with the pixels, so a test can have a texture marked as fully transparent without
// building one.
std::unique_ptr<CTexture> MakeTexture(uint32_t blendKind, uint32_t extraFlags = 0) {
    std::vector<uint32_t> pixels(16 * 16, 0xFF808080);
    auto t = std::make_unique<CTexture>();
    t->CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 4, 16, 16, 0xFF0000, 0xFF00, 0xFF,
                        0xFF000000, PixelRequest::Standardise, "t", true);
    // The blend kind sits in bits 8 to 10. They are cleared first so that nothing set during
    // creation mixes with the new value; kind 3 leaves 0x300 there.
    t->mode = (t->mode & ~0x700u) | (blendKind << 8);
    t->flags |= extraFlags;
    return t;
}

// Sections of one face each, section s a unit triangle at x = 10 s, drawn with textures[s].
std::unique_ptr<ShadedMesh> RowMesh(uint32_t sections, const std::vector<CTexture*>& textures = {}) {
    // Sections share no vertices: section s owns face s and vertices 3 s to 3 s + 2. The mesh only
    // gets plain pointers to the textures, which stay with the caller.
    auto mesh = std::make_unique<ShadedMesh>();
    const uint32_t slots = uint32_t(textures.size());
    mesh->CreateProcedural("row", 3 * sections, sections, 0, slots, 0, 1);
    for (uint32_t i = 0; i < slots; ++i) mesh->textures[i] = textures[i];
    auto table = std::make_unique<VertexBufferSectionTable>();
    for (uint32_t s = 0; s < sections; ++s) {
        table->faceStarts.push_back(s);
        table->vertexStarts.push_back(3 * s);
        // When there are fewer textures than sections, the remaining faces get no material, which
        // is also what happens to all of them by default.
        mesh->faces[s].materialSlot = s < slots ? s : ShadedMesh::kNotFound;
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t v = 3 * s + c;
            mesh->faceIndices[v] = uint16_t(v);
            // The three corners are (10 s, 0), (10 s + 1, 0) and (10 s, 1), so each section's box
            // is one unit wide and has no depth.
            mesh->vertices[v] = CVector3(10.0f * float(s) + float(c == 1), float(c == 2), 0.0f);
            table->vertices.push_back(v);
            table->indices.push_back(uint16_t(v));
        }
    }
    // A closing entry ends the last section, so section s always runs from entry s up to entry s +
    // 1. Three sections give face starts 0, 1, 2, 3 and vertex starts 0, 3, 6, 9.
    table->faceStarts.push_back(sections);
    table->vertexStarts.push_back(3 * sections);
    mesh->SetSectionTable(std::move(table));
    return mesh;
}

// A patch section record: its box and face range.
MeshPatchRecord PatchRecord(const CBoundingBox& box, uint32_t firstFace, uint32_t endFace) {
    // Fills the record's raw header: six box floats in bytes 0 to 23, the first face at byte 24
    // and the end face at byte 28, with the rest zero. The end is exclusive, so 0 and 1 cover face
    // 0 alone.
    MeshPatchRecord r;
    r.head.assign(52, 0);
    const float f[6] = {box.minimum.x, box.minimum.y, box.minimum.z, box.maximum.x, box.maximum.y, box.maximum.z};
    std::memcpy(r.head.data(), f, sizeof f);
    std::memcpy(r.head.data() + 24, &firstFace, 4);
    std::memcpy(r.head.data() + 28, &endFace, 4);
    return r;
}

// A device that draws meshes itself and records the sections it is given.
class BatchDevice : public testsupport::RecordingRasterizer {
public:
    BatchDevice() : RecordingRasterizer(640, 480, 32) {}
    // This answer is what lets the renderer pass sections on to DrawMeshBatch; the plain recording
    // rasterizer gets none.
    bool HasHardwareTnL() override { return true; }
    void DrawMeshBatch(CMeshSection* section, TranslucentQueue*) override { batched.push_back(section); }
    // Holds the sections in call order, repeats included, and does not own them.
    std::vector<CMeshSection*> batched;
};

// Holds one tree, one placed instance and the meshes it uses. The order of the members matters:
// they are destroyed last to first, so the instance goes before the meshes it points at, and the
// tree goes last.
class MeshSectionsTest : public testing::Test {
protected:
    void SetUp() override { octree.Create(CBoundingBox(CVector3(-64, -64, -64), CVector3(64, 64, 64))); }
    void TearDown() override {
        instance.reset();  // takes its sections out of the tree
        // The meshes may go only after the instance, which holds a plain pointer to its mesh.
        meshes.clear();
    }
    // Builds an instance at the given position and keeps both it and its mesh alive in the
    // fixture. The returned pointer is for use only and ends with the instance; a second call
    // would replace the first instance.
    CMeshInstance* Place(std::unique_ptr<ShadedMesh> mesh, const CVector3& at = CVector3()) {
        instance = std::make_unique<CMeshInstance>();
        // The address is taken before the mesh is moved into the list. Moving the owner leaves the
        // mesh itself where it is, so the pointer stays good.
        instance->mesh = mesh.get();
        instance->SetLocalTransform(CXForm(at), 1);
        meshes.push_back(std::move(mesh));
        return instance.get();
    }
    // What a view query with the drawable mask finds.
    std::vector<CBoundedObject*> Drawables() {
        std::vector<CBoundedObject*> found;
        // The mask leaves out objects that are filed in the tree but not marked drawable, which is
        // the difference the texture test relies on.
        octree.CollectAll(&found, CollisionFlags::Drawable);
        return found;
    }

    COctree octree;
    std::vector<std::unique_ptr<ShadedMesh>> meshes;
    std::unique_ptr<CMeshInstance> instance;
};

TEST_F(MeshSectionsTest, EveryTableSectionBecomesAFiledObjectWithItsWorldBox) {
    // The instance is raised by 5 while the mesh lies at z = 0, so a box left in mesh space would
    // fail. Section 1 must span (10, 0, 5) to (11, 1, 5).
    CMeshInstance* terrain = Place(RowMesh(3), CVector3(0, 0, 5));
    CreateMeshSections(terrain, nullptr, &octree, 6, 1500.0f, 200.0f);
    ASSERT_EQ(terrain->tableSections.size(), 3u);
    EXPECT_TRUE(terrain->patchSections.empty());
    for (uint32_t s = 0; s < 3; ++s) {
        const CMeshSection* section = terrain->tableSections[s];
        EXPECT_EQ(section->index, s);
        EXPECT_EQ(section->GetOwner(), terrain);
        EXPECT_EQ(section->frameStamp, 0u);
        EXPECT_FALSE(section->IsPatch());
        // The mask is compared as a whole because a plain truth test would pass with just one of
        // its bits set.
        EXPECT_EQ(section->flags & 0x2000202u, 0x2000202u);
        EXPECT_TRUE(section->flags & CollisionFlags::InOctree);
        EXPECT_EQ(section->box.minimum, CVector3(10.0f * float(s), 0, 5));
        EXPECT_EQ(section->box.maximum, CVector3(10.0f * float(s) + 1, 1, 5));
    }
    EXPECT_EQ(Drawables().size(), 3u);
    EXPECT_TRUE(terrain->HasSections());
}

TEST_F(MeshSectionsTest, MeshesWithoutATableGetOnlyPatchSections) {
    auto plain = std::make_unique<ShadedMesh>();
    plain->CreateProcedural("plain", 3, 1, 0, 0, 0, 1);
    plain->patchRecords.push_back(PatchRecord(CBoundingBox(CVector3(1, 2, 3), CVector3(4, 5, 6)), 0, 1));
    // This range starts at 7 and ends at 3 in a mesh with a single face, so it is both out of
    // bounds and reversed.
    plain->patchRecords.push_back(PatchRecord(CBoundingBox(CVector3(7, 8, 9), CVector3(9, 9, 9)), 7, 3));
    MeshPatch data;
    CMeshInstance* terrain = Place(std::move(plain));
    CreateMeshSections(terrain, nullptr, &octree, 6, 1500.0f, 200.0f);
    EXPECT_TRUE(terrain->tableSections.empty());  // no patch state yet: nothing at all
    EXPECT_TRUE(terrain->patchSections.empty());

    // Once the instance has patch state, the same call turns both records into sections, still
    // without a section table.
    terrain->patch = new CMeshPatchInstance(&data, terrain);
    CreateMeshSections(terrain, nullptr, &octree, 6, 1500.0f, 200.0f);
    ASSERT_EQ(terrain->patchSections.size(), 2u);
    const CMeshSection* first = terrain->patchSections[0];
    EXPECT_TRUE(first->IsPatch());
    EXPECT_EQ(first->box.minimum, CVector3(1, 2, 3));
    EXPECT_EQ(first->box.maximum, CVector3(4, 5, 6));
    EXPECT_EQ(first->faceEnd, 1u);
    EXPECT_EQ(terrain->FindSectionForFace(0), first);
    // A record whose range lies past the mesh's faces covers none of them.
    const CMeshSection* second = terrain->patchSections[1];
    EXPECT_EQ(second->index, 1u);
    // Both ends are brought down to the face count of 1. The range 1 to 1 is empty, so a search
    // for the first face's texture finds none instead of reading past the faces.
    EXPECT_EQ(second->faceStart, 1u);
    EXPECT_EQ(second->faceEnd, 1u);
    EXPECT_EQ(second->FirstFaceTexture(), nullptr);
}

TEST_F(MeshSectionsTest, LevelOfDetailChildrenAreLeftOutWithTheirOwnChildren) {
    CMeshInstance* terrain = Place(RowMesh(1));
    auto detailMesh = RowMesh(2);
    // The mark sits on the mesh, so each instance that uses this mesh counts as a level of detail.
    detailMesh->flags |= MeshFlags::LevelOfDetail;
    auto partMesh = RowMesh(2);
    CMeshInstance detail, part, belowDetail;
    detail.mesh = detailMesh.get();
    part.mesh = partMesh.get();
    // This child shares the ordinary mesh of part, which does get sections. If it has none, that
    // is because its parent was skipped and not because of its own mesh.
    belowDetail.mesh = partMesh.get();
    detail.attached.push_back({&belowDetail, 0});
    terrain->attached.push_back({&detail, 0});
    terrain->attached.push_back({&part, 0});
    CreateMeshSections(terrain, nullptr, &octree, 6, 1500.0f, 200.0f);
    EXPECT_EQ(terrain->tableSections.size(), 1u);
    EXPECT_TRUE(detail.tableSections.empty());
    EXPECT_TRUE(belowDetail.tableSections.empty());
    EXPECT_EQ(part.tableSections.size(), 2u);
    // Only the sections of this one instance leave the tree. Of the three filed before, the
    // terrain's own section remains.
    DestroyMeshSections(&part);
    EXPECT_EQ(Drawables().size(), 1u);
    // The terrain lives on in the fixture until TearDown, but the attached instances are locals of
    // this test, so the links to them have to be cut before they go.
    terrain->attached.clear();
}

TEST_F(MeshSectionsTest, SectionsThatShowNothingStayOutOfTheViewQuery) {
    // The three textures have the same pixels and the same blend kind; only the extra flag tells
    // them apart, so it alone decides which sections are hidden.
    auto clear = MakeTexture(0, TextureFlags::AllAlphaZero);
    auto bmp = MakeTexture(0, TextureFlags::FromBmp);
    auto grass = MakeTexture(0);
    CMeshInstance* terrain = Place(RowMesh(3, {clear.get(), bmp.get(), grass.get()}));
    CreateMeshSections(terrain, nullptr, &octree, 6, 1500.0f, 200.0f);
    ASSERT_EQ(terrain->tableSections.size(), 3u);
    // Hidden sections are still filed in the tree. They are kept out by the query's mask, not by
    // being left out of it.
    for (const CMeshSection* section : terrain->tableSections) EXPECT_TRUE(section->flags & CollisionFlags::InOctree);
    const std::vector<CBoundedObject*> found = Drawables();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], terrain->tableSections[2]);
}

TEST_F(MeshSectionsTest, TranslucentSectionsDrawAtOnceAndOthersWaitStamped) {
    auto glass = MakeTexture(3);
    auto grass = MakeTexture(0);
    CMeshInstance* terrain = Place(RowMesh(2, {glass.get(), grass.get()}));
    CreateMeshSections(terrain, nullptr, &octree, 6, 1500.0f, 200.0f);
    BatchDevice device;
    CLightList lights(&octree);
    CRenderer renderer;
    renderer.AttachDevice(&device, nullptr, nullptr, &lights, 0);
    renderer.frameCounter = 1234;
    FrameStampRecord record;
    // The record hangs on the translucent section, whose own stamp stays at 0. It still receives
    // the frame number, so a draw that takes place at once can be noticed through the record.
    terrain->tableSections[0]->AttachFrameStampRecord(&record);
    for (CMeshSection* section : terrain->tableSections) section->Draw(&renderer);
    ASSERT_EQ(device.batched.size(), 1u);
    EXPECT_EQ(device.batched[0], terrain->tableSections[0]);
    // Blend kind 3 sends the section straight to the device and leaves it unstamped. The opaque
    // one is only marked with frame 1234 and reaches no device in this loop.
    EXPECT_EQ(terrain->tableSections[0]->frameStamp, 0u);
    EXPECT_EQ(terrain->tableSections[1]->frameStamp, 1234u);
    EXPECT_EQ(record.stamp, 1234u);
    EXPECT_TRUE(AnySectionStamped(terrain, 1234));
    // The stamp must equal the frame asked for; having been stamped in an earlier frame does not
    // count.
    EXPECT_FALSE(AnySectionStamped(terrain, 1235));

    // A device that cannot draw meshes itself gets no section.
    testsupport::RecordingRasterizer software;
    renderer.AttachDevice(&software, nullptr, nullptr, &lights, 0);
    renderer.DrawSection(terrain->tableSections[0]);
    EXPECT_EQ(device.batched.size(), 1u);
    // The sections let go of the record when they go, so they go while it is still here.
    instance.reset();
}

TEST_F(MeshSectionsTest, LightMappedOwnersGatherOnlyTheLightsThatLightThemPerVertex) {
    CMeshInstance* terrain = Place(RowMesh(1));
    CreateMeshSections(terrain, nullptr, &octree, 6, 1500.0f, 200.0f);
    CLightList lights(&octree);
    const CBoundingBox everywhere(CVector3(-100, -100, -100), CVector3(100, 100, 100));
    CAmbientLight dim, perVertex, off;
    // The lights differ only in their flag bits: dim is enabled, perVertex is enabled and also has
    // bit 0x2, and off has that bit without being enabled. Their boxes all cover the section, so
    // position plays no part.
    dim.Setup({0.2f, 0.2f, 0.2f}, everywhere, LightFlags::Enabled, 0.0f);
    perVertex.Setup({0.5f, 0.5f, 0.5f}, everywhere, LightFlags::Enabled | 0x2, 0.0f);
    off.Setup({1, 1, 1}, everywhere, 0x2, 0.0f);
    for (CLight* light : {static_cast<CLight*>(&dim), static_cast<CLight*>(&perVertex), static_cast<CLight*>(&off)})
        lights.AddLight(light);
    CMeshSection* section = terrain->tableSections[0];
    section->GatherLights(&lights);
    EXPECT_EQ(section->lights, (std::vector<CLight*>{&dim, &perVertex}));
    // For a statically lit owner only enabled lights with bit 0x2 remain, so dim drops out. The
    // second gathering also shows that the list is rebuilt and not added to.
    terrain->staticallyLit = true;
    section->GatherLights(&lights);
    EXPECT_EQ(section->lights, std::vector<CLight*>{&perVertex});
    // The light list was declared before the lights and so outlives them. Emptying it here keeps
    // it from holding pointers to lights already destroyed.
    lights.Clear();
}

TEST_F(MeshSectionsTest, DrawingAPatchSectionUpdatesItsTilesForTheView) {
    auto flat = RowMesh(1);
    flat->boundingRadius = 100.0f;  // the camera stands within three radii: levels per tile
    flat->patchRecords.push_back(PatchRecord(CBoundingBox(CVector3(0, 0, 0), CVector3(3, 3, 0)), 0, 1));
    MeshPatch data;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) data.vertices.push_back({CVector3(float(x), float(y), 0.0f), 0.0f, 0.0f});
    data.tiles.resize(1);  // flat: bend angles 0
    CMeshInstance* terrain = Place(std::move(flat));
    terrain->patch = new CMeshPatchInstance(&data, terrain);
    CreateMeshSections(terrain, nullptr, &octree, 6, 1500.0f, 200.0f);
    ASSERT_EQ(terrain->patchSections.size(), 1u);
    ASSERT_EQ(terrain->patch->tileStates[0].level, 3u);  // as made

    BatchDevice device;
    CLightList lights(&octree);
    CCameraView camera;
    // About 50 units from the origin is well inside three radii of 100, so the tile gets a level
    // of its own.
    camera.translation = CVector3(1, 1, 50);
    CRenderer renderer;
    renderer.AttachDevice(&device, &camera, nullptr, &lights, 0);
    // With the switch off the section is still drawn, but its tile keeps level 3. The pair of
    // draws shows that the switch governs the level update alone.
    renderer.patchLod = false;
    renderer.DrawSection(terrain->patchSections[0]);
    EXPECT_EQ(terrain->patch->tileStates[0].level, 3u);
    renderer.patchLod = true;
    renderer.DrawSection(terrain->patchSections[0]);
    EXPECT_EQ(terrain->patch->tileStates[0].level, 0u);  // a flat tile needs no detail
    // One entry for each of the two draws, so the section reached the device with the switch off
    // as well as on.
    EXPECT_EQ(device.batched.size(), 2u);
}

}  // namespace
