/*
 * Checks how a mesh instance behaves once a ShadedMesh is bound to it: choice of detail level,
 * animation, opacity and fog, ray hits, world-space copies, lights, and lookups by vertex or
 * attach point. Helpers build small meshes by hand, so that each expected number can be worked out
 * from a 4 by 4 square. A test usually fills the mesh first, binds it with SetMesh, drives the
 * instance through its methods and then reads its fields directly. Three hooks are shared by the
 * whole process (the settings source, the light factory and the skinning step), and the tests that
 * set them put them back to nullptr so that later tests start without them.
 */
#include "engine/scene/MeshInstance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "TextureTestSupport.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonNodeInstance.h"
#include "engine/scene/VertexFetchInterface.h"
#include "engine/spatial/RayInfo.h"
#include "platform/ByteStream.h"

namespace {

using scene_test::DatabaseGuard;
using scene_test::MakeTexture;

// A square of two faces in the plane z = height, normals +z (or -z when flipped), one material slot.
void AddSquare(ShadedMesh& m, float height, uint32_t slot, bool flipped = false) {
    // Must be read before the insert, because it is the index of the new square's first vertex.
    // For a second square in the same mesh it is 4, so that square's faces use vertices 4 to 7.
    const uint16_t base = uint16_t(m.vertices.size());
    m.vertices.insert(m.vertices.end(), {CVector3(0, 0, height), CVector3(4, 0, height), CVector3(0, 4, height),
                                         CVector3(4, 4, height)});
    const uint16_t tri[6] = {0, 1, 2, 1, 3, 2};
    // Flipping reverses each index triple, so the six indices become 2, 1, 0, 2, 3, 1 and the
    // winding agrees with the negated normal.
    for (int i = 0; i < 6; ++i) m.faceIndices.push_back(uint16_t(base + (flipped ? tri[(i / 3) * 3 + 2 - i % 3] : tri[i])));
    for (int f = 0; f < 2; ++f) {
        MeshFace face;
        // The meshes here that have textures use slots 0 and 1; tests without textures pass
        // 0xFFFFFFFF.
        face.materialSlot = slot;
        m.faces.push_back(face);
        m.faceNormals.push_back(CVector3(0, 0, flipped ? -1.0f : 1.0f));
    }
}

MeshAttachPoint Point(uint32_t id, const CVector3& at, const std::vector<uint8_t>& blob = {}) {
    MeshAttachPoint p;
    p.id = id;
    p.xform = CXForm(at);
    p.data = blob;
    // The length is stored apart from the bytes and has to match them, since the tests rely on
    // short and empty records being told apart by size.
    p.dataLength = uint32_t(blob.size());
    return p;
}

// Packs a float as four bytes in the machine's own byte order. Level-of-detail children carry
// their threshold this way in the data of their attach point.
std::vector<uint8_t> FloatBlob(float v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Adds a child mesh placed by a new attach point; returns the child.
ShadedMesh* AddChild(ShadedMesh& parent, uint32_t flags, const std::vector<uint8_t>& blob,
                     const CVector3& at = CVector3()) {
    // The raw pointer is handed over to parent.children; no test deletes the child itself.
    auto* child = new ShadedMesh;
    child->flags = flags;
    child->parent = &parent;
    child->materialOwner = &parent;
    AddSquare(*child, 0.0f, 0xFFFFFFFFu);
    // Taken before the push below, so the stored number is the index of the attach point about to
    // be added. children and childAttachPoints run in parallel: entry i of one belongs to entry i
    // of the other.
    parent.childAttachPoints.push_back(uint32_t(parent.attachPoints.size()));
    parent.attachPoints.push_back(Point(1, at, blob));
    parent.children.push_back(child);
    return child;
}

// Enters the same texture in both lists of the mesh. Tests that hold their textures in a
// unique_ptr fill only the textures list instead.
CTexture* AddTexture(ShadedMesh& m) {
    auto* t = new CTexture;
    t->hasPixels = true;
    m.textureObjects.push_back(t);
    m.textures.push_back(t);
    return t;
}

// The instance itself heads the table with threshold FLT_MAX, followed by its level-of-detail
// children from the highest threshold to the lowest. The coarse child is added first on purpose,
// so the expected order 2.0, 0.5 can only come from sorting.
TEST(MeshInstanceLod, TableOrdersChildrenByFallingThresholdAndPicksByDetail) {
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0xFFFFFFFFu);
    ShadedMesh* coarse = AddChild(mesh, MeshFlags::LevelOfDetail, FloatBlob(0.5f));
    ShadedMesh* fine = AddChild(mesh, MeshFlags::LevelOfDetail, FloatBlob(2.0f));
    AddChild(mesh, MeshFlags::Internal, {});
    AddChild(mesh, MeshFlags::Ordinary, {}, CVector3(0, 0, 3));
    CMeshInstance instance;
    // The fourth argument turns on the fade distances that follow it, the seventh is an optional
    // placement matrix, and the eighth asks for the child instances.
    instance.SetMesh(&mesh, false, false, true, 0.0f, 10.0f, nullptr, true, nullptr);

    ASSERT_EQ(instance.attached.size(), 4u);
    EXPECT_EQ(instance.attached[2].instance, nullptr);  // internal: an empty entry
    // Three entries out of four children plus the instance: the internal and the ordinary child do
    // not count as levels.
    ASSERT_EQ(instance.GetLodCount(), 3u);
    EXPECT_EQ(instance.lodTable[0].instance, &instance);
    EXPECT_EQ(instance.lodTable[0].threshold, FLT_MAX);
    EXPECT_EQ(instance.lodTable[1].instance->mesh, fine);
    EXPECT_EQ(instance.lodTable[2].instance->mesh, coarse);
    // The shape instance is the last table entry, the coarsest level, and that level gives itself
    // when asked.
    EXPECT_EQ(instance.GetShapeInstance(), instance.lodTable[2].instance);
    EXPECT_EQ(instance.lodTable[2].instance->GetShapeInstance(), instance.lodTable[2].instance);
    // The sub-mesh child moves with its attach point; children take the parent's fade distances.
    CMeshInstance* part = instance.attached[3].instance;
    EXPECT_EQ(part->GetWorldTransform().translation.z, 3.0f);
    EXPECT_EQ(part->fadeFar, 10.0f);
    EXPECT_EQ(part->GetLodRoot(), &instance);

    // With no bias the pick is the last entry whose threshold is not below the detail value: for
    // 1.0 the thresholds FLT_MAX and 2.0 qualify and 0.5 does not, so fine is picked. Equality
    // qualifies, as the 2.0 case shows. A bias keeps finer entries from being picked: 1 turns the
    // 3.0 case from the mesh itself into fine, and 7 stops at the last entry, coarse.
    struct Case {
        uint32_t bias;
        float detail;
        const ShadedMesh* picked;
    } cases[] = {{0, 1.0f, fine}, {0, 3.0f, &mesh}, {0, 0.1f, coarse}, {0, 2.0f, fine},
                 {2, 3.0f, coarse}, {2, 0.1f, coarse}, {7, 3.0f, coarse}, {1, 3.0f, fine}};
    for (const Case& c : cases) {
        instance.lodBias = c.bias;
        EXPECT_EQ(instance.PickLod(c.detail)->mesh, c.picked) << c.bias << " " << c.detail;
    }
    // A level-of-detail child keeps its drawn level on its parent.
    instance.lodTable[1].instance->SetDrawnLod(instance.lodTable[2].instance);
    EXPECT_EQ(instance.GetDrawnLod(), instance.lodTable[2].instance);

    // Binding again rebuilds the family instead of adding to it.
    instance.SetMesh(&mesh, false, false, true, 0.0f, 10.0f, nullptr, true, nullptr);
    EXPECT_EQ(instance.attached.size(), 4u);
    EXPECT_EQ(instance.GetLodCount(), 3u);
    EXPECT_EQ(instance.children.size(), 3u);  // the two levels and the sub-mesh part
}

// A stored threshold of 0 and an empty blob both end up as 1.0, equal to the third child's real
// 1.0. With three equal keys the sort has to be stable for a, b, c to stay in the order they were
// added.
TEST(MeshInstanceLod, ZeroThresholdsCountAsOneAndTiesKeepTheirOrder) {
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0xFFFFFFFFu);
    ShadedMesh* a = AddChild(mesh, MeshFlags::LevelOfDetail, FloatBlob(0.0f));
    ShadedMesh* b = AddChild(mesh, MeshFlags::LevelOfDetail, {});
    ShadedMesh* c = AddChild(mesh, MeshFlags::LevelOfDetail, FloatBlob(1.0f));
    CMeshInstance instance;
    instance.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, nullptr, true, nullptr);
    ASSERT_EQ(instance.lodTable.size(), 4u);
    EXPECT_EQ(instance.lodTable[1].instance->mesh, a);
    EXPECT_EQ(instance.lodTable[2].instance->mesh, b);
    EXPECT_EQ(instance.lodTable[3].instance->mesh, c);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(instance.lodTable[i].threshold, 1.0f);

    // Without the create-children flag only the instance itself is in the table.
    CMeshInstance bare;
    bare.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, nullptr, false, nullptr);
    EXPECT_EQ(bare.GetLodCount(), 1u);
    EXPECT_EQ(bare.GetShapeInstance(), &bare);
}

