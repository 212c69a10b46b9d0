// The height-fog shaders on the recording device: their fog registers, the program's creation in
// hardware or software, the per-instance and per-section constants and textures.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/DisplayDescription.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/render/TerrainFogShader.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "platform/DebugOutput.h"
#include "tests/support/RecordingDevice.h"

namespace gfx = platform::gfx;
using testsupport::RecordingAdapter;
using testsupport::RecordingDevice;

namespace {

// The fog record's numbers stay the same for all three cases and only the two flags change, so the
// disabled row proves that the flag overrides numbers that are still set.
TEST(FogProgramConstantsTest, EyeBandAndFloorFromTheRecord) {
    CCameraView view;
    view.translation = CVector3(3, 4, 5);
    CFogState fog;
    fog.settings.fogEndElevation = 20.0f;
    fog.inverseBandHeight = 0.1f;
    fog.inverseZeroVisibility = 0.01f;
    fog.fogFloor = 0.2f;
    struct Case {
        const char* name;
        bool enabled, constant;
        // Expected second row: fog end elevation, inverse band height, inverse zero visibility,
        // floor. Constant fog replaces the first two with 100000 and 1 and keeps 0.01 and 0.2 from
        // the record.
        float c8[4];
    } cases[] = {
        {"disabled", false, false, {0, 1, 1, 0}},  // nothing above elevation 0 is fogged
        {"constant", true, true, {100000.0f, 1.0f, 0.01f, 0.2f}},
        {"banded", true, false, {20.0f, 0.1f, 0.01f, 0.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fog.enabled = c.enabled;
        fog.settings.constantFog = c.constant;
        float out[3][4];
        FogProgramConstants(&view, &fog, out);
        // The eye's w is 0, and the spare row is the same whatever the flags say.
        const float eye[4] = {3, 4, 5, 0}, spare[4] = {0, 0, 0, 1};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out[0][i], eye[i]);
            EXPECT_EQ(out[1][i], c.c8[i]);
            EXPECT_EQ(out[2][i], spare[i]);
        }
    }
}

// Init runs against the recording adapter, and the tests then read what reached the device from
// its fields and its log. The device pointer is borrowed from the adapter, so it must not be
// deleted here.
class TerrainFogShaderTest : public testing::Test {
protected:
    void SetUp() override {
        rasterizer = std::make_unique<CD3DRasterizer>(&adapter);
        DisplayDescription d;
        d.width = 640, d.height = 480, d.bitsPerPixel = 32, d.fullScreen = 1;
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null device.
        ASSERT_TRUE(rasterizer->Init(nullptr, d, false, false));
        device = adapter.lastDevice;
    }
    // Looks the shader up anew on each call, so a check made after CreateShaders reads what the
    // table holds then and not a pointer kept from before.
    CShaderInterface* Shader(uint32_t kind) { return rasterizer->Shaders().GetShader(kind); }

