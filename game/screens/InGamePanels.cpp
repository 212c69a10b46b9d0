/*
 * Gives the in-game panels their shared helpers and connects the tool bars with screens they do
 * not define. The connection is one table of function pointers: InstallInGamePanels fills it, and
 * a tool bar calls an entry to get a new layer. It must be filled before a tool bar opens a panel,
 * since an empty entry opens nothing.
 */
#include "game/screens/InGamePanels.h"

#include "engine/runtime/GameWorld.h"
#include "engine/ui/MouseCursor.h"
#include "engine/ui/SpriteBank.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "game/screens/EscapeMenuScreen.h"
#include "game/screens/InGameOverlays.h"
#include "game/screens/MainToolBar.h"

uint32_t ConfiguredScreenWidth() {
    const CSkateSettings* s = GetSkateSettings();
    return s && s->width ? s->DrawnSize().width : 640u;
}

uint32_t ConfiguredScreenHeight() {
    const CSkateSettings* s = GetSkateSettings();
    return s && s->height ? s->DrawnSize().height : 480u;
}

void ShowTooltip(const char* text, const DibRect* panel) {
    if (CGameWorld* world = GetCurrentWorld()) world->SetTooltipText(text);
    if (CSkatePark* park = GetSkatePark(); park && panel) park->SetTooltipPanel(*panel);
}

void UpdateHoverHelp(int32_t hovered, float dt, float& hoverTime, int32_t& lastHovered, const HoverHelpText* table,
                     size_t count) {
    if (hovered != -1) hoverTime += dt;
    // Moving to another element restarts the wait, and leaving all of them (-1) holds it at 0.
    // With ticks of 0.2 s, the text shows from the third tick after the one that first met the
    // element.
    if (hovered != lastHovered || hovered == -1) {
        hoverTime = 0.0f;
        lastHovered = hovered;
    }
    if (hoverTime <= 0.5f) return;
    for (size_t i = 0; i < count; ++i)
        if (table[i].id == hovered) ShowTooltip(table[i].text);
}

void ShowMouseCursorSprite() {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->mouseCursor) return;
    if (CSprite* sprite = world->mouseCursor->GetSprite()) sprite->m_loop = sprite->m_visible = sprite->m_animate = 1;
}

InGamePanelMakers& GetInGamePanelMakers() {
    static InGamePanelMakers makers;
    return makers;
}

void InstallInGamePanels() {
    // The sponsorship and stats makers are not touched here and keep whatever they held.
    InGamePanelMakers& makers = GetInGamePanelMakers();
    makers.pauseMenu = [](int offerSave) -> CUIActionLayer* { return new CEscapeMenuScreen(offerSave != 0); };
    makers.hints = [](CMainToolBar* owner) -> CUIActionLayer* {
        // The panel keeps this plain pointer to the tool bar, so the tool bar must still exist
        // when the panel is closed.
        return new CHelpfulTidbits([owner] {
            if (owner) owner->CloseHints();
        });
    };
    makers.letterBox = []() -> CUIActionLayer* { return new CLetterBox; };
}