// The bias is set when an instance is constructed, since no mesh is ever bound here. The source
// therefore has to be in place before each declaration, and changing it later leaves earlier
// instances alone. A setting of 0.0 gives bias 2; 0.6 gives 0, as does having no source.
TEST(MeshInstanceLod, BiasComesFromTheMeshDetailSetting) {
    SetMeshInstanceSettingsSource([] { return MeshInstanceSettings{0.0f, 0}; });
    CMeshInstance low;
    SetMeshInstanceSettingsSource([] { return MeshInstanceSettings{0.6f, 0}; });
    CMeshInstance middle;
    SetMeshInstanceSettingsSource(nullptr);
    CMeshInstance full;
    EXPECT_EQ(low.lodBias, 2u);
    EXPECT_EQ(middle.lodBias, 0u);
    EXPECT_EQ(full.lodBias, 0u);
}

// A track record of the animation set blob.
void PutTrack(platform::ByteWriter& out, const char* name, uint32_t type, uint32_t first, uint32_t frames,
              float length, uint32_t extra) {
    // The zero fill and the copy limit of 67 characters keep the name terminated. The full record
    // is 100 bytes: 68 for the name and eight fields of four bytes each.
    char n[68] = {};
    std::strncpy(n, name, sizeof(n) - 1);
    out.Bytes(n, sizeof(n));
    out.U32(type);
    out.U32(0);
    out.U32(first);
    out.U32(frames);
    out.F32(30.0f);
    out.F32(length);
    // The inverse is stored beside the length, so the length passed in must not be zero.
    out.F32(1.0f / length);
    out.U32(extra);
}

