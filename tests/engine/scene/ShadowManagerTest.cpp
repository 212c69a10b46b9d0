// Projected shadows: the light's projection, the shadow pool and the silhouette pass, with a
// device that records what it is asked and may refuse a render target.
#include "engine/scene/ShadowManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>

#include "engine/physics/TerrainPolygon.h"
#include "engine/scene/FogState.h"
#include "engine/scene/Light.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshLayer.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/Octree.h"
#include "platform/DebugOutput.h"
#include "tests/support/RecordingRasterizer.h"

namespace {

// Stands in for the graphics device and writes its render-target and texture-load requests into
// the inherited call log, so a test can tell whether a silhouette was drawn by looking for
// "target" there. The scene fixtures below wire this device, a lamp, a caster and an octree to a
// shadow manager. Tests then give a pool slot a caster and light with AssignShadow, run Update on
// that slot's shadow, and read the log, the shadow's layers and the textureDrawn flag. Setting
// accept to false or raising flushes between two updates plays a failing device or lost texture
// copies.
class TargetDevice : public testsupport::RecordingRasterizer {
public:
    TargetDevice() : RecordingRasterizer(640, 480, 32) {}
    // The request is logged before it is answered, so a refused target still leaves a "target"
    // entry. A null texture means the back buffer and is accepted even while accept is false, so a
    // refusal cannot block the way back to the screen.
    bool SetRenderTarget(CTexture* texture, int, int, bool) override {
        calls.push_back(texture ? "target" : "back buffer");
        return !texture || accept;
    }
    bool LoadTexture(CTexture*) override {
        calls.push_back("load");
        return true;
    }
    uint32_t TextureFlushCount() const override { return flushes; }
    bool accept = true;
    uint32_t flushes = 0;
};

TEST(ShadowProjectionTest, LightsGiveAnOrthographicViewOntoTheTarget) {
    CDirectionalLight sun;
    sun.Setup({1, 1, 1}, {0, 0, 0}, {0, 0, -1}, LightFlags::Enabled, 1000.0f, 1000.0f, 1000.0f, 1000.0f);
    CXForm target(CVector3(50, 50, 5));
    CCameraView view;
    // With radius 2 the view is 2 * 2 = 4 wide and its eye stands 4 units back along the light's
    // row 0. The near plane is then 4 - 2 = 2, touching the caster's sphere, and the far plane is
    // 2 + 4 * 1.5 = 8, so the last argument stretches the depth behind the caster.
    ASSERT_TRUE(SetupShadowProjection(view, sun, target, 2.0f, 1.5f));
    EXPECT_TRUE(view.orthographic);
    EXPECT_FLOAT_EQ(view.orthographicWidth, 4.0f);
    EXPECT_EQ(view.translation, target.translation - sun.GetWorldTransform().row[0] * 4.0f);
    EXPECT_FLOAT_EQ(view.nearDistance, 2.0f);
    EXPECT_FLOAT_EQ(view.farDistance, 2.0f + 2.0f * 2.0f * 1.5f);

    CPointLight lamp;
    // The lamp hangs straight above the target, so the direction is vertical and the eye ends at z
    // = 5 + 4 = 9, well short of the lamp's own height of 25.
    lamp.Setup({1, 1, 1}, {50, 50, 25}, LightFlags::Enabled, 30.0f, 10.0f, 0);
    ASSERT_TRUE(SetupShadowProjection(view, lamp, target, 2.0f, 1.5f));
    EXPECT_NEAR(view.translation.z, 9.0f, 1e-4f);  // 2r back toward the lamp

    CAmbientLight sky;
    sky.Setup({1, 1, 1}, CBoundingBox(), LightFlags::Enabled, 0.0f);
    CCameraView untouched;
    // An ambient light has no direction to project along: the call reports false and must leave
    // the view as it was.
    EXPECT_FALSE(SetupShadowProjection(untouched, sky, target, 2.0f, 1.5f));
    EXPECT_FALSE(untouched.orthographic);
}

// Member order matters here: the manager is declared last and so is destroyed first, while the
// renderer, tree, device, caster and mesh it may point to still exist. The lamp is handed to the
// manager directly and is not in the light list, which starts empty.
struct ShadowScene {
    ShadowScene() {
        mesh.CreateProcedural("skater", 3, 1, 0, 0, 0, 1);
        mesh.vertices = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 2}};
        mesh.faceIndices = {0, 1, 2};
        mesh.UpdateBounds();
        caster.mesh = &mesh;
        caster.SetLocalTransform(CXForm(CVector3(40, 40, 2)), 1);
        lamp.Setup({0.8f, 0.6f, 0.4f}, {40, 30, 20}, LightFlags::Enabled | LightFlags::CastsShadows, 80.0f, 40.0f, 0);
        lamp.weight = 1.0f;
        tree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(128, 128, 128)));
        renderer.rasterizer = &device;
        renderer.view = &eye;
        renderer.fog = &fog;
        renderer.lights = &lights;
        std::vector<uint32_t> counts(9, 0);
        // The index is the power of two of the texture side: entry 7 asks for three textures of
        // 2^7 = 128 texels.
        counts[7] = 3;
        manager.Init(&renderer, &tree, counts, 5000.0f);
    }
    ShadedMesh mesh;
    CMeshInstance caster;
    CPointLight lamp;
    COctree tree;
    TargetDevice device;
    CCameraView eye;
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
    CShadowManager manager;
};

