/*
 * Scrolls a tall sprite through a fixed clip rectangle and returns to the main menu when the OK
 * button is clicked. Init creates the sprite and centres it, then each Update moves scrollOffset
 * upwards and derives the sprite's position from it.
 */
#include "game/screens/CreditsScreen.h"

#include "engine/runtime/GameWorld.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/MainScreen.h"
#include "platform/Window.h"

void CCreditsScreen::Init(bool) {
    FrontEndPreamble();
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    LoadScreenBank(*this, ScreenBanks::Credits);
    AddPicture(*this, 0, "Background");
    AddButton(*this, kOkId, "OkButton", sounds);
    credits = spriteBank->CreateSprite("CreditsList");
    if (credits) credits->SetClipRect(clip);
    uiManager->AddElement(new CUISprite(1, credits));
    scrollOffset = 100.0f;
    const int width = credits ? credits->GetWidth() : 0;
    // 456 is the clip's width, 499 - 43, and 43 its left edge: a 400-wide picture lands at 28 + 43
    // = 71.
    x = float((456 - width) / 2 + 43);
}

void CCreditsScreen::Update(float dt) {
    CUIActionLayer::Update(dt);
    CGameWorld* world = GetCurrentWorld();
    if (world) world->mouseClaimed = true;
    const int32_t clicked = uiManager->GetClickedId();
    // The top bit tells whether the button is down now.
    const bool held = (platform::GetAsyncKeyState(platform::VK_LBUTTON) & 0x8000) != 0;
    scrollOffset -= dt * (held ? 300.0f : 25.0f);
    const int height = credits ? credits->GetHeight() : 0;
    // Once the whole picture has passed the clip's top, it starts again just below the bottom: 449
    // - 172 + 1 = 278.
    if (scrollOffset < -float(height)) scrollOffset = float(clip.bottom - clip.top + 1);
    if (credits) credits->SetPosition(x, float(clip.top) + scrollOffset);
    if (clicked == kOkId) {
        MarkForDestroy();
        if (world) world->InsertLayerAboveCurrent(new CMainScreen);
    }
}
