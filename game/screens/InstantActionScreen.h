// Free play: the player picks a level from the list and a starting budget, and Start loads it
// with the in-game panels.
#pragma once

#include <cstdint>

#include "engine/runtime/GameActionLayer.h"
#include "game/park/UserProfile.h"

class CSprite;
class CUIButtonGroup;
class CUIScrollListBox;
class CUITextField;

namespace InstantActionId {
constexpr int32_t Cancel = 1;
constexpr int32_t Easy = 2;
constexpr int32_t Medium = 3;
constexpr int32_t Hard = 4;
constexpr int32_t Start = 5;
constexpr int32_t Budget = 6;
constexpr int32_t LevelList = 7;
constexpr int32_t LockedMark = 999;
}  // namespace InstantActionId

// The row value of the tutorial; 0 to 2 are parks, 3 to 9 career locations (value - 3).
constexpr int32_t kTutorialRowValue = 10;
constexpr uint8_t kTutorialParkIndex = 255;
// Bit 31 of a profile's unlocked-parks mask means the career is won.
constexpr uint32_t kCareerWonBit = 0x80000000u;
constexpr int32_t kCareerWonBudget = 10000000;
constexpr const char* kCareerWonBudgetText = "$10,000,000";

struct InstantActionRow {
    const char* text;
    int32_t value;
};
// The rows of the level list, in list order.
extern const InstantActionRow kInstantActionRows[11];

// The park a row value stands for; 255 for the tutorial, -1 for no row value.
int32_t ParkIndexOfRowValue(int32_t value);
// The budget of a budget button; 0 for any other id.
int32_t BudgetOfButton(int32_t id);

// The parks open to the player are those of the world's profile.
class CInstantActionScreen : public CUIActionLayer {
public:
    void Init(bool authoritative) override;
    void Update(float dt) override;
    // Escape goes back, Return starts the chosen park.
    void HandleInput(const InputEvent& event) override;

    // The park's starting state for free play, then the level start; false, with the screen
    // still up, when the level cannot be loaded.
    bool StartPark(int32_t parkIndex, int32_t startBudget);
    // Loads the park's level with the in-game panels of free play and closes this screen.
    bool StartLevel();

    CUIButtonGroup* budgetGroup = nullptr;
    CSprite* thumbnail = nullptr;
    CSprite* lockedMark = nullptr;
    CUITextField* budgetField = nullptr;
    CUIScrollListBox* levelList = nullptr;
    int32_t budget = 0;

private:
    // Whether the world's profile has the park open.
    static bool IsParkUnlocked(int32_t parkIndex);
    void OnRowClicked();
    void OnStart();
};
