// The banks of the screens around playing a park: the instant-action choice, the heads-up
// display, the pause menu, the confirmation, the saved notice and the challenge introductions.
// The places of their buttons are shared with the tests that click them.
#pragma once

#include <string>

#include "tools/datakit/Layout.h"

namespace datakit {

constexpr ButtonPlace kInstantActionCancel = {"CancelButton", "Cancel", 440, 392, 599, 423};
constexpr ButtonPlace kInstantActionStart = {"StartButton", "Start", 440, 432, 599, 467};
constexpr ButtonPlace kInstantActionBudgets[] = {
    {"EasyButton", "Easy", 40, 392, 159, 423},
    {"MediumButton", "Medium", 170, 392, 289, 423},
    {"HardButton", "Hard", 300, 392, 419, 423},
};
// The level list's rows start at this top and are this far apart (the list's font and spacing).
constexpr int32_t kInstantActionListLeft = 54;
constexpr int32_t kInstantActionListTop = 171;

// The pause menu's buttons on a 640 x 480 layout.
constexpr ButtonPlace kPauseResume = {"ResumeButton", "Resume", 220, 170, 419, 209};
constexpr ButtonPlace kPauseSave = {"SaveButton", "Save Park", 220, 220, 419, 259};
constexpr ButtonPlace kPauseAbort = {"AbortButton", "Quit Park", 220, 270, 419, 309};

// The confirmation's picture size; its buttons lie relative to the picture's corner.
constexpr int32_t kConfirmationWidth = 320;
constexpr int32_t kConfirmationHeight = 160;
constexpr ButtonPlace kConfirmationYes = {"Yes", "Yes", 40, 104, 139, 139};
constexpr ButtonPlace kConfirmationNo = {"No", "No", 180, 104, 279, 139};

// The heads-up display's bar colour.
constexpr uint32_t kHudBarRgb = 0x333366;

bool WriteInstantActionBank(const std::string& dataFolder);
bool WriteHudBank(const std::string& dataFolder);
bool WriteEscapeMenuBank(const std::string& dataFolder);
bool WriteDialogBanks(const std::string& dataFolder);
bool WriteChallengeIntroBank(const std::string& dataFolder);
// All of the above.
bool WritePlayScreenBanks(const std::string& dataFolder);

}  // namespace datakit
