/*
 * Does the work the riding challenges share: placing and counting pick-ups, putting the player on
 * a skater, writing the corner counters and showing the results. A run starts with SpawnRider and
 * ends in OpenResults, which sends the skater home, ends the ride and gives the results screen to
 * the world. The run and its screen point at each other, and whichever is destroyed first clears
 * the other's pointer.
 */
#include "game/play/ChallengeCourse.h"

#include <cmath>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/XForm.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "engine/ui/FontManager.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/TrueTypeFont.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/play/PlayScreens.h"
#include "game/play/ScreenSupport.h"
#include "game/skaters/PickupItem.h"
#include "game/skaters/Skater.h"

namespace {

constexpr uint32_t kOrange = 0xFFFF7F00u;
constexpr int kCounterFontSize = 14;
constexpr int32_t kLastPark = 9;
constexpr int32_t kBackdropId = 4;
constexpr int32_t kVerdictId = 3;
constexpr int kResultsFont = 12;

}  // namespace

CPickupItem* MakeChallengePickup(const CVector3& p, uint32_t itemId, uint32_t respawnMode) {
    auto* pickup = new CPickupItem;
    pickup->Place(p, float(itemId), 1.0f, true);
    pickup->mode = respawnMode;
    return pickup;
}

// Takes over the pick-up. Without a world it is deleted here, so the caller's pointer is no longer
// valid after the call.
void AddToWorld(CPickupItem* pickup) {
    if (CGameWorld* world = GetCurrentWorld()) {
        world->AddObject(static_cast<CGameObject*>(pickup), kNoObjectId);
        return;
    }
    delete pickup;
}

void RemovePickups(std::vector<CPickupItem*>& pickups) {
    // The objects are only marked here, not deleted; emptying the list keeps callers from using
    // pointers that will soon be gone.
    for (CPickupItem* p : pickups) static_cast<CGameObject*>(p)->MarkForDestroy();
    pickups.clear();
}

// Inactive means not visible: of five pick-ups with two hidden, the count is 2.
uint32_t CountInactive(const std::vector<CPickupItem*>& pickups) {
    uint32_t n = 0;
    for (const CPickupItem* p : pickups) n += p->IsVisible() ? 0 : 1;
    return n;
}

uint32_t SpawnRider(const CXForm& placement, bool releasable) {
    CGameLogic* logic = GetGameLogic();
    CSkater* skater = logic ? logic->SpawnSkaterAtTransform(placement, false) : nullptr;
    if (!skater) {
        DebugPrintf("No skater could be made for the challenge run.\n");
        return kNoSkater;
    }
    const uint32_t id = static_cast<CGameObject*>(skater)->id;
    // Must be set before SetFollowObject, which looks the skater up by this id and returns without
    // starting a ride when it finds none.
    logic->selectedSkaterId = int32_t(id);
    UseConfiguredSkateCamera();
    logic->SetFollowObject(true, releasable);
    return id;
}

// Looked up by id each time, so a run holds no pointer to a skater that may have left. An id that
// is unknown to the world or belongs to another kind of object is expected to end as null.
CSkater* FindSkater(uint32_t id) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || id == kNoSkater) return nullptr;
    return dynamic_cast<CSkater*>(world->GetObjectById(id));
}

void SendEverySkaterHome() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    std::vector<CSkater*> skaters;
    for (ObjectIdTable::Node* n = world->objectsById.First(); n; n = world->objectsById.Next(n))
        if (auto* skater = dynamic_cast<CSkater*>(n->object)) skaters.push_back(skater);
    // Leaving may change the table, so the skaters are gathered first.
    for (CSkater* skater : skaters) skater->LeavePark();
}

bool BuildViewIsActive() {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    return camera && camera->view && camera->view->orthographic;
}

void PlayChallengeSound(const char* path) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->sound) return;
    const int32_t id = RegisterSound(path);
    if (id >= 0) world->sound->PlaySound(id, false, false, 0, -1);
}

CFont* CounterFont() {
    CGameWorld* world = GetCurrentWorld();
    return world && world->fonts
               ? world->fonts->GetTrueTypeFont("arial", kCounterFontSize, kOrange, true, false, true, 1, 1, 0)
               : nullptr;
}

CUITextField* AddCounterField(CUIActionLayer& layer, int32_t id, int left, int top, int right, int bottom) {
    auto* field = new CUITextField(id, CounterFont(), nullptr, left, top, right, bottom, false);
    field->m_alignment = 0;
    layer.uiManager->AddElement(field);
    return field;
}

CUITextField* AddTimeField(CUIActionLayer& layer, int32_t id, int clientWidth) {
    // Measured from the right edge: at a width of 1024 the field runs from 844 to 1014, 170 wide
    // with a margin of 10.
    return AddCounterField(layer, id, clientWidth - 180, 10, clientWidth - 10, 40);
}

void SetFieldText(CUITextField* field, const std::string& text) {
    if (!field) return;
    field->ResetLines(field->GetLineCount());
    if (!text.empty()) field->AppendText(text.c_str());
}

