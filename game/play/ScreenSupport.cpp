/*
 * Gives screen layers their common building steps, from quieting game input to filling the layer
 * with elements. LoadScreenBank comes before AddPicture and AddButton, which take their sprites
 * from the layer's bank and hand the new elements to its uiManager. PressButtonForKey later finds
 * those elements there by id.
 */
#include "game/play/ScreenSupport.h"

#include <string>

#include "engine/runtime/GameActionLayer.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputEvent.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/Shell.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "game/park/SkateSettings.h"
#include "platform/Window.h"

void FrontEndPreamble() {
    EnsureSoftwareRasterizer();
    SuspendGameInput();
}

void SuspendGameInput() {
    if (CGameWorld* world = GetCurrentWorld())
        if (world->input) world->input->suspended = 1;
}

int32_t RegisterSound(const char* path) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->resources) return -1;
    std::string name = path;
    return world->resources->Register(name);
}

// The fields are unsigned, so a failed registration is turned into 0; a plain cast of -1 would
// give 4294967295.
InterfaceSounds RegisterInterfaceSounds(bool inGame) {
    const int32_t click = RegisterSound(inGame ? ScreenSounds::InGameClick : ScreenSounds::Click);
    const int32_t hover = RegisterSound(inGame ? ScreenSounds::InGameHover : ScreenSounds::Hover);
    return {click < 0 ? 0u : uint32_t(click), hover < 0 ? 0u : uint32_t(hover)};
}

bool LoadScreenBank(CUIActionLayer& layer, const char* path) {
    // A layer with no bank at all takes the same way out as a bank that fails to load.
    if (layer.spriteBank && layer.spriteBank->Load(path)) return true;
    EndProgramForMissingData(path);
    return false;
}

// The element is made and added even when its sprite is missing, so the id can still be found and
// the caller gets a usable pointer. The layer must already have its uiManager.
CUISprite* AddPicture(CUIActionLayer& layer, int32_t id, const char* spriteName, int x, int y) {
    CSprite* sprite = layer.spriteBank ? layer.spriteBank->CreateSprite(spriteName) : nullptr;
    CUISprite* picture = new CUISprite(id, sprite);
    if (sprite) sprite->SetPosition(float(x), float(y));
    layer.uiManager->AddElement(picture);
    return picture;
}

CUIButton* AddButton(CUIActionLayer& layer, int32_t id, const char* spriteName,
                     const InterfaceSounds& sounds, int x, int y, int hotkey) {
    CSprite* sprite = layer.spriteBank ? layer.spriteBank->CreateSprite(spriteName) : nullptr;
    CUIButton* button = new CUIButton(id, sprite, x, y, hotkey, sounds.click, sounds.hover);
    layer.uiManager->AddElement(button);
    return button;
}

void PressButtonForKey(CUIActionLayer& layer, const InputEvent& event, int32_t escapeId, int32_t returnId) {
    // A typed key comes as action 0 with its key code and its character.
    if (event.action != 0 || !layer.uiManager) return;
    const int key = int(event.x), character = int(event.y);
    // Key code or character is enough on its own: 27 is the Escape character, 13 the Return one.
    // Other keys give -1, which presses nothing.
    const int32_t id = key == platform::VK_ESCAPE || character == 27   ? escapeId
                       : key == platform::VK_RETURN || character == 13 ? returnId
                                                                       : -1;
    CUIElement* button = id >= 0 ? layer.uiManager->FindElement(id) : nullptr;
    // m_state also holds the hidden state, so writing to a hidden button would bring it back as
    // well as press it.
    if (button && button->m_state != kUIHidden) button->m_state = kUIClicked;
}

void SetSpriteFlags(CSprite* sprite, bool loop, bool visible, bool animate) {
    if (!sprite) return;
    sprite->m_loop = loop ? 1 : 0;
    sprite->m_visible = visible ? 1 : 0;
    sprite->m_animate = animate ? 1 : 0;
}

// Without settings 640 x 480 is assumed: a 200 x 100 picture then gets (220, 190). A picture
// larger than the resolution gets a negative corner.
void CentreOnSettings(int w, int h, int& x, int& y) {
    const CSkateSettings* settings = GetSkateSettings();
    x = (settings ? int(settings->DrawnSize().width) : 640) / 2 - w / 2;
    y = (settings ? int(settings->DrawnSize().height) : 480) / 2 - h / 2;
}
