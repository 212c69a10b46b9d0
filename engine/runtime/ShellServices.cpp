// What start-up makes of the engine as it stands: the renderer front end, the park world, the
// resource registry with its data-folder scan, the sound manager, the input manager, the
// rasterizers and the first screen.
#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/DisplayDescription.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/render/SoftwareRasterizer.h"
#include "engine/runtime/DataFolderScan.h"
#include "engine/runtime/Extensions.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/Settings.h"
#include "engine/runtime/Shell.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "platform/FileSystem.h"
#include "platform/Time.h"

void CShellServices::SetWorkingDirectory() { SetWorkingDirectoryFromCommandLine(); }

// The shell holds plain pointers and returns them through the matching Delete hook, so a
// replacement that allocates differently must override both halves of the pair.
CRenderer* CShellServices::CreateRenderer() { return new CRenderer; }
void CShellServices::DeleteRenderer(CRenderer* renderer) { delete renderer; }

// A creator registered by the game takes precedence over the plain engine world.
CGameWorld* CShellServices::CreateWorld(platform::WindowHandle window, void* instance) {
    if (WorldCreator create = GetWorldCreator()) return create(static_cast<void*>(window), instance);
    return new CGameWorld(static_cast<void*>(window), instance);
}
void CShellServices::DeleteWorld(CGameWorld* world) { delete world; }

// Tries the hardware device for that kind alone and falls through to software when none comes
// back, so the caller may receive a software rasterizer after asking for hardware. The safeMode
// switch matters to the hardware path only.
CRasterizerInterface* CShellServices::CreateRasterizer(uint32_t kind, platform::WindowHandle window,
                                                       const DisplayDescription& display, bool safeMode) {
    if (kind == RasterizerKindHardware) {
        if (CD3DRasterizer* hardware = CreateHardwareRasterizer(window, display, safeMode)) {
            // The texture cache ages its textures by the world's clock, as the rest of the frame runs.
            hardware->SetClock([] {
                CGameWorld* world = GetCurrentWorld();
                return world ? world->time : 0.0;
            });
            return hardware;
        }
        // No usable device: the level goes on with the software rasterizer.
        DebugPrintf("Using the software rasterizer instead.\n");
    }
    CSoftwareRasterizer* rasterizer = new CSoftwareRasterizer;
    rasterizer->Init(window, display);
    return rasterizer;
}
void CShellServices::DeleteRasterizer(CRasterizerInterface* rasterizer) { delete rasterizer; }

void CShellServices::AttachDevice(CRenderer* renderer, CRasterizerInterface* rasterizer,
                                  CCameraView* view, CGameWorld* world) {
    if (!renderer) return;
    // Without a world the device is attached with no fog and no lights.
    renderer->AttachDevice(rasterizer, view, world ? world->fog : nullptr,
                           world ? world->lights : nullptr, 31);
}

CResourceManager* CShellServices::CreateResourceManager() { return new CResourceManager; }
void CShellServices::ScanDataFolders(CResourceManager* registry) {
    // The leading :: is required: the member of the same name hides the free function that does
    // the scan.
    if (registry) ::ScanDataFolders(*registry);
}
void CShellServices::DeleteResourceManager(CResourceManager* registry) { delete registry; }

CInputMan* CShellServices::CreateInputManager(void* instance, platform::WindowHandle window) {
    CInputMan* input = new CInputMan;
    input->Init(instance, window);
    input->suspended = 1;  // no bound action until a level or screen lets input through
    return input;
}
void CShellServices::DeleteInputManager(CInputMan* input) { delete input; }
void CShellServices::PostKeyboardPress(CInputMan* input, uint32_t virtualKey, uint32_t character) {
    // Key and character travel as floats in one event, with the unused one zero: a key-down of
    // code 65 posts 65.0 and 0.0. Floats hold whole numbers up to 16777216 exactly, so the codes
    // are not rounded.
    if (input)
        input->PostInput(kDevicePrimaryKey, 0, false, float(virtualKey), float(character), 1.0f);
}

CSoundMan* CShellServices::CreateSoundManager(CResourceManager* registry, platform::WindowHandle,
                                              CSettings& settings) {
    CSoundMan* sound = new CSoundMan;
    // The volumes are read from the settings once, here; this function sets up no link for later
    // changes.
    sound->Init(registry, settings.soundVolume, settings.musicVolume);
    return sound;
}
// Separate from deletion so that ShutdownApplication can release the sounds while the registry
// still exists.
void CShellServices::UnloadSounds(CSoundMan* sound) {
    if (sound) sound->UnloadSounds();
}
void CShellServices::DeleteSoundManager(CSoundMan* sound) { delete sound; }

// Stores the pointers without taking ownership; the shell still deletes these objects, after the
// world. Input, sound and renderer may be null here.
void CShellServices::ConnectWorld(CGameWorld* world, CResourceManager* registry, CInputMan* input,
                                  CSoundMan* sound, CRenderer* renderer) {
    if (!world) return;
    world->SetResourceManager(registry);
    world->input = input;
    world->sound = sound;
    world->renderer = renderer;
}

CGameActionLayer* CShellServices::CreateFirstScreen() {
    LayerCreator create = GetFirstScreenCreator();
    // With null, InitApplication adds no layer, and a world still without layers ends the program
    // at the first RunFrame.
    return create ? create() : nullptr;
}

// Meant for differences between two readings. At a frequency of 10000000, a count of 5000000 reads
// 0.5; a zero frequency gives 0.0 instead of a division by zero, and RunFrame then reports a frame
// rate of 0.
double CShellServices::StopwatchSeconds() {
    const uint64_t frequency = platform::QueryCounterFrequency();
    return frequency ? double(platform::QueryCounter()) / double(frequency) : 0.0;
}
