// The in-game layer's keys for level designers (game debugging) and the cheats: section layouts of
// the challenge levels, placement cameras, a skater's path recorded as coins, the debug pause,
// the overlay switches, money, a sponsor's offer and the end of the game.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/Renderer.h"
#include "engine/spatial/BoundedObject.h"
#include "game/park/Grid.h"
#include "game/park/ParkFile.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/play/PlayScreens.h"
#include "platform/Ini.h"
#include "platform/Window.h"

namespace {

using platform::VK_CONTROL;
using platform::VK_MENU;
using platform::VK_SHIFT;

// Counted down by the dt given to HandleGameDebugKeys; while it is above zero no layout is saved
// or loaded, so keys that stay down act once per cooldown.
constexpr float kLayoutCooldown = 3.0f;
constexpr int32_t kCoinKeyLimit = 16384;
// Counts calls of RecordCoinLocation, not seconds, so the spacing of recorded coins follows the
// tick rate.
constexpr int32_t kTicksPerCoin = 12;
constexpr const char* kCoinFile = "coinlocations.ini";
constexpr const char* kCoinSection = "CoinLocations";
constexpr float kPlacementFieldOfView = 1.3962634f;  // 80 degrees

bool Held(uint32_t vk) { return platform::IsKeyDown(vk); }
bool Pressed(uint32_t vk) { return platform::WasKeyPressed(vk); }

// A combination that acted reads its keys once more, so the presses that made it count once.
void Repoll(std::initializer_list<uint32_t> keys) {
    for (uint32_t vk : keys) platform::GetAsyncKeyState(vk);
}

// Ctrl and the key pick the file; S held as well saves it and L loads it. Only saving has
// messages.
struct LayoutFile {
    uint32_t key;
    const char* file;
    const char* saved;
    const char* notSaved;
};

constexpr LayoutFile kLayoutFiles[] = {
    {'K', "flagchallengesections.bin", "Flag sections saved.\n", "Could not save flag sections.\n"},
    {'Q', "obstaclechallengesections.bin", "Coin sections saved.\n", "Could not save coin sections.\n"},
    {'Z', "exhibitionchallengesections.bin", "Exhibition sections saved.\n",
     "Could not save exhibition sections.\n"},
    {'G', "gemhuntersections.bin", "Gem sections saved.\n", "Could not save gem sections.\n"},
};

struct PlacementCombo {
    uint32_t first, second;
    PlacementCameraKind kind;
};

constexpr PlacementCombo kPlacementCombos[] = {
    {'Y', 'U', PlacementCameraKind::Coin},
    {'U', 'I', PlacementCameraKind::Exhibition},
    {'I', 'O', PlacementCameraKind::Gem},
};

// F1 to F8 in turn.
constexpr uint8_t kOverlayFlagOfKey[8] = {6, 7, 3, 4, 0, 2, 5, 8};

// A static inside a function is built on first use, so a factory can be set during start-up
// without depending on the order in which files initialise their globals.
PlacementCameraFactory& PlacementFactory() {
    static PlacementCameraFactory factory;
    return factory;
}

// The park's layout alone (sections and grid) to or from a park file.
bool SaveSectionLayout(const std::string& path) { return SaveParkFile(path.c_str(), ParkFilePart::Sections); }
bool LoadSectionLayout(const std::string& path) { return LoadParkFile(path.c_str(), true); }

// The folder is joined to the name as it stands, so it must end in a separator. Without a world
// the bare name is used.
std::string TerrainFile(const char* name) {
    CGameWorld* world = GetCurrentWorld();
    return (world ? world->terrainFolder : std::string()) + name;
}

bool ActiveCameraIsPlacement() {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    return camera && camera->GetCameraType() == CameraType::CoinPlacement;
}

}  // namespace

void SetPlacementCameraFactory(PlacementCameraFactory factory) { PlacementFactory() = std::move(factory); }

