// Where the generated screens put their buttons, shared by the generator and the tests that
// check the screens it draws. Rectangles are inclusive screen pixels.
#pragma once

#include <cstdint>

namespace datakit {

struct ButtonPlace {
    const char* sprite;
    const char* label;
    int32_t left, top, right, bottom;
};

constexpr int32_t kMenuButtonLeft = 220;
constexpr int32_t kMenuButtonWidth = 200;
constexpr int32_t kMenuButtonHeight = 40;

// The main menu's buttons, top to bottom.
constexpr ButtonPlace kMainMenuButtons[] = {
    {"InstantActionButton", "Instant Action", 220, 150, 419, 189},
    {"CareerModeButton", "Career", 220, 200, 419, 239},
    {"LoadButton", "Load Park", 220, 250, 419, 289},
    {"OptionsButton", "Options", 220, 300, 419, 339},
    {"CreditsButton", "Credits", 220, 350, 419, 389},
    {"ExitButton", "Exit", 220, 400, 419, 439},
};

constexpr ButtonPlace kCreditsOkButton = {"OkButton", "OK", 520, 410, 619, 449};

// Colours of the button states (RGB), normal, hover and pressed, and of the menu's backdrop at
// its top-left corner.
constexpr uint32_t kButtonNormalRgb = 0x3366CC;
constexpr uint32_t kButtonHoverRgb = 0xFFCC00;
constexpr uint32_t kButtonPressedRgb = 0xCC3300;
constexpr uint32_t kMenuBackdropTopRgb = 0x003366;

// Frames of the splash pictures and how long each is shown (ms).
constexpr int kSplashFrames = 5;
constexpr float kSplashFrameMs = 700.0f;

}  // namespace datakit
