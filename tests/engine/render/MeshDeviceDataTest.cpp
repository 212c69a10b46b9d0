// Mesh device data and mesh drawing of the hardware rasterizer on the recording device: what the
// shared buffers hold, how groups and buffers fill, and the draw calls of opaque and translucent
// sections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/DisplayDescription.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshSections.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "platform/DebugOutput.h"
#include "tests/support/RecordingDevice.h"

namespace gfx = platform::gfx;
using testsupport::MemoryBuffer;
using testsupport::RecordingAdapter;
using testsupport::RecordingDevice;

namespace {

// Passed by name to SetTextureSettingsSource, so it takes no arguments and gives the same settings
// on each call.
TextureLoadSettings FullDetail() { return {1.0f, 0}; }

// Makes a 16 by 16 texture of uniform grey whose blend kind is set by hand: it goes into the mode
// word after the pixels are loaded, replacing whatever kind loading left there. The drawing tests
// use kind 0 for opaque sections and kind 3 for translucent ones.
std::unique_ptr<CTexture> MakeTexture(uint32_t blendKind) {
    std::vector<uint32_t> pixels(16 * 16, 0xFF808080);
    auto t = std::make_unique<CTexture>();
    t->CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 4, 16, 16, 0xFF0000, 0xFF00, 0xFF,
                        0xFF000000, PixelRequest::Standardise, "t", true);
    // The kind sits in bits 8 to 10, so it must lie in 0 to 7; kind 3 becomes 0x300. A larger
    // value would spill into the neighbouring mode bits.
    t->mode = (t->mode & ~0x700u) | (blendKind << 8);
    return t;
}

// Sections of faces in a row along x (face k's corners sit at x = position k); each face has its
// own three vertices unless shared, where every face of a section uses the section's first three.
// Frame f lifts the mesh to z = f. Section s draws with textures[s] when given.
std::unique_ptr<ShadedMesh> SectionMesh(const std::vector<uint32_t>& facesPerSection, uint32_t frames = 1,
                                        const std::vector<CTexture*>& textures = {}, bool shared = false,
                                        const std::vector<float>& positions = {}) {
    auto mesh = std::make_unique<ShadedMesh>();
    uint32_t faces = 0, vertices = 0;
    // CreateProcedural needs the totals up front, hence this separate pass. Sections {2, 3, 1}
    // give 6 faces and 18 vertices, or 9 vertices when shared.
    for (uint32_t n : facesPerSection) faces += n, vertices += shared ? 3 : 3 * n;
    const uint32_t slots = uint32_t(textures.size());
    mesh->CreateProcedural("sections", vertices, faces, 0, slots, 0, frames);
    for (uint32_t i = 0; i < slots; ++i) mesh->textures[i] = textures[i];
    auto table = std::make_unique<VertexBufferSectionTable>();
    uint32_t face = 0, vertex = 0;
    for (uint32_t s = 0; s < facesPerSection.size(); ++s) {
        table->faceStarts.push_back(face);
        table->vertexStarts.push_back(vertex);
        const uint32_t first = vertex;
        for (uint32_t k = 0; k < facesPerSection[s]; ++k, ++face) {
            // Sections beyond the texture list get kNotFound, so no face refers to a slot the mesh
            // does not have.
            mesh->faces[face].materialSlot = s < slots ? s : ShadedMesh::kNotFound;
            // Positions are numbered by face across the whole mesh, not within a section; a face
            // past the end of the list falls back to its own number.
            const float x = face < positions.size() ? positions[face] : float(face);
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t v = shared ? first + c : vertex++;
                mesh->faceIndices[size_t(face) * 3 + c] = uint16_t(v);
                // With shared corners the section's first face alone writes vertices, so each mesh
                // vertex gets exactly one table entry. That entry is a face corner number: corner
                // 1 of face 2 is stored as 7.
                if (!shared || k == 0) {
                    mesh->vertices[v] = CVector3(x, float(c), 0.0f);
                    table->vertices.push_back(face * 3 + c);
                }
                table->indices.push_back(uint16_t(v));
            }
        }
        // The shared path leaves the counter untouched inside the loop, so it has to step over the
        // section's three vertices before the next section begins.
        if (shared) vertex = first + 3;
    }
    // A closing entry after the last section lets a section's end be read as the next one's start:
    // {2, 3, 1} yields face starts 0, 2, 5, 6.
    table->faceStarts.push_back(face);
    table->vertexStarts.push_back(vertex);
    // A mesh with a single frame leaves framePositions alone. Otherwise each frame fills one block
    // as long as the vertex count, so frame 1 of a 24-vertex mesh starts at entry 24.
    for (uint32_t f = 0; f < frames && frames > 1; ++f)
        for (uint32_t v = 0; v < vertices; ++v)
            mesh->framePositions[size_t(f) * vertices + v] = mesh->vertices[v] + CVector3(0, 0, float(f));
    mesh->SetSectionTable(std::move(table));
    return mesh;
}