// Builds a record of a 64-byte name, three 32-bit words and then one texture slot per animation
// frame; three slots give 64 + 12 + 12 = 88 bytes. The name "flag" is the same as that of the
// texture track in the animation set, which is how the two are matched.
std::vector<uint8_t> TextureAnimationBlob(const std::vector<uint32_t>& slots, uint32_t animatedSlot) {
    platform::ByteWriter out;
    char name[64] = "flag";
    out.Bytes(name, sizeof(name));
    out.U32(uint32_t(slots.size()));
    out.U32(animatedSlot);
    out.U32(0);
    for (uint32_t s : slots) out.U32(s);
    return out.Take();
}

// A square with four mesh frames, five textures and an animation set whose "idle" group drives a
// frame track and a texture track together. The fourth track, "still", stands outside the group
// and has no texture frames.
struct AnimatedMesh {
    AnimatedMesh() {
        AddSquare(mesh, 0.0f, 0);
        mesh.frameCount = 4;
        // Positions are laid out frame after frame, four vertices each, 16 in total; frame f is
        // the square raised by f.
        for (uint32_t f = 0; f < 4; ++f)
            for (const CVector3& v : mesh.vertices) mesh.framePositions.push_back(v + CVector3(0, 0, float(f)));
        // Texture 0 is the square's own, and textures 2, 3 and 4 are the frames of the "flag"
        // animation.
        for (int i = 0; i < 5; ++i) textures.push_back(AddTexture(mesh));
        platform::ByteWriter set;
        // The number of tracks comes before the records and must match the PutTrack calls below.
        set.U32(4);
        // The last value, 2, covers the two records right after the group, "frames" and "flag", so
        // their order in the set matters.
        PutTrack(set, "idle", AnimTrackType::Group, 0, 0, 1.0f, 2);
        PutTrack(set, "frames", AnimTrackType::MeshFrames, 0, 4, 1.0f, 0);
        PutTrack(set, "flag", AnimTrackType::TextureFrames, 0, 3, 1.0f, 0);
        PutTrack(set, "still", AnimTrackType::MeshFrames, 1, 4, 1.0f, 0);
        mesh.attachPoints.push_back(Point(CMeshInstance::kAnimationSetId, CVector3(), set.Take()));
        mesh.attachPoints.push_back(Point(CMeshInstance::kTextureAnimationId, CVector3(), TextureAnimationBlob({2, 3, 4}, 0)));
    }
    ShadedMesh mesh;
    std::vector<CTexture*> textures;
};

// Binding alone already starts "idle". Its two tracks then share one clock, and each turns the
// same time into a frame of its own count.
TEST(MeshInstanceAnimation, IdlePlaysFrameAndTextureTracks) {
    AnimatedMesh m;
    CMeshInstance instance;
    instance.SetMesh(&m.mesh, false, false, false, 0.0f, 0.0f, nullptr, true, nullptr);
    ASSERT_NE(instance.animState.track, nullptr);
    EXPECT_STREQ(instance.animState.track->name, "idle");
    ASSERT_EQ(instance.textureAnimations.size(), 1u);

    // The dt values add up to the times 0, 0.5, 0.7 and 0.8. Over a length of 1, the four mesh
    // frames give 0.5 * 4 = 2 and 0.8 * 4 = 3.2, cut to 3, while the three texture frames give 0.5
    // * 3 = 1.5, cut to 1, and 0.7 * 3 = 2.1, cut to 2.
    struct Step {
        float dt;
        uint32_t frame;
        uint32_t textureFrame;
    } steps[] = {{0.0f, 0, 0}, {0.5f, 2, 1}, {0.2f, 2, 2}, {0.1f, 3, 2}};
    for (const Step& s : steps) {
        // AdvanceTime moves the clock and Animate turns it into frames, so the checks need both
        // calls in this order.
        instance.AdvanceTime(s.dt);
        instance.Animate();
        EXPECT_EQ(instance.currentFrame, s.frame) << instance.animState.time;
        EXPECT_EQ(instance.textureAnimations[0].frame, s.textureFrame) << instance.animState.time;
        EXPECT_EQ(instance.GetMaterialTexture(0), m.textures[2 + s.textureFrame]);
    }

    // A track without texture frames gives the slot back its own texture.
    instance.PlayAnimation("still", true);
    instance.Animate();
    EXPECT_EQ(instance.currentFrame, 1u);
    EXPECT_EQ(instance.GetMaterialTexture(0), m.textures[0]);
    EXPECT_EQ(instance.textureAnimations[0].frame, 0u);

    // A frame chosen from outside stays.
    instance.SetTextureFrame(0, 2, false);
    instance.SetTextureFrame(0, 3, false);  // past the animation's frames: ignored
    instance.Animate();
    EXPECT_EQ(instance.GetMaterialTexture(0), m.textures[4]);
    EXPECT_EQ(instance.textureAnimations[0].frame, 2u);
    // A slot beyond the mesh's textures gives null.
    EXPECT_EQ(instance.GetMaterialTexture(99), nullptr);
}

