// A skinned visitor on the hardware rasterizer: skinned on the device by its program and, with
// the program taken away, skinned on the CPU and drawn the immediate way. Both must cover the same
// pixels, a bent bone included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/render/DynamicShader.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonNodeInstance.h"
#include "engine/scene/Texture.h"
#include "tests/gl/GlRasterizerTest.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;  // the game's frames are 4:3, as the view's aspect
constexpr uint32_t kBackground = 0x203040;
TextureLoadSettings FullDetail() { return {1.0f, 0}; }

class SkinnedGlTest : public gltest::GlRasterizerTest {
protected:
    void SetUp() override {
        SetTextureSettingsSource(FullDetail);
        OpenDevice(kWidth, kHeight);
        if (Stopped()) return;
        const std::string path = std::string(QUARBY_BINARY_DIR) + "/bin/data/people/capkid/capkid.mesh";
        uint32_t kind = RESOURCE_MESH;
        mesh.reset(static_cast<ShadedMesh*>(CreateResource(path.c_str(), kind)));
        if (!mesh || !mesh->skeleton) GTEST_SKIP() << "the build did not generate the sample data";
        instance = std::make_unique<CMeshInstance>();
        instance->SetMesh(mesh.get(), false, false, false, 0, 0, nullptr, true, nullptr);
        ASSERT_FALSE(instance->boneNodes.empty());
        const CVector3 c = mesh->centre;
        view.SetFieldOfView(1.3f);
        view.translation = c + CVector3(1.4f, 1.4f, 0.3f);
        view.LookAt(c, {0, 0, 1});
        renderer.AttachDevice(rasterizer.get(), &view, &fog, &lights, 0x1F);
    }
    void TearDown() override {
        instance.reset();
        mesh.reset();
        CloseDevice();
        SetTextureSettingsSource(nullptr);
    }

    // The drawn pixels: true where the frame is not the background.
    std::vector<bool> Shoot() {
        std::vector<bool> covered;
        renderer.SetTime(1.0f);
        if (!renderer.BeginScene(nullptr, nullptr, true)) return covered;
        renderer.Clear(true, true, 0xFF000000 | kBackground);
        renderer.DrawMesh(instance.get());
        renderer.FlushSortedPrimitives();
        renderer.EndScene();
        for (uint32_t v : ReadFrame()) covered.push_back(v != kBackground);
        return covered;
    }

    std::unique_ptr<ShadedMesh> mesh;
    std::unique_ptr<CMeshInstance> instance;
    CCameraView view;
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
};

TEST_F(SkinnedGlTest, TheProgramSkinsAsTheCpuDoes) {
    // Turn the second bone a quarter about its z axis.
    CSkeletonNodeInstance* bone = instance->boneNodes[std::min<size_t>(1, instance->boneNodes.size() - 1)];
    CXForm bent = bone->anim;
    const CVector3 r0 = bent.row[0], r1 = bent.row[1];
    bent.row[0] = r1, bent.row[1] = -r0;
    bone->SetAnimTransform(bent, 1);

    const std::vector<bool> onDevice = Shoot();
    ASSERT_TRUE(rasterizer->Shaders().GetShader(DynamicShaderKey{4, 2, 2, 1, 0, 1, 1}.Kind()))
        << "the skinning program was not made";
    rasterizer->Pool().ReleaseBuffers();
    rasterizer->Context().caps.vertexShaderVersion = 0;  // no program: the immediate way
    const std::vector<bool> onCpu = Shoot();
    ASSERT_EQ(onDevice.size(), onCpu.size());
    size_t both = 0, either = 0;
    for (size_t i = 0; i < onCpu.size(); ++i) both += onDevice[i] && onCpu[i], either += onDevice[i] || onCpu[i];
    EXPECT_GT(either, 400u);  // the figure fills a good part of the frame
    EXPECT_GE(double(both) / double(either), 0.85) << both << " of " << either;
}

}  // namespace
