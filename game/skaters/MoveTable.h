// The skaters' move (trick) table: every animation a skater plays and every trick it can perform,
// by move number, with the key sequence that performs it; the move ranges per category; and the
// skater sound table. All three are global and filled from the skater mesh loaded last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/park/InputActions.h"

struct AnimTrack;
class AnimTrackTable;
class CMeshInstance;
class CResourceManager;

constexpr uint32_t SKATER_MOVE_COUNT = 67;
constexpr uint32_t MOVE_CATEGORY_COUNT = 8;

// Move categories.
enum MoveCategory : uint32_t {
    MOVE_LOCOMOTION = 0,
    MOVE_COASTING = 1,
    MOVE_FLIP = 2,
    MOVE_AIR_TRICK = 3,
    MOVE_GRIND = 4,
    MOVE_MANUAL = 5,
    MOVE_CRASH = 7,
};

// Move numbers the skater code names directly.
enum SkaterMoveNumber : int32_t {
    MOVE_IDLE = 0,
    MOVE_WALK = 1,
    MOVE_WALK_STAIRS = 2,
    MOVE_WALK_INJURED = 3,
    MOVE_CROUCH = 4,
    MOVE_LAUNCH = 5,
    MOVE_LAND_PERFECT = 6,
    MOVE_LAND_OFF_BALANCE = 7,
    MOVE_PICKUP_BOARD = 8,
    MOVE_PUT_DOWN_BOARD = 9,
    MOVE_FOOT_STOP = 10,
    MOVE_TAIL_STOP = 11,
    MOVE_COAST = 12,
    MOVE_COAST_LEFT_IN = 13,
    MOVE_COAST_LEFT = 14,
    MOVE_COAST_LEFT_OUT = 15,
    MOVE_COAST_RIGHT_IN = 16,
    MOVE_COAST_RIGHT = 17,
    MOVE_COAST_RIGHT_OUT = 18,
    MOVE_PUSH_IN = 19,
    MOVE_PUSH = 20,
    MOVE_PUSH_OUT = 21,
    MOVE_BUMP_INTO = 22,
    MOVE_OLLIE = 23,
    MOVE_RAIL_SLIDE = 42,
    MOVE_NOSE_GRIND = 49,  // the first of the grinds proper, after the slides
    MOVE_MANUAL_FIRST = 53,
    MOVE_CRASH_FIRST = 55,
    MOVE_RUN = 60,
    MOVE_FLAIL = 61,
    MOVE_TAUNT_FIRST = 62,
};

// Input actions of the key sequences.
enum TrickKey : uint32_t {
    TRICK_KEY_UP = InputAction::Up,
    TRICK_KEY_DOWN = InputAction::Down,
    TRICK_KEY_LEFT = InputAction::Left,
    TRICK_KEY_RIGHT = InputAction::Right,
    TRICK_KEY_OLLIE = InputAction::Ollie,  // "CTRL"
    TRICK_KEY_GRIND = InputAction::Grind,  // "SHIFT"
};

struct CSkaterMove {
    const AnimTrack* animation = nullptr;  // null while the table is not built or the mesh lacks it
    float difficulty = 0.0f;
    uint32_t category = 0;
    char displayName[64] = {};
    std::vector<uint32_t> keys;
};

struct MoveRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

// The table, SKATER_MOVE_COUNT records.
CSkaterMove* GetMoveTable();
// Move n, or null past the table.
const CSkaterMove* GetSkaterMove(int64_t n);
// The moves drawn or listed for a category; empty for categories without a range.
MoveRange GetMoveRange(uint32_t category);

// Fills one record; also stamps the track with its move number.
void SetMove(CSkaterMove& move, int32_t n, AnimTrack* track, const char* name, uint32_t category, float difficulty,
             const char* keys);

// Fills the move table, the ranges and the sound table from a skater mesh's animation set. The
// taunts are taken only from the monkey's mesh (a name containing "simianjoe"). Without a set
// nothing changes. The tracks are kept in copies owned by the table, one per mesh name, so the
// records and the animations started from them outlive the skater and the mesh.
void BuildMoveTable(const char* meshName, const AnimTrackTable* animationSet, CResourceManager* registry);
void BuildMoveTable(CMeshInstance& skaterMesh, CResourceManager* registry);

// The key text of move n ("Left + Right + CTRL"); with hint one key other than the last is "?".
void FormatTrickKeys(int64_t n, std::string& text, bool hint);
// The name of a key code, or the empty text.
const char* GetTrickKeyName(uint32_t code);

// Back to the empty table of program start, dropping the kept tracks; for tests.
void ResetMoveTable();

// --- skater sounds ---

enum SkaterSoundSlot : uint32_t {
    SKATER_SOUND_OLLIE = 0,
    SKATER_SOUND_LAND_OFF_BALANCE = 1,
    SKATER_SOUND_START_GRIND = 2,
    SKATER_SOUND_START_SLIDE = 3,
    SKATER_SOUND_EXIT_GRIND = 4,
    SKATER_SOUND_EXIT_SLIDE = 5,
    SKATER_SOUND_CRASH_FIRST = 6,  // five crash sounds, 6 to 10
    SKATER_SOUND_CASH_FOR_TRICK = 11,
    SKATER_SOUND_COOL_TRICK_VOICE = 12,
    SKATER_SOUND_CHANGE_DIRECTION = 13,
    SKATER_SOUND_PUSH = 14,
    SKATER_SOUND_PUSH_WOOD = 15,
    SKATER_SOUND_PUT_BOARD_DOWN = 16,
    SKATER_SOUND_PICK_BOARD_UP = 17,
    SKATER_SOUND_GRIND_EXIT = 18,
    SKATER_SOUND_HIT_WALL = 19,
    SKATER_SOUND_HIT_SIGN = 20,
    SKATER_SOUND_FALL = 21,
    SKATER_SOUND_TAUNT_FIRST = 22,  // five monkey taunts, 22 to 26
    SKATER_SOUND_SINGLE_COUNT = 27,
};

enum SurfaceSoundGroup : uint32_t {
    SURFACE_SOUNDS_CONCRETE = 0,
    SURFACE_SOUNDS_WOOD = 1,
    SURFACE_SOUNDS_METAL = 2,
    SURFACE_SOUNDS_WATER = 3,
    SURFACE_SOUNDS_LAVA = 4,
    SURFACE_SOUNDS_SWIMMING = 5,
    SURFACE_SOUND_GROUP_COUNT = 6,
};

enum SurfaceSoundKind : uint32_t {
    SURFACE_SOUND_SKATE = 0,
    SURFACE_SOUND_SLIDE = 1,
    SURFACE_SOUND_GRIND = 2,
    SURFACE_SOUND_WALK = 3,
    SURFACE_SOUND_LAND = 4,
    SURFACE_SOUND_RUN = 5,
    SURFACE_SOUND_SKID = 6,
    SURFACE_SOUND_KIND_COUNT = 7,
};

// Resource indexes, -1 for no sound.
struct SkaterSoundTable {
    int32_t single[SKATER_SOUND_SINGLE_COUNT];
    int32_t surface[SURFACE_SOUND_GROUP_COUNT][SURFACE_SOUND_KIND_COUNT];
};

SkaterSoundTable& GetSkaterSounds();
// The files of the table, for the data that has to provide them; null where a slot has none.
const char* GetSkaterSoundFile(uint32_t slot);
const char* GetSurfaceSoundFile(uint32_t group, uint32_t kind);
