// The particle renderers: which quads each record size gives, the tag test, the motion-blur
// ring and its segments, and a headless scene of particle systems drawn through the software
// rasterizer (queued sprites and the blot path) compared with a golden picture.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/effects/MotionBlurRenderer.h"
#include "engine/render/SoftwareRasterizer.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/Renderer.h"
#include "tests/engine/effects/ParticleTestSupport.h"
#include "tests/engine/render/SoftwareTestSupport.h"
#include "tests/support/EngineState.h"

namespace {

using effectstest::TextSystem;

// A renderer without a device looking along +y from (0, -10, 0) at a 640 x 480 viewport.
struct QueueRenderer {
    QueueRenderer() {
        view.translation = {0, -10, 0};
        view.LookAt({0, 0, 0}, {0, 0, 1});
        renderer.view = &view;
        const float viewport[6] = {0, 0, 0, 640, 480, 1};
        renderer.BeginScene(viewport, nullptr, false);
    }
    // Half the extent of the queued quad q along screen x and y.
    float HalfWidth(size_t q) const {
        float lo = 1e9f, hi = -1e9f;
        for (size_t i = q * 4; i < q * 4 + 4; ++i) lo = std::min(lo, renderer.persistent[i].x), hi = std::max(hi, renderer.persistent[i].x);
        return (hi - lo) / 2;
    }
    float HalfHeight(size_t q) const {
        float lo = 1e9f, hi = -1e9f;
        for (size_t i = q * 4; i < q * 4 + 4; ++i) lo = std::min(lo, renderer.persistent[i].y), hi = std::max(hi, renderer.persistent[i].y);
        return (hi - lo) / 2;
    }
    float Scale() const { return renderer.projectionScale / 10.0f; }  // pixels per metre at the origin
    CCameraView view;
    CRenderer renderer;
};

const std::string kOne = "Name = r\nMaxParticlesLowDetail = 8\nDefaultParticleSize = 0.5\n";

TEST(SpriteRenderers, TheRecordSizeChoosesTheSpritesAxes) {
    const struct {
        const char* modules;
        float halfWidth, halfHeight;  // in particle sizes
        bool firstCornerLeft;
    } cases[] = {
        {"StandardRenderer = { }", 1, 1, true},
        {"StretchAmount = { 2 }\nStandardRenderer = { }", 2, 1, false},
        {"StretchAmount = { 2 }\n2DRotation = { }\nStandardRenderer = { }", 1, 2, true},
    };
    for (const auto& c : cases) {
        QueueRenderer q;
        TextSystem t(kOne + c.modules);
        t.EmitAt({});
        t.system.Update(0.01f);
        if (t.system.GetRecordSize() >= 60) t.First().angle = 0.0f;
        t.system.Render(&q.renderer);
        ASSERT_EQ(q.renderer.sortedEntries.size(), 1u) << c.modules;
        EXPECT_NEAR(q.HalfWidth(0), c.halfWidth * 0.5f * q.Scale(), 0.01f) << c.modules;
        EXPECT_NEAR(q.HalfHeight(0), c.halfHeight * 0.5f * q.Scale(), 0.01f) << c.modules;
        EXPECT_EQ(q.renderer.persistent[0].x < 320.0f, c.firstCornerLeft) << c.modules;
    }
}

TEST(SpriteRenderers, FixedDirectionQuadsTurnWithTheirOrientType) {
    const struct {
        const char* block;
        float halfWidth, halfHeight;
    } cases[] = {
        // World axes x and z: seen face on from -y, a square of the particle's size.
        {"LeftVector = 1, 0, 0 UpVector = 0, 0, 1 OrientType = World", 1, 1},
        // World axis y runs along the line of sight: no width on screen.
        {"LeftVector = 0, 1, 0 UpVector = 0, 0, 1 OrientType = world", 0, 1},
        // Camera axes are forward, left, up: left and up span the screen.
        {"LeftVector = 0, 2, 0 UpVector = 0, 0, 1 OrientType = CAMERA", 2, 1},
        // Constrained to face the camera, the left vector keeps its length across the view.
        {"LeftVector = 0, 1, 0 UpVector = 0, 0, 1 OrientType = World LeftVectorFacingCamera", 1, 1},
    };
    for (const auto& c : cases) {
        QueueRenderer q;
        TextSystem t(kOne + "FixedDirectionRenderer = { " + c.block + " }");
        t.EmitAt({});
        t.system.Render(&q.renderer);
        ASSERT_EQ(q.renderer.sortedEntries.size(), 1u) << c.block;
        // Corners nearer the eye spread further: a quad along the line of sight is a little taller.
        const float w = c.halfWidth * 0.5f * q.Scale(), h = c.halfHeight * 0.5f * q.Scale();
        EXPECT_NEAR(q.HalfWidth(0), w, 0.06f * w + 0.05f) << c.block;
        EXPECT_NEAR(q.HalfHeight(0), h, 0.06f * h + 0.05f) << c.block;
    }
}

TEST(SpriteRenderers, DirectedStreaksRunAlongTheVelocity) {
    QueueRenderer q;
    TextSystem t(kOne + "InitialVelocity = { BoundaryOffset = 4, 0, 0 }\nDirectedRenderer = { }");
    t.EmitAt({});
    t.system.Render(&q.renderer);
    ASSERT_EQ(q.renderer.sortedEntries.size(), 1u);
    EXPECT_NEAR(q.HalfWidth(0), 0.5f * q.Scale(), 0.05f);   // from -size to +size along x
    EXPECT_NEAR(q.HalfHeight(0), 0.5f * q.Scale(), 0.05f);  // twice the size across
}

TEST(SpriteRenderers, TaggedParticlesShowOnlyWhileTheirObjectIsDrawn) {
    QueueRenderer q;
    TextSystem t(kOne + "TagRender\nStandardRenderer = { }");
    CBoundedObject object;
    t.system.Emit(CXForm(), CVector3(), 1.0f, &object, CColor(255, 255, 255, 255));
    t.system.Render(&q.renderer);
    EXPECT_TRUE(q.renderer.sortedEntries.empty());
    object.StampFrameRecords(q.renderer.frameCounter);
    t.system.Render(&q.renderer);
    EXPECT_EQ(q.renderer.sortedEntries.size(), 1u);
}

CMotionBlurRenderer& Blur(CParticleSystem& s) { return *static_cast<CMotionBlurRenderer*>(s.modules.back()); }

TEST(MotionBlurRenderer, HistoryLengthFollowsTheDelayAndTheWorldsStep) {
    effectstest::TestWorld world;
    const struct {
        const char* block;
        uint32_t length;
    } cases[] = {{"StreakDelay = 0.5", 15},           {"StreakDelay = 0.01", 1},
                 {"StreakDelay = 0", 1},              {"StreakDelay = -3", 1},
                 {"StreakDelay = 0.5 LockTailPosition", 1}, {"StreakDelay = 1e9", kMaxBlurHistory}};
    for (const auto& c : cases) {
        TextSystem t(kOne + "MotionBlurRenderer = { " + c.block + " }");
        EXPECT_EQ(Blur(t.system).historyLength, c.length) << c.block;
    }
    TextSystem huge(kOne + "MotionBlurRenderer = { MaxSegments = -5 }");
    EXPECT_EQ(Blur(huge.system).segments.size(), 1u);
    TextSystem many(kOne + "MotionBlurRenderer = { MaxSegments = 1e9 }");
    EXPECT_EQ(Blur(many.system).segments.size(), kMaxBlurSegments);
}

TEST(MotionBlurRenderer, SegmentsAreSpacedAlongThePathWithAColourRamp) {
    effectstest::TestWorld world;
    const struct {
        const char* block;
        size_t sprites;
    } cases[] = {
        // The particle moved 0.35 m since the older of two recorded positions; spacing 0.1 m: a
        // gap of 3.5 spacings adds 3 points, 4 sprites in all.
        {"SegmentSpacing = 1 MaxSegments = 10", 4},
        {"SegmentSpacing = 1 MaxSegments = 2", 2},
        {"SegmentSpacing = 1 MaxSegments = 1", 1},
        {"SegmentSpacing = 10 MaxSegments = 10", 1},  // less than a spacing: one sprite
        {"RenderAsSingleStreak", 1},
    };
    for (const auto& c : cases) {
        TextSystem t("Name = b\nMaxParticlesLowDetail = 2\nDefaultParticleSize = 0.05\n"
                     "InitialVelocity = { BoundaryOffset = 10.5, 0, 0 }\nPositionUpdater = { }\n"
                     "MotionBlurRenderer = { UseTailColor TailColor = 0, 0, 0, 0 StreakDelay = 0.05 " +
                     std::string(c.block) + " }");
        ASSERT_EQ(Blur(t.system).historyLength, 2u);
        t.EmitAt({});
        t.system.Update(1.0f / 30.0f);
        QueueRenderer q;
        t.system.Render(&q.renderer);
        EXPECT_EQ(q.renderer.sortedEntries.size(), c.sprites) << c.block;
    }
}

TEST(MotionBlurRenderer, UniformFadeDividesTheColoursByTheSegmentCount) {
    effectstest::TestWorld world;
    TextSystem t("Name = b\nMaxParticlesLowDetail = 2\nDefaultParticleSize = 0.05\n"
                 "InitialVelocity = { BoundaryOffset = 10.5, 0, 0 }\nPositionUpdater = { }\n"
                 "MotionBlurRenderer = { UseHeadColor UseTailColor UniformFadeOnSegments HeadColor = 200, 100, 40, 255 "
                 "TailColor = 200, 100, 40, 255 StreakDelay = 0.05 SegmentSpacing = 1 MaxSegments = 10 }");
    t.EmitAt({});
    t.system.Update(1.0f / 30.0f);
    QueueRenderer q;
    t.system.Render(&q.renderer);
    ASSERT_EQ(q.renderer.sortedEntries.size(), 4u);
    for (size_t v = 0; v < q.renderer.persistent.size(); ++v)
        EXPECT_EQ(q.renderer.persistent[v].diffuse, CColor(50, 25, 10, 255).ToArgb());
}

// --- The headless scene ---

class ParticleSceneRender : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetEngineState();
        swtest::FreshTables();
        raster = swtest::OpenHeadless(clock, 200, 150);
        ASSERT_NE(raster, nullptr);
        SetCurrentRasterizer(raster.get());
        world = std::make_unique<effectstest::TestWorld>();
        view.SetFieldOfView(1.2f);
        view.translation = {50, 38, 12};
        view.LookAt({50, 50, 12}, {0, 0, 1});
        // Round blobs that fade to nothing at their rims; the software path shades textures in
        // grey, so the colour is the texture's own.
        water = Blob("particles/water", 0x9CC8FF);
        spark = Blob("particles/spark", 0xFFB040);
    }
    void TearDown() override {
        systems.clear();
        world.reset();
        water.reset();
        spark.reset();
        SetCurrentRasterizer(nullptr);
        raster.reset();
        testsupport::ResetEngineState();
        swtest::FreshTables();
    }
    static std::unique_ptr<CTexture> Blob(const std::string& name, uint32_t rgb) {
        return swtest::MakeTexture(16, 16, name, [rgb](uint32_t x, uint32_t y) {
            const float dx = (float(x) - 7.5f) / 7.5f, dy = (float(y) - 7.5f) / 7.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const uint32_t a = r >= 1.0f ? 0 : uint32_t(255.0f * (1.0f - r));
            return a << 24 | rgb;
        });
    }
    TextSystem& Add(const std::string& text, const CVector3& at, CTexture* texture) {
        systems.push_back(std::make_unique<TextSystem>(text, nullptr, CXForm(at)));
        systems.back()->system.textures = {texture};
        return *systems.back();
    }
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i)
            for (auto& s : systems) s->system.Update(1.0f / 30.0f);
    }
    void DrawQueued() {
        renderer.view = &view;
        if (renderer.defaultRasterizer != raster.get()) renderer.AttachDevice(raster.get(), &view, &fog, &lights, 0x1F);
        renderer.BeginScene(nullptr, nullptr, true);
        renderer.SetDeferTranslucent(true);
        renderer.SetDepthTest(true);
        renderer.Clear(true, true, 0xFF203040u);
        for (auto& s : systems) s->system.Render(&renderer);
        renderer.SetDeferTranslucent(false);
        renderer.FlushSortedPrimitives();
        renderer.EndScene();
    }

    platform::ManualClock clock;
    std::unique_ptr<CSoftwareRasterizer> raster;
    std::unique_ptr<effectstest::TestWorld> world;
    std::unique_ptr<CTexture> water, spark;
    std::vector<std::unique_ptr<TextSystem>> systems;
    CCameraView view;
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
};

