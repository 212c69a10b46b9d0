/*
 * Places the camera button strip at the bottom of the screen and turns each click into one camera
 * step. Init loads the pictures, works out the strip's origin and builds the buttons from it.
 * Update then claims the mouse over the strip, shows the help text and passes a click to the
 * in-game logic. The button ids double as indices into the table of sprites and texts, which ties
 * both methods to the order of that table.
 */
#include "game/screens/NavToolBar.h"

#include "engine/runtime/GameWorld.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UISprite.h"
#include "game/park/ParkServices.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/InGamePanels.h"

namespace {

// Rows stand in the order of NavToolId, since both Init and Update index the table by button id. A
// new id needs its row at the same position.
struct Button {
    const char* sprite;
    const char* help;
};

// The help text says what the click does to the view.
constexpr Button kButtons[NavToolId::Count] = {
    {"ZoomIn", "Zoom In"},          {"ZoomOut", "Zoom Out"},   {"RotateLeft", "Rotate View CCW"},
    {"RotateRight", "Rotate View CW"}, {"PitchUp", "Pitch Down"}, {"PitchDown", "Pitch Up"},
};

// The band above the bottom edge that the buttons cover.
constexpr int kClaimHalfWidth = 32, kClaimHeight = 63;

}  // namespace

void CNavToolBar::Init(bool authoritative) {
    spriteBank->Load(kNavToolBarBank);
    const InterfaceSounds sounds = RegisterInterfaceSounds(true);
    clearScreen = false;
    CSprite* picture = spriteBank->CreateSprite("Background");
    const uint32_t w = ConfiguredScreenWidth(), h = ConfiguredScreenHeight();
    const int pw = picture ? picture->GetWidth() : 0, ph = picture ? picture->GetHeight() : 0;
    // Centred, then 4 pixels to the left: a 640 wide picture on an 800 wide screen starts at 160 /
    // 2 - 4 = 76.
    originX = int32_t((w - uint32_t(pw)) / 2) - 4;
    originY = int32_t(h) - ph;
    uiManager->AddElement(new CUISprite(-1, picture));
    if (picture) picture->SetPosition(float(originX), float(originY));
    SetRect(originX + 289, originY + 417, originX + 350, originY + 477);
    // The strip's origin goes to the screen's: the buttons' screen places stand as they are.
    MoveMenuTo(0, 0);
    CUIMenu::Init(authoritative);
    for (int32_t id = NavToolId::Count - 1; id >= 0; --id)
        uiManager->AddElement(new CUIButton(id, spriteBank->CreateSprite(kButtons[id].sprite), originX, originY, -1,
                                            sounds.click, sounds.hover));
    // The letter box is optional. It is made only when there is a world to push it to, so no layer
    // is left without an owner.
    if (CUIActionLayer* (*letterBox)() = GetInGamePanelMakers().letterBox)
        if (CGameWorld* world = GetCurrentWorld()) world->PushLayer(letterBox());
}

void CNavToolBar::Update(float dt) {
    if (IsSaveScreenOpen()) return;
    CUIMenu::Update(dt);
    CGameWorld* world = GetCurrentWorld();
    const int cx = int(ConfiguredScreenWidth()) / 2, h = int(ConfiguredScreenHeight());
    // On an 800 by 600 screen the band covers x 368 to 431 and y 537 to 599. The mouse is claimed
    // there even between the buttons.
    if (world && world->cursorX >= cx - kClaimHalfWidth && world->cursorX < cx + kClaimHalfWidth &&
        world->cursorY >= h - kClaimHeight && world->cursorY < h)
        world->mouseClaimed = true;
    const int32_t hovered = uiManager->GetHoverId();
    if (m_hoverTime > 0.5f && hovered >= 0 && hovered < NavToolId::Count) ShowTooltip(kButtons[hovered].help);
    const int32_t clicked = uiManager->GetClickedId();
    if (clicked < 0 || clicked >= NavToolId::Count) return;
    if (CGameLogic* logic = GetGameLogic()) {
        switch (clicked) {
        case NavToolId::ZoomIn: logic->ZoomIn(); break;
        case NavToolId::ZoomOut: logic->ZoomOut(); break;
        case NavToolId::RotateLeft: logic->TurnCamera(kNavTurnStep); break;
        case NavToolId::RotateRight: logic->TurnCamera(-kNavTurnStep); break;
        case NavToolId::PitchUp: logic->TiltCamera(-kNavPitchStep); break;
        case NavToolId::PitchDown: logic->TiltCamera(kNavPitchStep); break;
        default: break;
        }
    }
    // The button is released even when there is no logic to move the camera; left in the clicked
    // state, it would be acted on again in the next update.
    uiManager->SetStateIfId(clicked, kUINormal);
}