// Runs the rasterizer on a recording adapter, so that tests can read back buffer bytes and issued
// draw calls. The fixture owns the instances, while the meshes belong to the test bodies and are
// gone by the time TearDown runs.
class MeshDeviceDataTest : public testing::Test {
protected:
    void SetUp() override {
        SetTextureSettingsSource(FullDetail);
        rasterizer = std::make_unique<CD3DRasterizer>(&adapter);
        DisplayDescription d;
        d.width = 640, d.height = 480, d.bitsPerPixel = 32, d.fullScreen = 1;
        ASSERT_TRUE(rasterizer->Init(nullptr, d, false, false));
        // A borrowed pointer, read after Init because that is when the rasterizer has obtained its
        // device from the adapter.
        device = adapter.lastDevice;
    }
    void TearDown() override {
        // The test body's meshes are already destroyed here, so the stale pointers are dropped
        // before the instances' destructors run. The instances go before the rasterizer because a
        // dying instance still leaves the rasterizer's pending list.
        for (auto& i : instances) i->mesh = nullptr;
        instances.clear();
        rasterizer.reset();
        SetTextureSettingsSource(nullptr);
    }

    // Keeps the instance until TearDown and returns a borrowed pointer. It stays valid while the
    // vector grows, since the vector holds owning pointers rather than the instances themselves.
    // Nothing is registered with the rasterizer here.
    CMeshInstance* Instance(ShadedMesh* mesh) {
        instances.push_back(std::make_unique<CMeshInstance>());
        instances.back()->mesh = mesh;
        return instances.back().get();
    }
    const CMeshBufferPool::KindRecord& Kind(int32_t kind) { return *rasterizer->Pool().Record(kind); }
    // Points at the start of the buffer; callers add baseVertex times the vertex size of the kind,
    // which is 32 bytes for kind 2 and 40 for kind 6. The cast relies on the recording device's
    // buffers being MemoryBuffer objects.
    const uint8_t* VertexBytes(int32_t kind, size_t buffer) {
        return static_cast<MemoryBuffer*>(Kind(kind).vertexBuffers[buffer].get())->bytes.data();
    }
    // The result counts in 16-bit indices, so a section's first index is at startFace * 3.
    const uint16_t* Indices(int32_t kind, size_t buffer) {
        return reinterpret_cast<const uint16_t*>(
            static_cast<MemoryBuffer*>(Kind(kind).indexBuffers[buffer].get())->bytes.data());
    }

    RecordingAdapter adapter;
    std::unique_ptr<CD3DRasterizer> rasterizer;
    RecordingDevice* device = nullptr;
    std::vector<std::unique_ptr<CMeshInstance>> instances;
};

