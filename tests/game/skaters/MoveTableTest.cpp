// The move table built from a skater mesh's track names: records, ranges, key codes and texts,
// the monkey's taunts, the kept tracks, and the skating sounds registered with it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/runtime/ResourceManager.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/ByteStream.h"
#include "engine/scene/NodeAnimState.h"
#include "game/skaters/MoveTable.h"
#include "tests/support/TempFolder.h"

namespace {

// Track names as a skater mesh stores them, in another case than the table asks for.
const char* const kVisitorTracks[] = {
    "IDLE", "walk", "walkstairs", "walkinjured", "crouch", "takeoff", "landperfect", "landoffbalance1",
    "pickupboard", "putboarddown", "footstop", "stop1", "coast", "coastleftin", "coastleft", "coastleftout",
    "coastrightin", "coastright", "coastrightout", "pushin", "push", "pushout", "bumpinto", "Ollie", "kickflip",
    "shuvit", "indy", "indynosebone", "method", "judo", "stiffy", "benihana", "japan", "tailgrab", "nosegrab",
    "madonna", "rocket", "airwalk", "christ", "migtwist", "frontflip", "backflip", "railslide", "tailslide",
    "noseslide", "nosegrabtailslide", "bluntslide", "nosegrabbluntslide", "darkslide", "nosegrind", "5050grind",
    "5ogrind", "smithgrind", "manual", "nosemanual", "crash1", "crash2", "crash3", "crash4", "crash5", "run", "flail"};
// A name's place in the list plus 62 is its move number, so the third belongs to move 64. The odd
// spelling is the one the table looks for.
const char* const kTauntTracks[] = {"tuant1", "tuant2", "tuant3", "tuant4", "tuant5"};

// Builds a set in the order of the move numbers: 62 tracks, or 67 with the taunts. leaveOut drops
// one name, to act as a mesh that lacks it; it is matched with regard to case, so "idle" would not
// drop "IDLE".
std::unique_ptr<AnimTrackTable> TrackSet(bool taunts, const char* leaveOut = nullptr) {
    auto set = std::make_unique<AnimTrackTable>();
    auto add = [&](const char* name) {
        if (leaveOut && std::strcmp(name, leaveOut) == 0) return;
        AnimTrack t;
        std::strncpy(t.name, name, sizeof(t.name) - 1);
        t.length = 1.0f;
        set->tracks.push_back(t);
    };
    for (const char* n : kVisitorTracks) add(n);
    if (taunts)
        for (const char* n : kTauntTracks) add(n);
    for (uint32_t i = 0; i < set->tracks.size(); ++i) {
        set->tracks[i].tableIndex = i;
        set->tracks[i].tableCount = uint32_t(set->tracks.size());
    }
    return set;
}

// The path, not the tracks, decides who sets the taunts: given the same 67 tracks, kVisitor leaves
// them empty and kMonkey fills them.
constexpr const char* kVisitor = "data/people/mohawkman/mohawkman.mesh";
constexpr const char* kMonkey = "data/people/simianjoe/simianjoe.mesh";

// The move table outlives a test, and taunts even survive a rebuild, so it is reset before and
// after each one. Otherwise a test that expects empty taunts would depend on the order of the run.
class MoveTableTest : public ::testing::Test {
protected:
    void SetUp() override { ResetMoveTable(); }
    void TearDown() override { ResetMoveTable(); }
};

// Starts from a text that is not empty, so an empty result proves that FormatTrickKeys cleared it.
// The wide signed number lets a test pass -1 as well as numbers past the last move.
std::string Keys(int64_t n, bool hint) {
    std::string text = "unchanged";
    FormatTrickKeys(n, text, hint);
    return text;
}

TEST_F(MoveTableTest, AnEmptyTableUntilAMeshWithTracksIsLoaded) {
    // Without a track set no record is filled in, not even its name, and the ranges stay empty. A
    // set that merely lacks some tracks still gets names and ranges.
    BuildMoveTable(kVisitor, nullptr, nullptr);
    for (uint32_t n = 0; n < SKATER_MOVE_COUNT; ++n) {
        EXPECT_EQ(GetMoveTable()[n].animation, nullptr);
        EXPECT_STREQ(GetMoveTable()[n].displayName, "");
        EXPECT_TRUE(GetMoveTable()[n].keys.empty());
    }
    for (uint32_t c = 0; c < MOVE_CATEGORY_COUNT; ++c) EXPECT_EQ(GetMoveRange(c).count, 0u);
    EXPECT_EQ(Keys(32, false), "");
    EXPECT_EQ(GetSkaterSounds().single[SKATER_SOUND_OLLIE], -1);
}

TEST_F(MoveTableTest, EveryMoveFindsItsTrackWithoutRegardToCaseAndStampsIt) {
    auto set = TrackSet(true);
    BuildMoveTable(kMonkey, set.get(), nullptr);
    for (uint32_t n = 0; n < SKATER_MOVE_COUNT; ++n) {
        const CSkaterMove& m = GetMoveTable()[n];
        ASSERT_NE(m.animation, nullptr) << "move " << n;
        EXPECT_EQ(m.animation->moveNumber, int32_t(n));
    }
    EXPECT_STREQ(GetMoveTable()[MOVE_IDLE].animation->name, "IDLE");
    EXPECT_STREQ(GetMoveTable()[7].animation->name, "landoffbalance1");
    // The table keeps its own tracks: the mesh's set is not the one stamped.
    EXPECT_EQ(set->FindByName("idle")->moveNumber, -1);
}

TEST_F(MoveTableTest, RecordsByCategoryAndSpotRows) {
    auto set = TrackSet(true);
    BuildMoveTable(kMonkey, set.get(), nullptr);
    uint32_t perCategory[MOVE_CATEGORY_COUNT] = {};
    for (uint32_t n = 0; n < SKATER_MOVE_COUNT; ++n) ++perCategory[GetMoveTable()[n].category];
    // The counts add up to 67, one category for each move. Category 0 takes moves from both ends
    // of the table, such as 7 and 60, which no single first and count could cover.
    const uint32_t expected[MOVE_CATEGORY_COUNT] = {19, 11, 3, 16, 11, 2, 0, 5};
    for (uint32_t c = 0; c < MOVE_CATEGORY_COUNT; ++c) EXPECT_EQ(perCategory[c], expected[c]) << "category " << c;

    struct Row {
        uint32_t move;
        const char* name;
        uint32_t category;
        float difficulty;
        const char* keys;
    };
    const Row rows[] = {
        {0, "Idle", 0, 0.0f, ""},
        {7, "Land Off Balance", 0, 0.0f, ""},
        {22, "Bump Into", 1, 0.0f, ""},
        {23, "Ollie", 2, 0.0f, "CTRL"},
        {24, "Kick Flip", 2, 0.12f, "Up + Down + CTRL"},
        {31, "Benihanna", 3, 0.3f, "Down + Down + CTRL"},
        {39, "McTwist", 3, 1.0f, "Left + Right + Up + Down + CTRL"},
        {41, "Backflip", 3, 1.0f, "Down + Right + Up + Left + CTRL"},
        {42, "Rail Slide", 4, 0.2f, "SHIFT"},
        {50, "50-50 Grind", 4, 0.4f, "Down + SHIFT"},
        {52, "Smith Grind", 4, 1.0f, "Down + Right + SHIFT"},
        {54, "Nose Manual", 5, 0.0f, ""},
        {59, "Crash5", 7, 0.0f, ""},
        {60, "Run", 0, 0.0f, ""},
        {66, "Taunt", 0, 0.0f, ""},
    };
    for (const Row& r : rows) {
        const CSkaterMove& m = GetMoveTable()[r.move];
        EXPECT_STREQ(m.displayName, r.name) << r.move;
        EXPECT_EQ(m.category, r.category) << r.move;
        EXPECT_FLOAT_EQ(m.difficulty, r.difficulty) << r.move;
        EXPECT_EQ(Keys(r.move, false), r.keys) << r.move;
    }
}

TEST_F(MoveTableTest, RangesCoverTheirCategoriesAndEndInTheirKey) {
    auto set = TrackSet(false);
    BuildMoveTable(kVisitor, set.get(), nullptr);
    struct Case {
        uint32_t category, first, count, lastKey;
    };
    // Range and category differ in places. Air tricks run from 23 to 41, taking in the 3 flips
    // before their own 16. The range of category 7 stops after 3 moves although 5 records carry
    // that category. Categories 0 and 1 have moves but no range.
    const Case cases[] = {{2, 23, 3, TRICK_KEY_OLLIE}, {3, 23, 19, TRICK_KEY_OLLIE}, {4, 42, 11, TRICK_KEY_GRIND},
                          {5, 53, 2, 0},           {7, 55, 3, 0},            {0, 0, 0, 0},
                          {1, 0, 0, 0},            {6, 0, 0, 0},             {8, 0, 0, 0}};
    for (const Case& c : cases) {
        const MoveRange r = GetMoveRange(c.category);
        EXPECT_EQ(r.first, c.first) << c.category;
        ASSERT_EQ(r.count, c.count) << c.category;
        for (uint32_t n = r.first; n < r.first + r.count; ++n) {
            const CSkaterMove& m = GetMoveTable()[n];
            // Air tricks include the flips.
            if (c.category == MOVE_AIR_TRICK)
                EXPECT_TRUE(m.category == MOVE_FLIP || m.category == MOVE_AIR_TRICK) << n;
            else
                EXPECT_EQ(m.category, c.category) << n;
            if (c.lastKey) {
                ASSERT_FALSE(m.keys.empty()) << n;
                EXPECT_EQ(m.keys.back(), c.lastKey) << n;
            } else {
                EXPECT_TRUE(m.keys.empty()) << n;
            }
        }
    }
}

TEST_F(MoveTableTest, SetMoveMapsKeyCharactersAndSkipsOthers) {
    CSkaterMove m;
    AnimTrack track;
    // These old keys must be gone afterwards: SetMove replaces the list and does not add to it.
    m.keys = {1, 2, 3};
    // U, D, L, R, 1 and 2 become 63 to 68 in that order; the dash, space, question mark and x are
    // dropped. The long name is cut to fit, with room kept for its terminator.
    SetMove(m, 12, &track, "A name longer than the record holds, a name longer than the record holds", 4, 0.5f,
            "U-D L?R12x");
    const std::vector<uint32_t> codes = {63, 64, 65, 66, 67, 68};
    EXPECT_EQ(m.keys, codes);
    EXPECT_EQ(track.moveNumber, 12);
    EXPECT_EQ(std::strlen(m.displayName), sizeof(m.displayName) - 1);
    // A null track and a null key text are allowed, and clear what the first call had set.
    SetMove(m, 13, nullptr, "Plain", 0, 0.0f, nullptr);
    EXPECT_TRUE(m.keys.empty());
    EXPECT_EQ(m.animation, nullptr);
}

TEST_F(MoveTableTest, HintHidesOneKeyButNeverTheLast) {
    auto set = TrackSet(false);
    BuildMoveTable(kVisitor, set.get(), nullptr);
    // The hidden key is number (move x 543) mod (keys - 1), counted from 0, so a move hides the
    // same key on each call and never its last. Kick Flip has three keys: 24 x 543 = 13032, mod 2
    // = 0, which gives "? + Down + CTRL". A single key would make the divisor 0, so that case has
    // to be kept apart.
    EXPECT_EQ(Keys(32, false), "Left + Right + Left + Right + CTRL");
    EXPECT_EQ(Keys(32, true), "? + Right + Left + Right + CTRL");  // (32 x 543) mod 4 = 0
    EXPECT_EQ(Keys(23, true), "CTRL");                              // one key: nothing hidden
    EXPECT_EQ(Keys(25, true), "Left + ? + CTRL");                    // (25 x 543) mod 2 = 1
    // A move without keys, a negative number and the first number past the table give an empty
    // text, not an error.
    EXPECT_EQ(Keys(12, true), "");
    EXPECT_EQ(Keys(-1, true), "");
    EXPECT_EQ(Keys(67, false), "");
    for (uint32_t n = 0; n < SKATER_MOVE_COUNT; ++n) {
        const CSkaterMove& m = GetMoveTable()[n];
        if (m.keys.size() < 2) continue;
        const std::string text = Keys(n, true);
        EXPECT_NE(text.find('?'), std::string::npos) << n;
        const std::string last = std::string(" + ") + GetTrickKeyName(m.keys.back());
        EXPECT_EQ(text.substr(text.size() - last.size()), last) << n;
    }
}

TEST_F(MoveTableTest, KeyNamesOutsideTheRangeAreEmpty) {
    EXPECT_STREQ(GetTrickKeyName(62), "");
    EXPECT_STREQ(GetTrickKeyName(63), "Up");
    EXPECT_STREQ(GetTrickKeyName(68), "SHIFT");
    EXPECT_STREQ(GetTrickKeyName(69), "");
}

TEST_F(MoveTableTest, TauntsOnlyFromTheMonkeyAndKeptAfterwards) {
    auto visitor = TrackSet(true);  // even a visitor mesh with taunt tracks does not set them
    BuildMoveTable(kVisitor, visitor.get(), nullptr);
    for (uint32_t n = MOVE_TAUNT_FIRST; n < SKATER_MOVE_COUNT; ++n) {
        EXPECT_EQ(GetMoveTable()[n].animation, nullptr);
        EXPECT_STREQ(GetMoveTable()[n].displayName, "");
    }
    auto monkey = TrackSet(true);
    BuildMoveTable(kMonkey, monkey.get(), nullptr);
    const AnimTrack* taunt = GetMoveTable()[64].animation;
    ASSERT_NE(taunt, nullptr);
    EXPECT_STREQ(taunt->name, "tuant3");
    EXPECT_STREQ(GetMoveTable()[64].displayName, "Taunt");

    // A visitor loaded after the monkey leaves the monkey's taunts, and they stay playable once
    // the monkey's own set is gone.
    monkey.reset();
    auto second = TrackSet(false);
    BuildMoveTable("data/people/fisherman/fisherman.mesh", second.get(), nullptr);
    // The address itself must be the same, not just the name: the rebuild leaves the monkey's
    // record alone, so a pointer taken earlier still holds.
    EXPECT_EQ(GetMoveTable()[64].animation, taunt);
    EXPECT_STREQ(taunt->name, "tuant3");
    EXPECT_EQ(taunt->moveNumber, 64);
}

TEST_F(MoveTableTest, AMissingTrackLeavesItsMoveWithoutAnimation) {
    // Just the animation is lost. The name is still filled in, and the build goes on past the gap
    // to the next move.
    auto set = TrackSet(false, "kickflip");
    BuildMoveTable(kVisitor, set.get(), nullptr);
    EXPECT_EQ(GetMoveTable()[24].animation, nullptr);
    EXPECT_STREQ(GetMoveTable()[24].displayName, "Kick Flip");
    EXPECT_NE(GetMoveTable()[25].animation, nullptr);
}

TEST_F(MoveTableTest, TracksStayValidWhenTheMeshSetGoes) {
    auto set = TrackSet(false);
    BuildMoveTable(kVisitor, set.get(), nullptr);
    const AnimTrack* walk = GetMoveTable()[MOVE_WALK].animation;
    set.reset();
    auto again = TrackSet(false);
    BuildMoveTable(kVisitor, again.get(), nullptr);
    // Building again for the same mesh path hands back the track kept from the first build, though
    // the second set is a new one. A pointer into the first set would dangle by now.
    EXPECT_EQ(GetMoveTable()[MOVE_WALK].animation, walk);
    EXPECT_STREQ(walk->name, "walk");
}

// A one-triangle mesh whose animation set holds the given tracks.
std::unique_ptr<ShadedMesh> SkaterMesh(const char* name, const std::vector<const char*>& tracks) {
    auto mesh = std::make_unique<ShadedMesh>();
    mesh->CreateProcedural(name, 3, 1, 0, 0, 0, 1);
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->faceIndices = {0, 1, 2};
    // Normals and bounds are worked out from the vertices and faces, so both lists have to be
    // filled first.
    mesh->ComputeFaceNormals();
    mesh->UpdateBounds();
    platform::ByteWriter set;
    // The stream is a count, then 100 bytes a track: 68 for the name, 4 for the type, 12 of zeros,
    // three floats and a closing zero of 4. Three tracks make 304 bytes.
    set.U32(uint32_t(tracks.size()));
    for (const char* track : tracks) {
        // Zeroed first, so a short name is padded with zeros and a copy of at most 67 characters
        // stays terminated.
        char n[68] = {};
        std::strncpy(n, track, sizeof(n) - 1);
        set.Bytes(n, sizeof(n));
        set.U32(AnimTrackType::MeshFrames);
        set.Zeros(12);
        set.F32(30.0f);
        set.F32(1.0f);
        set.F32(1.0f);
        set.U32(0);
    }
    MeshAttachPoint p;
    p.id = CMeshInstance::kAnimationSetId;
    p.data = set.Take();
    p.dataLength = uint32_t(p.data.size());
    mesh->attachPoints.push_back(p);
    return mesh;
}

TEST_F(MoveTableTest, BuiltFromASkatersMeshInstance) {
    auto mesh = SkaterMesh(kMonkey, {"idle", "walk", "tuant2"});
    auto instance = std::make_unique<CMeshInstance>();
    // SetMesh already starts the idle track, before the table is built, so the build has to stamp
    // that running track as well.
    instance->SetMesh(mesh.get(), false, false, false, 0.0f, 0.0f, nullptr, true, nullptr);
    ASSERT_TRUE(instance->hasAnimationSet);
    BuildMoveTable(*instance, nullptr);
    ASSERT_NE(GetMoveTable()[MOVE_WALK].animation, nullptr);
    // Of the taunts the mesh has just tuant2, so move 63 gets a track and 62 stays empty.
    EXPECT_NE(GetMoveTable()[63].animation, nullptr);
    EXPECT_EQ(GetMoveTable()[62].animation, nullptr);
    EXPECT_EQ(GetMoveRange(MOVE_GRIND).first, 42u);
    // The idle the instance started on its own names its move too.
    ASSERT_NE(instance->animState.track, nullptr);
    EXPECT_EQ(instance->animState.track->moveNumber, int32_t(MOVE_IDLE));

    // The instance and its mesh go; the table's tracks stay playable.
    const AnimTrack* walk = GetMoveTable()[MOVE_WALK].animation;
    // The instance goes first because it was given a bare pointer to the mesh.
    instance.reset();
    mesh.reset();
    EXPECT_STREQ(walk->name, "walk");
    EXPECT_EQ(walk->moveNumber, int32_t(MOVE_WALK));

    // A mesh without an animation set changes nothing.
    auto bare = std::make_unique<ShadedMesh>();
    bare->CreateProcedural("data/people/fisherman/fisherman.mesh", 3, 1, 0, 0, 0, 1);
    bare->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    bare->faceIndices = {0, 1, 2};
    bare->ComputeFaceNormals();
    bare->UpdateBounds();
    CMeshInstance plain;
    plain.SetMesh(bare.get(), false, false, false, 0.0f, 0.0f, nullptr, true, nullptr);
    BuildMoveTable(plain, nullptr);
    EXPECT_EQ(GetMoveTable()[MOVE_WALK].animation, walk);
}

TEST_F(MoveTableTest, SoundsRegisteredByFileAndNoneWhereMissing) {
    testsupport::TempFolder folder;
    // Four letters make no playable sound, but they are enough here: registration goes by whether
    // the file is there, not by what it holds.
    folder.Put("data/sounds/skating/ollie.wav", "RIFF");
    folder.Put("data/sounds/skating/exit_grind.wav", "RIFF");
    folder.Put("data/sounds/skating/cool_trick_voice_1.wav", "RIFF");
    folder.Put("data/sounds/skating/cool_trick_voice_2.wav", "RIFF");
    folder.Put("data/sounds/skating/skid.wav", "RIFF");
    folder.Put("data/sounds/skating/swim.wav", "RIFF");
    // The sound paths are relative, so the folder has to be current before the table is built.
    folder.MakeCurrent();
    CResourceManager registry;
    auto set = TrackSet(false);
    BuildMoveTable(kVisitor, set.get(), &registry);
    const SkaterSoundTable& s = GetSkaterSounds();
    EXPECT_GE(s.single[SKATER_SOUND_OLLIE], 0);
    EXPECT_GE(s.single[SKATER_SOUND_EXIT_GRIND], 0);
    // Two slots can name one file and then share its number, as concrete and water do with the
    // skid below. A slot whose file is missing holds -1.
    EXPECT_EQ(s.single[SKATER_SOUND_GRIND_EXIT], s.single[SKATER_SOUND_EXIT_GRIND]);
    EXPECT_GE(s.single[SKATER_SOUND_COOL_TRICK_VOICE], 0);
    EXPECT_EQ(s.single[SKATER_SOUND_FALL], -1);
    EXPECT_EQ(s.single[SKATER_SOUND_HIT_SIGN], -1);
    EXPECT_EQ(s.surface[SURFACE_SOUNDS_CONCRETE][SURFACE_SOUND_SKID], s.surface[SURFACE_SOUNDS_WATER][SURFACE_SOUND_SKID]);
    EXPECT_GE(s.surface[SURFACE_SOUNDS_CONCRETE][SURFACE_SOUND_SKID], 0);
    EXPECT_EQ(s.surface[SURFACE_SOUNDS_WATER][SURFACE_SOUND_SKATE], -1);
    for (uint32_t k = 0; k < SURFACE_SOUND_KIND_COUNT; ++k) {
        // Landing is left out because its sound need not be the one that the other swimming kinds
        // share.
        if (k == SURFACE_SOUND_LAND) continue;
        EXPECT_EQ(s.surface[SURFACE_SOUNDS_SWIMMING][k], s.surface[SURFACE_SOUNDS_SWIMMING][0]);
    }
    // A surface and kind can have no file name at all, so a caller has to expect null.
    EXPECT_EQ(GetSurfaceSoundFile(SURFACE_SOUNDS_LAVA, SURFACE_SOUND_RUN), nullptr);
}

}  // namespace
