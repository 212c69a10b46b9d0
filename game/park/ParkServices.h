// Process-wide accessors for the park and its in-game logic, the level tables of the park and the
// career, and the park's record initialisers.
#pragma once

#include <cstdint>

class CGameLogic;
class CGrid;
class CPlayState;
class CSkatePark;
class CUserProfile;
struct ParkGameState;

// The game world as the park; null when there is none or it is not a park.
CSkatePark* GetSkatePark();
CGameLogic* GetGameLogic();
// The in-game logic's state that the park and its skaters share; null outside a level.
CPlayState* GetPlayState();
// The park's grid; null before a level has built one.
CGrid* GetParkGrid();
// The park's player profile; null without a park.
CUserProfile* GetWorldProfile();

// The game's pointer, shown and hidden through its sprite's loop, visible and animate flags;
// shown is false without a pointer.
void SetMouseCursorShown(bool shown);
bool IsMouseCursorShown();
inline void ShowMouseCursor() { SetMouseCursorShown(true); }

// The ten level folders by terrain index; null outside 0..9.
constexpr int kTerrainFolderCount = 10;
const char* GetTerrainFolder(int32_t terrainIndex);
int32_t GetTerrainUnlockedByChallenge(int32_t challenge);
int32_t CareerMapToTerrainIndex(int32_t location);
int32_t TerrainIndexToCareerMap(int32_t terrainIndex);

struct ParkFlagRecord {
    uint32_t word = 0;
    uint8_t first = 0;
    uint8_t second = 1;
};
void InitParkFlagRecord(ParkFlagRecord& record);
// The park's game-state block to its reset values; the terrain index is left alone.
void ResetParkGameState(ParkGameState& state);
// set: the value becomes amount; else amount is added and a result below 0 becomes 0.
double AdjustBalanceRecord(double* record, double amount, bool set);
