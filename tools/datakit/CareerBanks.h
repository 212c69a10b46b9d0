// The career's data: the map screen's bank and each career level's "challenge_list.ini". The
// places of the map's buttons are shared with the tests that click them.
#pragma once

#include <string>

#include "tools/datakit/Layout.h"

namespace datakit {

constexpr ButtonPlace kCareerCancel = {"CancelButton", "Cancel", 330, 428, 469, 463};
constexpr ButtonPlace kCareerStart = {"StartButton", "Start", 480, 428, 619, 463};
constexpr ButtonPlace kCareerPrevious = {"Button_Level_Dec", "<", 228, 160, 254, 190};
constexpr ButtonPlace kCareerNext = {"Button_Level_Inc", ">", 260, 160, 286, 190};
// The map's location markers, by location 0 to 6 (labels are the location names).
constexpr ButtonPlace kCareerLocations[7] = {
    {"VeniceBeach", "Venice Beach", 306, 150, 411, 177}, {"Paris", "Paris", 452, 118, 541, 145},
    {"Rome", "Rome", 494, 176, 583, 203},                {"Mayan", "Mayan Temple", 318, 236, 423, 263},
    {"China", "China", 520, 262, 609, 289},              {"Moscow", "Moscow", 520, 78, 609, 105},
    {"NewYork", "New York", 384, 96, 473, 123},
};
// The challenge list's first row and the rows' pitch.
constexpr int32_t kCareerListLeft = 29;
constexpr int32_t kCareerListTop = 201;
// The marker colours: completed, open, locked.
constexpr uint32_t kCareerCompleteRgb = 0x339933;
constexpr uint32_t kCareerOpenRgb = 0xCC6600;
constexpr uint32_t kCareerLockedRgb = 0x666666;
// What the first location's first challenge asks (the cash goal) and what completes the location.
constexpr int32_t kFirstCashTarget = 15000;

bool WriteCareerData(const std::string& dataFolder);
// Whether the career list of the park with that terrain index names the challenge keyword.
bool CareerParkHasChallenge(int32_t terrainIndex, const char* keyword);

}  // namespace datakit