TEST(ShadowManagerTest, ThePoolHoldsThreeTexturesOfTheTopSize) {
    ShadowScene s;
    ASSERT_EQ(s.manager.shadows.size(), 3u);
    for (CProjectedShadow* shadow : s.manager.shadows) {
        EXPECT_EQ(shadow->Side(), 128u);
        EXPECT_EQ(shadow->texture->flags & 0x3F0000u, 0x230000u);  // clamped, blend preset 2
        EXPECT_STREQ(shadow->texture->name, "Shadow Texture");
    }
    // A second Init replaces the pool instead of adding to it, so empty counts leave no shadows at
    // all.
    s.manager.Init(&s.renderer, &s.tree, {}, 5000.0f);  // the software rasterizer's empty counts
    EXPECT_TRUE(s.manager.shadows.empty());
}

TEST(ShadowManagerTest, ACasterKeepsItsShadowFromFrameToFrame) {
    ShadowScene s;
    // These two are never drawn; their addresses merely serve as a second caster and light to tell
    // apart from the scene's own.
    CMeshInstance other;
    CPointLight second;
    s.manager.AssignShadow(0, &s.caster, &s.lamp);
    s.manager.AssignShadow(1, &other, &second);
    // The shadow's address is kept because the pool may reorder its pointers; slot numbers do not
    // identify a shadow across frames.
    CProjectedShadow* mine = s.manager.shadows[0];
    // Next frame the other caster comes first: the shadows swap, so each keeps its texture.
    s.manager.AssignShadow(0, &other, &second);
    s.manager.AssignShadow(1, &s.caster, &s.lamp);
    EXPECT_EQ(s.manager.shadows[1], mine);
    EXPECT_EQ(mine->caster, &s.caster);
}

TEST(ShadowManagerTest, FogBeyondZeroVisibilityTakesTheShadowAway) {
    ShadowScene s;
    CProjectedShadow& shadow = *s.manager.shadows[0];
    // The caster is about 20.6 units from the lamp, and the lamp's colour still comes through
    // undimmed: 0.8 gives 204 and 0.4 gives 102.
    const CColor lit = CColor::FromArgb(shadow.ComputeColour(&s.caster, &s.lamp));
    EXPECT_EQ(lit.red, uint8_t(0.8f * 255.0f));
    EXPECT_EQ(lit.blue, uint8_t(0.4f * 255.0f));
    s.fog.enabled = true;
    s.fog.settings.constantFog = true;
    s.fog.inverseZeroVisibility = 1.0f / 10.0f;  // the caster is ~60 m from the eye
    // At roughly 57 units, with zero visibility at 10, the fog has swallowed the caster, and the
    // colour falls to opaque black.
    EXPECT_EQ(shadow.ComputeColour(&s.caster, &s.lamp), 0xFF000000u);
}