TEST_F(MeshDeviceDataTest, RegisteredInstancesAreBuiltAtTheNextFrameEveryFrameOnce) {
    // Eight faces with their own corners make 24 vertices per frame. With three frames the pool
    // has to hold 72 vertices and 24 faces.
    auto mesh = SectionMesh({2, 2, 2, 2}, 3);
    CMeshInstance* a = Instance(mesh.get());
    CMeshInstance* b = Instance(mesh.get());
    // Registering puts the instance on the pending list; the buffers are filled later, by
    // BeginFrame.
    rasterizer->RegisterMesh(a);
    rasterizer->RegisterMesh(b);
    EXPECT_EQ(rasterizer->Pending().size(), 2u);
    {
        auto mesh2 = SectionMesh({1});
        CMeshInstance leaving;
        leaving.mesh = mesh2.get();
        rasterizer->RegisterMesh(&leaving);
        EXPECT_EQ(rasterizer->Pending().size(), 3u);
        leaving.mesh = nullptr;
    }
    EXPECT_EQ(rasterizer->Pending().size(), 2u);  // a destroyed instance leaves the list

    platform::DebugCapture capture;
    ASSERT_TRUE(rasterizer->BeginFrame());
    EXPECT_TRUE(rasterizer->Pending().empty());
    // The build is timed in the log: "... in Time = <seconds> sec".
    const std::string log = capture.Text();
    // The log counts instances, not distinct meshes: a and b share one mesh, yet it says 2, while
    // MeshCount below is 1.
    const std::string done = "CD3DRasterizer: Done Creating Buffers! 2 Meshes in Time = ";
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. The measured seconds vary, so the next check just looks for the ending after
    // the prefix.
    EXPECT_EQ(log.rfind("CD3DRasterizer: Creating Buffers for batched Meshes!\n" + done, 0), 0u) << log;
    EXPECT_NE(log.find(" sec\n", done.size()), std::string::npos) << log;
    // Unlit instances carry no device data of their own; both find the same table through the
    // pool.
    EXPECT_FALSE(a->deviceData);
    EXPECT_FALSE(b->deviceData);
    MeshBufferTable* table = rasterizer->Pool().TableFor(a);
    ASSERT_TRUE(table);
    EXPECT_EQ(table, rasterizer->Pool().TableFor(b));
    ASSERT_EQ(table->frames.size(), 3u);
    for (const auto& frame : table->frames) EXPECT_EQ(frame.size(), 4u);
    EXPECT_EQ(Kind(2).verticesUsed, std::vector<uint32_t>{72});  // 24 vertices, three times
    EXPECT_EQ(Kind(2).facesUsed, std::vector<uint32_t>{24});
    EXPECT_EQ(mesh->currentFrame, 0u);

    // Frame 2, section 1: its vertices lie at z = 2, its indices address them directly.
    const SectionDrawEntry& e = table->frames[2][1];
    // Two whole frames of 24 vertices plus the 6 of section 0 give 54; in the same way the face
    // start is 18.
    EXPECT_EQ(e.baseVertex, 2 * 24 + 6);
    EXPECT_EQ(e.startFace, 2 * 8 + 2);
    float position[3];
    // Copying the bytes avoids reading floats through a pointer to byte storage. The position
    // comes first in the 32-byte vertex.
    std::memcpy(position, VertexBytes(2, 0) + size_t(e.baseVertex) * 32, sizeof position);
    EXPECT_EQ(position[0], 2.0f);  // face 2's first corner
    EXPECT_EQ(position[2], 2.0f);
    const uint16_t* indices = Indices(2, 0) + size_t(e.startFace) * 3;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[i], e.baseVertex + i);
    // False means that the instance can be drawn from buffers; true would send it the immediate
    // way.
    EXPECT_FALSE(rasterizer->PrepareMeshDeviceData(a));

    // A later instance of the built mesh is not listed and adds nothing.
    rasterizer->RegisterMesh(Instance(mesh.get()));
    EXPECT_TRUE(rasterizer->Pending().empty());
    EXPECT_EQ(rasterizer->Pool().MeshCount(), 1u);
}