void FormatMinutesSeconds(float seconds, std::string& out) {
    // The cast drops the fraction, and minutes are never carried into hours: 3725.8 becomes 3725,
    // then 62 and 5, shown as 62:05.
    int s = int(seconds);
    int minutes = 0;
    if (s >= 60) {
        minutes = s / 60;
        s %= 60;
    }
    out = std::to_string(minutes) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
}

std::string FormatMinutesSeconds(float seconds) {
    std::string text;
    FormatMinutesSeconds(seconds, text);
    return text;
}

// The screen's owner is cleared before the screen is marked, because its destructor runs later and
// would otherwise write into the deleted run.
CTimedRunChallenge::~CTimedRunChallenge() {
    if (!resultsLayer) return;
    resultsLayer->owner = nullptr;
    resultsLayer->MarkForDestroy();
}

// A screen already marked for destruction counts as closed, even though resultsLayer still points
// to it until its destructor runs.
bool CTimedRunChallenge::IsResultsScreenOpen() { return resultsLayer && !resultsLayer->IsDestroyPending(); }

void CTimedRunChallenge::OpenResults(CChallengeResults* results) {
    if (CSkater* skater = FindSkater(skaterId)) skater->LeavePark();
    // Ending the ride switches all layers on again, so this has to come before DeactivateAllLayers
    // below, or the park would not stand still behind the results.
    if (CGameLogic* logic = GetGameLogic()) logic->SetFollowObject(false, true);
    resultsLayer = results;
    results->owner = this;
    if (CGameWorld* world = GetCurrentWorld()) {
        world->DeactivateAllLayers();
        world->InsertLayerAboveCurrent(results);
    } else {
        // The run owns the screen it was handed until the world takes it; with no world it is
        // deleted here.
        delete results;
        resultsLayer = nullptr;
    }
}

void ReportMissingLocations(const char* file) {
    DebugPrintf("The challenge cannot be judged without its \"%s\": the run counts as failed.\n", file);
}

// The two names are kept as bare pointers, not copied, so the strings must last until Init has
// used them. The labels are moved in.
CChallengeResults::CChallengeResults(const char* bank, const char* secondButton, bool pass, uint32_t index,
                                     std::vector<Label> figures)
    : bankPath(bank), secondButtonName(secondButton), passed(pass ? 1 : 0), careerIndex(index),
      labels(std::move(figures)) {}

CChallengeResults::~CChallengeResults() {
    // The comparison keeps an older screen from clearing the pointer when the run has since opened
    // another.
    if (owner && owner->resultsLayer == this) owner->resultsLayer = nullptr;
}

void CChallengeResults::Init(bool) {
    LoadScreenBank(*this, bankPath);
    clearScreen = true;
    CGameWorld* world = GetCurrentWorld();
    CUISprite* backdrop = AddPicture(*this, kBackdropId, "Background");
    if (CSprite* picture = backdrop ? backdrop->m_sprite : nullptr; picture && world) {
        // Centres the backdrop: in a 1024 by 768 view a picture of 800 by 600 gets x = 225 / 2 =
        // 112 and y = 171 / 2 = 85. Buttons, verdict and labels are placed from this corner, which
        // stays at (0, 0) if there is no picture.
        x = (world->GetRenderWidth() + 1 - picture->GetWidth()) / 2;
        y = (world->GetRenderHeight() + 3 - picture->GetHeight()) / 2;
        picture->SetPosition(float(x), float(y));
        SetSpriteFlags(picture, false, true, false);
    }
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    AddButton(*this, 1, "retry_button", sounds, x, y);
    AddButton(*this, 2, secondButtonName, sounds, x, y);
    CSkatePark* park = GetSkatePark();
    const int32_t terrain = park ? park->terrainIndex : 0;
    if (passed) {
        const bool newPark = RecordChallengeCompletion(terrain, careerIndex);
        // Returns before the verdict picture and the figures are made, as the final victory takes
        // the screen's place.
        if (newPark && terrain == kLastPark) {
            finalVictory = true;
            LeaveLevelFor(CreateFinalVictory());
            return;
        }
        SetSpriteFlags(AddPicture(*this, kVerdictId, newPark ? "unlock" : "pass", x, y)->m_sprite, false, true, false);
    } else {
        SetSpriteFlags(AddPicture(*this, kVerdictId, "fail", x, y)->m_sprite, false, true, false);
        // A failed run records no completion but still saves the profile, unless the profile has
        // no name.
        if (park && !park->profile.name.empty()) park->profile.Save();
    }
    CFont* font = park ? park->GetFont(kResultsFont) : nullptr;
    // Label positions count from the backdrop's corner: with x at 112, a left of 40 lands at 152.
    for (const Label& l : labels)
        uiManager->AddElement(new CUILabel(l.id, font, l.text.c_str(), x + l.left, y + l.top, x + l.right, y + l.bottom));
}
