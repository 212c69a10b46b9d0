// The sample scene's terrain cut into octree sections on the OpenGL device: the picture drawn
// through the sections the view query finds is the picture of the whole terrain, and a view that
// sees part of the terrain costs fewer draw calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/scene/LightMapFace.h"
#include "engine/scene/MeshSections.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/ViewVolume.h"
#include "tests/engine/scene/SceneFixture.h"
#include "tests/gl/GlRasterizerTest.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr int kWidth = 200, kHeight = 150;

class MeshSectionsGlTest : public gltest::GlRasterizerTest {
protected:
    void SetUp() override {
        if (!scenetest::ScenePark::CopySampleScene(std::string(QUARBY_BINARY_DIR) + "/bin/data", temp / "scene"))
            GTEST_SKIP() << "the build did not generate the sample data";
        OpenDevice(kWidth, kHeight);
        if (Stopped()) return;
        scene = std::make_unique<scenetest::ScenePark>();
        ASSERT_TRUE(scene->Build(temp / "scene"));
    }
    // Makes the terrain the one drawn and gives it an octree round it.
    void UseTerrain(CMeshInstance* terrain) {
        scene->terrain = terrain;
        // Light-mapped without pages, the terrain takes the same shader with sections and without.
        terrain->lightMapFaces = std::make_unique<LightMapFaceMapping[]>(terrain->mesh->faces.size());
        CBoundingBox bounds;
        terrain->GetWorldBounds(bounds);
        octree.Create(CBoundingBox(bounds.minimum - CVector3(1, 1, 1), bounds.maximum + CVector3(1, 1, 1)));
    }
    void TearDown() override {
        if (scene && scene->terrain) DestroyMeshSections(scene->terrain);
        scene.reset();
        CloseDevice();
    }

    // The terrain alone, as the world draws it: the sections found in the view stamp themselves,
    // then the instance draws. Returns the frame's pixels and counts the mesh draw calls.
    std::vector<uint32_t> Shoot(const CVector3& eye, const CVector3& target, uint32_t& drawCalls) {
        scene->Aim(eye, target);
        CRenderer& r = scene->renderer;
        r.view = &scene->view;
        r.lights = &scene->lights;
        r.fog = &scene->fog;
        scene->fog.enabled = false;
        if (r.defaultRasterizer != rasterizer.get())
            r.AttachDevice(rasterizer.get(), &scene->view, &scene->fog, &scene->lights, 0x1F);
        uint32_t before = 0;
        for (int frame = 0; frame < 3; ++frame) {
            scene->view.BuildViewVolume(false);
            r.BeginScene(nullptr, nullptr, true);
            r.SetDeferTranslucent(true);
            r.Clear(true, true, 0xFF9DB8D8u);
            before = rasterizer->MeshDrawCalls();
            octree.QueryViewVolume(*scene->view.viewVolume, nullptr, CollisionFlags::Drawable, 5);
            for (CBoundedObject* object : octree.results) object->Draw(&r);
            r.DrawMesh(scene->terrain);
            r.SetDeferTranslucent(false);
            r.FlushSortedPrimitives();
            drawCalls = rasterizer->MeshDrawCalls() - before;
            r.EndScene();
            if (frame < 2) rasterizer->Present();
        }
        return ReadFrame();
    }

    struct Case {
        const char* name;
        CVector3 eye, target;
        bool fewerCalls;  // the view leaves sections out
    };
    // Each view drawn whole and then through its sections: the same pixels, no more calls.
    void Compare(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            uint32_t wholeCalls = 0, sectionCalls = 0;
            const std::vector<uint32_t> whole = Shoot(c.eye, c.target, wholeCalls);
            CreateMeshSections(scene->terrain, nullptr, &octree, 6, 1500.0f, 200.0f);
            ASSERT_GT(scene->terrain->tableSections.size(), 1u);
            const std::vector<uint32_t> sections = Shoot(c.eye, c.target, sectionCalls);
            DestroyMeshSections(scene->terrain);
            ASSERT_EQ(whole.size(), size_t(kWidth) * kHeight) << c.name;
            ASSERT_EQ(sections.size(), whole.size()) << c.name;
            size_t differing = 0;
            for (size_t i = 0; i < whole.size(); ++i) differing += whole[i] != sections[i];
            EXPECT_EQ(differing, 0u) << c.name;
            if (c.fewerCalls)
                EXPECT_LT(sectionCalls, wholeCalls) << c.name;
            else
                EXPECT_LE(sectionCalls, wholeCalls) << c.name;
            std::printf("%s: %u draw calls whole, %u through the visible sections\n", c.name, wholeCalls,
                        sectionCalls);
        }
    }

    testsupport::TempFolder temp;
    COctree octree;
    std::unique_ptr<scenetest::ScenePark> scene;
};

TEST_F(MeshSectionsGlTest, TheVisibleSectionsDrawTheSamePicture) {
    UseTerrain(scene->terrain);
    Compare({
        {"overview", {50, 2, 30}, {50, 55, 10}, false},
        {"down on the plaza", {44, 30, 11.6f}, {50, 50, 11}, false},
        {"low over a corner", {4, 4, 14}, {0, 0, 10}, false},
    });
}

TEST_F(MeshSectionsGlTest, AParkTerrainDrawsOnlyTheSectionsInView) {
    const std::string data = std::string(QUARBY_BINARY_DIR) + "/bin/data/terrain/California";
    std::error_code error;
    std::filesystem::copy(data, temp / "California", std::filesystem::copy_options::recursive, error);
    platform::InvalidatePathCache();
    ShadedMesh* mesh = scene->Load("../California/terrain.mesh");
    if (!mesh) GTEST_SKIP() << "the build did not generate the park";
    UseTerrain(scene->Place(mesh, {}, 0.0f, true, false));
    CBoundingBox bounds;
    scene->terrain->GetWorldBounds(bounds);
    const CVector3 centre = (bounds.minimum + bounds.maximum) * 0.5f;
    Compare({
        {"the whole park from high above", centre + CVector3(0, -140, 160), centre, false},
        {"close over the middle", centre + CVector3(0, -12, 6), centre, true},
    });
}

}  // namespace
