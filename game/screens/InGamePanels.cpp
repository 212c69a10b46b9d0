#include "game/screens/InGamePanels.h"

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Settings.h"
#include "engine/ui/MouseCursor.h"
#include "engine/ui/SpriteBank.h"

uint32_t ConfiguredScreenWidth() {
    const CSkateSettings* s = GetSettings();
    return s && s->width ? s->width : 640u;
}

uint32_t ConfiguredScreenHeight() {
    const CSkateSettings* s = GetSettings();
    return s && s->height ? s->height : 480u;
}

void ShowTooltip(const char* text) {
    if (CGameWorld* world = GetCurrentWorld()) world->SetTooltipText(text);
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