TEST_F(ParticleSceneRender, FountainSparksAndDustThroughTheSoftwareRasterizer) {
    platform::srand(21);
    // A fountain of blue-white drops rising and falling back.
    Add(effectstest::kFountainText, effectstest::kFountainPlace, water.get());
    // Orange sparks streaking out of a point.
    Add(effectstest::kSparksText, effectstest::kSparksPlace, spark.get());
    Run(45);
    DrawQueued();
    // Dust drawn as blots straight into the locked back buffer.
    Add("Name = dust\nMaxParticlesLowDetail = 120\nDefaultParticleSize = 0.1\nDefaultLifespan = 10\n"
        "VolumeGenerator = { ParticlesPerSecond = 3000 EmitCount = 1 EmitOffset = -3, -1, 0 EmitDimensions = 6, 2, 1 "
        "GeometryType = BOX Timing = { function( type=CONSTANT, P ) } }\n"
        "InitialVariance = { Color1 = 150, 120, 80, 160 Color2 = 200, 170, 120, 255 }\nStandardRenderer = { }",
        {50, 50, 9}, nullptr);
    systems.back()->system.Update(10.0f);  // a budget's worth at 12 a second
    ASSERT_GT(systems.back()->system.activeCount, 100u);
    CSurfaceDesc* lock = raster->LockBackBuffer();
    ASSERT_NE(lock, nullptr);
    renderer.BeginScene(nullptr, nullptr, true);
    systems.back()->system.Render(&renderer);
    renderer.EndScene();
    const swtest::Frame picture = swtest::Picture(*raster);
    EXPECT_GT(picture.CountNot(picture.At(0, 0)), 800u);
    swtest::ExpectGolden(picture, "particles_scene", "tests/engine/effects/golden");
}