TEST(ShadowManagerTest, ARefusedRenderTargetDrawsNoShadow) {
    ShadowScene s;
    CProjectedShadow& shadow = *s.manager.shadows[0];
    s.manager.AssignShadow(0, &s.caster, &s.lamp);
    s.device.accept = false;
    platform::DebugCapture capture;
    shadow.Update(&s.caster, &s.lamp);
    EXPECT_FALSE(shadow.textureDrawn);
    // No scene may be opened after a refusal, or the silhouette would be drawn into whatever
    // target was still set.
    EXPECT_EQ(std::count(s.device.calls.begin(), s.device.calls.end(), "begin"), 0);
    for (CMeshLayer* layer : shadow.layers) EXPECT_EQ(layer->GetOwner(), nullptr);

    s.device.accept = true;
    s.device.calls.clear();
    // Nothing has moved since the refused attempt, so this also shows that a failed pass is not
    // remembered as a finished silhouette.
    shadow.Update(&s.caster, &s.lamp);
    EXPECT_TRUE(shadow.textureDrawn);
    const std::vector<std::string>& calls = s.device.calls;
    ASSERT_FALSE(calls.empty());
    // The back buffer has to be the last request, otherwise the frame's later drawing would land
    // in the shadow texture.
    EXPECT_EQ(calls.back(), "back buffer");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "clear depth target " + std::to_string(0xFF000000u)), calls.end());
    // The caster's silhouette flag is raised for the pass at most; left set, it would carry over
    // into the caster's normal drawing.
    EXPECT_FALSE(s.caster.silhouette);
    EXPECT_NE(capture.Text().find("Loading Device Texture for Shadow...\n"), std::string::npos);
}

// A still caster keeps its silhouette from frame to frame, until the device drops its texture
// copies (a window brought back, a lost device): then it is drawn again.
TEST(ShadowManagerTest, AStillCastersSilhouetteIsDrawnAgainOnlyAfterTheTexturesWereFlushed) {
    ShadowScene s;
    s.renderer.defaultRasterizer = &s.device;  // the frame's device, as the world's renderer holds it
    CProjectedShadow& shadow = *s.manager.shadows[0];
    s.manager.AssignShadow(0, &s.caster, &s.lamp);
    // Counts silhouette passes: each one asks for its texture target once, and the return to the
    // back buffer is logged under another name.
    auto targets = [&] { return std::count(s.device.calls.begin(), s.device.calls.end(), "target"); };
    shadow.Update(&s.caster, &s.lamp);
    ASSERT_EQ(targets(), 1);
    shadow.Update(&s.caster, &s.lamp);
    EXPECT_EQ(targets(), 1);
    s.device.flushes = 1;
    shadow.Update(&s.caster, &s.lamp);
    EXPECT_EQ(targets(), 2);
    // The new flush count must be remembered after the redraw. Otherwise the difference from the
    // old count would force a redraw on every later frame.
    shadow.Update(&s.caster, &s.lamp);
    EXPECT_EQ(targets(), 2);
}

