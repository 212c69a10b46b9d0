/*
 * Holds the fixed lists of skater moves and sound files and turns them into the global tables that
 * skaters read. Both BuildMoveTable forms lead to BuildTable, which keeps a copy of the mesh's
 * animation set, finds each move's track in it by name, fills the records through SetMove, then
 * copies the ranges and registers the sounds. Each build writes over the one before, except that
 * the taunts stay until the next monkey mesh. Before the first build and after ResetMoveTable,
 * records have no track, ranges are empty and sounds are -1.
 */
#include "game/skaters/MoveTable.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "engine/runtime/ResourceManager.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/NodeAnimState.h"
#include "engine/scene/ShadedMesh.h"

namespace {

// One row of the fixed list: track is the name looked up in the animation set, name the text shown
// to the player, and keys the sequence in the letters KeyCode understands.
struct MoveDefinition {
    const char* track;
    const char* name;
    uint32_t category;
    float difficulty;
    const char* keys;
};

// The row position is the move number, so rows must stay in step with SkaterMoveNumber,
// kBuildOrder and kRanges; inserting one shifts every move after it.
const MoveDefinition kMoves[SKATER_MOVE_COUNT] = {
    {"idle", "Idle", 0, 0.0f, ""},
    {"walk", "Walk", 0, 0.0f, ""},
    {"walkstairs", "Walk up Stairs", 0, 0.0f, ""},
    {"walkinjured", "Walk Injured", 0, 0.0f, ""},
    {"crouch", "Crouch", 0, 0.0f, ""},
    {"takeoff", "Launch", 0, 0.0f, ""},
    {"landperfect", "Land Perfect", 0, 0.0f, ""},
    {"LandOffBalance1", "Land Off Balance", 0, 0.0f, ""},
    {"PickupBoard", "Pickup Board", 0, 0.0f, ""},
    {"PutBoardDown", "Put Down Board", 0, 0.0f, ""},
    {"footstop", "Foot Stop", 0, 0.0f, ""},
    {"stop1", "Tail Stop", 0, 0.0f, ""},
    {"coast", "Coast", 1, 0.0f, ""},
    {"coastleftin", "Coast Lean Left In", 1, 0.0f, ""},
    {"coastleft", "Coast Lean Left", 1, 0.0f, ""},
    {"coastleftout", "Coast Lean Left Out", 1, 0.0f, ""},
    {"coastrightin", "Coast Lean Right In", 1, 0.0f, ""},
    {"coastright", "Coast Lean Right", 1, 0.0f, ""},
    {"coastrightout", "Coast Lean Right Out", 1, 0.0f, ""},
    {"Pushin", "Push In", 1, 0.0f, ""},
    {"Push", "Push", 1, 0.0f, ""},
    {"Pushout", "Push Out", 1, 0.0f, ""},
    {"BumpInto", "Bump Into", 1, 0.0f, ""},
    {"ollie", "Ollie", 2, 0.0f, "1"},
    {"KICKFLIP", "Kick Flip", 2, 0.12f, "UD1"},
    {"SHUVIT", "Shuvit", 2, 0.1f, "LR1"},
    {"indy", "Indy", 3, 0.2f, "U1"},
    {"INDYNOSEBONE", "Indy Nosebone", 3, 0.2f, "D1"},
    {"METHOD", "Method", 3, 0.25f, "LL1"},
    {"Judo", "Judo", 3, 0.25f, "RR1"},
    {"stiffy", "Stiffy", 3, 0.3f, "UU1"},
    {"BENIHANA", "Benihanna", 3, 0.3f, "DD1"},
    {"JAPAN", "Japan Air", 3, 0.5f, "LRLR1"},
    {"TAILGRAB", "Tailgrab", 3, 0.2f, "L1"},
    {"NOSEGRAB", "Nosegrab", 3, 0.2f, "R1"},
    {"MADONNA", "Madonna", 3, 0.6f, "UDUD1"},
    {"rocket", "Rocket", 3, 0.6f, "UUU1"},
    {"airwalk", "Airwalk", 3, 0.8f, "RRR1"},
    {"christ", "Christ", 3, 0.6f, "LLRR1"},
    {"migtwist", "McTwist", 3, 1.0f, "LRUD1"},
    {"frontflip", "Frontflip", 3, 1.0f, "LURD1"},
    {"backflip", "Backflip", 3, 1.0f, "DRUL1"},
    {"RAILSLIDE", "Rail Slide", 4, 0.2f, "2"},
    {"TAILSLIDE", "Tail Slide", 4, 0.4f, "L2"},
    {"NOSESLIDE", "Nose Slide", 4, 0.4f, "R2"},
    {"NoseGrabTailSlide", "Nose Grab Tail Slide", 4, 0.5f, "UL2"},
    {"BluntSlide", "Blunt Slide", 4, 0.5f, "UD2"},
    {"NoseGrabBluntSlide", "Nose Grab Blunt Slide", 4, 0.6f, "UR2"},
    {"DARKSLIDE", "Dark Slide", 4, 0.8f, "LR2"},
    {"NOSEGRIND", "Nose Grind", 4, 0.4f, "U2"},
    {"5050GRIND", "50-50 Grind", 4, 0.4f, "D2"},
    {"5oGrind", "50 Grind", 4, 1.0f, "DL2"},
    {"SMITHGRIND", "Smith Grind", 4, 1.0f, "DR2"},
    {"MANUAL", "Manual", 5, 0.0f, ""},
    {"NOSEMANUAL", "Nose Manual", 5, 0.0f, ""},
    {"crash1", "Crash1", 7, 0.0f, ""},
    {"crash2", "Crash2", 7, 0.0f, ""},
    {"crash3", "Crash3", 7, 0.0f, ""},
    {"crash4", "Crash4", 7, 0.0f, ""},
    {"crash5", "Crash5", 7, 0.0f, ""},
    {"run", "Run", 0, 0.0f, ""},
    {"flail", "Flail", 0, 0.0f, ""},
    {"tuant1", "Taunt", 0, 0.0f, ""},
    {"tuant2", "Taunt", 0, 0.0f, ""},
    {"tuant3", "Taunt", 0, 0.0f, ""},
    {"tuant4", "Taunt", 0, 0.0f, ""},
    {"tuant5", "Taunt", 0, 0.0f, ""},
};

// Every move but the taunts, in the order the table is filled.
constexpr uint8_t kBuildOrder[] = {0,  1,  2,  3,  60, 4,  5,  6,  7,  8,  9,  10, 11, 61, 12, 13, 14, 15, 16, 17, 18,
                                   19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                                   40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59};
// 67 moves less the 5 taunts leave 62 entries. This catches a missing number, but not one listed
// twice in place of another.
static_assert(sizeof(kBuildOrder) == SKATER_MOVE_COUNT - 5);

// First move and count for each category, in MoveCategory order. The ranges need not match the
// category field of the records: air tricks run from 23 to 23 + 19 - 1 = 41 and so include the
// three flip moves, and the crash range covers 55 to 57 although 58 and 59 are crashes as well.
const MoveRange kRanges[MOVE_CATEGORY_COUNT] = {{0, 0}, {0, 0}, {23, 3}, {23, 19}, {42, 11}, {53, 2}, {0, 0}, {55, 3}};

// Indexed by SkaterSoundSlot, so the order is fixed by that enum. Slots 4 and 18 name the same
// file.
const char* const kSingleSounds[SKATER_SOUND_SINGLE_COUNT] = {
    "data/sounds/skating/ollie.wav",
    "data/sounds/skating/land_off_balance.wav",
    "data/sounds/skating/start_grind.wav",
    "data/sounds/skating/start_slide.wav",
    "data/sounds/skating/exit_grind.wav",
    "data/sounds/skating/exit_slide.wav",
    "data/sounds/skating/crash_1.wav",
    "data/sounds/skating/crash_2.wav",
    "data/sounds/skating/crash_3.wav",
    "data/sounds/skating/crash_4.wav",
    "data/sounds/skating/crash_5.wav",
    "data/sounds/skating/cash_for_trick.wav",
    "data/sounds/skating/cool_trick_voice_*.wav",
    "data/sounds/skating/change_direction.wav",
    "data/sounds/skating/push.wav",
    "data/sounds/skating/push_wood.wav",
    "data/sounds/skating/put_board_down.wav",
    "data/sounds/skating/pick_board_up.wav",
    "data/sounds/skating/exit_grind.wav",
    "data/sounds/skating/hit_wall.wav",
    "data/sounds/skating/hit_sign.wav",
    "data/sounds/skating/fall_*.wav",
    "data/sounds/monkey/taunt_a.wav",
    "data/sounds/monkey/taunt_b.wav",
    "data/sounds/monkey/taunt_c.wav",
    "data/sounds/monkey/taunt_d.wav",
    "data/sounds/monkey/taunt_e.wav",
};

// Rows follow SurfaceSoundGroup and columns SurfaceSoundKind. A null means that the surface has no
// such sound, as with lava, which has only a landing sound; it ends up as -1 in the sound table.
const char* const kSurfaceSounds[SURFACE_SOUND_GROUP_COUNT][SURFACE_SOUND_KIND_COUNT] = {
    {"data/sounds/skating/concrete/skate_concrete.wav", "data/sounds/skating/concrete/slide_concrete.wav",
     "data/sounds/skating/concrete/grind_concrete.wav", "data/sounds/walking/walk_concrete.wav",
     "data/sounds/skating/concrete/land_concrete.wav", "data/sounds/walking/run_concrete.wav",
     "data/sounds/skating/skid.wav"},
    {"data/sounds/skating/wood/skate_wood.wav", "data/sounds/skating/wood/slide_wood.wav",
     "data/sounds/skating/wood/grind_wood.wav", "data/sounds/walking/walk_wood.wav",
     "data/sounds/skating/wood/land_wood.wav", "data/sounds/walking/run_wood.wav",
     "data/sounds/skating/skid_wood.wav"},
    {"data/sounds/skating/metal/skate_metal.wav", "data/sounds/skating/metal/slide_metal.wav",
     "data/sounds/skating/metal/grind_metal.wav", "data/sounds/walking/walk_metal.wav",
     "data/sounds/skating/metal/land_metal.wav", "data/sounds/walking/run_metal.wav",
     "data/sounds/skating/skid_metal.wav"},
    {nullptr, nullptr, nullptr, "data/sounds/walking/walk_water.wav", "data/sounds/skating/water_splash.wav",
     "data/sounds/walking/run_water.wav", "data/sounds/skating/skid.wav"},
    {nullptr, nullptr, nullptr, nullptr, "data/sounds/skating/lava_splash.wav", nullptr, nullptr},
    {"data/sounds/skating/swim.wav", "data/sounds/skating/swim.wav", "data/sounds/skating/swim.wav",
     "data/sounds/skating/swim.wav", "data/sounds/skating/splash.wav", "data/sounds/skating/swim.wav",
     "data/sounds/skating/swim.wav"},
};

// Must keep the order of the key codes from TRICK_KEY_UP to TRICK_KEY_GRIND, because
// GetTrickKeyName indexes by the distance from the first.
const char* const kKeyNames[] = {"Up", "Down", "Left", "Right", "CTRL", "SHIFT"};

CSkaterMove g_moves[SKATER_MOVE_COUNT];
MoveRange g_ranges[MOVE_CATEGORY_COUNT];
// Zero can be a real resource index, so an empty table has to be filled with -1 and not merely
// zeroed.
SkaterSoundTable NoSounds() {
    SkaterSoundTable t;
    for (int32_t& s : t.single) s = -1;
    for (auto& group : t.surface)
        for (int32_t& s : group) s = -1;
    return t;
}

SkaterSoundTable g_sounds = NoSounds();

// The animation sets the records point into, one per skater mesh name. A set is copied once and
// never moved, so tracks handed out stay valid when skaters, their instances or the meshes go.
struct KeptSet {
    std::string meshName;
    // Held by pointer so that growth of g_keptSets moves only the pointer and the tracks keep
    // their addresses.
    std::unique_ptr<AnimTrackTable> set;
};
std::vector<KeptSet> g_keptSets;

// The first set seen under a name is the one that stays: a later mesh of the same name gets that
// copy even if its own set differs. Meshes without a name share the entry for the empty text.
AnimTrackTable& KeptSetFor(const char* meshName, const AnimTrackTable& source) {
    for (KeptSet& k : g_keptSets)
        if (k.meshName == meshName) return *k.set;
    g_keptSets.push_back({meshName, std::make_unique<AnimTrackTable>(source)});
    return *g_keptSets.back().set;
}

int32_t RegisterSound(CResourceManager* registry, const char* file) {
    if (!registry || !file) return -1;
    std::string path = file;
    return registry->Register(path);
}

// Fills record n from its row, with the track taken from the kept copy. A set without that track
// gives the record a null animation, even if an earlier mesh had supplied one.
void SetTableMove(AnimTrackTable& set, AnimTrackTable* instanceSet, uint32_t n) {
    const MoveDefinition& d = kMoves[n];
    SetMove(g_moves[n], int32_t(n), set.FindByName(d.track), d.name, d.category, d.difficulty, d.keys);
    // The instance plays its own copy of a track before it plays one of the table (its idle at
    // creation); that copy names its move too.
    if (instanceSet)
        if (AnimTrack* own = instanceSet->FindByName(d.track)) own->moveNumber = int32_t(n);
}

void BuildTable(const char* meshName, const AnimTrackTable* animationSet, AnimTrackTable* instanceSet,
                CResourceManager* registry) {
    // Leaves before anything is written, so the tables of the previous mesh remain in use.
    if (!animationSet) return;
    const char* name = meshName ? meshName : "";
    AnimTrackTable& set = KeptSetFor(name, *animationSet);
    for (uint8_t n : kBuildOrder) SetTableMove(set, instanceSet, n);
    // For other meshes the taunt records are skipped, not cleared, so they go on pointing into the
    // monkey's kept set.
    if (std::strstr(name, "simianjoe"))
        for (uint32_t n = MOVE_TAUNT_FIRST; n < SKATER_MOVE_COUNT; ++n) SetTableMove(set, instanceSet, n);
    for (uint32_t c = 0; c < MOVE_CATEGORY_COUNT; ++c) g_ranges[c] = kRanges[c];
    // A build without a registry sets every sound to -1, including those an earlier build had
    // registered.
    for (uint32_t s = 0; s < SKATER_SOUND_SINGLE_COUNT; ++s) g_sounds.single[s] = RegisterSound(registry, kSingleSounds[s]);
    for (uint32_t g = 0; g < SURFACE_SOUND_GROUP_COUNT; ++g)
        for (uint32_t k = 0; k < SURFACE_SOUND_KIND_COUNT; ++k)
            g_sounds.surface[g][k] = RegisterSound(registry, kSurfaceSounds[g][k]);
}

// Gives 0 for a character that is not a key, which SetMove takes as a sign to skip it.
uint32_t KeyCode(char c) {
    switch (c) {
    case 'U': return TRICK_KEY_UP;
    case 'D': return TRICK_KEY_DOWN;
    case 'L': return TRICK_KEY_LEFT;
    case 'R': return TRICK_KEY_RIGHT;
    case '1': return TRICK_KEY_OLLIE;
    case '2': return TRICK_KEY_GRIND;
    default: return 0;
    }
}

}  // namespace

