// The renderer front end against a recording device: projection constants, near-plane handling
// of lines and mesh triangles, level-of-detail choice, deferral and the sorted translucent queue.
#include "engine/scene/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/scene/CameraView.h"
#include "engine/scene/DDTexture.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"
#include "tests/support/RecordingRasterizer.h"

namespace {

// Adds to the recording device a list of the line ends it receives, kept apart from the primitives
// that the base class gathers.
class LineRecorder : public testsupport::RecordingRasterizer {
public:
    using RecordingRasterizer::RecordingRasterizer;
    // The indices are resolved here, so each line adds two entries in drawing order: the first
    // line's ends are lineEnds[0] and lineEnds[1], whatever vertices the renderer shared between
    // lines.
    void DrawLines(const TLVertex* v, uint32_t, const uint16_t* idx, uint32_t count) override {
        for (uint32_t i = 0; i < count * 2; ++i) lineEnds.push_back(v[idx[i]]);
    }
    std::vector<TLVertex> lineEnds;
};

// A view at the origin looking along +x (left +y, up +z).
struct Fixture {
    // The scene is already open when the constructor returns, so a test can draw at once. The
    // renderer is given the addresses of the device, view, fog and lights; it is declared last and
    // so destroyed first, while these still exist.
    Fixture(int w = 640, int h = 480) : device(w, h) {
        // This is a right angle, whose half has a tangent of 1, so the projection scale equals
        // half the larger side: 320 for 640 x 480.
        view.SetFieldOfView(1.5707964f);
        renderer.AttachDevice(&device, &view, &fog, &lights, 0x1F);
        renderer.BeginScene(nullptr, nullptr, true);
    }
    LineRecorder device;
    CCameraView view;
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
};

// One triangle facing the view at depth d (x), its corners given as (y, z) offsets.
std::unique_ptr<ShadedMesh> Triangle(const CVector3& a, const CVector3& b, const CVector3& c) {
    // The order of the corners decides which way the face looks. Seen as (y, z), the order (-1,
    // -1), (1, -1), (0, 1) is drawn, and swapping the last two corners turns it into a back face.
    auto mesh = std::make_unique<ShadedMesh>();
    mesh->CreateProcedural("tri", 3, 1, 0, 0, 0, 1);
    mesh->vertices = {a, b, c};
    mesh->faceIndices = {0, 1, 2};
    // Normals and bounds come from the corners, so both are worked out after the corners are set.
    // The size test below reads the radius that UpdateBounds leaves.
    mesh->ComputeFaceNormals();
    mesh->UpdateBounds();
    return mesh;
}

TEST(RendererView, ProjectionFitsTheLargerSide) {
    Fixture f(800, 600);
    EXPECT_FLOAT_EQ(f.renderer.centreX, 400.0f);
    EXPECT_FLOAT_EQ(f.renderer.centreY, 300.0f);
    EXPECT_NEAR(f.renderer.projectionScale, 400.0f / std::tan(0.7853982f), 1e-3f);
    // A viewport 600 wide and 800 high. Height is now the larger side, so the scale is 800 / 2 =
    // 400 and the centre moves to (300, 400).
    const float tall[6] = {0, 0, 0, 600, 800, 1};
    f.renderer.SetView(&f.view, tall);
    EXPECT_NEAR(f.renderer.projectionScale, 400.0f, 1e-3f);
    EXPECT_FLOAT_EQ(f.renderer.centreX, 300.0f);

    // A point exactly on the near plane already counts as off screen: it gets the marker rhw and
    // the smallest normal depth instead of a projected position.
    VertexRecord onNear;
    onNear.x = f.view.nearDistance;
    f.renderer.ProjectPoint(onNear);
    EXPECT_EQ(onNear.rhw, CRenderer::kOffScreenRhw);
    EXPECT_EQ(onNear.sz, FLT_MIN);
    // At depth 10 one unit covers 400 / 10 = 40 pixels. Left is +y, so y = 1 moves the point 40
    // pixels left, and z = -2 moves it 80 pixels down.
    VertexRecord ahead;
    ahead.x = 10.0f, ahead.y = 1.0f, ahead.z = -2.0f;
    f.renderer.ProjectPoint(ahead);
    EXPECT_FLOAT_EQ(ahead.rhw, 0.1f);
    EXPECT_NEAR(ahead.sx, 300.0f - 40.0f, 1e-3f);
    EXPECT_NEAR(ahead.sy, 400.0f + 80.0f, 1e-3f);
    // A NaN must come out as the lower bound. The first half of the condition makes sure that the
    // input really is a NaN.
    EXPECT_TRUE(std::isnan(std::nanf("")) && ClampFloat(std::nanf(""), 0.0f, 1.0f) == 0.0f);
    EXPECT_EQ(ClampFloat(2.0f, 0.0f, 1.0f), 1.0f);
}

TEST(RendererLines, ClippedAtTheNearPlaneOrDropped) {
    Fixture f;
    f.renderer.DrawViewLine({-5, 0, 0}, {-1, 1, 1}, 0xFFFFFFFF);
    EXPECT_TRUE(f.device.lineEnds.empty());
    // The end behind the eye is moved to the near plane, where the depth is 0 and rhw is one over
    // the near distance. The other end keeps its own rhw of 1 / 10.
    f.renderer.DrawViewLine({-1, 0, 0}, {10, 0, 0}, 0xFF00FF00);
    ASSERT_EQ(f.device.lineEnds.size(), 2u);
    EXPECT_FLOAT_EQ(f.device.lineEnds[0].rhw, 1.0f / f.view.nearDistance);
    EXPECT_FLOAT_EQ(f.device.lineEnds[0].z, 0.0f);
    EXPECT_FLOAT_EQ(f.device.lineEnds[1].rhw, 0.1f);
    EXPECT_EQ(f.device.lineEnds[1].diffuse, 0xFF00FF00u);
}

TEST(RendererSoftware, NearPlaneClipsOneOrTwoCornersAndDropsThree) {
    struct Case {
        float depths[3];
        size_t triangles;
    };
    // Corners at (d0, -1, -1), (d1, 0, 1), (d2, 1, -1): wound to face the eye.
    const Case cases[] = {{{5, 5, 5}, 1}, {{-1, 5, 5}, 2}, {{-1, -1, 5}, 1}, {{-1, -1, -1}, 0}};
    // Cutting one corner off a triangle leaves four sides, hence two triangles; cutting off two
    // leaves a smaller triangle.
    for (const Case& c : cases) {
        Fixture f;
        auto mesh = Triangle({c.depths[0], -1, -1}, {c.depths[1], 1, -1}, {c.depths[2], 0, 1});
        CMeshInstance instance;
        instance.SetMesh(mesh.get(), false, true, false, 0, 0, nullptr, false, nullptr);
        // A minimum of zero lets every projected size through, so the mesh cannot be dropped for
        // being small and only clipping decides the count.
        instance.minimumProjectedSize = 0;
        f.renderer.DrawMesh(&instance);
        size_t drawn = 0;
        for (const auto& p : f.device.primitives) {
            drawn += p.indices.size() / 3;
            for (const TLVertex& v : p.vertices) {
                // Depth 0 marks the vertices that clipping put on the near plane; corners at depth
                // 5 are skipped.
                if (v.z != 0.0f) continue;
                EXPECT_FLOAT_EQ(v.rhw, 1.0f / f.view.nearDistance);
            }
        }
        EXPECT_EQ(drawn, c.triangles) << c.depths[0] << " " << c.depths[1] << " " << c.depths[2];
    }
}

TEST(RendererSoftware, BackFacesOfUntexturedMeshesAreCulledEvenWithCullingOff) {
    Fixture f;
    // Wound the other way: its normal points away from the eye.
    auto mesh = Triangle({5, -1, -1}, {5, 0, 1}, {5, 1, -1});
    CMeshInstance instance;
    instance.SetMesh(mesh.get(), false, true, false, 0, 0, nullptr, false, nullptr);
    instance.minimumProjectedSize = 0;
    // Nothing may reach the device at all: the renderer itself has to drop the face, not leave it
    // to the device's culling state.
    f.renderer.DrawMesh(&instance);
    EXPECT_TRUE(f.device.primitives.empty());
    // Edge-on (the plane through the eye) is drawn.
    auto edge = Triangle({5, 0, -1}, {6, 0, 1}, {7, 0, -1});
    CMeshInstance edgeOn;
    // All three corners have y = 0, so the eye lies in the triangle's plane at distance zero. That
    // limit case has to count as facing the eye.
    edgeOn.SetMesh(edge.get(), false, true, false, 0, 0, nullptr, false, nullptr);
    edgeOn.minimumProjectedSize = 0;
    f.renderer.DrawMesh(&edgeOn);
    EXPECT_EQ(f.device.primitives.size(), 1u);
}

TEST(RendererSoftware, BatchesPastSixteenBitIndicesGoInParts) {
    Fixture f;
    // 65536 vertices on a sheet that runs through the near plane: the clip vertices come on top.
    std::unique_ptr<ShadedMesh> mesh(ShadedMesh::CreateGrid(256, nullptr, 0));
    // The columns run from x = -2 to 23.5, so about the first twenty lie behind the eye. The 256 x
    // 256 points alone use up the 65536 values of a 16-bit index, and any vertex added by clipping
    // forces a second part.
    for (uint32_t j = 0; j < 256; ++j)
        for (uint32_t i = 0; i < 256; ++i)
            mesh->vertices[j * 256 + i] = {-2.0f + float(i) * 0.1f, float(j) * 0.05f - 6.4f, -1.0f};
    mesh->ComputeFaceNormals();
    mesh->UpdateBounds();
    CMeshInstance instance;
    instance.SetMesh(mesh.get(), false, true, false, 0, 0, nullptr, false, nullptr);
    instance.minimumProjectedSize = 0;
    f.device.SetCulling(false);
    f.renderer.DrawMesh(&instance);
    ASSERT_GE(f.device.primitives.size(), 2u);
    size_t triangles = 0;
    for (const auto& p : f.device.primitives) {
        EXPECT_LE(p.vertices.size(), 65536u);
        // Indices count from the start of their own part, so each is checked against that part's
        // vertices and not against the whole mesh.
        for (uint16_t i : p.indices) ASSERT_LT(i, p.vertices.size());
        triangles += p.indices.size() / 3;
    }
    // The full sheet has 2 x 255 x 255 triangles. Asking for 200 of the 255 columns allows for
    // those lost behind the near plane, yet fails if a part goes missing.
    EXPECT_GT(triangles, 2u * 255u * 200u);
}

TEST(RendererLod, MinimumSizeAndSizeFading) {
    Fixture f;
    auto mesh = Triangle({0, -1, -1}, {0, 1, -1}, {0, 0, 1});
    CMeshInstance instance;
    CXForm at(CVector3(20, 0, 0));
    CMatrix44 m;
    at.ToMatrix44(m);
    instance.SetMesh(mesh.get(), false, true, true, 0.0f, 10.0f, &m, false, nullptr);
    // The size on screen is the diameter times the scale over the depth. Rounded down it is still
    // a minimum the mesh meets; one more is just above its size, and no level is chosen.
    const float size = 2.0f * mesh->GetRadius() * f.renderer.projectionScale / 20.0f;
    instance.minimumProjectedSize = uint32_t(size);
    EXPECT_EQ(f.renderer.SelectLod(&instance), &instance);
    instance.minimumProjectedSize = uint32_t(size) + 1;
    EXPECT_EQ(f.renderer.SelectLod(&instance), nullptr);

    // A size of 102.5 pixels lies halfway through the fade: fade distance 5, and it stays.
    instance.minimumProjectedSize = 0;
    // The size formula solved for depth, to place the mesh where it measures exactly 102.5 pixels.
    const float distance = 2.0f * mesh->GetRadius() * f.renderer.projectionScale / 102.5f;
    CXForm there(CVector3(distance, 0, 0));
    instance.SetLocalTransform(there, 1);
    instance.SetLodDistances(true, 0.0f, 10.0f, false, false);
    f.renderer.SelectLod(&instance);
    EXPECT_NEAR(f.renderer.lastProjectedSize, 102.5f, 0.01f);
    EXPECT_EQ(instance.fadeDistance, 5.0f);
    EXPECT_EQ(instance.fadeNear, 5.0f);
    EXPECT_EQ(instance.fadeFar, 5.0f);
    // Back at depth 20 the mesh has another size on screen, but the fade distance chosen from the
    // range 0 to 10 is not worked out again.
    instance.SetLocalTransform(at, 1);
    f.renderer.SelectLod(&instance);
    EXPECT_EQ(instance.fadeDistance, 5.0f);
}

TEST(RendererDeferral, TranslucentOrFadingInstancesWaitForTheFlush) {
    // An opacity just under 1 is enough to defer the mesh. The opaque one is drawn at once, and
    // the flush must not draw it a second time, so both cases end with one primitive.
    for (float opacity : {1.0f, 0.99f}) {
        Fixture f;
        auto mesh = Triangle({5, -1, -1}, {5, 1, -1}, {5, 0, 1});
        CMeshInstance instance;
        instance.SetMesh(mesh.get(), false, true, false, 0, 0, nullptr, false, nullptr);
        instance.minimumProjectedSize = 0;
        instance.opacity = opacity;
        f.renderer.SetDeferTranslucent(true);
        f.renderer.DrawMesh(&instance);
        EXPECT_EQ(f.device.primitives.size(), opacity < 1.0f ? 0u : 1u) << opacity;
        EXPECT_EQ(f.renderer.sortedEntries.size(), opacity < 1.0f ? 1u : 0u) << opacity;
        f.renderer.FlushSortedPrimitives();
        EXPECT_EQ(f.device.primitives.size(), 1u);
        EXPECT_TRUE(f.renderer.sortedEntries.empty());
    }
}

TEST(RendererQueue, FarthestFirstWithTriangleKeysFromTheirRhw) {
    Fixture f;
    CTexture near, far, tri;
    f.renderer.DrawSprite({9, 0, 0}, 1.0f, &near, 0xFFFFFFFF);
    f.renderer.DrawSprite({20, 0, 0}, 1.0f, &far, 0xFFFFFFFF);
    // A sprite exactly on the near plane is not queued, which is why two entries are expected
    // after three calls.
    f.renderer.DrawSprite({f.view.nearDistance, 0, 0}, 1.0f, &near, 0xFFFFFFFF);
    EXPECT_EQ(f.renderer.sortedEntries.size(), 2u);
    // A triangle at depth 30 keys 10 and so comes after a sprite at 15.
    f.renderer.DrawSprite({15, 0, 0}, 1.0f, &far, 0xFFFFFFFF);
    auto mesh = Triangle({30, -1, -1}, {30, 1, -1}, {30, 0, 1});
    CMeshInstance instance;
    instance.SetMesh(mesh.get(), false, true, false, 0, 0, nullptr, false, nullptr);
    instance.minimumProjectedSize = 0;
    instance.opacity = 0.5f;
    f.renderer.SetDeferTranslucent(true);
    f.renderer.DrawMesh(&instance);
    // Entries stay in the order they were added until the flush, so the last one is the triangle.
    // Its key is what one over the sum of the corners' rhw gives: 1 / (3 / 30) = 10.
    ASSERT_EQ(f.renderer.sortedEntries.back().kind, 2u);
    EXPECT_NEAR(f.renderer.sortedEntries.back().key, 10.0f, 1e-4f);
    f.renderer.FlushSortedPrimitives();
    ASSERT_EQ(f.device.primitives.size(), 4u);
    EXPECT_EQ(f.device.primitives[0].texture, &far);  // 20
    EXPECT_EQ(f.device.primitives[1].texture, &far);  // 15
    EXPECT_EQ(f.device.primitives[2].texture, nullptr);  // the triangle, 10 by its key
    EXPECT_EQ(f.device.primitives[3].texture, &near);  // 9
    // Quad corners keep their uv insets.
    const auto& quad = f.device.primitives[0].vertices;
    EXPECT_FLOAT_EQ(quad[0].u0, 0.02f);
    EXPECT_FLOAT_EQ(quad[3].u0, 0.98f);
    EXPECT_FLOAT_EQ(quad[3].v0, 0.98f);
}

// Stands in for the device texture and keeps each size it is told, in call order.
struct SizeNote : CDDTexture {
    void NoteScreenSize(float size) override { sizes.push_back(size); }
    std::vector<float> sizes;
};

TEST(RendererQueue, SpritesTellTheirTextureItsSizeOnScreen) {
    Fixture f;
    CTexture texture;
    texture.hasPixels = true;
    CTextureBitmap bitmap;
    SizeNote note;
    // The size travels from the texture through its bitmap to the device texture, so all three are
    // linked by hand.
    bitmap.deviceTexture = &note;
    texture.bitmap = &bitmap;
    // 90 degrees on 640 pixels: 320 pixels per unit at depth 1, 32 at depth 10.
    f.renderer.DrawSprite({10, 0, 0}, 1.0f, &texture, 0xFFFFFFFF);
    f.renderer.DrawRotatedSprite({10, 0, 0}, 1.0f, 0.0f, 0.5f, &texture, 0xFFFFFFFF);
    ASSERT_EQ(note.sizes.size(), 2u);
    EXPECT_FLOAT_EQ(note.sizes[0], 64.0f);
    EXPECT_FLOAT_EQ(note.sizes[1], 32.0f);
    // These objects live on the stack, so the links are cut before any destructor could follow
    // them.
    bitmap.deviceTexture = nullptr;
    texture.bitmap = nullptr;
}

TEST(RendererQueue, StreaksAreShortenedAtTheNearPlaneOrDropped) {
    Fixture f;
    f.renderer.DrawMotionBlurStreak({-4, 0, 0}, {-2, 0, 0}, 0.1f, nullptr, 0xFFFFFFFF, 0xFF000000);
    EXPECT_TRUE(f.renderer.sortedEntries.empty());
    // Only one end lies behind the eye, so the streak is kept and that end is pulled forward. Both
    // colours arrive unblended, and a positive rhw on all four corners shows that none stayed
    // behind.
    f.renderer.DrawMotionBlurStreak({6, 0, 0}, {-4, 1, 0}, 0.1f, nullptr, 0xFFFFFFFF, 0xFF000000);
    ASSERT_EQ(f.renderer.sortedEntries.size(), 1u);
    const uint32_t first = f.renderer.sortedEntries[0].first;
    EXPECT_EQ(f.renderer.persistent[first].diffuse, 0xFF000000u);
    EXPECT_EQ(f.renderer.persistent[first + 2].diffuse, 0xFFFFFFFFu);
    for (int i = 0; i < 4; ++i) EXPECT_GT(f.renderer.persistent[first + i].rhw, 0.0f);
}

TEST(RendererMesh, OverridesDoNotLeakIntoOtherInstancesOfTheMesh) {
    Fixture f;
    auto mesh = Triangle({5, -1, -1}, {5, 1, -1}, {5, 0, 1});
    CTexture own, other;
    own.flags = other.flags = 0;
    own.hasPixels = other.hasPixels = true;
    mesh->textures = {&own};
    mesh->faces[0].materialSlot = 0;
    CMeshInstance first, second;
    for (CMeshInstance* i : {&first, &second}) {
        i->SetMesh(mesh.get(), false, true, false, 0, 0, nullptr, false, nullptr);
        i->minimumProjectedSize = 0;
    }
    // Only the first instance gets the override, and it is drawn first, so a texture left behind
    // in the shared mesh would show up in the second draw.
    first.SetMaterialTexture(0, &other);
    f.renderer.DrawMesh(&first);
    f.renderer.DrawMesh(&second);
    ASSERT_EQ(f.device.primitives.size(), 2u);
    EXPECT_EQ(f.device.primitives[0].texture, &other);
    EXPECT_EQ(f.device.primitives[1].texture, &own);
    EXPECT_EQ(mesh->textures[0], &own);
    // The textures were declared after the mesh and are destroyed before it, so the mesh must not
    // keep their addresses.
    mesh->textures.clear();
}

TEST(RendererFrame, BracketCountsFramesAndStartsFromTheDevice) {
    Fixture f;
    EXPECT_EQ(f.renderer.frameCounter, 1000u);
    EXPECT_TRUE(f.renderer.EndScene());
    EXPECT_EQ(f.renderer.frameCounter, 1001u);
    f.device.beginSucceeds = false;
    EXPECT_FALSE(f.renderer.BeginScene(nullptr, nullptr, true));
    const float vp[6] = {0, 0, 0, 100, 50, 1};
    // The device still refuses to begin, but with the last argument false the call succeeds all
    // the same. It leaves the renderer without a rasterizer, and the line drawn next is ignored.
    EXPECT_TRUE(f.renderer.BeginScene(vp, nullptr, false));
    EXPECT_EQ(f.renderer.rasterizer, nullptr);
    f.renderer.DrawViewLine({1, 0, 0}, {2, 0, 0}, 0xFFFFFFFF);
    EXPECT_TRUE(f.device.lineEnds.empty());
}

}  // namespace
