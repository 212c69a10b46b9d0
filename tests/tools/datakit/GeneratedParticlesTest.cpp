// The generated particle systems seen as a player sees them, through the contact file and the
// systems the data kit writes, drawn by the software rasterizer: a grind and a landing in the
// park's build view and close behind a skater, and the fountain from across the park.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/effects/EffectsManager.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/effects/WorldEffectsLayer.h"
#include "engine/physics/SurfaceMaterial.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/Renderer.h"
#include "platform/DebugOutput.h"
#include "platform/Random.h"
#include "tests/engine/render/SoftwareTestSupport.h"
#include "tests/support/EngineState.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kConcrete = 0;
constexpr float kStep = 1.0f / 30.0f;
const CVector3 kContact{1040, 1040, 1000.5f};

// How the player looks at the park.
struct Look {
    const char* name;
    bool orthographic;
    float width;        // of an orthographic view, metres
    CVector3 fromPoint;  // where the eye is, from the contact point
};
// The build camera at its first zoom, looking down the diagonal from far off; a skate camera a
// few metres behind and above the skater.
const Look kLooks[] = {
    {"build view", true, 100.0f, CVector3(1, 1, 2) * 120.0f},
    {"skate camera", false, 0.0f, CVector3(-4, -1.5f, 2)},
};

class GeneratedParticles : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path data = fs::path(QUARBY_BINARY_DIR) / "bin/data/particles";
        if (!fs::exists(data / "contacteffects/contacteffects.ini")) GTEST_SKIP() << "no generated data";
        testsupport::ResetEngineState();
        swtest::FreshTables();
        folder.MakeCurrent();
        fs::create_directories("data");
        fs::copy(data, "data/particles", fs::copy_options::recursive);
        raster = swtest::OpenHeadless(clock, kWidth, kHeight);
        ASSERT_NE(raster, nullptr);
        SetCurrentRasterizer(raster.get());
        RegisterEffectsWithWorld();
        world = std::make_unique<CGameWorld>(nullptr, nullptr);
        world->dt = kStep;
        world->invDt = 1.0f / kStep;
        registry = std::make_unique<CResourceManager>();
        world->resources = registry.get();
        world->renderer = &renderer;
        platform::SetDebugOutputSink([this](const char* text) { log += text; });
        platform::srand(5);
        manager = std::make_unique<CEffectsManager>();
        ASSERT_FALSE(manager->sharedSystems.empty()) << log;
        concrete = GetSurfaceMaterial(kConcrete);
        ground.record.material = &concrete;
        contact.point = kContact;
        contact.normal = CVector3(0, 0, 1);
    }
    void TearDown() override {
        platform::SetDebugOutputSink(nullptr);
        manager.reset();
        if (world) world->resources = nullptr, world->renderer = nullptr;
        registry.reset();
        world.reset();
        SetCurrentWorld(nullptr);
        SetCurrentRasterizer(nullptr);
        raster.reset();
        ResetResourceHandlers();
        testsupport::ResetEngineState();
        swtest::FreshTables();
    }
    void Watch(const Look& look) {
        auto* camera = new CObserverCam;
        CCameraView& view = *camera->view;
        view.aspect = 4.0f / 3.0f;
        view.SetFieldOfView(1.3962634f);
        if (look.orthographic) view.SetOrthographic().SetOrthographicWidth(look.width);
        view.translation = kContact + look.fromPoint;
        view.LookAt(kContact, {0, 0, 1});
        if (look.orthographic) view.nearDistance = 10.0f, view.farDistance = 1000.0f;
        world->SetActiveCamera(world->AddCamera(camera));
        renderer.AttachDevice(raster.get(), &view, &fog, &lights, 0x1F);
        renderer.view = &view;
        Draw();  // the renderer takes the view's projection
    }
    // One frame as the world draws it in software: the back buffer stays locked, the effects are
    // queued with the translucent primitives and flushed at the end.
    swtest::Frame Draw() {
        CSurfaceDesc* lock = raster->LockBackBuffer();
        EXPECT_NE(lock, nullptr);
        renderer.BeginScene(nullptr, nullptr, true);
        renderer.SetDeferTranslucent(true);
        renderer.SetDepthTest(true);
        renderer.Clear(true, true, 0xFF000000u);
        manager->Render(&renderer);
        for (CParticleSystem* s : others) s->Render(&renderer);
        renderer.SetDeferTranslucent(false);
        renderer.FlushSortedPrimitives();
        renderer.EndScene();
        return swtest::Picture(*raster);
    }
    // Lit pixels within the radius of where the contact point is drawn.
    size_t LitNearContact(const swtest::Frame& f, int radius) {
        const CVector3 v = renderer.view->InverseTransformPoint(kContact);
        VertexRecord r;
        r.x = v.x, r.y = v.y, r.z = v.z;
        renderer.ProjectPoint(r);
        size_t n = 0;
        for (int y = std::max(0, int(r.sy) - radius); y < std::min(kHeight, int(r.sy) + radius); ++y)
            for (int x = std::max(0, int(r.sx) - radius); x < std::min(kWidth, int(r.sx) + radius); ++x)
                n += f.At(x, y) != 0;
        return n;
    }
    // The particles of the contact's system and how far the farthest lies from the contact point.
    CParticleSystem* SystemFor(int32_t type, uint32_t own) {
        for (const ContactEffectEntry& e : manager->Entries(own, kConcrete))
            if (e.type == type) return e.system;
        return nullptr;
    }
    static float Farthest(CParticleSystem& s) {
        float d = 0.0f;
        s.ForEachActive([&](ParticleRecord& p, int32_t) { d = std::max(d, (p.position - kContact).Length()); });
        return d;
    }

    testsupport::TempFolder folder;
    platform::ManualClock clock;
    std::unique_ptr<CSoftwareRasterizer> raster;
    std::unique_ptr<CGameWorld> world;
    std::unique_ptr<CResourceManager> registry;
    std::unique_ptr<CEffectsManager> manager;
    CRenderer renderer;
    CFogState fog;
    CLightList lights{nullptr};
    CSurfaceMaterial concrete;
    CStaticCollisionPrimative ground;
    CIntersectionResult contact;
    std::vector<CParticleSystem*> others;  // drawn with the effects
    std::string log;
};