CSkaterMove* GetMoveTable() { return g_moves; }

// The 64-bit parameter takes signed and unsigned move numbers alike, so the -1 of a script record
// without a move gives null and not a huge index.
const CSkaterMove* GetSkaterMove(int64_t n) {
    return n >= 0 && n < int64_t(SKATER_MOVE_COUNT) ? &g_moves[n] : nullptr;
}

MoveRange GetMoveRange(uint32_t category) { return category < MOVE_CATEGORY_COUNT ? g_ranges[category] : MoveRange{}; }

void SetMove(CSkaterMove& move, int32_t n, AnimTrack* track, const char* name, uint32_t category, float difficulty,
             const char* keys) {
    move.animation = track;
    move.difficulty = difficulty;
    move.category = category;
    // Clearing the whole buffer and copying at most 63 characters leaves a terminating zero even
    // when the name is too long.
    std::memset(move.displayName, 0, sizeof(move.displayName));
    if (name) std::strncpy(move.displayName, name, sizeof(move.displayName) - 1);
    // Lets code that holds only a playing track tell which move it belongs to.
    if (track) track->moveNumber = n;
    move.keys.clear();
    // Builds the codes in the order they are pressed: "LR1" becomes left, right, ollie. A null or
    // empty text leaves the move without keys.
    for (const char* k = keys; k && *k; ++k)
        if (const uint32_t code = KeyCode(*k)) move.keys.push_back(code);
}

