/*
 * Offers sponsorships to the player and lets their signs be placed from a strip of four buttons.
 * The state shared by its parts is the park's sponsor slots: offered is set when a notice is
 * constructed, and a sponsorId of -1 means no sign is standing. The offer functions pick a sponsor
 * and push a CSponsorshipNotice; the menu reads the same slots for its help texts, for the
 * question marks it draws and for deciding whether a click puts a sign in the hand.
 */
#include "game/screens/SponsorshipScreens.h"

#include <cmath>
#include <string>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/InputMan.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/ui/DibFile.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/BuildDialogs.h"
#include "game/screens/BuildMenus.h"
#include "game/screens/InGamePanels.h"
#include "game/screens/MainToolBar.h"
#include "game/screens/StatsScreens.h"
#include "platform/Window.h"

namespace {

// Both tables are indexed by sponsor number, as are the button ids, the park's slots and the offer
// ratings, so their order must stay the same.
constexpr const char* kSponsorSprites[kSponsorCount] = {"rphonic", "village", "torqued", "badkitty"};
constexpr const char* kSponsorNames[kSponsorCount] = {"R-Phonic", "Village", "Torqued", "Bad Kitty"};
// The question mark's cell in the strip, one sponsor below the other.
constexpr int kMarkLeft = 2, kMarkTop = 9, kMarkStep = 40, kMarkWidth = 41, kMarkHeight = 37;

// Null covers both a missing park and a number outside 0 to 3, and callers treat either as not
// available.
const SponsorSlot* Slot(int32_t sponsor) {
    CSkatePark* park = GetSkatePark();
    if (!park || sponsor < 0 || sponsor >= kSponsorCount) return nullptr;
    return &park->gameState.sponsors[sponsor];
}

// The number indexes the name table without a check, so it must be 0 to 3; both callers pass their
// loop index.
void PushNotice(int32_t sponsor) {
    DebugPrintf("Sponsorship offered: %s\n", kSponsorNames[sponsor]);
    if (CGameWorld* world = GetCurrentWorld()) world->PushLayer(new CSponsorshipNotice(sponsor));
}

}  // namespace

const char* SponsorName(int32_t sponsor) {
    return sponsor >= 0 && sponsor < kSponsorCount ? kSponsorNames[sponsor] : nullptr;
}

// --- the menu ---

bool CSponsorshipMenu::IsChoosable(int32_t sponsor) {
    const SponsorSlot* slot = Slot(sponsor);
    return slot && slot->offered && slot->sponsorId == -1;
}

// The buttons get the sponsor numbers as their ids, which lets Update use a hovered or clicked id
// directly as a sponsor. The background has id -1, outside that range.
void CSponsorshipMenu::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::SponsorshipMenu);
    CSprite* back = AddPicture(*this, -1, "Background", x, y)->m_sprite;
    const InterfaceSounds none;
    for (int32_t i = 0; i < kSponsorCount; ++i) AddButton(*this, i, kSponsorSprites[i], none, x, y);
    left = x, top = y;
    right = x + (back ? back->GetWidth() : 0);
    bottom = y + (back ? back->GetHeight() : 0);
    questionMark = LoadDibFromFile(BuildBanks::QuestionMark);
}

void CSponsorshipMenu::Update(float dt) {
    CUIActionLayer::Update(dt);
    // The help entries point into these strings, so the strings have to outlive the
    // UpdateHoverHelp call. They are rebuilt on each update because the slots can change while the
    // strip is open.
    std::string texts[kSponsorCount];
    HoverHelpText help[kSponsorCount];
    for (int32_t i = 0; i < kSponsorCount; ++i) {
        const SponsorSlot* slot = Slot(i);
        const char* state = !slot || !slot->offered      ? " Sponsorship Not Available"
                            : slot->sponsorId != -1 ? " Sponsorship Already Placed"
                                                    : " Sponsorship";
        texts[i] = std::string(kSponsorNames[i]) + state;
        help[i] = {i, texts[i].c_str()};
    }
    UpdateHoverHelp(uiManager->GetHoverId(), dt, hoverTime, hoverId, help, kSponsorCount);
    const int32_t clicked = uiManager->GetClickedId();
    if (clicked >= 0 && clicked < kSponsorCount) {
        uiManager->SetStateIfId(clicked, kUINormal);
        // With a tool bar as owner, closing goes through it; without one the strip marks itself.
        // Either way the strip closes on a click, even for a sponsor PlaceSponsor then turns down.
        if (owner) owner->OnSponsorshipMenuClosed();
        else MarkForDestroy();
        PlaceSponsor(clicked);
    }
    if (CGameWorld* world = GetCurrentWorld(); world && PointerInside(left, top, right, bottom))
        world->mouseClaimed = true;
}