// The factory runs only when there is a world to receive the camera. A camera that comes without a
// view is deleted here; otherwise it is given to the world and made active.
void CGameLogic::OpenPlacementCamera(PlacementCameraKind kind) {
    CGameWorld* world = GetCurrentWorld();
    const PlacementCameraFactory& factory = PlacementFactory();
    CObserverCam* camera = world && factory ? factory(kind) : nullptr;
    if (!camera || !camera->view) {
        delete camera;
        return;
    }
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float origin[3] = {0, 0, 0};
    // A neutral placement comes first; the view's rows and translation are overwritten below with
    // an eye at the grid's origin.
    camera->SetPlacement(identity, origin, 0, 0.95f, false);
    camera->view->aspect = 4.0f / 3.0f;
    camera->view->SetFieldOfView(kPlacementFieldOfView);
    const CGrid* grid = GetParkGrid();
    const CVector3 at = grid ? grid->origin : CVector3();
    CXForm eye(TMatrix(), at);
    eye.TurnToward(at + CVector3(1, 2, 0), true);
    for (int r = 0; r < 3; ++r) camera->view->row[r] = eye.row[r];
    camera->view->translation = eye.translation;
    world->SetActiveCamera(world->AddCamera(camera));
}

// Runs on each tick of a recording: it finds the first free coin number and on each twelfth tick
// writes the selected skater's position under it. With coin0 to coin4 in the file the next is
// coin5.
void CGameLogic::RecordCoinLocation() {
    DebugAuthoringState& s = debugAuthoring;
    DebugPrintf("Dumping Coin Locatins.\n");
    const std::string file = TerrainFile(kCoinFile);
    char key[32], value[50];
    int32_t index = s.nextCoinIndex;
    // Starting from the last index found avoids rereading the earlier keys. Once coin5 is written,
    // the next call finds it taken and moves on to 6.
    for (; index < kCoinKeyLimit; ++index) {
        std::snprintf(key, sizeof key, "coin%i", index);
        platform::GetProfileString(kCoinSection, key, "xx", value, sizeof value, file);
        if (std::strcmp(value, "xx") == 0) break;
    }
    s.nextCoinIndex = index;
    // The count is raised first, so ticks 12, 24 and so on write. It also advances while no skater
    // is selected.
    if (++s.recordingTicks % kTicksPerCoin != 0) return;
    CGameWorld* world = GetCurrentWorld();
    CGameObject* object = world && selectedSkaterId >= 0 ? world->GetObjectById(uint32_t(selectedSkaterId)) : nullptr;
    // A skater stands at the middle of its collision sphere.
    auto* skater = dynamic_cast<CBoundedObject*>(object);
    if (!skater) return;
    const CVector3 at = (skater->box.minimum + skater->box.maximum) * 0.5f;
    char position[96];
    std::snprintf(position, sizeof position, "%f,%f,%f", double(at.x), double(at.y), double(at.z));
    std::snprintf(key, sizeof key, "coin%i", index);
    platform::WriteProfileString(kCoinSection, key, position, file);
    // Numbers start at zero, so the count is one above the index: after coin5, num_coins is 6.
    std::snprintf(value, sizeof value, "%i", index + 1);
    platform::WriteProfileString(kCoinSection, "num_coins", value, file);
}

// The file is read anew on each draw, so fresh coins appear at once. Drawing stops at the first
// gap: without coin3, coin4 is not shown.
void CGameLogic::DrawRecordedCoins(CRenderer* renderer) {
    if (!renderer || !renderer->BeginScene(nullptr, nullptr, true)) return;
    const std::string file = TerrainFile(kCoinFile);
    char key[32], value[50];
    for (int32_t i = 0; i < kCoinKeyLimit; ++i) {
        std::snprintf(key, sizeof key, "coin%i", i);
        platform::GetProfileString(kCoinSection, key, "xx", value, sizeof value, file);
        if (std::strcmp(value, "xx") == 0) break;
        CVector3 at;
        std::sscanf(value, "%f,%f,%f", &at.x, &at.y, &at.z);
        DrawWireSphere(renderer, at, 0.5f, 0xFFFF0000u);
    }
    renderer->EndScene();
}

