// The data of riding for points: the exhibition dialog and results, the riding overlay's score
// font, the monkey challenge's panels, its sounds, and per level the monkey's recorded runs (the
// exhibition's start places come with the career's other location files).
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Vector3.h"
#include "tools/datakit/Layout.h"

namespace datakit {

// The exhibition dialog's buttons, from its top-left corner.
constexpr ButtonPlace kExhibitionButtons[] = {
    {"Practice", "Practice", 28, 274, 148, 307},
    {"Exhibition", "Exhibition $400", 160, 274, 300, 307},
};
constexpr ButtonPlace kCameraButtons[] = {
    {"close", "Close", 96, 234, 145, 255},
    {"near", "Near", 150, 234, 199, 255},
    {"far", "Far", 204, 234, 253, 255},
    {"max", "Max", 258, 234, 300, 255},
};
constexpr int kExhibitionDialogWidth = 320, kExhibitionDialogHeight = 320;
constexpr uint32_t kExhibitionButtonRgb = 0x993300;  // Practice and Exhibition in their normal state
// The results screen's buttons, from its top-left corner.
constexpr ButtonPlace kResultsButtons[] = {
    {"retry_button", "Retry", 96, 356, 215, 391},
    {"quit_button", "Quit", 300, 356, 419, 391},
};
constexpr int kResultsWidth = 512, kResultsHeight = 408;
// The monkey's panels: the dialog's buttons from its corner, the intro's button from its corner.
constexpr ButtonPlace kMonkeyDialogButtons[] = {
    {"Button_watch", "Watch (W)", 24, 40, 148, 74},
    {"Button_try", "Try (Enter)", 160, 40, 284, 74},
};
constexpr ButtonPlace kMonkeyBeginButton = {"Button_begin", "Begin", 103, 118, 203, 148};
constexpr int kMonkeyDialogWidth = 308, kMonkeyDialogHeight = 118;
constexpr int kMonkeyIntroWidth = 306, kMonkeyIntroHeight = 160;
constexpr int kMonkeyHudWidth = 212, kMonkeyHudHeight = 78;

bool WriteRidingBanks(const std::string& dataFolder);
bool WriteRidingSounds(const std::string& dataFolder);
struct ParkPlace;
// "monkeysee.bin" in the level's folder, placed where the game sees the park: moved by gameOffset.
bool WriteRidingLevelData(const std::string& levelFolder, const ParkPlace& park, const CVector3& gameOffset);

}  // namespace datakit
