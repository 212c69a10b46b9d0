// What every screen layer builds itself from: the front-end preamble, the interface sounds, and
// pictures and buttons taken from the layer's own sprite bank.
#pragma once

#include <cstdint>

class CUIActionLayer;
struct InputEvent;
class CUISprite;
class CUIButton;
class CSprite;

// The sprite banks of the screens.
namespace ScreenBanks {
constexpr const char* Splash = "data/ui/splash/splash.bin";
constexpr const char* Opening = "data/ui/splash/open.bin";
constexpr const char* MakerSplash = "data/ui/splash/orviksplash.bin";
constexpr const char* MainScreen = "data/ui/mainscreen/main.bin";
constexpr const char* Credits = "data/ui/CreditsScreen/creditsscreen.bin";
constexpr const char* InstantAction = "data/ui/InstantAction/InstantAction.bin";
constexpr const char* CareerMode = "data/ui/CareerMode/CareerMode.bin";
constexpr const char* Confirmation = "data/ui/confirmation/confirmation.bin";
constexpr const char* SavedOk = "data/ui/savedok/savedok.bin";
constexpr const char* ChallengeIntro = "data/ui/ChallengeIntro/ChallengeIntro.bin";
constexpr const char* SelectUserProfile = "data/ui/SelectUserProfile/SelectUserProfile.bin";
constexpr const char* UserProfileNaming = "data/ui/UserProfileNamingDialog/UserProfileNamingDialog.bin";
constexpr const char* LoadScreen = "data/ui/LoadScreen/loadscreen.bin";
constexpr const char* SaveScreen = "data/ui/SaveScreen/savescreen.bin";
constexpr const char* SettingsScreen = "data/ui/SettingsScreen/SettingsScreen.bin";
constexpr const char* EscapeMenu = "data/ui/EscapeMenuScreen/EscapeMenuScreen.bin";
constexpr const char* StatsMenu = "data/ui/statsmenu/statsmenu.bin";
constexpr const char* StatsScreen = "data/ui/statsscreen/statsscreen.bin";
constexpr const char* SponsorshipMenu = "data/ui/sponsorshipmenu/sponsorshipmenu.bin";
constexpr const char* SponsorshipNotice = "data/ui/sponsorship_notice/sponsorship_notice.bin";
constexpr const char* HelpfulTidbits = "data/ui/helpfultidbits/helpfultidbits.bin";
constexpr const char* LetterBox = "data/ui/letterbox/letterbox.bin";
constexpr const char* Hud = "data/ui/hud/hud.bin";
constexpr const char* Tutorial = "data/ui/tutorial/tutorial.bin";
constexpr const char* EndOfGame = "data/ui/endofgame/endofgame.bin";
}  // namespace ScreenBanks

namespace ScreenSounds {
constexpr const char* Click = "data/sounds/ui/downclick.wav";
constexpr const char* Hover = "data/sounds/ui/rollover.wav";
constexpr const char* InGameClick = "data/sounds/ui/ingame_downclick.wav";
constexpr const char* InGameHover = "data/sounds/ui/ingame_rollover.wav";
}  // namespace ScreenSounds

struct InterfaceSounds {
    uint32_t click = 0;
    uint32_t hover = 0;
};

// Menus always run on the software rasterizer, and keys queue no game actions while they are up.
void FrontEndPreamble();
// Input suspended only (screens that keep the current rasterizer).
void SuspendGameInput();
// Registers the pair of sounds with the world's registry; 0 for a sound it cannot register.
InterfaceSounds RegisterInterfaceSounds(bool inGame);
// A sound registered by path: its index, or -1 without a registry.
int32_t RegisterSound(const char* path);

// Loads the bank of a screen that cannot be shown without it. A bank that is missing or damaged
// ends the program (EndProgramForMissingData); false then. Optional pictures (the splashes) load
// their banks directly and stay silent.
bool LoadScreenBank(CUIActionLayer& layer, const char* path);

// A picture element of the layer's bank at (x, y); the sprite (null when the name is missing) is
// moved there too. The element is added to the layer's manager.
CUISprite* AddPicture(CUIActionLayer& layer, int32_t id, const char* spriteName, int x = 0,
                      int y = 0);
// A button of the layer's bank; hotkey -1 for none.
CUIButton* AddButton(CUIActionLayer& layer, int32_t id, const char* spriteName,
                     const InterfaceSounds& sounds, int x = 0, int y = 0, int hotkey = -1);

// Escape and Return where a screen names no keys of its own: the key presses the button of that
// id (-1 none) as a click would, Escape the one that backs out, Return the one that goes on.
void PressButtonForKey(CUIActionLayer& layer, const InputEvent& event, int32_t escapeId, int32_t returnId);

// The sprite's loop, visible and animate flags; nothing for a missing sprite.
void SetSpriteFlags(CSprite* sprite, bool loop, bool visible, bool animate);
// The top-left corner that centres a picture of w x h on the resolution in the settings.
void CentreOnSettings(int w, int h, int& x, int& y);