// The silhouette follows the caster's animation only where the animation changes its shape, and
// not once a clamped track has run past its end.
TEST(ShadowManagerTest, OnlyAShapeChangingAnimationDrawsTheSilhouetteAgain) {
    // One row per animation: the two track types, how time wraps, the times of two successive
    // updates and whether the second must draw again.
    struct Case {
        const char* what;
        uint32_t type, subType, wrapMode;
        float from, to;
        bool redrawn;
    };
    for (const Case c : {Case{"looping mesh frames", AnimTrackType::MeshFrames, 0, 1, 0.2f, 0.5f, true},
                         Case{"group with a controller", AnimTrackType::Group, AnimTrackType::Controller, 1, 0.2f, 0.5f,
                              true},
                         Case{"clamped, still running", AnimTrackType::MeshFrames, 0, 0, 0.2f, 0.5f, true},
                         Case{"clamped, run out", AnimTrackType::MeshFrames, 0, 0, 1.5f, 1.8f, false},
                         Case{"clamped (4), run out", AnimTrackType::Controller, 0, 4, 1.5f, 1.8f, false},
                         Case{"texture frames only", AnimTrackType::TextureFrames, 0, 1, 0.2f, 0.5f, false},
                         Case{"group of markers", AnimTrackType::Group, AnimTrackType::Marker, 1, 0.2f, 0.5f, false}}) {
        ShadowScene s;
        s.renderer.defaultRasterizer = &s.device;
        std::vector<AnimTrack> table(2);
        // Both entries carry their own index and the size of the whole table, so an entry can be
        // related to its neighbours.
        for (uint32_t i = 0; i < 2; ++i) table[i].tableIndex = i, table[i].tableCount = 2;
        table[0].type = c.type;
        table[0].wrapMode = c.wrapMode;
        // With length 1, the times 0.2 and 0.5 lie inside the track and give different poses. The
        // times 1.5 and 1.8 both clamp to the end, so the pose stays the same and no redraw is
        // due.
        table[0].length = 1.0f;
        table[0].extra = 1;
        // In the group rows this second entry decides the result: a controller changes the shape,
        // a marker does not.
        table[1].type = c.subType;
        CProjectedShadow& shadow = *s.manager.shadows[0];
        s.manager.AssignShadow(0, &s.caster, &s.lamp);
        auto targets = [&] { return std::count(s.device.calls.begin(), s.device.calls.end(), "target"); };
        s.caster.animState.track = &table[0];
        s.caster.animState.time = c.from;
        shadow.Update(&s.caster, &s.lamp);  // drawn once: first frame, new track
        ASSERT_EQ(targets(), 1) << c.what;
        s.caster.animState.time = c.to;
        shadow.Update(&s.caster, &s.lamp);
        EXPECT_EQ(targets(), c.redrawn ? 2 : 1) << c.what;
        // The table is destroyed before the scene, which was declared earlier, so the caster must
        // let go of the track first.
        s.caster.animState.track = nullptr;
    }
}

// A receiver of the caster's shadow that goes while the shadow still keeps its layer, as a sold
// piece's instance does: the layer loses its owner, and neither the next rebuild nor the end of
// the pool reaches back into the freed instance.
TEST(ShadowManagerTest, AReceiverThatGoesLeavesTheShadowsLayerWithoutAnOwner) {
    ShadowScene s;
    s.renderer.defaultRasterizer = &s.device;  // the device again after each silhouette pass
    ShadedMesh floorMesh;
    floorMesh.CreateProcedural("floor", 3, 1, 0, 0, 0, 1);
    floorMesh.vertices = {{30, 30, 0}, {30, 50, 0}, {50, 30, 0}};
    floorMesh.faceIndices = {0, 1, 2};
    // Held by pointer so that the test can end the receiver's life while the scene and the shadow
    // go on.
    auto floor = std::make_unique<CMeshInstance>();
    floor->mesh = &floorMesh;
    CTerrainPolygon face;
    face.owner = floor.get();
    face.faceIndex = 0;
    face.flags |= CollisionFlags::Terrain | 0x1000u;
    // The box is filled in before the face is filed in the octree, and it spans 30 to 50 in x and
    // y, around the caster at (40, 40).
    face.box.SetFromThreePoints(floorMesh.vertices[0], floorMesh.vertices[1], floorMesh.vertices[2]);
    s.tree.AddObject(&face, -1, 0);
    s.manager.AssignShadow(0, &s.caster, &s.lamp);
    CProjectedShadow& shadow = *s.manager.shadows[0];
    shadow.Update(&s.caster, &s.lamp);
    ASSERT_EQ(shadow.layers.size(), 1u);
    CMeshLayer* layer = shadow.layers[0];
    // The link runs both ways: the shadow lists the layer and the layer names the floor, while the
    // floor lists the layer too. Freeing the floor therefore has to undo its side of the link.
    ASSERT_EQ(layer->GetOwner(), floor.get());
    ASSERT_EQ(floor->layers.size(), 1u);

    // The face goes out of the tree before its owner is freed, or the next rebuild could find it
    // there and follow a dangling owner.
    s.tree.RemoveObject(&face);
    floor.reset();
    EXPECT_EQ(layer->GetOwner(), nullptr);
    EXPECT_TRUE(layer->polygons.empty());
    // The caster moves on: the rebuild finds no receiver and lets the layer go.
    s.caster.SetLocalTransform(CXForm(CVector3(90, 90, 2)), 1);
    shadow.Update(&s.caster, &s.lamp);
    EXPECT_TRUE(shadow.layers.empty());
    // Emptying the pool here, with the floor already gone, exercises the teardown that must not
    // touch the freed instance.
    s.manager.Init(&s.renderer, &s.tree, {}, 5000.0f);
}

}  // namespace

