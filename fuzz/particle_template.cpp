// Any bytes as a particle-system template embedded in a mesh: the check refuses them or passes
// a block that a live system sets up, emits, updates, draws and releases within its bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/effects/ParticleSystem.h"
#include "engine/effects/ParticleSystemManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/Renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the bytes given, so the sanitizer sees any read past the block.
    const std::vector<uint8_t> block(data, data + size);
    if (!ValidateParticleTemplate(block.data(), block.size())) return 0;
    CParticleSystem system;
    system.Setup(block.data(), nullptr, CXForm(CVector3(3, 3, 3)), 1.0f);
    if (system.capacity > kMaxParticleBudget) __builtin_trap();
    CCameraView view;
    view.translation = {3, -6, 3};
    view.LookAt({3, 3, 3}, {0, 0, 1});
    CRenderer renderer;
    renderer.view = &view;
    const float viewport[6] = {0, 0, 0, 320, 240, 1};
    renderer.BeginScene(viewport, nullptr, false);
    for (int i = 0; i < 4; ++i)
        system.Emit(CXForm(CVector3(3, 3, 3 + float(i))), CVector3(0, 0, 1), 1.0f, nullptr, CColor(200, 200, 200, 255));
    for (int tick = 0; tick < 3; ++tick) {
        system.Update(0.033f);
        system.TickGenerators(0.033f);
        system.Render(&renderer);
        system.DrawDebug(&renderer);
    }
    system.Release();
    return 0;
}
