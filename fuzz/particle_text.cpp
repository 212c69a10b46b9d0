// Any text through the ".PSYS" reader: it always gives a block that the template check accepts,
// that a live system can be set up from and run, and whose written text reads again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/effects/ParticleSystem.h"
#include "engine/effects/ParticleSystemManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/Renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    // The compiler gets a pointer without a length, so the extra byte holds the terminator that
    // ends the text. The exact allocation lets a sanitizer see reads beyond it.
    std::unique_ptr<char[]> text(new char[size + 1]);
    if (size) std::memcpy(text.get(), data, size);
    text[size] = '\0';

    const std::vector<uint8_t> block = CompileParticleSystem(text.get());
    // Decode takes no size, so the header length and the template check must both hold before the
    // next line uses it.
    if (block.size() < kTemplateHeaderSize || !ValidateParticleTemplate(block.data(), block.size())) __builtin_trap();
    if (CompiledParticleSystem::Decode(block.data()).moduleCount > kMaxTemplateModules) __builtin_trap();

    {
        CParticleSystem system;
        system.Setup(block.data(), nullptr, CXForm(CVector3(5, 5, 5)), 1.0f);
        if (system.capacity > kMaxParticleBudget) __builtin_trap();
        CCameraView view;
        view.translation = {5, -5, 5};
        view.LookAt({5, 5, 5}, {0, 0, 1});
        CRenderer renderer;
        // The renderer is handed the view's address, so the view is declared first and destroyed
        // after it.
        renderer.view = &view;
        const float viewport[6] = {0, 0, 0, 320, 240, 1};
        renderer.BeginScene(viewport, nullptr, false);
        system.Emit(CXForm(CVector3(5, 5, 6)), CVector3(1, 0, 0), 1.0f, nullptr, CColor(255, 255, 255, 255));
        // Three steps of 0.033 cover about a tenth of a second after the one emission.
        for (int tick = 0; tick < 3; ++tick) {
            system.Update(0.033f);
            system.Render(&renderer);
        }
        system.GetBounds();
    }

    std::string written;
    WriteParticleSystemTemplate(block.data(), written);
    const std::vector<uint8_t> again = CompileParticleSystem(written.c_str());
    // Only the module counts are compared, so the text may come back as a block with different
    // bytes as long as no module is lost or added.
    if (CompiledParticleSystem::Decode(again.data()).moduleCount != CompiledParticleSystem::Decode(block.data()).moduleCount)
        __builtin_trap();
    return 0;
}