// With a controller but no animation set, the controller drives the instance directly. Its keys
// fall from 1 at time 0 to 0 at time 1, so time 0.25 gives an opacity of 0.75.
TEST(MeshInstanceAnimation, ControllerWithoutTrackDrivesOpacity) {
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0xFFFFFFFFu);
    mesh.animation = std::make_unique<MeshAnimationData>();
    CKeyframeController c;
    c.scalarKeys = {{0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
    // Has to follow the filling of the keys, because the inverse intervals are derived from the
    // gaps between them.
    c.UpdateInverseIntervals();
    mesh.animation->controllers.push_back(c);
    CMeshInstance instance;
    instance.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, nullptr, true, nullptr);
    // The controller was copied into the mesh's list, so the instance must point at that element
    // and not at the local one.
    ASSERT_EQ(instance.animState.controller, &mesh.animation->controllers[0]);
    instance.AdvanceTime(0.25f);
    instance.Animate();
    EXPECT_FLOAT_EQ(instance.opacity, 0.75f);
    // The opacity also reaches the corner colours, cut to a whole number: 0.75 * 255 = 191.25
    // becomes 191.
    EXPECT_EQ(instance.cornerColours[0].alpha, uint8_t(0.75f * 255.0f));
}

// Covers the limits on fade distances and opacity, and how light stamps are marked as out of date.
TEST(MeshInstanceAppearance, OpacityStepsAndFadeDistances) {
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0xFFFFFFFFu);
    CMeshInstance instance;
    // A near distance above the far one is lowered to it: 10 and 5 become 5 and 5, leaving a range
    // of 0.
    instance.SetMesh(&mesh, false, false, true, 10.0f, 5.0f, nullptr, true, nullptr);
    EXPECT_EQ(instance.fadeNear, 5.0f);
    EXPECT_EQ(instance.fadeFar, 5.0f);
    EXPECT_EQ(instance.fadeRange, 0.0f);
    instance.SetLodDistances(true, 2.0f, 6.0f, false, false);
    EXPECT_EQ(instance.fadeRange, 4.0f);
    EXPECT_EQ(instance.fadeDistance, 2.0f);
    // Switching fading off ignores the distances passed in and puts both near and fade distance at
    // 1e7.
    instance.SetLodDistances(false, 2.0f, 6.0f, false, false);
    EXPECT_EQ(instance.fadeNear, 1e7f);
    EXPECT_EQ(instance.fadeDistance, 1e7f);
    EXPECT_EQ(instance.fadeRange, 0.0f);

    instance.SetOpacity(1.5f, false);
    EXPECT_EQ(instance.opacity, 1.0f);
    // With n steps the opacity in effect is the requested value divided by n + 1: three steps turn
    // 1.0 into 0.25, and the alpha becomes 63.75 cut to 63.
    instance.SetOpacitySteps(3, false);
    instance.SetOpacity(1.0f, false);
    EXPECT_EQ(instance.opacity, 0.25f);
    EXPECT_EQ(instance.cornerColours[5].alpha, 63);
    // Fewer steps keep the full value: full opacity with one step is a half.
    instance.SetOpacitySteps(1, false);
    EXPECT_EQ(instance.opacity, 0.5f);
    instance.SetOpacitySteps(0, false);
    EXPECT_EQ(instance.opacity, 1.0f);
    EXPECT_EQ(instance.cornerColours[0].alpha, 255);

    instance.lightStamps.assign(3, 1.0f);
    // Stamps are indexed by a corner's light normal and not by face. Face 1 now refers to stamp 1,
    // so invalidating it resets that stamp and leaves stamp 0 as it was.
    mesh.faces[1].corners[2].lightNormal = 1;
    instance.InvalidateFaceLighting(1);
    EXPECT_EQ(instance.lightStamps[1], -FLT_MAX);
    EXPECT_EQ(instance.lightStamps[0], 1.0f);
    instance.ResetLighting(false);
    EXPECT_EQ(instance.lightStamps[0], -FLT_MAX);
}

// The colour is c0 * (1 - u - v) + c1 * u + c2 * v over the face's corners, optionally scaled by
// the texture.
TEST(MeshInstanceAppearance, SampleSurfaceColorBlendsCornersAndScalesByTexel) {
    DatabaseGuard guard;
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0);
    mesh.faces[0].corners[0].colour = CColor(0, 0, 0, 255);
    mesh.faces[0].corners[1].colour = CColor(200, 100, 40, 255);
    mesh.faces[0].corners[2].colour = CColor(100, 200, 0, 255);
    std::vector<uint8_t> grey(2 * 2 * 4, 128);
    std::unique_ptr<CTexture> texture = MakeTexture(grey, 2, 2, 0x113);
    mesh.textures.push_back(texture.get());
    CMeshInstance instance;
    instance.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, nullptr, true, nullptr);

    // At u = 0.5 and v = 0.25, red is 200 * 0.5 + 100 * 0.25 = 125. In the second case u is
    // already 1, so v = 0.7 is cut to 0 and corner 1 comes out unmixed.
    struct Case {
        float u, v;
        CColor expected;
    } cases[] = {{1.0f, 0.0f, CColor(200, 100, 40, 255)}, {1.0f, 0.7f, CColor(200, 100, 40, 255)},
                 {0.0f, 0.0f, CColor(0, 0, 0, 255)},       {0.0f, 1.0f, CColor(100, 200, 0, 255)},
                 {0.5f, 0.25f, CColor(125, 100, 20, 255)}};
    for (const Case& c : cases) {
        CColor out;
        bool valid = false;
        instance.SampleSurfaceColor(out, 0, c.u, c.v, false, &valid);
        EXPECT_TRUE(valid);
        EXPECT_EQ(out, c.expected) << c.u << " " << c.v;
    }
    CColor out;
    bool valid = false;
    // With the texture included, a texel value of 128 halves each channel: 200, 100, 40 and 255
    // become 100, 50, 20 and 127.
    instance.SampleSurfaceColor(out, 0, 1.0f, 0.0f, true, &valid);
    EXPECT_EQ(out, CColor(100, 50, 20, 127));
    // Face 7 does not exist, so the colour is opaque white and valid is set to false, although it
    // was true after the call before.
    instance.SampleSurfaceColor(out, 7, 0.5f, 0.5f, true, &valid);
    EXPECT_FALSE(valid);
    EXPECT_EQ(out.ToArgb(), 0xFFFFFFFFu);
}

