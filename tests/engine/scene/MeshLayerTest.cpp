// Shadow receiver layers: faces clipped to a projection's volume, their vertices placed by
// barycentric weights and coloured by depth.
#include "engine/scene/MeshLayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Color.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/DDTexture.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"
#include "engine/spatial/ViewVolume.h"
#include "tests/support/RecordingRasterizer.h"

namespace {

// One triangle per case, the receiver's mesh holding it as face 0.
struct Receiver {
    explicit Receiver(const std::vector<CVector3>& corners) {
        mesh.CreateProcedural("ground", 3, 1, 0, 0, 0, 1);
        mesh.vertices = corners;
        mesh.faceIndices = {0, 1, 2};
        instance.mesh = &mesh;
        layer.owner = &instance;
    }
    ~Receiver() { layer.Unregister(nullptr); }
    ShadedMesh mesh;
    CMeshInstance instance;
    CMeshLayer layer;
};

// The box 0 <= x, y <= 10 as four planes (inside is negative).
std::vector<LayerClipPlane> Square() {
    return {{{-1, 0, 0}, 0.0f}, {{1, 0, 0}, -10.0f}, {{0, -1, 0}, 0.0f}, {{0, 1, 0}, -10.0f}};
}

LayerVertex Corner(float a, float b) {
    LayerVertex v;
    v.a = a;
    v.b = b;
    return v;
}

TEST(MeshLayerTest, ClippingKeepsInsideFacesCutsCrossingOnesAndDropsTheRest) {
    struct Case {
        const char* name;
        std::vector<CVector3> corners;
        size_t vertices;
    };
    const Case cases[] = {
        {"inside", {{1, 1, 0}, {5, 1, 0}, {1, 5, 0}}, 3},
        {"crossing one side", {{8, 1, 0}, {12, 1, 0}, {8, 5, 0}}, 4},
        {"crossing two sides", {{8, 8, 0}, {11.5f, 8, 0}, {8, 11.5f, 0}}, 5},
        {"outside", {{11, 1, 0}, {15, 1, 0}, {11, 5, 0}}, 0},
        {"touching along an edge", {{10, 1, 0}, {14, 1, 0}, {10, 5, 0}}, 0},
    };
    const LayerVertex corners[3] = {Corner(0, 0), Corner(1, 0), Corner(0, 1)};
    for (const Case& c : cases) {
        Receiver r(c.corners);
        ClipFaceIntoLayer(r.layer, 0, corners, Square(), CMatrix44(), 0xFF808080u, 0xFF000000u);
        ASSERT_EQ(r.layer.vertices.size(), c.vertices) << c.name;
        if (c.vertices == 0) {
            EXPECT_TRUE(r.layer.polygons.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(r.layer.polygons.size(), 1u) << c.name;
        EXPECT_EQ(r.layer.polygons[0].first, 0u);
        EXPECT_EQ(r.layer.polygons[0].end, c.vertices);
        // The weights put every vertex back inside the square, on the face.
        for (const LayerVertex& v : r.layer.vertices) {
            const CVector3 p = c.corners[0] + (c.corners[1] - c.corners[0]) * v.a + (c.corners[2] - c.corners[0]) * v.b;
            EXPECT_LE(p.x, 10.0f + 1e-4f) << c.name;
            EXPECT_LE(p.y, 10.0f + 1e-4f) << c.name;
            EXPECT_GE(v.a, -1e-6f);
            EXPECT_GE(v.b, -1e-6f);
        }
    }
}

TEST(MeshLayerTest, CrossingPointsTakeTheirDepthColourFromTheProjection) {
    Receiver r({{8, 1, 0}, {12, 1, 0}, {8, 5, 0}});
    // Depth = x / 10: the cut at x = 10 lies at depth 1, the far colour.
    CMatrix44 projection;
    projection.Set(0, 0, 0.1f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    const LayerVertex corners[3] = {Corner(0, 0), Corner(1, 0), Corner(0, 1)};
    ClipFaceIntoLayer(r.layer, 0, corners, Square(), projection, 0xFF808080u, 0xFF000000u);
    ASSERT_EQ(r.layer.vertices.size(), 4u);
    int cuts = 0;
    for (const LayerVertex& v : r.layer.vertices)
        if (v.a > 0.0f && v.a < 1.0f) {
            ++cuts;
            EXPECT_FLOAT_EQ(v.depth, 1.0f);
            EXPECT_EQ(v.colour, 0xFF000000u);
        }
    EXPECT_EQ(cuts, 2);
}

TEST(MeshLayerTest, ALayerFromAViewKeepsFacesTurnedToTheEyeAndColoursThemByDepth) {
    // Two faces under an orthographic view looking straight down from z = 20; the second is turned away.
    Receiver r({{10, 10, 0}, {12, 10, 0}, {10, 12, 0}});
    r.mesh.CreateProcedural("ground", 3, 2, 0, 0, 0, 1);
    r.mesh.vertices = {{10, 10, 0}, {12, 10, 0}, {10, 12, 0}};
    r.mesh.faceIndices = {0, 2, 1, 0, 1, 2};
    CCameraView view;
    view.translation = CVector3(11, 11, 20);
    view.LookAt(CVector3(11, 11, 0), CVector3(1, 0, 0));
    view.SetOrthographic().SetOrthographicWidth(8.0f);
    view.aspect = 1.0f;
    view.nearDistance = 10.0f;
    view.farDistance = 30.0f;
    view.BuildViewVolume(true);
    BuildLayerFaces(r.layer, view, 0xFFC8C8C8u, 0xFF000000u, {0, 1, 7});
    ASSERT_EQ(r.layer.polygons.size(), 1u);
    EXPECT_EQ(r.layer.polygons[0].face, 0u);
    ASSERT_EQ(r.layer.vertices.size(), 3u);
    for (const LayerVertex& v : r.layer.vertices) {
        EXPECT_NEAR(v.depth, 0.5f, 1e-4f);  // halfway from near to far
        EXPECT_GT(v.u, 0.0f);
        EXPECT_LT(v.u, 1.0f);
        EXPECT_EQ(v.colour, CColor(100, 100, 100).ToArgb());
    }
}

TEST(MeshLayerTest, UnregisteringDetachesTheLayerFromItsOwner) {
    Receiver r({{1, 1, 0}, {5, 1, 0}, {1, 5, 0}});
    r.instance.layers.push_back(&r.layer);
    r.layer.vertices.resize(3);
    r.layer.Unregister(nullptr);
    EXPECT_TRUE(r.instance.layers.empty());
    EXPECT_EQ(r.layer.GetOwner(), nullptr);
    EXPECT_TRUE(r.layer.vertices.empty());
    EXPECT_TRUE(IsStampedThisFrame(r.layer, 7));  // not in the octree
}

TEST(MeshLayerTest, TheRendererDrawsLayersAsFansOverTheirFacesCurrentCorners) {
    // A face across the view at depth 10, and a layer of one quadrilateral on it.
    Receiver r({{10, 2, -2}, {10, -2, -2}, {10, 2, 2}});
    testsupport::RecordingRasterizer device(640, 480, 32);
    CCameraView view;
    view.SetFieldOfView(1.5707964f);
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
    renderer.AttachDevice(&device, &view, &fog, &lights, 0x1F);
    ASSERT_TRUE(renderer.BeginScene(nullptr, nullptr, true));
    const float weights[4][2] = {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}};
    for (const auto& w : weights) {
        LayerVertex v = Corner(w[0], w[1]);
        v.colour = 0xFF404040u;
        r.layer.vertices.push_back(v);
    }
    r.layer.polygons.push_back({0, 0, 4});
    r.instance.layers.push_back(&r.layer);
    renderer.DrawMeshLayers(&r.instance);
    ASSERT_EQ(device.primitives.size(), 1u);
    EXPECT_EQ(device.primitives[0].indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(device.primitives[0].vertices[0].diffuse, 0xFF404040u);
    // The face moves; the layer follows without a rebuild.
    const float before = device.primitives[0].vertices[1].x;
    r.mesh.vertices[1].y = -6.0f;
    renderer.DrawMeshLayers(&r.instance);
    ASSERT_EQ(device.primitives.size(), 2u);
    EXPECT_GT(device.primitives[1].vertices[1].x, before);
    // A transparent owner draws no layer.
    r.instance.opacity = 0.0f;
    renderer.DrawMeshLayers(&r.instance);
    EXPECT_EQ(device.primitives.size(), 2u);
    r.instance.layers.clear();
}

// A renderer over a recording device: 90 degrees across 640 pixels, no lights.
struct LayerScene {
    LayerScene() {
        view.SetFieldOfView(1.5707964f);
        renderer.AttachDevice(&device, &view, &fog, &lights, 0x1F);
        EXPECT_TRUE(renderer.BeginScene(nullptr, nullptr, true));
    }
    void Draw(Receiver& r, std::vector<LayerVertex> points) {
        r.layer.vertices = std::move(points);
        r.layer.polygons = {{0, 0, uint32_t(r.layer.vertices.size())}};
        r.instance.layers = {&r.layer};
        renderer.DrawMeshLayers(&r.instance);
        r.instance.layers.clear();
    }
    testsupport::RecordingRasterizer device{640, 480, 32};
    CCameraView view;
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
};

// A fan reaching behind the eye is cut at the near plane, as faces are, and still drawn.
TEST(MeshLayerTest, AFanReachingBehindTheNearPlaneIsClippedNotDropped) {
    Receiver r({{-5, 0, -2}, {10, -2, -2}, {10, 2, 2}});
    LayerScene s;
    s.Draw(r, {Corner(0, 0), Corner(1, 0), Corner(0, 1)});
    ASSERT_EQ(s.device.primitives.size(), 1u);
    const auto& p = s.device.primitives[0];
    EXPECT_EQ(p.indices.size(), 6u);  // one corner behind: two triangles
    int onNearPlane = 0;
    for (uint16_t i : p.indices) {
        const TLVertex& v = p.vertices[i];
        if (std::abs(v.rhw - (s.renderer.inverseNear + 0.0005f)) < 1e-4f) {
            ++onNearPlane;
            EXPECT_NEAR(v.z, -0.0005f, 1e-6f);  // the near plane's depth, pulled toward the eye
        }
        EXPECT_GT(v.rhw, 0.0f);
    }
    EXPECT_EQ(onNearPlane, 3);  // the two new corners, one of them shared
    EXPECT_EQ(s.renderer.statistics.trianglesSubmitted, 2u);
    EXPECT_EQ(s.renderer.statistics.clipVerticesMade, 2u);
    // Wholly behind: nothing.
    Receiver behind({{-5, 2, -2}, {-5, -2, -2}, {-5, 2, 2}});
    s.Draw(behind, {Corner(0, 0), Corner(1, 0), Corner(0, 1)});
    EXPECT_EQ(s.device.primitives.size(), 1u);
}

TEST(MeshLayerTest, LayerVerticesAreFoggedByDistance) {
    Receiver r({{10, 2, -2}, {10, -2, -2}, {10, 2, 2}});
    r.instance.vertexCache.assign(9, 1.0f);  // full fog height at every vertex
    LayerScene s;
    s.fog.enabled = true;
    s.fog.inverseZeroVisibility = 0.05f;  // half visible at 10
    s.Draw(r, {Corner(0, 0), Corner(1, 0), Corner(0, 1)});
    ASSERT_EQ(s.device.primitives.size(), 1u);
    for (const TLVertex& v : s.device.primitives[0].vertices) {
        const uint32_t alpha = v.specular >> 24;
        EXPECT_GT(alpha, 90u);
        EXPECT_LT(alpha, 165u);
    }
}

TEST(MeshLayerTest, AFadingLayerBlendsTheSurfaceColourTowardItsOwn) {
    struct Case {
        float weight;
        uint32_t diffuse;
    };
    for (const Case c : {Case{1.0f, 0xFF000000u}, Case{0.5f, 0xFF808080u}, Case{0.0f, 0xFFFFFFFFu}}) {
        Receiver r({{10, 2, -2}, {10, -2, -2}, {10, 2, 2}});
        r.instance.cornerColours.assign(3, CColor::FromArgb(0xFFFFFFFFu));
        r.layer.blendFactor = c.weight;
        LayerScene s;
        LayerVertex v = Corner(0.25f, 0.25f);
        v.colour = 0xFF000000u;
        s.Draw(r, {v, Corner(0.5f, 0.25f), Corner(0.25f, 0.5f)});
        ASSERT_EQ(s.device.primitives.size(), 1u);
        EXPECT_EQ(s.device.primitives[0].vertices[0].diffuse, c.diffuse) << c.weight;
    }
}

struct LayerTextureDevice : testsupport::RecordingRasterizer {
    using RecordingRasterizer::RecordingRasterizer;
    bool LoadTexture(CTexture* t) override {
        loaded.push_back(t);
        return true;
    }
    std::vector<CTexture*> loaded;
};

struct SizeNote : CDDTexture {
    void NoteScreenSize(float size) override { sizes.push_back(size); }
    std::vector<float> sizes;
};

// The layer's texture is put on the device when it has none there, and told its size on screen
// when it has: one repeat over the projection's width, at the nearest vertex's depth.
TEST(MeshLayerTest, TheLayerTextureIsLoadedAndToldItsSizeOnScreen) {
    Receiver r({{10, 2, -2}, {10, -2, -2}, {10, 2, 2}});
    LayerTextureDevice device(640, 480, 32);
    CCameraView view;
    view.SetFieldOfView(1.5707964f);
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
    renderer.AttachDevice(&device, &view, &fog, &lights, 0x1F);
    ASSERT_TRUE(renderer.BeginScene(nullptr, nullptr, true));
    CTexture texture;
    texture.hasPixels = true;
    r.layer.texture = &texture;
    r.layer.projectionWidth = 4.0f;
    r.layer.vertices = {Corner(0, 0), Corner(1, 0), Corner(0, 1)};
    r.layer.polygons = {{0, 0, 3}};
    r.instance.layers = {&r.layer};
    renderer.DrawMeshLayers(&r.instance);
    EXPECT_EQ(device.loaded, std::vector<CTexture*>{&texture});

    CTextureBitmap bitmap;
    SizeNote note;
    bitmap.deviceTexture = &note;
    texture.bitmap = &bitmap;
    renderer.DrawMeshLayers(&r.instance);
    EXPECT_EQ(device.loaded.size(), 1u);
    ASSERT_EQ(note.sizes.size(), 1u);
    EXPECT_NEAR(note.sizes[0], 4.0f * renderer.doubledScale * (0.1f + 0.0005f), 1e-3f);
    bitmap.deviceTexture = nullptr;
    texture.bitmap = nullptr;
    r.instance.layers.clear();
}

}  // namespace
