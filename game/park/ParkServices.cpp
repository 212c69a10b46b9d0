/*
 * Looks up the running park afresh on each call and hands out its logic, state, grid or profile,
 * so callers keep no pointer of their own and must be ready for null when the world is not a park.
 * The pointer functions go through the current world instead and need no park. The rest are plain
 * lookups between challenges, career places and terrain indices, which answer -1 or null outside
 * their tables, and small resets of park records.
 */
#include "game/park/ParkServices.h"

#include "engine/core/CachedCast.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/WorldServices.h"
#include "engine/ui/MouseCursor.h"
#include "engine/ui/SpriteBank.h"
#include "game/park/SkatePark.h"

namespace {
constexpr const char* kTerrainFolders[kTerrainFolderCount] = {
    "data/terrain/warehouse",
    "data/terrain/new_house",
    "data/terrain/the_roman_empire_at_the_height_of_its_power",
    "data/terrain/California",
    "data/terrain/Mayan_Temple",
    "data/terrain/china",
    "data/terrain/Russia",
    "data/terrain/France",
    "data/terrain/Rome",
    "data/terrain/new_york",
};
}  // namespace

CSkatePark* GetSkatePark() { return CachedDynamicCast<CSkatePark>(GetGameWorld()); }

CGameLogic* GetGameLogic() {
    CSkatePark* park = GetSkatePark();
    return park ? park->gameLogic : nullptr;
}

CPlayState* GetPlayState() {
    CSkatePark* park = GetSkatePark();
    return park ? park->gameLogic.State() : nullptr;
}

CGrid* GetParkGrid() {
    CSkatePark* park = GetSkatePark();
    return park ? park->grid : nullptr;
}

CUserProfile* GetWorldProfile() {
    CSkatePark* park = GetSkatePark();
    return park ? &park->GetUserProfile() : nullptr;
}

void SetMouseCursorShown(bool shown) {
    CGameWorld* world = GetCurrentWorld();
    CSprite* sprite = world && world->mouseCursor ? world->mouseCursor->GetSprite() : nullptr;
    if (sprite) sprite->m_loop = sprite->m_visible = sprite->m_animate = shown ? 1 : 0;
}

bool IsMouseCursorShown() {
    CGameWorld* world = GetCurrentWorld();
    CSprite* sprite = world && world->mouseCursor ? world->mouseCursor->GetSprite() : nullptr;
    return sprite && sprite->m_visible;
}

const char* GetTerrainFolder(int32_t terrainIndex) {
    if (terrainIndex < 0 || terrainIndex >= kTerrainFolderCount) return nullptr;
    return kTerrainFolders[terrainIndex];
}

int32_t GetTerrainUnlockedByChallenge(int32_t challenge) {
    // Challenge 9 gives 31, which lies outside the ten folders: GetTerrainFolder(31) is null.
    static constexpr int32_t kTable[] = {1, 2, 3, 7, 5, 6, 9, 8, 4, 31};
    if (challenge < 0 || challenge >= int32_t(sizeof kTable / sizeof kTable[0])) return -1;
    return kTable[challenge];
}

int32_t CareerMapToTerrainIndex(int32_t location) {
    static constexpr int32_t kTable[] = {3, 7, 8, 4, 5, 6, 9};
    if (location < 0 || location >= int32_t(sizeof kTable / sizeof kTable[0])) return -1;
    return kTable[location];
}

// The inverse of CareerMapToTerrainIndex, so the two must change together: place 1 is terrain 7
// there, and 7 gives 1 here. Terrains 0 to 2 have no career place and give -1.
int32_t TerrainIndexToCareerMap(int32_t terrainIndex) {
    switch (terrainIndex) {
    case 3: return 0;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    case 7: return 1;
    case 8: return 2;
    case 9: return 6;
    default: return -1;
    }
}

void InitParkFlagRecord(ParkFlagRecord& record) { record = ParkFlagRecord(); }

void ResetParkGameState(ParkGameState& state) { state = ParkGameState(); }

double AdjustBalanceRecord(double* record, double amount, bool set) {
    if (!record) return 0.0;
    if (set) {
        *record = amount;
    } else {
        *record += amount;
        // The negated test also catches NaN, which fails every comparison. A balance of 5 with -8
        // added becomes 0, not -3.
        if (!(*record >= 0.0)) *record = 0.0;
    }
    return *record;
}