// The result is true while Ctrl, Shift and P are held and no coin placement camera is active; it
// follows the keys and is not a toggle.
bool CGameLogic::HandleGameDebugKeys(float dt) {
    if (!DebugGameOn) return false;
    DebugAuthoringState& s = debugAuthoring;
    if (Pressed('C')) SetMouseCursorShown(!IsMouseCursorShown());
    if (Held(VK_CONTROL) && Held(VK_SHIFT) && Pressed('D')) {
        DebugPrintf(SaveSectionLayout(TerrainFile("sectiondump.bin")) ? "Skatable sections saved to sectiondump.bin\n"
                                                                      : "Skatable sections could not be saved.\n");
        Repoll({VK_CONTROL, VK_SHIFT, 'D'});
    }
    // Worked out before the combinations below, so a camera opened in this call affects the result
    // from the next call on.
    const bool paused = Held(VK_CONTROL) && Held(VK_SHIFT) && Held('P') && !ActiveCameraIsPlacement();
    if (Held(VK_CONTROL) && Held('T') && Held('Y') && !ActiveCameraIsPlacement()) {
        OpenPlacementCamera(PlacementCameraKind::Flag);
        Repoll({VK_CONTROL, 'T', 'Y'});
    }
    // Arming also stops a recording, on each call while the keys are down, so Z takes lasting
    // effect after they are released.
    if (Held(VK_MENU) && Held('Y') && Held('D')) {
        coinRecordingArmed = true;
        s.coinRecording = false;
    }
    if (coinRecordingArmed && Pressed('Z')) s.coinRecording = !s.coinRecording;
    if (s.coinRecording) RecordCoinLocation();
    for (const PlacementCombo& c : kPlacementCombos)
        if (Held(VK_CONTROL) && Held(c.first) && Held(c.second) && !ActiveCameraIsPlacement()) {
            OpenPlacementCamera(c.kind);
            Repoll({VK_CONTROL, c.first, c.second});
        }
    for (const LayoutFile& f : kLayoutFiles) {
        // The cooldown is tested per entry, so one layout acted on blocks the later ones in the
        // same pass. S wins over L when both are held.
        if (s.layoutCooldown > 0.0f || !Held(VK_CONTROL) || !Held(f.key)) continue;
        if (Held('S')) {
            DebugPrintf("%s", SaveSectionLayout(TerrainFile(f.file)) ? f.saved : f.notSaved);
        } else if (Held('L')) {
            LoadSectionLayout(TerrainFile(f.file));
        } else {
            continue;
        }
        s.layoutCooldown = kLayoutCooldown;
        Repoll({VK_CONTROL, f.key, 'S', 'L'});
    }
    if (Held('Q')) arrivalsStopped = true;
    // Stops just below zero instead of running on: from 3.0 with steps of 0.5 it reaches 0 after
    // six calls and -0.5 after the seventh, and stays there.
    if (s.layoutCooldown >= 0.0f) s.layoutCooldown -= dt;
    return paused;
}

// The two groups have their own switches: CheatsOn for money, sponsor and ending, DebugGameOn for
// the overlay keys.
void CGameLogic::HandleCheatAndOverlayKeys() {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    if (CheatsOn) {
        if (Held(VK_CONTROL) && Pressed('M')) {
            park->gameState.moneyWhole += 10000;
            Repoll({VK_CONTROL, 'M'});
        }
        if (Held('S') && Pressed('P')) {
            OfferNextSponsor();
            Repoll({'S', 'P'});
        }
        if (Held('N') && Pressed('Y')) {
            park->GetUserProfile().unlockedParks |= 1u << 31;
            Repoll({'N', 'Y'});
            LeaveLevelFor(CreateFinalVictory());
            return;
        }
    }
    if (!DebugGameOn) return;
    for (uint32_t i = 0; i < 8; ++i)
        if (Pressed(platform::VK_F1 + i)) {
            // The table maps the key to its flag: F1 flips flag 6 and F5 flips flag 0.
            uint8_t& flag = park->debugOverlayFlags[kOverlayFlagOfKey[i]];
            flag = !flag;
        }
}
