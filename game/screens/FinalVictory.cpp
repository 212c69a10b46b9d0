/*
 * Shows the end-of-game picture with the player's total challenge time and plays the victory
 * music. Init places the picture and the time field from one shared offset. Once the input delay
 * has passed, the first input event stops the music, closes all layers and brings up the main
 * menu.
 */
#include "game/screens/FinalVictory.h"

#include <cstdio>

#include "engine/audio/SoundMan.h"
#include "engine/runtime/GameWorld.h"
#include "engine/ui/FontManager.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/TrueTypeFont.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/MainScreen.h"

namespace {

constexpr uint32_t kYellow = 0xFFFFFF00u;

// The total time the player has spent in challenges, as the profile keeps it.
double CareerChallengeSeconds() {
    CSkatePark* park = GetSkatePark();
    // Without a park the time is 0, shown as "0:00".
    return park ? park->GetUserProfile().GetChallengeTime() : 0.0;
}

}  // namespace

std::string FormatCareerTime(double seconds) {
    // Both casts truncate, so leftover seconds are dropped: 7530 seconds give 2 hours, then 330 /
    // 60 = 5 minutes, written "2:05". Hours are not padded and can pass 24.
    const int hours = int(seconds / 3600.0);
    const int minutes = int((seconds - double(hours) * 3600.0) / 60.0);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%s%d", hours, minutes < 10 ? "0" : "", minutes);
    return text;
}

void CFinalVictory::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::EndOfGame);
    clearScreen = true;
    CGameWorld* world = GetCurrentWorld();
    CSprite* back = AddPicture(*this, 0, "Background")->m_sprite;
    const int windowWidth = world ? world->GetWindowWidth() : 640;
    const int windowHeight = world ? world->GetWindowHeight() : 480;
    // Without a world the window counts as 640 x 480.
    const int x = back ? (windowWidth - back->GetWidth()) / 2 : 0;
    const int y = back ? (windowHeight - back->GetHeight()) / 2 : 0;
    if (back) back->SetPosition(float(x), float(y));
    RegisterInterfaceSounds(false);

    CFont* font = world && world->fonts
                      ? world->fonts->GetTrueTypeFont("arial", 16, kYellow, true, false, false, 0, 0, 0)
                      : nullptr;
    // The field is 98 by 19 pixels and moves with the picture.
    timeField = new CUITextField(1, font, nullptr, x + 427, y + 314, x + 525, y + 333, false);
    timeField->ResetLines(1);
    timeField->AppendText(FormatCareerTime(CareerChallengeSeconds()).c_str());
    uiManager->AddElement(timeField);

    if (world && world->sound) {
        world->sound->StopMusicGroup();
        const int32_t music = RegisterSound(kVictoryMusic);
        // A negative id means there is no sound to play, and the screen stays silent.
        if (music >= 0) world->sound->PlayMusic(music, true, 0);
    }
}

void CFinalVictory::HandleInput(const InputEvent&) {
    // One key press brings several events; the first one leaves.
    if (elapsed <= kFinalVictoryInputDelay || IsDestroyPending()) return;
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    if (world->sound) world->sound->StopMusicGroup();
    world->CloseAllLayers();
    // Added after CloseAllLayers, which would otherwise close it too.
    world->AddLayerAtBottom(new CMainScreen);
}
