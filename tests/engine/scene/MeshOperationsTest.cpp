// Operations on a loaded mesh: placements, frames, moving, bounds, normals, texture lookups and
// the draw order of material slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/scene/KeyframeController.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/VoxelGrid.h"
#include "platform/DebugOutput.h"

namespace {

// Each test builds a small ShadedMesh, changes its public fields directly, calls the operation
// under test and compares the resulting fields. PointWithBlob packs raw bytes into an attach
// point, and the bounds, transform, texture animation and mesh key tests use such points to hand
// the mesh data that it looks up by id. MakeTwoFrames supplies the animated triangle for the tests
// that depend on frames. Where textures are locals of the test, the mesh's texture list is emptied
// before the mesh goes out of scope.
MeshAttachPoint PointWithBlob(uint32_t id, const void* blob, uint32_t length) {
    MeshAttachPoint p;
    p.id = id;
    p.SetBlob(blob, length);
    return p;
}

// Two frames of a triangle: frame 1 is frame 0 moved up by 10.
void MakeTwoFrames(ShadedMesh& m) {
    m.CreateProcedural("flag", 3, 1, 0, 0, 1, 2);
    // Seen from +z these corners run clockwise, and the normal tests below expect +z, so the order
    // of the corners matters as much as their positions.
    const CVector3 base[3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        // Frames lie one after another in a single array: vertex i of frame f is at f * 3 + i, so
        // vertex 1 of frame 1 is entry 4.
        m.framePositions[size_t(i)] = base[i];
        m.framePositions[size_t(i) + 3] = base[i] + CVector3(0, 0, 10);
    }
    // The current frame's vertices are a separate copy of its stored positions, so frame 0 has to
    // be filled in here as well.
    m.vertices.assign(m.framePositions.begin(), m.framePositions.begin() + 3);
    m.faceIndices = {0, 1, 2};
}

TEST(MeshOperations, AttachPointsCarryTheirBonesAndFrames) {
    ShadedMesh m;
    MakeTwoFrames(m);
    const uint8_t blob[3] = {7, 8, 9};
    MeshAttachPoint p = PointWithBlob(62, blob, 3);
    p.xform.translation = {1, 2, 3};
    // Passing true gives the point one placement per mesh frame, two here, each starting as a copy
    // of its own; 4 is the bone it is bound to.
    EXPECT_EQ(m.AddAttachPoint(p, true, 4), 0u);
    EXPECT_TRUE(m.flags & MeshFlags::BoneBinding);
    const float rotation[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    EXPECT_EQ(m.AddAttachPoint(rotation, {5, 5, 5}, 63, 0, blob, false, ShadedMesh::kNotFound), 1u);
    ASSERT_EQ(m.attachPoints.size(), 2u);
    EXPECT_EQ(m.attachPoints[0].frameXForms.size(), 2u);
    EXPECT_EQ(m.attachPoints[0].frameXForms[1].translation, CVector3(1, 2, 3));
    EXPECT_EQ(m.attachPoints[0].data, std::vector<uint8_t>(blob, blob + 3));
    // The mesh holds its own copy of the bytes, so the caller's point may change or go away
    // afterwards.
    EXPECT_NE(m.attachPoints[0].data.data(), p.data.data());
    EXPECT_TRUE(m.attachPoints[1].frameXForms.empty());
    EXPECT_TRUE(m.attachPoints[1].data.empty());  // length 0: no blob
    EXPECT_EQ(m.attachPoints[1].xform.row[1], CVector3(-1, 0, 0));
    EXPECT_EQ(m.GetAttachPointBone(0), 4u);
    EXPECT_EQ(m.GetAttachPointBone(1), ShadedMesh::kNotFound);
    // An index past the last point gives the same answer as a point without a bone.
    EXPECT_EQ(m.GetAttachPointBone(2), ShadedMesh::kNotFound);

    // The capture has to exist before the bad point is added, or the message would be missed.
    platform::DebugCapture capture;
    MeshAttachPoint bad;
    bad.xform.row[2].y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(m.AddAttachPoint(bad), 2u);  // reported, and kept
    EXPECT_EQ(capture.Text(), "Bad Orientation!\n");
    // The binding table grows with every point added, bound or not, so its indices stay in step
    // with the points.
    EXPECT_EQ(m.boneBinding.size(), 3u);
}

TEST(MeshOperations, SetFrameSwapsTheCurrentFrameAndKeepsItsEdits) {
    ShadedMesh m;
    MakeTwoFrames(m);
    m.ComputeVertexNormals();
    m.SetFrame(2);  // the frame count: nothing changes
    EXPECT_EQ(m.currentFrame, 0u);
    // This edit touches only the working copy. Leaving frame 0 must store it back, or the return
    // to frame 0 below would read x = 0 instead of -1.
    m.vertices[0].x = -1;
    m.SetFrame(1);
    EXPECT_EQ(m.currentFrame, 1u);
    EXPECT_EQ(m.vertices[1], CVector3(0, 1, 10));
    m.SetFrame(0);
    EXPECT_EQ(m.vertices[0], CVector3(-1, 0, 0));
    EXPECT_EQ(m.GetVertexNormal(1), NormalTable::Get(NearestNormalIndex({0, 0, 1})));
    // Only vertices 0 to 2 exist. Index 3 gives a zero vector, not the first normal of frame 1.
    EXPECT_EQ(m.GetVertexNormal(3), CVector3());
}

TEST(MeshOperations, BoundsCoverEveryFrameUnlessABoxIsGiven) {
    ShadedMesh m;
    MakeTwoFrames(m);
    m.patch = new MeshPatch;
    m.patch->vertices.resize(1);
    m.patch->vertices[0].position = {-2, 0, 0};
    m.UpdateBounds();
    EXPECT_EQ(m.bounds.minimum, CVector3(-2, 0, 0));
    EXPECT_EQ(m.bounds.maximum, CVector3(1, 1, 10));
    // The average runs over seven points: three vertices in each of two frames, plus the patch
    // vertex. In x the two frames give 1 each and the patch -2; in z only frame 1 counts, with 3 *
    // 10.
    EXPECT_NEAR(m.centre.x, (2 * 1 - 2) / 7.0f, 1e-6f);
    EXPECT_NEAR(m.centre.z, 30 / 7.0f, 1e-6f);
    // The radius is measured from the origin to the farthest point, (0, 1, 10) or (1, 0, 10),
    // hence 1 + 100. The box corner (1, 1, 10) would give 102.
    EXPECT_NEAR(m.boundingRadius, std::sqrt(101.0f), 1e-5f);

    CBoundingBox box;
    // Points are taken into the transform's own space, so its translation is subtracted: x from 0
    // to 1 becomes -5 to -4. The patch vertex at x = -2 plays no part, or the minimum would be -7.
    m.ComputeTransformedBounds(box, CXForm(CVector3(5, 0, 0)), true);
    EXPECT_EQ(box.minimum.x, -5.0f);
    EXPECT_EQ(box.maximum.x, 0.0f);  // the origin was included
    // The box is rebuilt on each call, not extended: the earlier -5 is gone, and without the
    // origin the minimum is 0 + 5.
    m.ComputeTransformedBounds(box, CXForm(CVector3(-5, 0, 0)), false);
    EXPECT_EQ(box.minimum.x, 5.0f);
    ShadedMesh empty;
    EXPECT_EQ(empty.ComputeTransformedBounds(box, CXForm(CVector3(5, 0, 0)), true).maximum, CVector3());

    // One controller with stretch keys widens the radius about the centre.
    const float before = m.centreRadius;
    m.animation = std::make_unique<MeshAnimationData>();
    m.animation->controllers.resize(1);
    m.animation->controllers[0].stretchKeys.resize(1);
    // The rows have lengths 2.5, 1 and 3. The longest sets the factor, and its negative sign does
    // not matter.
    m.animation->controllers[0].stretchKeys[0].value = TMatrix(CVector3(2.5f, 0, 0), CVector3(0, 1, 0), CVector3(0, 0, -3));
    m.UpdateBounds();
    EXPECT_FLOAT_EQ(m.centreRadius, before * 3.0f);

    // Six floats, minimum then maximum. The given box wins although the vertices reach z = 10.
    const float given[6] = {-1, -1, -1, 0.5f, 0.5f, 0.5f};
    m.AddAttachPoint(PointWithBlob(AttachPointIds::BoundingBox, given, sizeof given));
    EXPECT_EQ(m.ComputeBounds().maximum, CVector3(0.5f, 0.5f, 0.5f));
}

TEST(MeshOperations, ApplyTransformReindexesNormalsAndMovesBoxes) {
    ShadedMesh m;
    MakeTwoFrames(m);
    m.ComputeFaceNormals();
    m.SetFrame(0);
    m.ComputeVertexNormals();
    m.ComputeLightNormals(1.0f);
    const float given[6] = {0, 0, 0, 1, 1, 1};
    m.AddAttachPoint(PointWithBlob(AttachPointIds::BoundingBox, given, sizeof given));
    m.patch = new MeshPatch;
    m.patch->box = CBoundingBox({0, 0, 0}, {1, 1, 1});
    m.patchRecords.resize(1);
    m.patchRecords[0].head.assign(52, 0);
    m.patchRecords[0].entries.assign(36, 0);

    // A quarter turn about x at (0, 0, 1): the mesh's up becomes the new frame's +y. Normals are
    // table vectors turned back and looked up again.
    CXForm t(TMatrix(CVector3(1, 0, 0), CVector3(0, 0, 1), CVector3(0, -1, 0)), CVector3(0, 0, 1));
    m.ApplyTransform(t);
    const uint16_t turned = NearestNormalIndex(t.InverseRotateVector(NormalTable::Get(NearestNormalIndex({0, 0, 1}))));
    // The expected index comes from the same table lookups as the mesh's, so this separately
    // confirms that the turned normal points mainly along +y.
    EXPECT_EQ(NormalTable::Get(turned).y, std::max({NormalTable::Get(turned).x, NormalTable::Get(turned).y,
                                                    NormalTable::Get(turned).z}));
    // Six entries are three vertices in two frames; the normals of both frames are turned, not
    // just the current one's.
    EXPECT_EQ(m.vertexNormalIndices, std::vector<uint16_t>(6, turned));
    EXPECT_EQ(m.lightNormalIndices, std::vector<uint16_t>(6, turned));
    EXPECT_NEAR(m.faceNormals[0].y, t.InverseRotateVector({0, 0, 1}).y, 1e-6f);
    // Subtracting the translation gives (0, 1, -1), and the dot products with the three rows then
    // give (0, -1, -1).
    EXPECT_EQ(m.vertices[1], t.InverseTransformPoint({0, 1, 0}));
    float box[6];
    std::memcpy(box, m.attachPoints[0].data.data(), sizeof box);
    EXPECT_EQ(box[2], -1.0f);  // moved by the translation only
    EXPECT_EQ(box[5], 0.0f);
    EXPECT_EQ(m.patch->box.maximum, CVector3(1, 1, 0));
    std::memcpy(box, m.patchRecords[0].entries.data(), sizeof box);
    // The first six floats of the entries are a box too. They started at zero, so its upper z
    // becomes 0 - 1.
    EXPECT_EQ(box[5], -1.0f);
    EXPECT_EQ(m.bounds.maximum, CVector3(1, 1, 0));  // the given box, moved
}

TEST(MeshOperations, FaceTextureCoordinates) {
    ShadedMesh m;
    m.CreateProcedural("tile", 3, 1, 0, 0, 3, 1);
    m.textureCoords = {0.1f, 0.2f, 0.9f, 0.2f, 0.1f, 0.8f};
    for (uint32_t k = 0; k < 3; ++k) m.faces[0].corners[k].textureCoord = k;
    struct Case {
        float s, t, u, v;
    };
    // A point is corner 0 plus s times the edge to corner 1 plus t times the edge to corner 2:
    // (0.25, 0.5) gives u = 0.1 + 0.25 * 0.8 = 0.3 and v = 0.2 + 0.5 * 0.6 = 0.5. In the last case
    // s is already 1, so t adds nothing and the result is corner 1.
    const Case cases[] = {{0, 0, 0.1f, 0.2f}, {1, 0, 0.9f, 0.2f}, {0, 1, 0.1f, 0.8f}, {0.25f, 0.5f, 0.3f, 0.5f},
                          {1, 0.7f, 0.9f, 0.2f}};
    for (const Case& c : cases) {
        float u = -1, v = -1;
        m.GetFaceTexCoord(u, v, 0, c.s, c.t);
        EXPECT_NEAR(u, c.u, 1e-6f) << c.s << " " << c.t;
        EXPECT_NEAR(v, c.v, 1e-6f) << c.s << " " << c.t;
    }
    // One corner without a coordinate is enough to make the whole lookup return zero; the outputs
    // are written, not left at -1.
    m.faces[0].corners[2].textureCoord = 0xFFFFFFFFu;
    float u = -1, v = -1;
    m.GetFaceTexCoord(u, v, 0, 0.5f, 0.5f);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 0.0f);
}

TEST(MeshOperations, MaterialDrawOrder) {
    CTexture opaque, additive, blended, translucent, keyed;
    for (CTexture* t : {&opaque, &additive, &blended, &translucent, &keyed}) t->hasPixels = true;
    additive.mode = 0x100;
    additive.flags |= TextureFlags::AlphaZero;  // an opaque texture sorts as opaque whatever its blend kind
    blended.mode = 0x200;
    blended.blendValue = 7;
    translucent.mode = 0x300;
    translucent.flags |= TextureFlags::AlphaPartial;
    keyed.flags |= TextureFlags::AlphaZero;  // alpha but no blend kind
    ShadedMesh m;
    m.textures = {&translucent, &blended, nullptr, &additive, &opaque, &keyed};
    std::vector<uint32_t> slots{0, 1, 2, 3, 4, 5};
    // A stable sort leaves equal slots in index order, so slot 4 coming before slot 3 shows that
    // the plain texture ranks strictly lower.
    std::stable_sort(slots.begin(), slots.end(),
                     [&](uint32_t a, uint32_t b) { return m.CompareMaterialDrawOrder(a, b) < 0; });
    EXPECT_EQ(slots, (std::vector<uint32_t>{2, 4, 3, 5, 1, 0}));
    EXPECT_EQ(m.CompareMaterialDrawOrder(1, 3), 11 - 3);
    EXPECT_EQ(m.CompareMaterialDrawOrder(0, 9), 1000);  // beyond the table: no texture
    // The textures are locals, so the mesh must not still point at them when it is destroyed.
    m.textures.clear();
}

TEST(MeshOperations, TextureAnimationKeyAndFaceGroups) {
    CTexture a, b, c, own;
    for (CTexture* t : {&a, &b, &c, &own}) t->hasPixels = true;
    ShadedMesh m;
    m.CreateProcedural("sign", 0, 3, 0, 5, 0, 1);
    m.textures = {&a, &b, &c, &own, nullptr};
    auto group = [](uint32_t slot, std::vector<uint32_t> frames, uint32_t claimed) {
        // The blob is a 76-byte header, with the frame count at 64 and the slot at 68, followed by
        // one 32-bit texture index per frame. The count is passed separately so that it can
        // disagree with the frames present.
        std::vector<uint8_t> blob(76 + 4 * frames.size(), 0);
        std::memcpy(&blob[64], &claimed, 4);
        std::memcpy(&blob[68], &slot, 4);
        std::memcpy(&blob[76], frames.data(), 4 * frames.size());
        return PointWithBlob(AttachPointIds::TextureAnimation, blob.data(), uint32_t(blob.size()));
    };
    m.AddAttachPoint(group(3, {0, 1, 9}, 3));
    m.AddAttachPoint(group(3, {2}, 1));  // a later group for the same slot is not used
    m.AddAttachPoint(group(4, {0, 1}, 1000));  // claims more frames than it holds
    std::vector<CTexture*> out;
    m.CollectTextureAnimation(3, out);
    // The frames come first and the slot's own texture last. Index 9 is beyond the five textures
    // and yields null, keeping its place in the sequence.
    EXPECT_EQ(out, (std::vector<CTexture*>{&a, &b, nullptr, &own}));
    out.clear();
    m.CollectTextureAnimation(1, out);
    EXPECT_EQ(out, (std::vector<CTexture*>{&b}));
    out.clear();
    m.CollectTextureAnimation(4, out);
    // Reading stops at the end of the blob, after two frames, whatever the count says; the final
    // null is slot 4's own empty entry.
    EXPECT_EQ(out, (std::vector<CTexture*>{&a, &b, nullptr}));

    // Starting from ones shows that a mesh without a key writes zeros instead of leaving the array
    // alone.
    uint32_t key[4] = {1, 1, 1, 1};
    m.GetMeshKey(key);
    EXPECT_EQ(std::vector<uint32_t>(key, key + 4), std::vector<uint32_t>(4, 0));
    const uint32_t identity[4] = {0xA, 0xB, 0xC, 0xD};
    m.AddAttachPoint(PointWithBlob(AttachPointIds::MeshKey, identity, sizeof identity));
    m.GetMeshKey(key);
    EXPECT_EQ(std::vector<uint32_t>(key, key + 4), std::vector<uint32_t>(identity, identity + 4));

    // Groups {2, 0} of slot 1 and {1} of slot 0.
    m.faces[0].materialSlot = m.faces[2].materialSlot = 1;
    m.faces[1].materialSlot = 0;
    // The 42 already in the list shows that faces are appended and earlier contents kept.
    std::vector<uint32_t> faces{42};
    m.CollectStripFacesOfMaterial(1, faces);
    EXPECT_EQ(faces, (std::vector<uint32_t>{42}));  // no groups yet
    m.strips = std::make_unique<PartialRenderGroups>();
    m.strips->faceCount = 3;
    m.strips->faceGroup = {0, 1, 0};
    m.strips->groupSizes = {2, 1};
    m.strips->groupFaces = {{2, 0}, {1}};
    m.CollectStripFacesOfMaterial(1, faces);
    // Faces come out in the group's stored order, 2 before 0, not sorted by index.
    EXPECT_EQ(faces, (std::vector<uint32_t>{42, 2, 0}));
    m.textures.clear();
}

TEST(MeshOperations, SectionTableAndDetachedTextures) {
    ShadedMesh m;
    m.SetSectionTable(std::make_unique<VertexBufferSectionTable>());
    EXPECT_TRUE(m.flags & MeshFlags::VertexBufferSections);
    m.SetSectionTable(nullptr);
    EXPECT_FALSE(m.flags & MeshFlags::VertexBufferSections);
    EXPECT_FALSE(m.sections);
    auto cells = std::make_unique<VoxelGrid>();
    cells->cells.push_back(std::make_unique<VoxelCell>());
    m.SetVoxelGrid(std::move(cells));
    ASSERT_TRUE(m.voxelGrid);
    EXPECT_EQ(m.voxelGrid->cells.size(), 1u);
    m.SetVoxelGrid(std::make_unique<VoxelGrid>());  // the old grid is freed
    EXPECT_TRUE(m.voxelGrid->cells.empty());

    auto* kept = new CTexture;
    kept->hasPixels = true;
    CTexture* list[1] = {kept};
    ShadedMesh* grid = ShadedMesh::CreateGrid(2, list, 1);
    // Detaching has to come before the delete, so that the grid no longer refers to a texture the
    // test still owns.
    grid->DetachTextures();
    EXPECT_EQ(grid->GetTexture(0), nullptr);
    delete grid;
    kept->SetName("still here");  // not freed with the grid
    delete kept;
}

}  // namespace