// Three squares stacked at local heights 1, 0 and 3, built so that flags alone decide which one a
// vertical ray from above reports.
struct RayScene {
    RayScene() : guard() {
        std::vector<uint8_t> seeThrough(2 * 2 * 4, 0xFF), opaque(2 * 2 * 4, 0xFF);
        // Starts at byte 3 and steps by 4, so only the alpha byte of each texel changes.
        for (size_t i = 3; i < seeThrough.size(); i += 4) seeThrough[i] = 0x7F;
        for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 0xFE;
        glass = MakeTexture(seeThrough, 2, 2, 0x113);
        solid = MakeTexture(opaque, 2, 2, 0x113);
        mesh.textures = {glass.get(), solid.get()};
        AddSquare(mesh, 1.0f, 0);   // faces 0, 1: see-through
        AddSquare(mesh, 0.0f, 1);   // faces 2, 3
        AddSquare(mesh, 3.0f, 1, true);  // faces 4, 5: facing down
        // Sharing one texture coordinate makes a hit read the same texel wherever it lands on a
        // face.
        for (uint32_t i = 0; i < mesh.faces.size(); ++i)
            for (MeshCorner& c : mesh.faces[i].corners) c.textureCoord = 0;
        mesh.textureCoords = {0.25f, 0.25f};
    }
    // Members are destroyed in reverse order, so the mesh goes before the textures it points to,
    // and the guard, declared first, outlives them both.
    DatabaseGuard guard;
    std::unique_ptr<CTexture> glass, solid;
    ShadedMesh mesh;
};

// The placement shifts the mesh by (10, 20, 30), so the ray at x 11, y 21 crosses the squares at
// local (1, 1). That lies in the first triangle of each square, which is why the expected faces
// are 0, 2 and 4.
TEST(MeshInstanceRay, NearestHitInWorldSpaceWithAlphaTestAndTwoSidedFaces) {
    RayScene s;
    ASSERT_TRUE(s.glass->HasAlpha());
    CMatrix44 placement;
    CXForm(CVector3(10, 20, 30)).ToMatrix44(placement);
    CMeshInstance instance;
    instance.SetMesh(&s.mesh, false, false, false, 0.0f, 0.0f, &placement, true, nullptr);

    // World heights are 30 plus the local ones: 31, 30 and 33. The top square faces away from the
    // ray and is passed over until its texture is two-sided.
    struct Case {
        uint32_t flags;
        bool twoSided;
        uint32_t face;
        float z;
    } cases[] = {
        {QueryFlags::ContactData, false, 0, 31.0f},                                // the nearer face
        {QueryFlags::ContactData | QueryFlags::TwoSidedAlphaTest, false, 2, 30.0f},  // through alpha 0x7F
        {QueryFlags::ContactData, true, 4, 33.0f},                                // the back of a two-sided face
    };
    for (const Case& c : cases) {
        // The texture is shared by all cases, so the flag is set or cleared each time and cannot
        // carry over from the case before.
        s.solid->flags = c.twoSided ? (s.solid->flags | TextureFlags::TwoSided) : (s.solid->flags & ~TextureFlags::TwoSided);
        RayInfo ray(CVector3(11, 21, 40), CVector3(11, 21, 20));
        ray.flags = c.flags;
        CMeshInstance* hit = nullptr;
        uint32_t face = 99;
        ASSERT_TRUE(instance.IntersectRay(ray, &hit, &face)) << c.face;
        EXPECT_EQ(hit, &instance);
        EXPECT_EQ(face, c.face);
        EXPECT_NEAR(ray.result.point.z, c.z, 1e-4f);
        // For face 4 this means the stored normal of -1 was turned round.
        EXPECT_EQ(ray.result.normal.z, 1.0f);  // toward the side the ray came from
    }
    // Local x is 9, beyond the square's edge at 4. The two output pointers may be null.
    RayInfo miss(CVector3(19, 21, 40), CVector3(19, 21, 20));
    EXPECT_FALSE(instance.IntersectRay(miss, nullptr, nullptr));
}