TEST_F(GeneratedParticles, AGrindThrowsSparksThatShowAtTheRail) {
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        Watch(look);
        CParticleSystem* sparks = SystemFor(ContactType::Sliding, kSkaterTruckMaterial);
        ASSERT_NE(sparks, nullptr);
        // Half a second along the rail at a skater's pace, a contact and a frame per tick.
        const CVector3 along(4.0f, 1.0f, 0.0f);
        swtest::Frame f(1, 1);
        for (int tick = 0; tick < 15; ++tick) {
            manager->TriggerSurfaceContact(ContactType::Sliding, kSkaterTruckMaterial, &ground, contact, along,
                                           along.ApproxLength(), kStep);
            world->time += kStep;
            f = Draw();
        }
        EXPECT_GT(sparks->activeCount, 30u);
        EXPECT_LT(Farthest(*sparks), 5.0f) << "the sparks fly from the rail";
        EXPECT_GT(LitNearContact(f, 30), look.orthographic ? 20u : 500u) << "the sparks are drawn";
    }
}

TEST_F(GeneratedParticles, ALandingKicksUpDustThatShowsWhereTheWheelsTouch) {
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        Watch(look);
        CParticleSystem* dust = SystemFor(ContactType::Impact, kSkaterWheelMaterial);
        ASSERT_NE(dust, nullptr);
        const uint32_t before = dust->activeCount;
        // One step of contact, at a jump's falling speed.
        manager->TriggerSurfaceContact(ContactType::Impact, kSkaterWheelMaterial, &ground, contact, CVector3(), 3.0f,
                                       kStep);
        EXPECT_GE(dust->activeCount, before + 5u);
        EXPECT_LT(Farthest(*dust), 1.0f) << "the dust rises where the wheels touch";
        world->time += 0.2;
        // In software the dust is drawn as blots into the locked back buffer.
        EXPECT_GT(LitNearContact(Draw(), 30), 10u) << "the dust is drawn";
    }
}

// The fountain plays for a player looking from the build view, zoomed in or out as far as it
// goes, and from a skate camera anywhere in the park.
TEST_F(GeneratedParticles, TheFountainPlaysSeenFromAcrossThePark) {
    const struct {
        Look look;
        size_t lit;  // at least this many pixels drawn near it
    } cases[] = {
        {{"build view", true, 100.0f, CVector3(1, 1, 2) * 120.0f}, 50},
        {{"build view zoomed in", true, 26.2f, CVector3(1, 1, 2) * 120.0f}, 500},
        {{"build view zoomed out", true, 244.1f, CVector3(1, 1, 2) * 120.0f}, 4},
        {{"skate camera 12 m off", false, 0.0f, CVector3(-12, 0, 2)}, 700},
        {{"skate camera 40 m off", false, 0.0f, CVector3(-40, -5, 3)}, 150},
        {{"skate camera 80 m off", false, 0.0f, CVector3(-60, -50, 5)}, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look.name);
        Watch(c.look);
        CParticleSystem fountain;
        ASSERT_TRUE(CreateParticleSystemByName(fountain, "data\\particles\\fountain.psys", nullptr,
                                               CXForm(kContact), 1.0f));
        others = {&fountain};
        swtest::Frame f(1, 1);
        for (int tick = 0; tick < 60; ++tick) {
            fountain.Update(kStep);
            world->time += kStep;
            f = Draw();
        }
        // Two seconds at the full rate make some 180 drops; zoomed out all the way, half of them.
        EXPECT_GT(fountain.activeCount, 80u);
        EXPECT_GE(LitNearContact(f, 40), c.lit) << "the spray is drawn";
        // The jet rises well clear of its nozzle and falls back at the pull of gravity.
        float top = 0.0f;
        fountain.ForEachActive([&](ParticleRecord& p, int32_t) { top = std::max(top, p.position.z - kContact.z); });
        EXPECT_GT(top, 3.0f);
        EXPECT_LT(top, 4.0f);
        others.clear();
    }
}

}  // namespace
