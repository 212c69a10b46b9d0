/*
 * Runs a challenge in which one rider has to collect every flag of a park. Setup places the flags
 * as pickups and stores the start; the try button's layer finds the current challenge and spawns a
 * rider there. Progress is held in the flags themselves, an inactive one being a collected one, so
 * the counter, the goal test, the reset and ForceWin all work through their active state. Tick
 * restores the flags when a ride ends without reaching the goal.
 */
#include "game/play/FlagChallenge.h"

#include <string>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/UIDragableElement.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Texture.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkFile.h"
#include "game/park/ParkServices.h"
#include "game/play/ChallengeCourse.h"
#include "game/play/ChallengeLocations.h"
#include "game/play/ChallengePickups.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/skaters/PickupItem.h"

namespace {

constexpr int32_t kTryButtonId = 1;

CFlagChallengeLogic* CurrentFlagChallenge() {
    CGameLogic* logic = GetGameLogic();
    return logic ? dynamic_cast<CFlagChallengeLogic*>(logic->currentChallenge) : nullptr;
}

}  // namespace

CFlagChallengeLogic::CFlagChallengeLogic() {
    kind = ChallengeKind::Flag;
    if (CGameWorld* world = GetCurrentWorld()) world->InsertLayerAboveCurrent(new CUITryFlagChallengeButton);
}

void CFlagChallengeLogic::Init(bool) { counterField = AddCounterField(*this, 0, 10, 10, 200, 40); }

void CFlagChallengeLogic::Setup() {
    RegisterChallengeItems();
    CFlagLocations holder;
    LoadParkFile(LocationFilePath(kFlagLayoutFile).c_str(), false);
    holder.ReadFlagLocations();
    // An empty list is treated like a missing file, because IsGoalReached would otherwise find no
    // flag standing and report a win.
    locationsMissing = !holder.fileFound || holder.flags.empty();
    if (locationsMissing) ReportMissingLocations(kFlagLocationsFile);
    CGameWorld* world = GetCurrentWorld();
    for (const CVector3& p : holder.flags) {
        CPickupItem* flag = MakeChallengePickup(p, ChallengeItem::Flag, PickupMode::ResetByOwner);
        flag->SetCollisionSpheres(0.0f, nullptr);
        if (CMeshInstance* instance = flag->GetMeshInstance(); instance && world && world->resources) {
            std::string name = kShadowTexture;
            if (auto* shadow = static_cast<CTexture*>(world->resources->GetByName(name))) {
                shadow->flags |= kShadowTextureFlag;
                instance->shadowTexture = shadow;
            }
        }
        AddToWorld(flag);
        // These pointers do not own the flags. The list is only added to, so Setup expects it to
        // be empty.
        flags.push_back(flag);
    }
    start = holder.start;
    UseConfiguredSkateCamera();
}

uint32_t CFlagChallengeLogic::CollectedFlags() const { return CountInactive(flags); }

std::string CFlagChallengeLogic::CounterText() const {
    if (locationsMissing) return "No flags in this park";
    return "Flags Collected: " + std::to_string(CollectedFlags()) + " / " + std::to_string(flags.size());
}

void CFlagChallengeLogic::Tick(float dt) {
    CChallengeLogic::Tick(dt);
    const bool riding = !BuildViewIsActive();
    // Acts on the one tick where riding changes to building. wasRiding starts false, so opening in
    // the build view resets nothing. The counter text is made afterwards and already shows the
    // restored flags.
    if (!riding && wasRiding) {
        for (CPickupItem* flag : flags) flag->SetActive(true);
        SendEverySkaterHome();
    }
    SetFieldText(counterField, bannerShown ? std::string() : CounterText());
    // The view is not tested here, so time spent arranging pieces counts as well as time spent
    // riding.
    if (!IsSaveScreenOpen() && !IsIntroShown() && !bannerShown) AddChallengeTime(dt);
    wasRiding = riding;
}

// Asking has an effect: success puts the flags back, so the caller has to act on the first true,
// as the next call finds them standing again. Setup must have run before, since an empty list
// passes the test.
bool CFlagChallengeLogic::IsGoalReached() {
    if (locationsMissing) return false;
    for (const CPickupItem* flag : flags)
        if (flag->IsVisible()) return false;
    for (CPickupItem* flag : flags) flag->SetActive(true);
    return true;
}

// Only takes the flags down; the next IsGoalReached sees none standing, reports the win and
// restores them.
void CFlagChallengeLogic::ForceWin() {
    for (CPickupItem* flag : flags) flag->SetActive(false);
}

void CUITryFlagChallengeButton::Init(bool) {
    LoadScreenBank(*this, kTryFlagButtonBank);
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    CSprite* sprite = spriteBank ? spriteBank->CreateSprite("button") : nullptr;
    int x = 0, y = 0;
    if (CGameWorld* world = GetCurrentWorld(); world && sprite) {
        x = world->GetRenderWidth() - sprite->GetWidth();
        // Centres the button vertically, one pixel up: on a 640 by 480 screen a sprite of 100 by
        // 60 goes to x 540, y 240 - 30 - 1 = 209. Without a world or sprite it stays at 0, 0.
        y = int(uint32_t(world->GetRenderHeight()) >> 1) - sprite->GetHeight() / 2 - 1;
    }
    uiManager->AddElement(new CUIButton(kTryButtonId, sprite, x, y, -1, sounds.click, sounds.hover));
}

void CUITryFlagChallengeButton::Update(float dt) {
    CUIActionLayer::Update(dt);
    if (uiManager->GetClickedId() != kTryButtonId) return;
    CFlagChallengeLogic* challenge = CurrentFlagChallenge();
    // Done before the null test, so the button returns to its normal state even when the current
    // challenge is of another kind.
    uiManager->SetStateIfId(kTryButtonId, kUINormal);
    if (!challenge) return;
    const CXForm placement = challenge->start;
    SpawnRider(placement, true);
}