// The software rasterizer draws a scene's triangles at its end; the blots drawn in the same
// scene must land on top of them, not under them.
TEST_F(ParticleSceneRender, BlotsDrawnInsideASceneLieOverItsTriangles) {
    Add("Name = dot\nMaxParticlesLowDetail = 4\nDefaultParticleSize = 0.1\nDefaultLifespan = 10\n"
        "VolumeGenerator = { ParticlesPerSecond = 3000 EmitCount = 1 EmitOffset = 0, 0, 0 EmitDimensions = 0, 0, 0 "
        "GeometryType = BOX Timing = { function( type=CONSTANT, P ) } }\n"
        "InitialVariance = { Color1 = 255, 255, 255, 255 Color2 = 255, 255, 255, 255 }\nStandardRenderer = { }",
        {50, 50, 12}, nullptr);
    systems.back()->system.Update(10.0f);
    ASSERT_GT(systems.back()->system.activeCount, 0u);
    renderer.view = &view;
    renderer.AttachDevice(raster.get(), &view, &fog, &lights, 0x1F);
    ASSERT_NE(raster->LockBackBuffer(), nullptr);
    renderer.BeginScene(nullptr, nullptr, true);
    renderer.Clear(true, true, 0xFF000000u);
    // A dark red wall across the whole view, in front of the dot.
    TLVertex wall[4] = {};
    const float corners[4][2] = {{0, 0}, {200, 0}, {0, 150}, {200, 150}};
    for (int i = 0; i < 4; ++i) {
        wall[i].x = corners[i][0], wall[i].y = corners[i][1], wall[i].z = 0.1f, wall[i].rhw = 1.0f;
        wall[i].diffuse = 0xFF800000u;
    }
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    raster->DrawPrimitives(wall, 4, indices, 2, nullptr, nullptr, 0);
    systems.back()->system.Render(&renderer);
    renderer.EndScene();
    const swtest::Frame picture = swtest::Picture(*raster);
    // 15-bit pixels: the wall is red without blue, the dot white.
    ASSERT_NE(picture.At(20, 20), 0u) << "the wall was drawn";
    EXPECT_EQ(picture.At(20, 20) & 0x1Fu, 0u);
    EXPECT_GT(picture.At(100, 75) & 0x1Fu, 24u) << "the dot lies over the wall";
}

}  // namespace
