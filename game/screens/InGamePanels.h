// What the in-game panels (tool bars, build menus and dialogs, popups) share: the configured
// screen size, hover help, and the makers of the panels the tool bars open that other screens
// define.
#pragma once

#include <cstddef>
#include <cstdint>

class CMainToolBar;
class CUIActionLayer;
struct DibRect;

// The resolution in the settings as the level is drawn at it (640 x 480 without settings).
uint32_t ConfiguredScreenWidth();
uint32_t ConfiguredScreenHeight();

// The park's hover-help label shows the text this tick; panel, when given, is the strip whose
// button the text explains, and the text stands beside it.
void ShowTooltip(const char* text, const DibRect* panel = nullptr);

struct HoverHelpText {
    int32_t id;
    const char* text;
};
// Half a second over the same element shows its text of the table in the hover label.
void UpdateHoverHelp(int32_t hovered, float dt, float& hoverTime, int32_t& lastHovered, const HoverHelpText* table,
                     size_t count);
// The mouse cursor sprite loops, shows and animates.
void ShowMouseCursorSprite();

// Screens the tool bars open but do not define. A panel whose maker is not installed does not
// open; its tool button springs back.
struct InGamePanelMakers {
    CUIActionLayer* (*sponsorshipMenu)(CMainToolBar* owner, int x, int y) = nullptr;
    CUIActionLayer* (*statsMenu)(CMainToolBar* owner, int x, int y) = nullptr;
    CUIActionLayer* (*hints)(CMainToolBar* owner) = nullptr;
    // The pause menu; offerSave 1 offers saving.
    CUIActionLayer* (*pauseMenu)(int offerSave) = nullptr;
    CUIActionLayer* (*letterBox)() = nullptr;
};
InGamePanelMakers& GetInGamePanelMakers();
// The panels this build has: the pause menu, the hints and the letter box.
void InstallInGamePanels();