    // The rasterizer is given this adapter's address. Members are destroyed in reverse order, so
    // the adapter has to be declared first to outlive it.
    RecordingAdapter adapter;
    std::unique_ptr<CD3DRasterizer> rasterizer;
    RecordingDevice* device = nullptr;
};

// One device goes through the four situations in turn. Its refusal flags stay set until they are
// changed, so each step builds on the one before and the steps can't be reordered freely.
TEST_F(TerrainFogShaderTest, ProgramsInHardwareElseSoftwareElseNone) {
    for (uint32_t kind : {6u, 7u}) {
        ASSERT_TRUE(Shader(kind));
        EXPECT_TRUE(Shader(kind)->available) << kind;
        EXPECT_TRUE(Shader(kind)->hardware) << kind;
        EXPECT_GE(Shader(kind)->GetVertexFormat(), gfx::kFirstShaderHandle) << kind;
    }
    // The buffer kind tells which vertex layout was chosen: 4 and 6 go with the hardware programs,
    // 5 and 7 with the software ones checked further down.
    EXPECT_EQ(Shader(6)->GetBufferKind(), 4);
    EXPECT_EQ(Shader(7)->GetBufferKind(), 6);
    // Init in SetUp has created each program once. This has to be counted before CreateShaders is
    // called again, because the log keeps growing.
    EXPECT_EQ(device->Count("CreateVertexShader PrelitVC"), 1u);
    EXPECT_EQ(device->Count("CreateVertexShader LightmapFog"), 1u);

    // Refused in hardware: made for software vertex processing, with the software layouts.
    device->refuseHardwareVertexShaders = true;
    {
        // The capture lives only in this block, so it holds just the messages of this one
        // CreateShaders call.
        platform::DebugCapture capture;
        rasterizer->Shaders().CreateShaders(rasterizer.get());
        EXPECT_NE(capture.Text().find("Height Fog Shader Running in Software!\n"), std::string::npos);
        EXPECT_NE(capture.Text().find("Lightmap Height Fog Shader Running in Software!\n"), std::string::npos);
    }
    EXPECT_TRUE(Shader(6)->available && !Shader(6)->hardware);
    EXPECT_EQ(Shader(6)->GetBufferKind(), 5);
    EXPECT_EQ(Shader(7)->GetBufferKind(), 7);

    // Refused both ways: not available, so no mesh is given a shader without a program.
    device->failVertexShaders = true;
    rasterizer->Shaders().CreateShaders(rasterizer.get());
    EXPECT_FALSE(Shader(6)->available);
    EXPECT_FALSE(Shader(7)->available);
    // The format drops to 0, so the handle of the software program made a moment ago is no longer
    // given out.
    EXPECT_EQ(Shader(6)->GetVertexFormat(), 0u);

    // Without hardware transformation no program is asked for.
    device->failVertexShaders = false;
    // The log still holds the creations from the steps above, and the count of 0 below would fail
    // without clearing it.
    device->ClearLog();
    rasterizer->ForceSoftwareTnL(true);
    rasterizer->Shaders().CreateShaders(rasterizer.get());
    EXPECT_FALSE(Shader(6)->available);
    EXPECT_EQ(device->Count("CreateVertexShader"), 0u);
}

// Follows the order of a draw: the view is set, the shader activated, then the constants of the
// instance and last those of a section.
TEST_F(TerrainFogShaderTest, ConstantsStagesAndSectionTextures) {
    ShadedMesh mesh;
    mesh.faces.resize(2);
    mesh.faces[0].materialSlot = 0;
    mesh.faces[1].materialSlot = 0;
    auto base = std::make_unique<CTexture>(), page = std::make_unique<CTexture>();
    const uint32_t pixels[16] = {};
    for (CTexture* t : {base.get(), page.get()})
        t->CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels), 4, 4, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000,
                            PixelRequest::Standardise, "t", true);
    mesh.textures = {base.get()};
    mesh.sections = std::make_unique<VertexBufferSectionTable>();
    // The start tables have one more entry than there are sections: section 0 runs from face 0 up
    // to but not including 2, and from vertex 0 up to 6, three for each face.
    mesh.sections->faceStarts = {0, 2};
    mesh.sections->vertexStarts = {0, 6};
    CMeshInstance instance;
    instance.mesh = &mesh;
    instance.SetLocalTransform(CXForm(CVector3(10, 20, 30)), 1);
    CXForm uv;
    uv.translation = CVector3(0.5f, 0.25f, 0);
    instance.textureTransforms = {uv};
    instance.lightMapFaces = std::make_unique<LightMapFaceMapping[]>(2);
    instance.lightMapFaces[0].page = 0;
    instance.lightMapPages = {page.get()};

    CCameraView view;
    view.translation = CVector3(1, 2, 3);
    // The eye in c7 comes from this view, so it has to be set before Activate.
    rasterizer->SetTransforms(&view, nullptr);
    ASSERT_TRUE(rasterizer->BeginFrame());
    CShaderInterface* prelit = Shader(6);
    prelit->Activate();
    EXPECT_EQ(device->renderStates[gfx::RS::Lighting], 0u);
    EXPECT_EQ(device->renderStates[gfx::RS::FogVertexMode], gfx::FogMode::None);
    // Each stage reads the texture coordinate set with its own number.
    for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(device->stageStates[s][gfx::TSS::TexCoordIndex], s);
    EXPECT_EQ(device->constants[7], (std::array<float, 4>{1, 2, 3, 0}));
    EXPECT_EQ(device->constants[8], (std::array<float, 4>{0, 1, 1, 0}));  // no fog record

    instance.opacity = 0.5f;
    prelit->SetMeshConstants(&instance);
    // c4-c6: the world matrix's columns, so the translation lands in w.
    EXPECT_EQ(device->constants[4], (std::array<float, 4>{1, 0, 0, 10}));
    EXPECT_EQ(device->constants[6], (std::array<float, 4>{0, 0, 1, 30}));
    CMatrix44 world, m;
    // The product is world, then view, then projection, and c0 to c3 hold its columns. That is why
    // the indices are swapped: register c, component r is compared with m[r][c].
    instance.GetWorldTransform().ToMatrix44(world);
    m = world.Multiply(rasterizer->ViewMatrix()).Multiply(rasterizer->ProjectionMatrix());
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(device->constants[uint32_t(c)][size_t(r)], m.m[r][c]);
    // The instance's opacity of 0.5 reaches the device as the alpha of the diffuse material.
    EXPECT_EQ(device->material.diffuse.a, 0.5f);

    // Kind 6 takes the section's uv transform into c10 and c11 and binds nothing.
    device->stageTextures[0] = nullptr;
    prelit->SetSectionState(&instance, 0);
    // The uv offset sits in w, so a texture coordinate of (0, 0) comes out as (0.5, 0.25).
    EXPECT_EQ(device->constants[10], (std::array<float, 4>{1, 0, 0, 0.5f}));
    EXPECT_EQ(device->constants[11], (std::array<float, 4>{0, 1, 0, 0.25f}));
    EXPECT_FALSE(device->stageTextures[0]);

    // Kind 7 binds the base texture and the face's light-map page.
    Shader(7)->SetSectionState(&instance, 0);
    EXPECT_TRUE(device->stageTextures[0]);
    EXPECT_TRUE(device->stageTextures[1]);
    EXPECT_EQ(device->stageStates[1][gfx::TSS::ColorOp], gfx::TOP::Modulate);

    // The mesh was declared before the textures and is destroyed after them, and the instance
    // points at a mesh on the stack. The borrowed pointers are taken out while everything they
    // point to still lives.
    mesh.textures.clear();
    instance.mesh = nullptr;
    instance.lightMapFaces = nullptr;
    instance.lightMapPages.clear();
}

}  // namespace
