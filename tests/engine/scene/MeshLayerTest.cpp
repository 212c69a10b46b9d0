// Shadow receiver layers: faces clipped to a projection's volume, their vertices placed by
// barycentric weights and coloured by depth.
#include "engine/scene/MeshLayer.h"

#include <gtest/gtest.h>

#include "engine/core/Color.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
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

}  // namespace