TEST_F(MeshDeviceDataTest, InstancesOfOneMeshKeepTheirOwnLightMapCoordinates) {
    // One face in each of two sections, so 6 vertices for one copy of the mesh.
    auto mesh = SectionMesh({1, 1});
    CMeshInstance* plainA = Instance(mesh.get());
    CMeshInstance* plainB = Instance(mesh.get());
    CMeshInstance* lit[2] = {Instance(mesh.get()), Instance(mesh.get())};
    for (int i = 0; i < 2; ++i) {
        // One mapping per mesh face. The first coordinate is 0.25 for one instance and 0.5 for the
        // other, both exact in binary, so the later comparison can demand equality.
        lit[i]->lightMapFaces = std::make_unique<LightMapFaceMapping[]>(2);
        for (int f = 0; f < 2; ++f) lit[i]->lightMapFaces[f].corners[0] = 0.25f * float(i + 1);
    }
    for (CMeshInstance* i : {plainA, plainB, lit[0], lit[1]}) EXPECT_FALSE(rasterizer->PrepareMeshDeviceData(i));
    // Plain instances can share a table because their vertices are identical; lit ones cannot, as
    // light map coordinates are part of the vertex.
    EXPECT_EQ(rasterizer->Pool().TableFor(plainA), rasterizer->Pool().TableFor(plainB));
    EXPECT_NE(rasterizer->Pool().TableFor(lit[0]), rasterizer->Pool().TableFor(lit[1]));
    EXPECT_EQ(Kind(6).verticesUsed, std::vector<uint32_t>{12});  // 6 vertices for each lit instance
    for (int i = 0; i < 2; ++i) {
        const SectionDrawEntry& e = rasterizer->Pool().TableFor(lit[i])->frames[0][0];
        float u = 0;
        // In kind 6 the light map coordinates start at byte 32 of the 40-byte vertex; this reads
        // the first of the two instances' differing values.
        std::memcpy(&u, VertexBytes(6, 0) + size_t(e.baseVertex) * 40 + 32, 4);
        EXPECT_EQ(u, 0.25f * float(i + 1));
    }
    for (CMeshInstance* i : lit) i->lightMapFaces.reset();
}

TEST_F(MeshDeviceDataTest, GroupsAndBuffersKeepIndicesSixteenBit) {
    // 10000 + 11845 triangles make exactly one full group; one more triangle opens another.
    auto big = SectionMesh({10000}, 1, {}, true);
    // 21845 triangles use 65535 indices. Shared corners keep the three meshes at 9 vertices
    // together, so the triangle limit is met without the vertex limit interfering.
    auto rest = SectionMesh({11845}, 1, {}, true);
    auto one = SectionMesh({1}, 1, {}, true);
    rasterizer->Pool().BuildMeshDeviceData({Instance(big.get()), Instance(rest.get()), Instance(one.get())});
    EXPECT_EQ(Kind(2).facesUsed, (std::vector<uint32_t>{21845, 1}));
    EXPECT_EQ(Kind(2).verticesUsed, (std::vector<uint32_t>{9}));  // vertices fit one buffer

    // Traced through the rows below: 65000 + 535 reaches 65535, so the second request opens vertex
    // buffer 1. 65000 + 534 is 65534 and still goes into buffer 0, so earlier buffers are tried
    // again. The last single vertex no longer fits there and lands at 535 in buffer 1, while 30 +
    // 21825 triangles exceed 21845 and open index buffer 1.
    struct Case {
        uint32_t triangles, vertices;
        int32_t vertexBuffer, indexBuffer;
        uint32_t startVertex;
    };
    // Kind 4 starts empty; a buffer grows while its count stays below 65535 vertices.
    const Case cases[] = {{10, 65000, 0, 0, 0}, {10, 535, 1, 0, 0}, {10, 534, 0, 0, 65000}, {21825, 1, 1, 1, 535}};
    for (const Case& c : cases) {
        int32_t vb = -1, ib = -1;
        // The starting values are ones no row expects, so an output left unwritten shows up as a
        // mismatch.
        uint32_t startVertex = 99, startTriangle = 99;
        ASSERT_TRUE(rasterizer->Pool().ReserveSpace(4, c.triangles, c.vertices, vb, ib, startVertex, startTriangle));
        EXPECT_EQ(vb, c.vertexBuffer) << c.vertices;
        EXPECT_EQ(ib, c.indexBuffer) << c.triangles;
        EXPECT_EQ(startVertex, c.startVertex) << c.vertices;
    }
    // The buffer is exactly as large as the vertices reserved in it, 65000 + 534, at 36 bytes each
    // for kind 4.
    EXPECT_EQ(Kind(4).vertexBuffers[0]->SizeBytes(), 65534u * 36u);
}

