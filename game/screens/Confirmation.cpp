/*
 * Builds a modal yes/no picture dialog and turns clicks or keys into a clicked button id, which
 * stays in the UI manager for whoever opened it to read.
 */
#include "game/screens/Confirmation.h"

#include "engine/runtime/GameWorld.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UISprite.h"
#include "game/play/ScreenSupport.h"

void CConfirmation::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::Confirmation);
    CSprite* picture = AddPicture(*this, 0, "Background")->m_sprite;
    int x = 0, y = 0;
    if (picture) {
        SetSpriteFlags(picture, false, true, false);
        // Variants other than General double as the frame number: ReplacePark, 2, shows frame 2.
        if (variant != ConfirmationVariant::General) picture->SetFrame(variant);
        if (CGameWorld* world = GetCurrentWorld()) {
            // An 800-wide window and a 300-wide picture give x = 400 - 150 = 250. The buttons
            // below take the same offset, so they stay on the picture.
            x = world->GetWindowWidth() / 2 - picture->GetWidth() / 2;
            y = world->GetWindowHeight() / 2 - picture->GetHeight() / 2;
        }
        picture->SetPosition(float(x), float(y));
    }
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    AddButton(*this, ConfirmationId::Yes, "Yes", sounds, x, y, 'Y');
    AddButton(*this, ConfirmationId::No, "No", sounds, x, y, 'N');
}

void CConfirmation::HandleInput(const InputEvent& event) {
    CUIActionLayer::HandleInput(event);
    PressButtonForKey(*this, event, ConfirmationId::No, ConfirmationId::Yes);
}

void CConfirmation::Update(float dt) {
    CUIActionLayer::Update(dt);
    if (CGameWorld* world = GetCurrentWorld()) world->mouseClaimed = true;
}
