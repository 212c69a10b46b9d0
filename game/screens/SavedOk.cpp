/*
 * Loads one picture, centres it and asks for its own removal once its summed tick times pass the
 * duration.
 */
#include "game/screens/SavedOk.h"

#include "engine/ui/SpriteBank.h"
#include "engine/ui/UISprite.h"
#include "game/play/ScreenSupport.h"

void CSavedOk::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::SavedOk);
    CSprite* picture = AddPicture(*this, 0, "Background")->m_sprite;
    SetSpriteFlags(picture, false, true, false);
    if (!picture) return;
    int x = 0, y = 0;
    CentreOnSettings(picture->GetWidth(), picture->GetHeight(), x, y);
    picture->SetPosition(float(x), float(y));
}

void CSavedOk::Update(float dt) {
    // The picture stands still, so the base tick is not needed.
    elapsed += dt;
    // The test is strict: ticks adding up to exactly the duration leave the notice up.
    if (elapsed > duration) MarkForDestroy();
}