TEST_F(MeshDeviceDataTest, MeshesGoTheImmediateWayWithoutBuffersOrHardwareTnL) {
    auto mesh = SectionMesh({2});
    // Buffer creation now fails on the device, and preparing reports true to ask for immediate
    // drawing.
    device->failBuffers = true;
    EXPECT_TRUE(rasterizer->PrepareMeshDeviceData(Instance(mesh.get())));
    EXPECT_TRUE(rasterizer->PrepareMeshDeviceData(Instance(mesh.get())));  // stays so until released

    // A fresh mesh is needed because the first one keeps its failed result. With buffers working
    // again, software TnL is the one remaining cause for a true result.
    auto other = SectionMesh({2});
    device->failBuffers = false;
    rasterizer->ForceSoftwareTnL(true);
    EXPECT_TRUE(rasterizer->PrepareMeshDeviceData(Instance(other.get())));
}

TEST_F(MeshDeviceDataTest, TheSkinningProgramTakesTheInstancesLightsFogAndBones) {
    auto mesh = SectionMesh({1});
    CMeshInstance* instance = Instance(mesh.get());
    // A non-empty bone list is enough to make ChooseShader pick the skinning program with buffer
    // kind 8, even though the node itself is null.
    instance->boneNodes.push_back(nullptr);  // a skeleton, as far as the choice looks
    CShaderInterface* shader = rasterizer->Shaders().ChooseShader(instance, nullptr);
    ASSERT_TRUE(shader);
    ASSERT_EQ(shader->GetBufferKind(), 8);

    // Two ambient lights sum; of three directional ones the third finds no slot.
    CAmbientLight ambient[2];
    ambient[0].Setup({0.1f, 0.2f, 0.3f}, CBoundingBox(), LightFlags::Enabled, 0);
    ambient[1].Setup({0.1f, 0.1f, 0.1f}, CBoundingBox(), LightFlags::Enabled, 0);
    CDirectionalLight sun[3];
    const CVector3 colours[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) sun[i].Setup(colours[i], {}, {0, 0, -1}, LightFlags::Enabled, 0, 0, 0, 0);
    // The second ambient light stands after the directional ones, so the sum has to run over the
    // whole list and not stop once the two directional slots are taken.
    for (CLight* l : std::initializer_list<CLight*>{&ambient[0], &sun[0], &sun[1], &sun[2], &ambient[1]})
        instance->lightSet.entries.push_back({0, l, 1.0f, 0, 0});
    // Fog from 20 m down to 10 m.
    FogSettings band;
    band.fogStartElevation = 10.0f;
    band.fogEndElevation = 20.0f;
    band.zeroVisibilityDistance = 100.0f;
    band.constantFog = false;
    CFogState fog;
    fog.SetSettings(band);
    // The rasterizer keeps this pointer to a local object, which is why the test sets it back to
    // null before returning.
    rasterizer->SetFogRecord(&fog);

    shader->SetMeshConstants(instance);
    namespace reg = gfx::SkinRegister;
    // Reads the register at the moment of the call and returns a copy, so values fetched earlier
    // are unaffected by later uploads.
    auto c = [&](uint32_t r) { return device->constants[r]; };
    using V = std::array<float, 4>;
    const V ambientSum = c(reg::Ambient);
    EXPECT_NEAR(ambientSum[0], 0.2f, 1e-6f);
    EXPECT_NEAR(ambientSum[2], 0.4f, 1e-6f);
    EXPECT_EQ(ambientSum[3], 1.0f);  // the instance's opacity
    EXPECT_EQ(c(reg::DirLightDiffuse), (V{1, 0, 0, 1}));
    EXPECT_EQ(c(reg::DirLightDiffuse + 1), (V{0, 1, 0, 1}));
    // The light shines along (0, 0, -1) and the register holds the negated direction, hence z = 1.
    const V toSun = c(reg::DirLightDirection);
    EXPECT_NEAR(toSun[2], 1.0f, 1e-5f);  // towards the light
    const V plane = c(reg::HeightFogPlane);
    // Evaluates the plane for a height alone. The two checks fix it as (20 - z) / 10: no fog at
    // 20, full fog at 10 and below.
    auto height = [&](float z) { return plane[2] * z + plane[3]; };
    EXPECT_NEAR(height(20.0f), 0.0f, 1e-5f);
    EXPECT_NEAR(height(10.0f), 1.0f, 1e-5f);
    // The reciprocal of the visibility distance, 1 / 100.
    EXPECT_EQ(c(reg::HeightFogConst)[0], 0.01f);
    // A state made up with its inverse alone, as the shadow pass makes its white one, fogs all.
    CFogState white;
    white.enabled = true;
    white.settings.constantFog = true;
    white.inverseZeroVisibility = 100.0f;
    rasterizer->SetFogRecord(&white);
    shader->SetMeshConstants(instance);
    // With zero x, y and z factors the plane yields 1 at any position, so height no longer thins
    // the fog.
    EXPECT_EQ(c(reg::HeightFogPlane), (V{0, 0, 0, 1}));
    EXPECT_EQ(c(reg::HeightFogConst)[0], 100.0f);
    rasterizer->SetFogRecord(&fog);

    // Without a skeleton the first bone is the identity.
    shader->SetSectionState(instance, 0);
    // The second register of the palette holds the second row of the identity.
    EXPECT_EQ(c(reg::Palette + 1), (V{0, 1, 0, 0}));
    rasterizer->SetFogRecord(nullptr);
    instance->boneNodes.clear();
}

