/*
 * Plays a chain of full-screen pictures, each layer creating its successor when it ends.
 * CSplashLayer does the work; a subclass supplies its bank, picture and sound through Description
 * and the next layer through CreateNext. Init loads and starts the picture, and Update polls
 * ShouldEnd until it is time to hand over. Start times and key times are compared, so the moment
 * Init takes the start time decides which key presses count.
 */
#include "game/screens/SplashScreenLogic.h"

#include "engine/audio/SoundMan.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Shell.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/BoxShotLogic.h"
#include "game/screens/MainScreen.h"
#include "platform/Time.h"

void CSplashLayer::Init(bool) {
    const SplashDescription d = Description();
    FrontEndPreamble();
    startTime = platform::GetTimeMs();
    spriteBank->Load(d.bank);
    CSprite* sprite = spriteBank->CreateSprite(d.picture);
    // The sprite is held still and hidden while it is attached to its element, then switched on
    // again just below.
    if (sprite) sprite->m_loop = sprite->m_visible = sprite->m_animate = 0;
    picture = new CUISprite(1, sprite);
    uiManager->AddElement(picture);
    if (sprite) sprite->m_loop = sprite->m_visible = sprite->m_animate = 1;
    if (d.doubleSize) picture->m_doubleSize = 1;
    CGameWorld* world = GetCurrentWorld();
    if (world && world->sound && d.sound) {
        const int32_t id = RegisterSound(d.sound);
        if (id >= 0) world->sound->PlaySound(id, false, false, 0, -1);
    }
    AddButton(*this, kClickAreaId, "NillButton", InterfaceSounds{});
    Shell().FrameTimeBase = platform::GetTimeMs();
    // A key pressed during loading is later than a start time taken before it and so ends the
    // splash. Here the key time and the start time are made equal, and the strict comparison in
    // ShouldEnd waits for a newer key.
    if (StartsAfterLoading()) Shell().LastKeyTime = startTime = Shell().FrameTimeBase;
}

bool CSplashLayer::ShouldEnd() {
    if (uiManager->GetClickedId() == kClickAreaId) return true;
    // Without a picture there is no last frame to wait for.
    CSprite* sprite = picture ? picture->m_sprite : nullptr;
    // Frame indices start at 0, so a picture of 30 frames ends when it reaches frame 29.
    if (!sprite || sprite->GetFrameIndex() == sprite->GetFrameCount() - 1) return true;
    return Shell().LastKeyTime > startTime;
}

void CSplashLayer::Update(float dt) {
    CUIActionLayer::Update(dt);
    // MarkForDestroy below makes later calls return here, so a splash adds its successor once even
    // if it is updated again before it goes.
    if (IsDestroyPending() || !ShouldEnd()) return;
    uiManager->SetStateIfId(kClickAreaId, kUINormal);
    MarkForDestroy();
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    // The old sounds stop before the successor is added, so a sound the successor starts is not
    // cut off.
    if (world->sound) world->sound->StopAllSounds();
    world->AddLayerAtBottom(CreateNext());
}

SplashDescription CBoxShotLogic::Description() const {
    // The null sound makes Init skip registration and playback, so this picture runs silently.
    return {ScreenBanks::Splash, "BoxShot", nullptr, false};
}
CGameActionLayer* CBoxShotLogic::CreateNext() const { return new CSplashScreenLogic; }

SplashDescription CSplashScreenLogic::Description() const {
    return {ScreenBanks::Opening, "Opening", "data/sounds/other/qel.wav", true};
}
CGameActionLayer* CSplashScreenLogic::CreateNext() const { return new COrvikSplashScreenLogic; }

SplashDescription COrvikSplashScreenLogic::Description() const {
    return {ScreenBanks::MakerSplash, "Opening", "data/sounds/other/orvikintro.wav", false};
}
CGameActionLayer* COrvikSplashScreenLogic::CreateNext() const { return new CQuillonSplashScreenLogic; }

SplashDescription CQuillonSplashScreenLogic::Description() const {
    return {ScreenBanks::Splash, "Orvandel", nullptr, false};
}
// The main screen is not a splash layer, so the chain stops here.
CGameActionLayer* CQuillonSplashScreenLogic::CreateNext() const { return new CMainScreen; }