// A floor of two faces, one under a piece at (40, 40) and one far off, filed in the octree as
// static faces of a structure.
struct RelightScene : ShadowScene {
    // The base constructor has already created the tree, so the faces can be filed here.
    RelightScene() {
        floorMesh.CreateProcedural("floor", 6, 2, 0, 0, 0, 1);
        floorMesh.vertices = {{38, 38, 0}, {42, 38, 0}, {38, 42, 0}, {110, 110, 0}, {114, 110, 0}, {110, 114, 0}};
        floorMesh.faceIndices = {0, 1, 2, 3, 4, 5};
        floorMesh.faces.resize(2);
        // Every corner gets its own light normal, 0 to 2 for the first face and 3 to 5 for the
        // second, so relighting one face cannot show up in the other's stamps.
        for (uint32_t f = 0; f < 2; ++f)
            for (uint32_t k = 0; k < 3; ++k) floorMesh.faces[f].corners[k].lightNormal = 3 * f + k;
        floor.mesh = &floorMesh;
        // Any ordinary value would do for the stamps, as long as it differs from the -FLT_MAX that
        // marks a corner for relighting.
        floor.lightStamps.assign(6, 5.0f);
        for (uint32_t f = 0; f < 2; ++f) {
            faces[f].owner = &floor;
            faces[f].faceIndex = int32_t(f);
            faces[f].flags |= CollisionFlags::Terrain | CollisionFlags::OwnedTerrainPolygon;
            faces[f].box.SetFromThreePoints(floorMesh.vertices[3 * f], floorMesh.vertices[3 * f + 1],
                                            floorMesh.vertices[3 * f + 2]);
            tree.AddObject(&faces[f], -1, 0);
        }
        // The light moves one unit in x for every two it falls, so a piece 2 high throws its
        // shadow 1 unit further: from x = 41 to 42 on the floor.
        sun.Setup({1, 1, 1}, {0, 0, 0}, CVector3(1, 0, -2).Normalized(),
                  LightFlags::Enabled | LightFlags::CastsShadows, 1000.0f, 1000.0f, 1000.0f, 1000.0f);
    }
    // The faces are destroyed before the base's tree, so they are taken out first and the tree is
    // not left with pointers to dead faces.
    ~RelightScene() {
        for (CTerrainPolygon& f : faces) tree.RemoveObject(&f);
    }
    // Looks at the face's first corner, stamp 0 for face 0 and stamp 3 for face 1.
    bool Relit(uint32_t face) const { return floor.lightStamps[3 * face] == -FLT_MAX; }
    ShadedMesh floorMesh;
    CMeshInstance floor;
    CTerrainPolygon faces[2];
    CDirectionalLight sun;
};

TEST(ShadowManagerTest, PlacingAPieceRelightsOnlyTheFacesItsShadowsCanReach) {
    RelightScene s;
    const CBoundingBox piece(CVector3(39, 39, 0), CVector3(41, 41, 2));
    // Without a shadow-casting light nothing is relit.
    s.manager.RelightAround({piece});
    EXPECT_FALSE(s.Relit(0));
    // The same call now has a light to work with. Face 0 lies under the piece and is marked, while
    // face 1, near (110, 110), is far outside the shadow's reach.
    s.lights.AddLight(&s.sun);
    s.manager.RelightAround({piece});
    EXPECT_TRUE(s.Relit(0));
    EXPECT_FALSE(s.Relit(1));
    // Stamp 5 is the far face's last corner; checking it beside stamp 3 shows that the face was
    // not partly marked either.
    EXPECT_EQ(s.floor.lightStamps[5], 5.0f);
}