// Adds an open frame and a camera at the origin looking along +x. A face's x position is therefore
// its distance from the viewer, which lets tests choose the sorting order through SectionMesh's
// positions.
class MeshDrawingTest : public MeshDeviceDataTest {
protected:
    void SetUp() override {
        // The base class creates the rasterizer, so it has to run before a frame can begin.
        MeshDeviceDataTest::SetUp();
        ASSERT_TRUE(rasterizer->BeginFrame());
        view.LookAt({100, 0, 0}, {0, 0, 1});  // along +x from the origin
        rasterizer->SetTransforms(&view, nullptr);
    }
    // Forgets earlier draws and returns a copy of the new ones. Flag 1 asks for opaque sections,
    // flag 2 for translucent ones and 3 for both; the out parameter tells whether translucent
    // sections were met, even if they were not drawn.
    std::vector<testsupport::RecordedDraw> DrawnBy(CMeshInstance* instance, uint32_t flags, bool& translucent) {
        device->draws.clear();
        translucent = rasterizer->DrawMesh(instance, flags);
        return device->draws;
    }
    CCameraView view;
    std::unique_ptr<CTexture> opaque = MakeTexture(0), glass = MakeTexture(3);
};

TEST_F(MeshDrawingTest, OpaqueSectionsDrawOnceEachAndTranslucentOnesOnlyWithFlagTwo) {
    auto mesh = SectionMesh({2, 3, 1}, 1, {opaque.get(), glass.get(), opaque.get()}, false, {5, 6, 7, 8, 9, 10});
    CMeshInstance* instance = Instance(mesh.get());
    ASSERT_FALSE(rasterizer->PrepareMeshDeviceData(instance));
    bool translucent = false;
    auto draws = DrawnBy(instance, 1, translucent);
    EXPECT_TRUE(translucent);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].count, 2u);
    EXPECT_EQ(draws[1].count, 1u);
    EXPECT_EQ(draws[1].startIndex, 15u);  // after five triangles
    EXPECT_EQ(draws[1].vertexCount, 3u);

    draws = DrawnBy(instance, 2, translucent);
    EXPECT_TRUE(translucent);
    ASSERT_EQ(draws.size(), 1u);  // the glass section's three faces in one run
    EXPECT_EQ(draws[0].count, 3u);
    // The two faces of section 0 use vertices 0 to 5, so the glass section covers vertices 6 to
    // 14.
    EXPECT_EQ(draws[0].minIndex, 6u);
    EXPECT_EQ(draws[0].vertexCount, 9u);

    // Half opacity makes every section translucent: nothing opaque is left to draw.
    instance->opacity = 0.5f;
    EXPECT_TRUE(DrawnBy(instance, 1, translucent).empty());
    EXPECT_TRUE(translucent);
}