// The level-of-detail child lies at height 5, closer to the ray's start than the ordinary child at
// 2. A hit at 2 shows that it was skipped, and the hit is reported on the child's instance with
// the child's own face number.
TEST(MeshInstanceRay, ANearerSubMeshChildNamesTheChildAndLodChildrenAreSkipped) {
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0xFFFFFFFFu);
    AddChild(mesh, MeshFlags::LevelOfDetail, FloatBlob(2.0f), CVector3(0, 0, 5));
    AddChild(mesh, MeshFlags::Ordinary, {}, CVector3(0, 0, 2));
    CMeshInstance instance;
    instance.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, nullptr, true, nullptr);
    RayInfo ray(CVector3(1, 1, 10), CVector3(1, 1, -1));
    CMeshInstance* hit = nullptr;
    uint32_t face = 99;
    ASSERT_TRUE(instance.IntersectRay(ray, &hit, &face));
    EXPECT_EQ(hit, instance.attached[1].instance);
    EXPECT_EQ(face, 0u);
    EXPECT_NEAR(ray.result.point.z, 2.0f, 1e-4f);

    // A ray that starts under the child meets only the instance's own face.
    RayInfo up(CVector3(3.5f, 1.5f, 1), CVector3(3.5f, 1.5f, -1));
    ASSERT_TRUE(instance.IntersectRay(up, &hit, &face));
    EXPECT_EQ(hit, &instance);
    EXPECT_EQ(face, 1u);
}

// Uses a scale of 2 mirrored in x and a shift of 50. Baked normals are one per face, and they must
// stay unit length and keep their side under both.
TEST(MeshInstanceWorldCopies, BakedNormalsUnderScaleAndMirrorAndPushedVertices) {
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0xFFFFFFFFu);
    mesh.vertexNormalIndices.assign(mesh.vertices.size(), NearestNormalIndex(CVector3(0, 0, 1)));
    CXForm t(TMatrix(CVector3(-2, 0, 0), CVector3(0, 2, 0), CVector3(0, 0, 2)), CVector3(50, 0, 0));
    CMatrix44 m;
    t.ToMatrix44(m);
    CMeshInstance instance;
    instance.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, &m, true, nullptr);
    instance.BakeWorldVertices();
    ASSERT_EQ(instance.bakedNormals.size(), 2u);
    // Vertex 1 is at local x 4, which gives 50 - 2 * 4 = 42.
    EXPECT_EQ(instance.bakedVertices[1], CVector3(42, 0, 0));
    EXPECT_EQ(instance.bakedNormals[0], CVector3(0, 0, 1));
    EXPECT_TRUE(instance.perVertexFogActive);

    CBoundingBox box;
    instance.GetWorldBounds(box);
    EXPECT_EQ(box.minimum, CVector3(42, 0, 0));
    EXPECT_EQ(box.maximum, CVector3(50, 8, 0));
    instance.FreeWorldVertices();
    EXPECT_FALSE(instance.baked);
    EXPECT_TRUE(instance.bakedVertices.empty());

    CVector3 pushed;
    instance.GetPushedVertexPosition(pushed, 3);
    // Expected values use the table's entry and not an exact (0, 0, 1), because the mesh stores
    // only an index to the nearest table normal. The vertex is pushed 0.06 along it in local
    // space, before the scale of 2 applies.
    const CVector3 n = NormalTable::Get(mesh.vertexNormalIndices[3]);
    EXPECT_NEAR(pushed.z, 2.0f * 0.06f * n.z, 1e-5f);
    EXPECT_NEAR(pushed.x, 50.0f - 2.0f * (4.0f + 0.06f * n.x), 1e-4f);
}

// Tracking allocates one array per strip group and puts the instance in the shared list; binding
// also creates a light for each attach point whose record is long enough.
TEST(MeshInstanceStructure, StripTrackingJoinsTheListAndLightsNeedTheirRecord) {
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0xFFFFFFFFu);
    mesh.strips = std::make_unique<PartialRenderGroups>();
    mesh.strips->groupSizes = {4, 3};
    std::vector<uint8_t> light(120, 0), shortLight(119, 0);
    light[4] = 0x80;  // dynamic
    mesh.attachPoints.push_back(Point(CMeshInstance::kLightId, CVector3(1, 2, 3), light));
    mesh.attachPoints.push_back(Point(CMeshInstance::kLightId, CVector3(), shortLight));
    // Static so that the lambda below can use it without a capture. It lives on between runs of
    // the test, hence the clear.
    static std::vector<std::vector<uint8_t>> made;
    made.clear();
    SetMeshLightFactory([](const uint8_t* record, uint32_t size) -> CXFormNode* {
        made.emplace_back(record, record + size);
        return new CXFormNode;
    });
    {
        CMeshInstance instance;
        instance.SetMesh(&mesh, true, false, false, 0.0f, 0.0f, nullptr, true, nullptr);
        ASSERT_EQ(instance.stripArrays.size(), 2u);
        EXPECT_EQ(instance.stripArrays[0].size(), 4u);
        EXPECT_EQ(GetStripInstanceList().back(), &instance);
        ASSERT_EQ(made.size(), 1u);  // the 119-byte record makes no light
        // The record was passed in with zeros at offset 56, so the 1.0 found there is the x of the
        // attach point, written in before the factory was called.
        float x;
        std::memcpy(&x, &made[0][56], 4);
        EXPECT_EQ(x, 1.0f);
        ASSERT_EQ(instance.lights.size(), 1u);
        EXPECT_EQ(instance.lights[0]->parent, &instance);
        // Static lights are the other kind.
        instance.CreateMeshLights(nullptr, true);
        EXPECT_EQ(made.size(), 1u);
        instance.SetStripTracking(false);
        EXPECT_TRUE(instance.stripArrays.empty());
        // Tracking is on again when the scope ends, so the destructor itself has to take the
        // instance off the list, which the last loop checks.
        instance.SetStripTracking(true);
    }
    // Removes the factory so that meshes bound by later tests do not add to made.
    SetMeshLightFactory(nullptr);
    for (CMeshInstance* listed : GetStripInstanceList()) EXPECT_NE(listed->mesh, &mesh);
}

