// The career: a map of seven locations, each a level with its own list of challenges read from
// the level's "challenge_list.ini". Start loads the location's level with the chosen challenge.
#pragma once

#include <cstdint>
#include <string>

#include "engine/runtime/GameActionLayer.h"

class CSprite;
class CUIButtonGroup;
class CUIListBox;
class CUITextField;

namespace CareerId {
constexpr int32_t Background = 0;
constexpr int32_t Cancel = 1;
constexpr int32_t Start = 5;
constexpr int32_t Title = 6;
constexpr int32_t NextLocation = 7;
constexpr int32_t PreviousLocation = 8;
constexpr int32_t ChallengeList = 30;
constexpr int32_t FirstLocation = 100;
constexpr int32_t Description = 200;
constexpr int32_t LockedMark = 201;
}  // namespace CareerId

constexpr int32_t kCareerLocations = 7;
// The screen keeps this many challenges of a location; a list naming more offers only these.
constexpr int32_t kCareerChallengeSlots = 10;

// The location's name, its short name (for the introduction pictures) and the map picture's
// location word; null outside 0..6.
const char* GetCareerLocationName(int32_t location);
const char* GetCareerLocationShortName(int32_t location);
// "MAP_Complete_", "MAP_Incomplete_" or "MAP_Locked_" and the location's map word.
std::string GetCareerMapSpriteName(int32_t location, bool complete, bool unlocked);

// A challenge keyword of the list, compared exactly; any other word is a flag challenge.
int32_t ChallengeKindOfKeyword(const char* keyword);
// The number the list shows for a challenge: the leading decimal of its parameter text, or for the
// obstacle course that of the text's second field (fields split at commas and line feeds).
int32_t ChallengeListNumber(int32_t kind, const char* params);

// What a location's "challenge_list.ini" offers.
struct CareerChallengeList {
    int32_t count = 0;  // 0 to kCareerChallengeSlots
    int32_t listed = 0; // what "num_challenges" said
    int32_t kinds[kCareerChallengeSlots] = {};
    int32_t numbers[kCareerChallengeSlots] = {};
};
// A missing file lists nothing; a list of more than kCareerChallengeSlots is cut to them, with a
// line to the debug output.
CareerChallengeList ReadCareerChallengeList(const std::string& path);
// The "params%i" text of that challenge ("" when missing), at most 255 characters.
std::string ReadCareerChallengeParams(const std::string& path, int32_t index);
// The list file of the world's level folder.
std::string CareerChallengeListPath();

class CCareerModeScreen : public CUIActionLayer {
public:
    CCareerModeScreen() = default;

    void Init(bool authoritative) override;
    void Update(float dt) override;

    void ShowLocation();
    void ReadChallengeList();
    std::string ReadChallengeParams(int32_t index) const;
    void UpdateDescription();
    bool IsLocationComplete(int32_t parkIndex) const;
    // Loads the location's level and its in-game logic; false when the level cannot be loaded.
    bool StartLevel();

    struct Location {
        const char* name = nullptr;
        uint8_t unlocked = 0;
        uint8_t complete = 0;
        CSprite* mapSprite = nullptr;
    };

    CUIButtonGroup* locationGroup = nullptr;
    CSprite* lockedMark = nullptr;
    CUITextField* titleField = nullptr;
    CUIListBox* challengeList = nullptr;
    CUITextField* descriptionField = nullptr;
    CareerChallengeList challenges;
    int32_t rememberedSelection = -1;
    int32_t currentLocation = 0;
    Location locations[kCareerLocations];

private:
    void ChangeLocation(int32_t location);
    void StartChallenge();
};
