// A particle system set up from a text, for the effects tests, and a world that particle code
// can find (time step, active camera, renderer, octree).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/effects/ParticleSystem.h"
#include "engine/effects/WorldEffectsLayer.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/Texture.h"
#include "platform/DebugOutput.h"
#include "platform/Random.h"
#include "tests/support/TempFolder.h"

namespace effectstest {

struct TextSystem {
    explicit TextSystem(const std::string& text, CXFormNode* owner = nullptr, const CXForm& local = CXForm())
        : block(CompileParticleSystem(text.c_str())) {
        system.Setup(block.data(), owner, local, 1.0f);
    }
    std::vector<uint8_t> block;
    CParticleSystem system;

    ParticleRecord& First() { return system.Particle(system.activeHead); }
    int32_t EmitAt(const CVector3& p, const CColor& color = CColor(255, 255, 255, 255)) {
        return system.Emit(CXForm(p), CVector3(), 1.0f, nullptr, color);
    }
};

// The current world while it lives, with a time step of 1/30 s and no renderer.
struct TestWorld {
    TestWorld() : world(std::make_unique<CGameWorld>(nullptr, nullptr)) {
        world->dt = 1.0f / 30.0f;
        world->invDt = 30.0f;
        platform::srand(7);
    }
    ~TestWorld() {
        world.reset();
        SetCurrentWorld(nullptr);
    }
    // A camera at the eye looking at the target, made active.
    CCameraView* Look(const CVector3& eye, const CVector3& target) {
        auto* camera = new CObserverCam;
        camera->view->translation = eye;
        camera->view->LookAt(target, {0.0f, 0.0f, 1.0f});
        world->SetActiveCamera(world->AddCamera(camera));
        return camera->view;
    }
    std::unique_ptr<CGameWorld> world;
};

// The demonstration scene's systems: a fountain of blue-white drops rising and falling back,
// and orange sparks streaking out of a point; both seen from (50, 38, 12) toward (50, 50, 12).
inline const char* const kFountainText =
    "Name = fountain\nMaxParticlesLowDetail = 200\nDefaultParticleSize = 0.25\nDefaultLifespan = 1.5\n"
    "VolumeGenerator = { ParticlesPerSecond = 120 EmitCount = 1 GeometryType = POINT Timing = { function( type=CONSTANT, P ) } }\n"
    "InitialVariance = { Color1 = 120, 170, 255, 200 Color2 = 230, 240, 255, 255 SizeVariance = 0.5 }\n"
    "InitialVelocity = { BoundaryOffset = -1, -1, 7 BoundaryDimensions = 2, 2, 2 GeometryType = CYLINDER }\n"
    "PlanarAcceleration = { Direction = 0, 0, -9.8 TimingFunction = { 1 } }\n"
    "PositionUpdater = { }\nAlphaFunction = { function( type=LINEAR_RISE ) * 255 }\nStandardRenderer = { }";
inline const CVector3 kFountainPlace{46, 52, 8};
inline const char* const kSparksText =
    "Name = sparks\nMaxParticlesLowDetail = 80\nDefaultParticleSize = 0.06\nDefaultLifespan = 0.6\n"
    "VolumeGenerator = { ParticlesPerSecond = 100 EmitCount = 4 Timing = { function( type=CONSTANT, P ) } }\n"
    "InitialVariance = { Color1 = 255, 160, 40, 255 Color2 = 255, 230, 120, 255 }\n"
    "InitialVelocity = { BoundaryVariance = 6 BoundaryOffset = 0, 0, 2 }\n"
    "PlanarAcceleration = { Direction = 0, 0, -9.8 TimingFunction = { 1 } }\n"
    "PositionUpdater = { }\nStretchAmount = { 3 }\nDirectedRenderer = { }";
inline const CVector3 kSparksPlace{54, 50, 11};

// A world whose registry reads ".PSYS" files and makes empty textures, in a temporary working
// folder, with the debug output collected.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.MakeCurrent();
        RegisterEffectsWithWorld();
        SetResourceHandlers(
            RESOURCE_TEXTURE, [](const char*, uint32_t&) -> void* { return new CTexture; },
            [](void* object) { delete static_cast<CTexture*>(object); });
        registry = std::make_unique<CResourceManager>();
        world.world->resources = registry.get();
        platform::SetDebugOutputSink([this](const char* text) { log += text; });
        ResetParticleSystemReports();
    }
    void TearDown() override {
        platform::SetDebugOutputSink(nullptr);
        world.world->resources = nullptr;
        registry.reset();
        ResetResourceHandlers();
        RegisterEffectsWithWorld();
        FreeSharedFileBuffer();
    }
    testsupport::TempFolder folder;
    TestWorld world;
    std::unique_ptr<CResourceManager> registry;
    std::string log;
};

}  // namespace effectstest