// Frame 0 uses the stored transform, x 1, and not frameXForms[0] with its 7. Frame 1 does use
// frameXForms[1], so x becomes 8. The instance's own shift of 10 in y is added in both cases.
TEST(MeshInstanceStructure, AttachPointTransformUsesStoredTransformAtFrameZero) {
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0xFFFFFFFFu);
    MeshAttachPoint p = Point(5, CVector3(1, 0, 0));
    p.frameXForms = {CXForm(CVector3(7, 0, 0)), CXForm(CVector3(8, 0, 0))};
    mesh.attachPoints.push_back(p);
    CMatrix44 m;
    CXForm(CVector3(0, 10, 0)).ToMatrix44(m);
    CMeshInstance instance;
    instance.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, &m, true, nullptr);
    CVector3 at;
    instance.GetAttachPointPosition(0, at);
    EXPECT_EQ(at, CVector3(1, 10, 0));
    instance.currentFrame = 1;
    instance.GetAttachPointPosition(0, at);
    EXPECT_EQ(at, CVector3(8, 10, 0));
    EXPECT_EQ(instance.GetAttachPointNode(0), &instance);
    CMatrix44 page;
    instance.GetLightmapMatrix(3, page);
    EXPECT_EQ(page.m[1][1], 1.0f);
}

// The factor is (reference height - z) * 0.05, with 1 as its upper limit. The cache holds three
// floats per vertex, hence the index 7 * 3 for the last vertex of the upper square.
TEST(MeshInstanceAppearance, FogFactorsAreCachedUntilTheirInputsChange) {
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0xFFFFFFFFu);
    AddSquare(mesh, 4.0f, 0xFFFFFFFFu);
    CMatrix44 m;
    CXForm(CVector3(0, 0, 10)).ToMatrix44(m);
    CMeshInstance instance;
    instance.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, &m, true, nullptr);
    CFogRecord fog{true, false, 20.0f, 0.05f};
    // The instance stands at z 10, so (20 - 10) * 0.05 = 0.5 goes to the upper square as well.
    instance.UpdateFog(fog);
    EXPECT_FLOAT_EQ(instance.vertexCache[0], 0.5f);  // one factor at the instance's height
    EXPECT_FLOAT_EQ(instance.vertexCache[7 * 3], 0.5f);

    instance.BakeWorldVertices();  // per vertex from here on
    instance.UpdateFog(fog);
    EXPECT_FLOAT_EQ(instance.vertexCache[0], 0.5f);
    // The upper square is at world z 14, so its own factor is (20 - 14) * 0.05 = 0.3.
    EXPECT_FLOAT_EQ(instance.vertexCache[7 * 3], 0.3f);
    // A value the formula cannot give, planted to show whether the next update writes to the
    // cache.
    instance.vertexCache[0] = 9.0f;
    instance.UpdateFog(fog);
    EXPECT_EQ(instance.vertexCache[0], 9.0f);  // same inputs: not recomputed
    fog.referenceHeight = 40.0f;
    instance.UpdateFog(fog);
    // (40 - 10) * 0.05 = 1.5 is held at 1.
    EXPECT_FLOAT_EQ(instance.vertexCache[0], 1.0f);
    fog.constant = true;
    instance.UpdateFog(fog);
    EXPECT_EQ(instance.vertexCache[7 * 3], 1.0f);
}

// Slot 0 covers faces 0 and 1, and slot 1 covers faces 2 and 3. Corner colours lie three to a
// face, so index 0 belongs to the replaced texture and index 6 to the one that must not change.
TEST(MeshInstanceAppearance, AnUnlitTextureWhitensItsFacesAndTheOldTextureBringsTheirColoursBack) {
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0);
    AddSquare(mesh, 1.0f, 1);
    for (MeshFace& f : mesh.faces)
        for (MeshCorner& c : f.corners) {
            c.colour = CColor(10, 20, 30, 255);
            c.lightNormal = 0;
        }
    CTexture* own = AddTexture(mesh);
    AddTexture(mesh);
    CTexture unlit;
    unlit.hasPixels = true;
    unlit.flags |= TextureFlags::Sky;
    CMeshInstance instance;
    instance.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, nullptr, true, nullptr);
    // One stamp is enough because each corner was given light normal 0.
    instance.lightStamps = {5.0f};
    instance.SetMaterialTexture(0, &unlit);
    EXPECT_EQ(instance.GetMaterialTexture(0), &unlit);
    EXPECT_EQ(instance.GetMaterialTexture(1), mesh.textures[1]);
    EXPECT_EQ(instance.cornerColours[0].ToArgb(), 0xFFFFFFFFu);
    EXPECT_EQ(instance.cornerColours[6], CColor(10, 20, 30, 255));
    EXPECT_EQ(instance.lightStamps[0], 5.0f);
    instance.SetMaterialTexture(0, own);
    EXPECT_EQ(instance.cornerColours[0], CColor(10, 20, 30, 255));
    // Restoring the colours also invalidates the stamp, which the change to the unlit texture had
    // left at 5.
    EXPECT_EQ(instance.lightStamps[0], -FLT_MAX);
}

