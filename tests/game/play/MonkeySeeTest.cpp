// Monkey see, monkey do: the scripts' bytes, their playback, and the play from the intro through
// watching and trying to the end of the last run; and the authoring mode's move editing.
#include "game/play/MonkeySeeMonkeyDo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/GenericCam.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkFile.h"
#include "game/skaters/MoveTable.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "tests/game/screens/ParkScreenTestSupport.h"
#include "tests/game/screens/RidingTestPark.h"

namespace {

// Turns the frame a quarter turn about z on purpose: row 0 is (0, 1, 0) while a transposed matrix
// would start (0, -1, 0), so the layout test can tell the two apart.
CXForm Place(float x, float y, float z) {
    CXForm f(CVector3(x, y, z));
    f.row[0] = CVector3(0.0f, 1.0f, 0.0f);
    f.row[1] = CVector3(-1.0f, 0.0f, 0.0f);
    return f;
}

// `time` doubles as the x of the transform, so each record of a script gets a place of its own.
// `offset` and `speed` keep the constructor's values until a test sets them.
ScriptMoveRecord Move(int32_t move, uint32_t kind, float time, uint8_t end = 0) {
    ScriptMoveRecord m(time, kind, Place(time, 1.0f, 2.0f), end);
    m.move = move;
    return m;
}

// A run along x that lasts `seconds`, sampled every quarter second.
CMoveScript MakeRun(float seconds, std::vector<ScriptMoveRecord> moves) {
    CMoveScript s;
    // The small margin keeps the sample at t == seconds in the run. A run of 1 second gets five
    // records, at 0, 0.25, 0.5, 0.75 and 1.
    for (float t = 0.0f; t <= seconds + 1e-4f; t += 0.25f) {
        ScriptPathRecord p;
        p.time = t;
        p.transform = Place(103.0f + t * 0.2f, 104.5f, 50.45f);
        // Matches the step in x above, 0.2 per second, so position and velocity tell the same
        // story.
        p.velocity = CVector3(0.2f, 0.0f, 0.0f);
        p.turnRate = 0.5f;
        p.move = 12;
        p.animationTime = t;
        s.pathRecords.push_back(p);
    }
    s.moveRecords = std::move(moves);
    // Differs from the first path record (x 102.5 against 103), so mixing up the start with the
    // path would show.
    s.startTransform = Place(102.5f, 103.5f, 50.45f);
    return s;
}

// Copies the bytes instead of casting the pointer: a move record is 69 bytes long, which puts its
// words at unaligned offsets.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
float F32At(const std::vector<uint8_t>& b, size_t at) {
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Pins the offset of the fields in the file, then reads the bytes back and writes them again. The
// values differ from field to field so that two swapped fields are noticed.
TEST(MonkeyScripts, TheChallengePartIsLaidOutByteForByte) {
    CMoveScript s;
    ScriptPathRecord p;
    p.time = 1.5f;
    p.transform = Place(7, 8, 9);
    p.velocity = CVector3(1, 2, 3);
    p.turnRate = -0.25f;
    p.move = 12;
    p.animationTime = 0.75f;
    s.pathRecords.push_back(p);
    s.moveRecords = {Move(42, SCRIPT_MOVE_GRIND, 2.0f), Move(-1, SCRIPT_MOVE_GRIND, 3.0f, 1)};
    s.moveRecords[0].offset = 0.1f;
    s.moveRecords[0].speed = 0.5f;
    s.startTransform = Place(4, 5, 6);
    std::vector<uint8_t> bytes;
    WriteMonkeyScripts({s}, bytes);
    // Two header words, the path count, one path record, the move count, two move records and the
    // start transform: 278 bytes. A transform takes 48 bytes, three rows and then the position.
    ASSERT_EQ(bytes.size(), 8u + 4 + 76 + 4 + 2 * 69 + 48);
    EXPECT_EQ(U32At(bytes, 0), 0u);
    EXPECT_EQ(U32At(bytes, 4), 1u);
    EXPECT_EQ(U32At(bytes, 8), 1u);  // path records
    const size_t path = 12;
    EXPECT_FLOAT_EQ(F32At(bytes, path + 0), -0.25f);
    EXPECT_EQ(U32At(bytes, path + 4), 12u);
    EXPECT_FLOAT_EQ(F32At(bytes, path + 8), 0.75f);
    EXPECT_FLOAT_EQ(F32At(bytes, path + 12), 1.5f);
    EXPECT_FLOAT_EQ(F32At(bytes, path + 16), 1.0f);
    EXPECT_FLOAT_EQ(F32At(bytes, path + 28 + 4), 1.0f);  // rotation rows come first
    EXPECT_FLOAT_EQ(F32At(bytes, path + 28 + 36), 7.0f);  // then the position
    const size_t moves = path + 76;
    EXPECT_EQ(U32At(bytes, moves), 2u);
    // m0 is 92 and m1 is 161. The one-byte end marker at offset 4 is what shifts the later fields
    // of a move record to odd distances.
    const size_t m0 = moves + 4, m1 = m0 + 69;
    EXPECT_FLOAT_EQ(F32At(bytes, m0 + 0), 0.5f);
    EXPECT_EQ(bytes[m0 + 4], 0);
    EXPECT_EQ(U32At(bytes, m0 + 5), 42u);
    EXPECT_EQ(U32At(bytes, m0 + 9), 4u);
    EXPECT_FLOAT_EQ(F32At(bytes, m0 + 13), 2.0f);
    EXPECT_FLOAT_EQ(F32At(bytes, m0 + 17), 0.1f);
    EXPECT_EQ(bytes[m1 + 4], 1);
    EXPECT_EQ(U32At(bytes, m1 + 5), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(F32At(bytes, m1 + 69 + 36), 4.0f);  // the start transform's position

    platform::ByteReader in(bytes);
    std::vector<CMoveScript> back;
    ASSERT_TRUE(ReadMonkeyScripts(in, back));
    ASSERT_EQ(back.size(), 1u);
    std::vector<uint8_t> again;
    WriteMonkeyScripts(back, again);
    // Comparing whole files also covers the fields that have no check of their own above, such as
    // the moves' transforms.
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(back[0].moveRecords[1].move, -1);
    EXPECT_EQ(back[0].moveRecords[1].endMarker, 1);
}

// A failed read must leave the caller's vector alone, so the reader cannot fill it script by
// script as it goes.
TEST(MonkeyScripts, DamagedPartsAreRefusedAndLeaveTheScriptsAsTheyWere) {
    std::vector<uint8_t> good;
    WriteMonkeyScripts({MakeRun(1.0f, {Move(24, SCRIPT_MOVE_OLLIE, 0.5f)}), MakeRun(0.5f, {})}, good);
    std::vector<std::vector<uint8_t>> bad;
    // The cuts fall before any byte, inside the script count, inside the first path count, inside
    // the first path record, and one byte before the end of the last start transform.
    for (size_t cut : {size_t(0), size_t(6), size_t(10), size_t(40), good.size() - 1}) bad.emplace_back(good.begin(), good.begin() + long(cut));
    std::vector<uint8_t> manyScripts = good;
    manyScripts[4] = manyScripts[5] = manyScripts[6] = manyScripts[7] = 0xFF;
    bad.push_back(manyScripts);
    std::vector<uint8_t> manyPaths = good;
    // Sets the top byte of the first path count, making 5 into 0x40000005. Times 76 bytes that
    // wraps to 380 in 32 bits, the size of the five real records, so a length check done in 32
    // bits would let it through.
    manyPaths[8 + 3] = 0x40;
    bad.push_back(manyPaths);
    for (const std::vector<uint8_t>& bytes : bad) {
        std::vector<CMoveScript> scripts(1);
        // A recognisable script put there beforehand; finding it unchanged afterwards shows that
        // the failed read wrote nothing.
        scripts[0].startTransform = Place(1, 2, 3);
        platform::ByteReader in(bytes);
        EXPECT_FALSE(ReadMonkeyScripts(in, scripts)) << bytes.size();
        EXPECT_FALSE(in.Ok());
        ASSERT_EQ(scripts.size(), 1u);
        EXPECT_EQ(scripts[0].startTransform.translation, CVector3(1, 2, 3));
    }
    // No scripts at all is a file like any other.
    std::vector<uint8_t> none;
    WriteMonkeyScripts({}, none);
    platform::ByteReader in(none);
    // Starts with two scripts, so an empty result proves that a successful read replaces the old
    // contents and does not append.
    std::vector<CMoveScript> scripts(2);
    EXPECT_TRUE(ReadMonkeyScripts(in, scripts));
    EXPECT_TRUE(scripts.empty());
}

TEST(MonkeyScripts, ExpectedTricksSkipOlliesEmptyMovesAndEndMarkers) {
    const CMoveScript s = MakeRun(1.0f, {Move(23, 2, 0.1f), Move(24, 2, 0.2f), Move(-1, 3, 0.3f), Move(42, 4, 0.4f),
                                     Move(42, 4, 0.6f, 1), Move(26, 3, 0.8f)});
    // The argument and the result are indices into moveRecords, not move numbers; -1 means before
    // the first record going in and no trick left coming out. Records 0 and 1 share kind 2, yet
    // only move 23 is passed over, so the kind alone does not decide.
    EXPECT_EQ(FindNextExpectedTrick(s, -1), 1);
    EXPECT_EQ(FindNextExpectedTrick(s, 1), 3);
    EXPECT_EQ(FindNextExpectedTrick(s, 3), 5);
    EXPECT_EQ(FindNextExpectedTrick(s, 5), -1);
}

// The moves the playback reports, with the clock of the tick that reported them.
class TrickLog : public screentest::FakeChallenge {
public:
    TrickLog() : FakeChallenge(ChallengeKind::MonkeySee, 0) {}
    // `tick` is advanced by the test's own loop, so the log tells in which PlaybackStep a move was
    // reported.
    void OnSkaterTrick(int32_t move) override { moves.push_back({move, tick}); }
    std::vector<std::pair<int32_t, int>> moves;
    int tick = 0;
};

TEST(MonkeyScripts, PlaybackStartsAMoveAtItsTimePlusOffset) {
    ridingtest::RidingPark p;
    p.logic.skaterControl = false;
    TrickLog log;
    // The playback reports its moves to the current challenge, which is how the log gets to see
    // them.
    p.logic.currentChallenge = &log;
    ScriptMoveRecord late = Move(24, SCRIPT_MOVE_OLLIE, 2.0f);
    late.offset = 0.1f;
    CMoveScript s = MakeRun(3.0f, {late});
    p.skater->PlayScript(s);
    EXPECT_TRUE(p.skater->playing);
    // The bound of 40 ticks ends the loop even if playback does not stop by itself; a run of 3
    // seconds needs far fewer.
    for (log.tick = 0; log.tick < 40 && p.skater->playing; ++log.tick) p.skater->PlaybackStep(0.25f);
    // The tick over [2.0, 2.25) holds 2.1: the ninth.
    ASSERT_EQ(log.moves.size(), 1u);
    EXPECT_EQ(log.moves[0], std::make_pair(24, 8));
    EXPECT_FALSE(p.skater->playing);
    EXPECT_EQ(p.skater->transform.translation, s.pathRecords.back().transform.translation);
    // `log` is declared after `p` and so destroyed before it; the park's logic must not keep
    // pointing at it.
    p.logic.currentChallenge = nullptr;
}

struct MonkeyPark : ridingtest::RidingPark {
    CMonkeySeeMonkeyDo* monkey = nullptr;

    // The order matters: the old skater goes first, the script file is written next, and only then
    // is the challenge made and pushed, so that it finds the runs.
    MonkeyPark(const std::vector<CMoveScript>& runs, bool withFile = true) {
        for (int i = 0; i < 4; ++i) park->cameras.push_back(i == 1 || i == 3 ? static_cast<CGenericCam*>(new CSkateCam) : new CObserverCam);
        // The riding park comes with a skater of its own. It is taken out, and the pointer
        // cleared, so that the skaters in the tests are the challenge's monkey and player.
        park->RemoveObjectById(skater->CGameObject::id);
        skater = nullptr;
        logic.skaterControl = false;
        logic.selectedSkaterId = -1;
        if (withFile) {
            std::vector<uint8_t> file;
            // Five words, low byte first, that stand ahead of the scripts in the file;
            // WriteMonkeyScripts then appends to the same vector.
            for (uint32_t word : {0u, ParkFilePart::Challenge, 0u, 4u, 4u})
                for (int b = 0; b < 4; ++b) file.push_back(uint8_t(word >> (8 * b)));
            WriteMonkeyScripts(runs, file);
            EXPECT_TRUE(platform::WriteWholeFile(kMonkeySeeFile, file));
        }
        monkey = new CMonkeySeeMonkeyDo;
        logic.currentChallenge = monkey;
        park->PushLayer(monkey);
    }
    // Runs before the base class is torn down, so the logic no longer refers to the challenge by
    // then. It does not delete the challenge.
    ~MonkeyPark() { logic.currentChallenge = nullptr; }
    // Marks the button as clicked and lets the challenge notice it in the same call. That costs
    // one update of 0.5 s, which matters to tests that count time.
    void Press(CUIActionLayer* panel, int32_t id) {
        panel->uiManager->SetStateIfId(id, kUIClicked);
        monkey->Update(0.5f);
    }
    // Gives the first line without its closing newline, and an empty string for a null field or
    // one without lines, so a missing field fails a comparison instead of crashing.
    static std::string Text(const CUITextField* f) {
        std::string line = f && f->GetLineCount() ? f->GetLineText(0) : "";
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
};

TEST(MonkeySeeMonkeyDo, WithoutScriptsTheBeginButtonLeadsToIdle) {
    MonkeyPark p({}, false);
    EXPECT_EQ(p.monkey->State(), MonkeyState::Intro);
    EXPECT_EQ(p.monkey->runIndex, -1);
    p.Press(p.monkey->introPanel, MonkeySeeId::Begin);
    // Without runs it takes one more update after the click to reach Idle; with runs the click
    // alone leads to Choosing.
    p.monkey->Update(0.5f);
    EXPECT_EQ(p.monkey->State(), MonkeyState::Idle);
    EXPECT_TRUE(p.monkey->dialogPanel->IsDisabled());
    p.monkey->ForceWin();
    // Two updates of 0.6 s, 1.2 s in all, carry the challenge through the pause after a win. The
    // completed runs below are stepped the same way.
    p.monkey->Update(0.6f);
    p.monkey->Update(0.6f);
    EXPECT_TRUE(p.monkey->IsGoalReached());
}

TEST(MonkeySeeMonkeyDo, TricksCountOnlyInTheMonkeysOrderAndTheLastRunWins) {
    // Run 1 ends at 12.5 s: 25 seconds to try. Run 2 has only an ollie: nothing to repeat.
    MonkeyPark p({MakeRun(12.5f, {Move(23, 2, 0.5f), Move(24, 2, 2.0f), Move(26, 3, 5.0f)}), MakeRun(2.0f, {Move(23, 2, 0.5f)})});
    CMonkeySeeMonkeyDo& m = *p.monkey;
    ASSERT_EQ(m.scripts.size(), 2u);
    EXPECT_EQ(MonkeyPark::Text(m.runField), "Currently Attempting Run 1 of 2");
    ASSERT_NE(m.monkey, nullptr);
    ASSERT_NE(m.player, nullptr);
    EXPECT_EQ(std::string(m.monkey->name), "Monkey");
    p.Press(m.introPanel, MonkeySeeId::Begin);
    EXPECT_EQ(m.State(), MonkeyState::Choosing);

    p.Press(m.dialogPanel, MonkeySeeId::Try);
    EXPECT_EQ(m.State(), MonkeyState::Trying);
    EXPECT_FLOAT_EQ(m.timeLeft, 25.0f);
    EXPECT_TRUE(p.logic.skaterControl);
    m.Update(0.5f);
    // 25 - 0.5 leaves 24.5 seconds, and the field shows whole seconds, cut off and not rounded.
    EXPECT_EQ(MonkeyPark::Text(m.timeField), "Time: 24");
    // Record 0 is the ollie, which is not asked for, so the first trick to repeat is record 1,
    // move 24.
    EXPECT_EQ(MonkeyPark::Text(m.nextTrickField), std::string("Next Trick: ") + GetSkaterMove(24)->displayName);
    m.OnSkaterTrick(26);  // out of order
    m.OnSkaterTrick(23);
    // expectedTrick is an index into the run's move records. Neither the later trick nor the ollie
    // moves it on.
    EXPECT_EQ(m.expectedTrick, 1);
    m.OnSkaterTrick(24);
    EXPECT_EQ(m.expectedTrick, 2);
    // Space ends the try without the taunts; the tricks start over next time.
    InputEvent space;
    space.action = kAbortTryAction;
    m.HandleInput(space);
    EXPECT_EQ(m.State(), MonkeyState::Choosing);
    EXPECT_FALSE(p.logic.skaterControl);
    EXPECT_FALSE(m.taunt);

    p.Press(m.dialogPanel, MonkeySeeId::Try);
    EXPECT_EQ(m.expectedTrick, 1);
    m.OnSkaterTrick(24);
    m.OnSkaterTrick(26);
    // With no trick left the index is -1, but the state changes only in the next Update.
    EXPECT_EQ(m.expectedTrick, -1);
    EXPECT_EQ(MonkeyPark::Text(m.nextTrickField), "Next Trick: None");
    // The last trick in the tick the time runs out still counts.
    m.timeLeft = 0.1f;
    m.Update(0.5f);
    EXPECT_EQ(m.State(), MonkeyState::RunCompleted);
    m.Update(0.6f);
    m.Update(0.6f);
    EXPECT_EQ(m.State(), MonkeyState::Choosing);
    EXPECT_EQ(m.runIndex, 1);
    EXPECT_EQ(MonkeyPark::Text(m.runField), "Currently Attempting Run 2 of 2");
    // One completed run is not the goal; it is reached after the pause that follows the last run.
    EXPECT_FALSE(m.IsGoalReached());

    // Nothing to repeat: the try succeeds on its first tick.
    p.Press(m.dialogPanel, MonkeySeeId::Try);
    m.Update(0.5f);
    EXPECT_EQ(m.State(), MonkeyState::RunCompleted);
    m.Update(0.6f);
    m.Update(0.6f);
    EXPECT_TRUE(m.IsGoalReached());
}

// Trying and watching count as time in challenges; choosing does not.
TEST(MonkeySeeMonkeyDo, ATryThatRunsOutOfTimeLetsTheMonkeyTaunt) {
    MonkeyPark p({MakeRun(1.0f, {Move(24, 2, 0.5f)})});
    CMonkeySeeMonkeyDo& m = *p.monkey;
    const CUserProfile& profile = p.park->GetUserProfile();
    const double before = profile.GetChallengeTime();
    p.Press(m.introPanel, MonkeySeeId::Begin);
    p.Press(m.dialogPanel, MonkeySeeId::Try);
    EXPECT_FLOAT_EQ(m.timeLeft, 2.0f);
    // Five updates use 2.5 s against a clock of 2 s. All five count as challenge time, while the
    // two presses before them add nothing.
    for (int i = 0; i < 5; ++i) m.Update(0.5f);
    EXPECT_DOUBLE_EQ(profile.GetChallengeTime() - before, 2.5);
    EXPECT_EQ(m.State(), MonkeyState::Choosing);
    EXPECT_TRUE(m.taunt);
    EXPECT_FALSE(p.logic.skaterControl);
    // When the try is over, control goes back from the player to the monkey, along with the
    // selection and the camera.
    EXPECT_EQ(p.logic.selectedSkaterId, int32_t(m.monkey->CGameObject::id));
    EXPECT_EQ(p.park->activeCamera, 3);
    // Watching: the monkey skates the run and its tricks are announced; then back to choosing.
    p.Press(m.dialogPanel, MonkeySeeId::Watch);
    EXPECT_EQ(m.State(), MonkeyState::Watching);
    EXPECT_FALSE(m.taunt);
    EXPECT_TRUE(m.monkey->playing);
    // While watching, a reported trick is put on the message line; while trying, the same call
    // checks it against the expected trick.
    m.OnSkaterTrick(24);
    EXPECT_NE(MonkeyPark::Text(m.trickMessageField).find(GetSkaterMove(24)->displayName), std::string::npos);

    // Clearing the flag by hand stands in for the end of the run, so the next Update goes back to
    // Choosing. Its 0.5 s still counts as watching: 2.5 + 0.5 = 3.
    m.monkey->playing = 0;
    m.Update(0.5f);
    EXPECT_EQ(m.State(), MonkeyState::Choosing);
    EXPECT_DOUBLE_EQ(profile.GetChallengeTime() - before, 3.0);
}

// What the monkey's announcement asks of the player says where it counts: an air trick only in
// the air after an ollie, a grind only over an edge.
TEST(MonkeySeeMonkeyDo, AnnouncedKeysSayWhereTheTrickCounts) {
    CSkaterMove* table = GetMoveTable();
    // The table is changed in place, so the three entries are saved here and put back at the end.
    // The checks between are EXPECTs for that reason: a failing ASSERT would return before the
    // restore.
    const CSkaterMove kickflip = table[24], grind = table[43], walk = table[53];
    // The letters give the directions and the digit the key: "UD1" reads Up + Down + CTRL, "D2"
    // Down + SHIFT. Kinds 2 and 4 decide the words in front; a move without keys gives an empty
    // text.
    SetMove(table[24], 24, nullptr, "Kick Flip", 2, 0.1f, "UD1");
    SetMove(table[43], 43, nullptr, "50-50 Grind", 4, 0.1f, "D2");
    SetMove(table[53], 53, nullptr, "Walk", 5, 0.1f, "");
    EXPECT_EQ(MonkeyTrickKeys(24), "in the air after an ollie: Up + Down + CTRL");
    EXPECT_EQ(MonkeyTrickKeys(43), "over a rail or edge: Down + SHIFT");
    EXPECT_EQ(MonkeyTrickKeys(53), "");
    table[24] = kickflip, table[43] = grind, table[53] = walk;
}

TEST(MonkeySeeAuthoring, MovesCycleThroughTheirKindsRangeAndBack) {
    std::vector<int32_t> seen;
    int32_t move = -1;
    // Each result is the next call's input. From none (-1) it takes eleven steps to pass 42 to 52,
    // one to return to none and one to reach 42 again, thirteen in all.
    for (int i = 0; i < 13; ++i) seen.push_back(move = CycleScriptMove(SCRIPT_MOVE_GRIND, move, true));
    std::vector<int32_t> expected;
    for (int32_t k = 42; k <= 52; ++k) expected.push_back(k);
    expected.push_back(-1);
    expected.push_back(42);
    EXPECT_EQ(seen, expected);
    // None is a stop on the ring in both directions: backwards from it comes the last move of the
    // range, 25, and backwards from the first, 23, comes none.
    EXPECT_EQ(CycleScriptMove(SCRIPT_MOVE_OLLIE, -1, false), 25);
    EXPECT_EQ(CycleScriptMove(SCRIPT_MOVE_OLLIE, 23, false), -1);
}

}  // namespace