void BuildMoveTable(const char* meshName, const AnimTrackTable* animationSet, CResourceManager* registry) {
    // There is no instance here, so only the tracks of the kept copy are stamped with move
    // numbers.
    BuildTable(meshName, animationSet, nullptr, registry);
}

void BuildMoveTable(CMeshInstance& skaterMesh, CResourceManager* registry) {
    if (!skaterMesh.hasAnimationSet) return;
    // The instance's set is passed twice: once as the source of the kept copy, and once so that
    // its own tracks get the move numbers too, since stamping the copy doesn't reach them.
    BuildTable(skaterMesh.mesh ? skaterMesh.mesh->GetName() : "", &skaterMesh.animationSet, &skaterMesh.animationSet,
               registry);
}

const char* GetTrickKeyName(uint32_t code) {
    return code >= TRICK_KEY_UP && code <= TRICK_KEY_GRIND ? kKeyNames[code - TRICK_KEY_UP] : "";
}

void FormatTrickKeys(int64_t n, std::string& text, bool hint) {
    text.clear();
    const CSkaterMove* move = GetSkaterMove(n);
    if (!move) return;
    const size_t count = move->keys.size();
    // An index past the last key matches nothing in the loop below, so no key is hidden.
    size_t hidden = count;  // none
    // The modulus count - 1 keeps the last key visible, and the count > 1 test keeps it from being
    // zero. The choice depends only on n, so a move hides the same key each time: move 25 has
    // three keys, 25 * 543 = 13575, and 13575 % 2 = 1, which gives "Left + ? + CTRL".
    if (hint && count > 1) hidden = size_t((uint32_t(n) * 543u) % uint32_t(count - 1));
    for (size_t i = 0; i < count; ++i) {
        text += i == hidden ? "?" : GetTrickKeyName(move->keys[i]);
        if (i + 1 < count) text += " + ";
    }
}

void ResetMoveTable() {
    for (CSkaterMove& m : g_moves) m = CSkaterMove();
    for (MoveRange& r : g_ranges) r = MoveRange();
    g_sounds = NoSounds();
    // Destroys the tracks themselves, so nothing may still be playing one of them; the records
    // above have already let go of theirs.
    g_keptSets.clear();
}

// Hands out the live table, so a later build or reset changes what a kept reference shows.
SkaterSoundTable& GetSkaterSounds() {
    return g_sounds;
}

// Reads the constant list and therefore works before a table is built.
const char* GetSkaterSoundFile(uint32_t slot) { return slot < SKATER_SOUND_SINGLE_COUNT ? kSingleSounds[slot] : nullptr; }

// Null covers both an index out of range and a surface that lacks this kind of sound.
const char* GetSurfaceSoundFile(uint32_t group, uint32_t kind) {
    return group < SURFACE_SOUND_GROUP_COUNT && kind < SURFACE_SOUND_KIND_COUNT ? kSurfaceSounds[group][kind] : nullptr;
}