TEST_F(MeshDrawingTest, TranslucentFacesDrawFarthestFirstInRunsOfOneSection) {
    // Faces 0, 1 in section 0 and 2, 3 in section 1, at the given distances ahead.
    struct Case {
        std::vector<float> distances;
        std::vector<uint32_t> runFaces;
        std::vector<uint32_t> runStarts;  // first index of each run's faces in the index buffer
    };
    // In the first case the sections alternate by distance, so each face needs its own draw. In
    // the second, faces 1 and 0 at 40 and 30 both belong to section 0 and precede section 1,
    // giving two draws of two faces that start at indices 0 and 6.
    const Case cases[] = {{{10, 30, 20, 40}, {1, 1, 1, 1}, {0, 3, 6, 9}},  // s1 40, s0 30, s1 20, s0 10
                          {{30, 40, 10, 20}, {2, 2}, {0, 6}}};
    for (const Case& c : cases) {
        auto mesh = SectionMesh({2, 2}, 1, {glass.get(), glass.get()}, false, c.distances);
        CMeshInstance* instance = Instance(mesh.get());
        ASSERT_FALSE(rasterizer->PrepareMeshDeviceData(instance));
        rasterizer->EndFrame();
        ASSERT_TRUE(rasterizer->BeginFrame());  // the dynamic indices start again at 0
        rasterizer->SetTransforms(&view, nullptr);
        bool translucent = false;
        const auto draws = DrawnBy(instance, 3, translucent);
        ASSERT_EQ(draws.size(), c.runFaces.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(draws[i].count, c.runFaces[i]);
            EXPECT_EQ(draws[i].startIndex, c.runStarts[i]);
        }
        const uint16_t* written = reinterpret_cast<const uint16_t*>(
            static_cast<MemoryBuffer*>(rasterizer->Dynamic(1).indices.get())->bytes.data());
        const SectionDrawEntry& first = rasterizer->Pool().TableFor(instance)->frames[0][0];
        // The farthest face goes first, addressed in the pool's vertex buffer.
        const uint32_t farthest = c.distances[1] > c.distances[3] ? 1 : 3;
        EXPECT_EQ(written[0], first.baseVertex + 3 * farthest);
    }
}

TEST_F(MeshDrawingTest, SectionsOfTerrainDrawOrQueueTheirFaces) {
    auto mesh = SectionMesh({2, 2}, 1, {opaque.get(), glass.get()}, false, {5, 6, 7, 8});
    CMeshInstance* instance = Instance(mesh.get());
    CMeshSection sections[2];
    for (uint32_t s = 0; s < 2; ++s) sections[s].Init(instance, false, s);
    // Stands in for the scene's queue and records the depth and face number handed over for each
    // translucent face.
    struct Queue : TranslucentQueue {
        std::vector<std::pair<float, uint32_t>> faces;
        void AddDeviceFace(float depth, CMeshSection*, uint32_t face) override { faces.push_back({depth, face}); }
    } queue;
    device->draws.clear();
    rasterizer->DrawMeshBatch(&sections[0], &queue);  // builds the data first
    rasterizer->DrawMeshBatch(&sections[1], &queue);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].count, 2u);
    ASSERT_EQ(queue.faces.size(), 2u);
    // Face numbers count across the mesh: section 1 begins with face 2, which lies 7 ahead of the
    // camera.
    EXPECT_EQ(queue.faces[0].second, 2u);
    EXPECT_NEAR(queue.faces[0].first, 7.0f, 1e-3f);

    // Draws a single queued face: face 3 starts at index 9 and uses vertices 9 to 11.
    rasterizer->DrawMeshSection(&sections[1], 3);
    ASSERT_EQ(device->draws.size(), 2u);
    EXPECT_EQ(device->draws[1].count, 1u);
    EXPECT_EQ(device->draws[1].startIndex, 9u);
    EXPECT_EQ(device->draws[1].minIndex, 9u);
    EXPECT_EQ(device->draws[1].vertexCount, 3u);
    rasterizer->DrawMeshSection(&sections[1], 0);  // not a face of that section
    EXPECT_EQ(device->draws.size(), 2u);
}

}  // namespace