// The marks are drawn straight into the locked surface after the base class has rendered, so they
// lie over the buttons. Without a lock, its bits or the loaded mark, nothing is added.
void CSponsorshipMenu::Render(CRenderer* renderer, CSurfaceDesc*& lock) {
    CUIActionLayer::Render(renderer, lock);
    CDib* mark = questionMark.Get();
    if (!lock || !lock->bits || !mark) return;
    const CImageView view = ImageViewOfLock(*lock);
    // The conversion changes the loaded mark itself, so later frames at the same depth skip it.
    if (mark->Depth() != view.bitsPerPixel) mark->ConvertToDepth(view.bitsPerPixel);
    for (int32_t i = 0; i < kSponsorCount; ++i) {
        if (IsChoosable(i)) continue;
        // Sponsor 2 has its mark's top at y + 9 + 40 * 2 = y + 89 and its bottom at y + 126.
        const int32_t l = x + kMarkLeft, t = y + kMarkTop + kMarkStep * i;
        mark->DrawToView(view, {l, t, l + kMarkWidth, t + kMarkHeight});
    }
}

void CSponsorshipMenu::PlaceSponsor(int32_t sponsor) {
    CSkatePark* park = GetSkatePark();
    CGameLogic* logic = GetGameLogic();
    CObjectDefinition* definition = GetSponsorDefinition(sponsor);
    // The section is created only once each condition has passed, so a refused click allocates
    // nothing. A heldObjectId of -1 means the hand is empty.
    if (!park || !logic || !IsChoosable(sponsor) || !definition || logic->heldObjectId != -1) return;
    HoldNewSection(new CSkatableSection, definition, sponsor);
}

// --- the notice ---

CSponsorshipNotice::CSponsorshipNotice(int32_t sponsor) : sponsor(sponsor) {
    CSkatePark* park = GetSkatePark();
    if (park && sponsor >= 0 && sponsor < kSponsorCount) park->gameState.sponsors[sponsor].offered = 1;
}

void CSponsorshipNotice::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::SponsorshipNotice);
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    // This sprite is used only for its size, to centre the notice; AddPicture then adds the one
    // that is shown, with the sponsor number as its frame.
    CSprite* probe = spriteBank->CreateSprite("Background");
    int px = 0, py = 0;
    if (probe) CentreOnSettings(probe->GetWidth(), probe->GetHeight(), px, py);
    CSprite* picture = AddPicture(*this, SponsorshipNoticeId::Picture, "Background", px, py)->m_sprite;
    if (picture) picture->SetFrame(sponsor);
    SetSpriteFlags(picture, false, true, false);
    AddButton(*this, SponsorshipNoticeId::Ok, "ok", sounds, px, py);
    CSkatePark* park = GetSkatePark();
    paymentField = new CUITextField(0, park ? park->GetFont(11) : nullptr, nullptr, px + 145, py + 189, px + 185, py + 207,
                                    false);
    paymentField->m_alignment = 1;
    paymentField->ResetLines(1);
    // A sign's operating cost is negative: it pays the park.
    if (const CObjectDefinition* d = GetSponsorDefinition(sponsor))
        paymentField->SetLineNumber(int(std::trunc(-d->operatingCost)), 0, true);
    uiManager->AddElement(paymentField);
}

void CSponsorshipNotice::Update(float dt) {
    CUIActionLayer::Update(dt);
    if (uiManager->GetClickedId() == SponsorshipNoticeId::Ok) MarkForDestroy();
}

// --- offers ---

bool OfferDueSponsorship() {
    CSkatePark* park = GetSkatePark();
    CGameLogic* logic = park ? park->gameLogic : nullptr;
    if (!logic || !IsMouseCursorShown()) return false;
    if (logic->currentChallenge && !logic->currentChallenge->AllowsSponsorships()) return false;
    const double rating = park->ComputeRating();
    for (int32_t i = 0; i < kSponsorCount; ++i) {
        // The rating must be above the threshold, so exactly 450 offers nothing. At 600 with
        // sponsor 0 already offered, sponsor 1 is next, as 600 is above 580. One call pushes one
        // notice, so a rating that passes several thresholds needs several calls.
        if (rating <= kSponsorOfferRatings[i] || park->gameState.sponsors[i].offered) continue;
        PushNotice(i);
        return true;
    }
    return false;
}

// Unlike OfferDueSponsorship, this also ignores the cursor and the current challenge.
bool OfferNextSponsorship() {
    CSkatePark* park = GetSkatePark();
    if (!park) return false;
    for (int32_t i = 0; i < kSponsorCount; ++i) {
        if (park->gameState.sponsors[i].offered) continue;
        PushNotice(i);
        return true;
    }
    return false;
}

// The maker table lets the strip be created from an owner and a position without the caller
// knowing its class.
void InstallSponsorshipScreens() {
    GetInGamePanelMakers().sponsorshipMenu = [](CMainToolBar* owner, int x, int y) -> CUIActionLayer* {
        return new CSponsorshipMenu(owner, x, y);
    };
}