// The rigid fetcher reads stored data, and the blended one passes the same values through the
// skinning hook when one is set.
TEST(VertexFetch, RigidReadsTheCurrentFrameAndBlendedTakesTheSkinningStep) {
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0xFFFFFFFFu);
    mesh.frameCount = 2;
    mesh.currentFrame = 1;
    const uint16_t up = NearestNormalIndex(CVector3(0, 0, 1)), side = NearestNormalIndex(CVector3(1, 0, 0));
    // Two frames of four normals, so frame 1 starts at index 4, a side normal. Vertex 3 points up
    // in both frames; the side result for light normal 0 therefore comes from lightNormalIndices
    // and not from its vertex.
    mesh.vertexNormalIndices = {up, up, up, up, side, side, side, up};
    mesh.lightNormals = {{3, 0, 3}};
    mesh.lightNormalIndices = {up, side};
    CMeshInstance instance;
    // Set directly instead of through SetMesh; the frame to read is set on the mesh above.
    instance.mesh = &mesh;
    CRigidVertexFetchInterface rigid(&instance);
    CVector3 v;
    rigid.GetVertexNormal(0, v);
    EXPECT_EQ(v, NormalTable::Get(side));
    rigid.GetLightNormal(0, v);
    EXPECT_EQ(v, NormalTable::Get(side));
    rigid.GetVertexPosition(3, v);
    EXPECT_EQ(v, CVector3(4, 4, 0));
    // An index past the end gives the zero vector, for positions and for light normals alike.
    rigid.GetVertexPosition(4, v);
    EXPECT_EQ(v, CVector3());
    rigid.GetLightNormal(1, v);
    EXPECT_EQ(v, CVector3());

    CBlendedVertexFetchInterface blended(&instance);
    blended.GetLightNormal(0, v);
    EXPECT_EQ(v, NormalTable::Get(side));  // no skeleton: rigid values
    // For positions, out already holds the rigid value on entry, which is how (4, 4, 0) becomes
    // (4, 4, 1). For normals the hook returns the vertex number, exposing which vertex the fetcher
    // asked for: light normal 0 belongs to vertex 3.
    SetVertexSkinning([](CMeshInstance*, uint32_t vertex, bool normal, CVector3& out) {
        out = normal ? CVector3(0, float(vertex), 0) : out + CVector3(0, 0, 1);
        return true;
    });
    blended.GetVertexPosition(3, v);
    EXPECT_EQ(v, CVector3(4, 4, 1));
    blended.GetLightNormal(0, v);  // skinned at its vertex
    EXPECT_EQ(v, CVector3(0, 3, 0));
    SetVertexSkinning(nullptr);
}

// Looks up the object of the last range whose start is not above the vertex, then resolves attach
// points to bone nodes.
TEST(MeshInstanceStructure, RangeObjectsByVertexAndAttachPointsOnBones) {
    ShadedMesh mesh;
    AddSquare(mesh, 0.0f, 0xFFFFFFFFu);
    mesh.sections = std::make_unique<VertexBufferSectionTable>();
    mesh.sections->faceStarts = {0, 10, 25};
    // Only the addresses of these are compared; their values are never read.
    int objects[3];
    CMeshInstance instance;
    instance.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, nullptr, true, nullptr);
    instance.rangeObjects = {&objects[0], &objects[1], &objects[2]};
    // Values on both sides of the starts 10 and 25 pin down the edges: a start belongs to its own
    // range. The last range has no upper end, so 1000 still finds the third object.
    struct Case {
        uint32_t vertex;
        void* object;
    } cases[] = {{0, &objects[0]}, {9, &objects[0]}, {10, &objects[1]}, {24, &objects[1]}, {25, &objects[2]},
                 {1000, &objects[2]}};
    for (const Case& c : cases) EXPECT_EQ(instance.GetRangeObject(c.vertex), c.object) << c.vertex;

    // A point bound to a bone moves with that bone's node; unbound points and missing bones
    // stay with the instance.
    mesh.attachPoints = {Point(5, CVector3(0, 1, 0)), Point(5, CVector3(0, 2, 0)), Point(5, CVector3())};
    // Parallel to attachPoints and indexing boneNodes: 1 is the knee, 0xFFFFFFFF means unbound,
    // and 7 is past the two bones set below.
    mesh.boneBinding = {1, 0xFFFFFFFFu, 7};
    auto* hip = new CSkeletonNodeInstance;
    auto* knee = new CSkeletonNodeInstance;
    instance.AddChild(hip);
    hip->AddChild(knee, nullptr);
    knee->SetLocalTransform(CXForm(CVector3(3, 0, 0)), 1);
    instance.boneNodes = {hip, knee};
    EXPECT_EQ(instance.GetAttachPointNode(0), knee);
    EXPECT_EQ(instance.GetAttachPointNode(1), &instance);
    EXPECT_EQ(instance.GetAttachPointNode(2), &instance);
    CVector3 at;
    instance.GetAttachPointPosition(0, at);
    // The knee's shift of 3 in x plus the point's own 1 in y; the hip and the instance add
    // nothing.
    EXPECT_EQ(at, CVector3(3, 1, 0));
}

}  // namespace