namespace {

// The instance's own table sections, as the world makes them for terrain; light-mapped so that a
// shader of the pool draws it.
void CutIntoSections(CMeshInstance* instance) {
    instance->lightMapFaces = std::make_unique<LightMapFaceMapping[]>(instance->mesh->faces.size());
    // Fills the instance's tableSections; DestroyMeshSections is the counterpart that takes them
    // away again.
    CreateMeshSections(instance, nullptr, nullptr, 6, 1500.0f, 200.0f);
}

TEST_F(MeshDrawingTest, TerrainSectionsDrawOnlyWhenStampedInTheSceneFrame) {
    auto mesh = SectionMesh({2, 3, 1, 4}, 1, {opaque.get(), glass.get(), opaque.get(), opaque.get()});
    CMeshInstance* instance = Instance(mesh.get());
    CutIntoSections(instance);
    ASSERT_EQ(instance->tableSections.size(), 4u);
    ASSERT_FALSE(rasterizer->PrepareMeshDeviceData(instance));
    rasterizer->SetSectionFrame(1001);
    // Starts as true so that the check for false proves DrawMesh wrote the result.
    bool translucent = true;
    // Nothing found visible in this frame: nothing drawn, nothing translucent either.
    EXPECT_TRUE(DrawnBy(instance, 3, translucent).empty());
    EXPECT_FALSE(translucent);
    instance->tableSections[3]->frameStamp = 1000;  // last frame's
    EXPECT_TRUE(DrawnBy(instance, 3, translucent).empty());

    struct Case {
        const char* name;
        std::vector<uint32_t> stamped;
        std::vector<uint32_t> drawnCounts;  // triangles per draw call
        bool translucent;
    };
    // The draws are made with flag 1, so glass adds no count but still sets the translucent
    // result. With all four stamped, the 3 glass faces are missing from {2, 1, 4}.
    const Case cases[] = {
        {"one far section", {3}, {4}, false},
        {"two opaque sections", {0, 2}, {2, 1}, false},
        {"the glass section alone", {1}, {}, true},
        {"all of them", {0, 1, 2, 3}, {2, 1, 4}, true},
    };
    for (const Case& c : cases) {
        // Puts the stamps back by one frame, so sections visible in the previous case do not carry
        // over.
        for (CMeshSection* section : instance->tableSections) section->frameStamp = 1000;
        for (uint32_t s : c.stamped) instance->tableSections[s]->frameStamp = 1001;
        const auto draws = DrawnBy(instance, 1, translucent);
        ASSERT_EQ(draws.size(), c.drawnCounts.size()) << c.name;
        for (size_t i = 0; i < draws.size(); ++i) EXPECT_EQ(draws[i].count, c.drawnCounts[i]) << c.name;
        EXPECT_EQ(translucent, c.translucent) << c.name;
    }
    DestroyMeshSections(instance);
    EXPECT_EQ(DrawnBy(instance, 1, translucent).size(), 3u);  // no sections: the whole mesh
}

TEST_F(MeshDrawingTest, PatchSectionsQueueTheFacesOfTheirOwnRange) {
    auto mesh = SectionMesh({4}, 1, {glass.get()}, false, {5, 6, 7, 8});
    CMeshInstance* instance = Instance(mesh.get());
    instance->lightMapFaces = std::make_unique<LightMapFaceMapping[]>(4);
    CMeshSection patch;
    MeshPatchRecord record;
    record.head.assign(52, 0);
    // A half-open range of faces, 1 up to but not including 3, stored at byte 24 of the record's
    // head.
    const uint32_t range[2] = {1, 3};
    std::memcpy(record.head.data() + 24, range, sizeof range);
    mesh->patchRecords.push_back(record);
    // Passing true makes index 0 refer to the mesh's patch records instead of its section table,
    // so the record is added first.
    patch.Init(instance, true, 0);
    struct Queue : TranslucentQueue {
        std::vector<uint32_t> faces;
        void AddDeviceFace(float, CMeshSection*, uint32_t face) override { faces.push_back(face); }
    } queue;
    rasterizer->DrawMeshBatch(&patch, &queue);
    EXPECT_EQ(queue.faces, (std::vector<uint32_t>{1, 2}));
    device->draws.clear();
    rasterizer->DrawMeshSection(&patch, 2);
    rasterizer->DrawMeshSection(&patch, 3);  // outside the record's range
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].startIndex, 6u);
}

}  // namespace
