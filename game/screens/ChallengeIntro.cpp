#include "game/screens/ChallengeIntro.h"

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputEvent.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UISprite.h"
#include "game/play/ScreenSupport.h"

void CChallengeIntro::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::ChallengeIntro);
    clearScreen = true;
    int x = 0, y = 0;
    picture = AddPicture(*this, 1, pictureName.c_str())->m_sprite;
    if (picture) {
        if (CGameWorld* world = GetCurrentWorld()) {
            x = (world->GetRenderWidth() + 1 - picture->GetWidth()) / 2;
            y = (world->GetRenderHeight() + 3 - picture->GetHeight()) / 2;
        }
        picture->SetPosition(float(x), float(y));
    }
    pageButton = AddButton(*this, kPageId, "nilbutton", InterfaceSounds{});
}

void CChallengeIntro::Render(CRenderer* renderer, CSurfaceDesc*& lock) {
    CUIActionLayer::Render(renderer, lock);
    if (shownFor < 0.0f) {
        shownFor = 0.0f;
        DebugPrintf("Challenge introduction: shown\n");
    }
}

void CChallengeIntro::HandleInput(const InputEvent& event) {
    if (!TakesInput()) return;
    CUIActionLayer::HandleInput(event);
    // A key press arrives as its character, then its bound actions: the next key press whose
    // character equals the last code seen counts as a click on the page.
    if (pageButton) pageButton->SetHotkey(event.action);
}

void CChallengeIntro::Update(float dt) {
    if (shownFor >= 0.0f) shownFor += dt;
    // The pages do not animate and the page button changes only through input events, so the
    // base tick is not called.
    if (uiManager->GetClickedId() != kPageId) return;
    if (pageButton) pageButton->SetHotkey(-1);
    if (picture && picture->GetFrameIndex() < picture->GetFrameCount() - 1) {
        picture->SetFrame(picture->GetFrameIndex() + 1);
        uiManager->SetStateIfId(kPageId, kUINormal);
        DebugPrintf("Challenge introduction: page %d of %d\n", picture->GetFrameIndex() + 1, picture->GetFrameCount());
        return;
    }
    // No picture has no pages: the first click ends it.
    DebugPrintf("Challenge introduction: closed\n");
    MarkForDestroy();
    if (CGameWorld* world = GetCurrentWorld()) world->ActivateAllLayers();
}
