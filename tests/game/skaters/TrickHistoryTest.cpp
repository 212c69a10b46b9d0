// A skater's trick history: recording, resolving a combo, the combo score, the texts and place
// measures, and the save record in both versions with its refusals.
#include "game/skaters/TrickHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/NodeAnimState.h"
#include "game/play/ChallengeLogic.h"
#include "game/skaters/MoveTable.h"
#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"
#include "platform/Random.h"

namespace {

// Indices into the move table. The expected scores below rest on the difficulties of these rows:
// Kick Flip 1.2, Indy 2.0, Method 2.5, Rail Slide 0.2 and Nose Slide 0.4.
constexpr int32_t kKickFlip = 24, kIndy = 26, kMethod = 28, kRailSlide = 42, kNoseSlide = 44, kManual = 53;

// The table filled from a set without tracks: names, categories and difficulties are all that
// scoring reads.
class TrickHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetMoveTable();
        BuildMoveTable("data/people/mohawkman/mohawkman.mesh", &set, nullptr);
    }
    void TearDown() override { ResetMoveTable(); }

    // A trick of the move's own category, started at t with the given spin.
    void Add(int32_t move, double t, float spin = 0.0f, int32_t place = 3) {
        h.AddTrick(move, GetMoveTable()[move].category, place, t, spin);
    }

    AnimTrackTable set;
    CTrickHistory h;
};

// A challenge that does nothing but note the moves it is told of, in the order they arrive. The
// other overrides give fixed answers or do nothing.
class RecordingChallenge : public CChallengeLogic {
public:
    void Setup() override {}
    bool IsGoalReached() override { return false; }
    bool SpawnsVisitors() override { return false; }
    bool AllowsSponsorships() override { return false; }
    bool AllowsSelling() override { return false; }
    bool AllowsBuilding() override { return false; }
    bool CountsAsCompleted() override { return false; }
    void OnSkaterTrick(int32_t move) override { tricks.push_back(move); }
    void ForceWin() override {}
    void WriteState(std::vector<uint8_t>&) override {}
    void ReadState(platform::ByteReader&) override {}
    std::vector<int32_t> tricks;
};

TEST_F(TrickHistoryTest, TheOllieIsNeverRecorded) {
    Add(MOVE_OLLIE, 1.0);
    EXPECT_EQ(h.GetCount(), 0u);
    Add(kKickFlip, 2.0);
    ASSERT_EQ(h.GetCount(), 1u);
    const TrickHistoryEntry& e = *h.GetEntry(0);
    EXPECT_EQ(e.move, kKickFlip);
    // A new trick belongs to no combo yet. It carries this id until ResolvePending gives the
    // pending tricks a real one.
    EXPECT_EQ(e.comboId, COMBO_PENDING);
    EXPECT_EQ(e.resolved, 0u);
    EXPECT_FLOAT_EQ(e.startTime, 2.0f);
}

TEST_F(TrickHistoryTest, TheTwentyFirstTrickDropsTheOldest) {
    // Starts at 0 to 20 seconds, Methods on the even ones and Indys on the odd ones. Index 0 is
    // the newest, so with 20 places the trick from second 20 comes first and the one from second 0
    // is gone.
    for (int i = 0; i < 21; ++i) Add(i % 2 ? kIndy : kMethod, double(i));
    ASSERT_EQ(h.GetCount(), TRICK_HISTORY_LIMIT);
    EXPECT_FLOAT_EQ(h.GetEntry(0)->startTime, 20.0f);
    EXPECT_FLOAT_EQ(h.GetEntry(19)->startTime, 1.0f);
    // Each pending trick ended where the next began.
    EXPECT_FLOAT_EQ(h.GetEntry(1)->endTime, 20.0f);
}

TEST_F(TrickHistoryTest, ResolvingSpinsHalfTurnsAlongTheChainAndTellsTheChallenge) {
    Add(kKickFlip, 1.0, 0.0f);
    Add(kIndy, 1.2, 1.0f);
    RecordingChallenge challenge;
    // The spin passed in closes the newest trick, and an older one ends with the spin its
    // successor started with. A half turn is pi: 4.2 - 1.0 = 3.2 reaches it once, while 1.0 - 0
    // does not reach it.
    h.ResolvePending(true, false, 2.0, 1.0f + 3.2f, &challenge);
    // Indy: 1.0 -> 4.2, one half turn; the Kick Flip: 0 -> 1.0, none.
    EXPECT_EQ(h.GetEntry(0)->halfTurns, 1u);
    EXPECT_FLOAT_EQ(h.GetEntry(0)->spinAtEnd, 4.2f);
    EXPECT_EQ(h.GetEntry(1)->halfTurns, 0u);
    EXPECT_FLOAT_EQ(h.GetEntry(1)->spinAtEnd, 1.0f);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(h.GetEntry(i)->comboId, 0u);
        EXPECT_EQ(h.IsFinished(i), 1u);
        EXPECT_EQ(h.IsLanded(i), 1u);
        EXPECT_FLOAT_EQ(h.GetEntry(i)->endTime, 2.0f);
    }
    EXPECT_EQ(challenge.tricks, (std::vector<int32_t>{kKickFlip, kIndy}));  // oldest first
    EXPECT_EQ(h.GetComboCounter(), 1u);

    // A crash reports nothing; a resolution with nothing pending still takes a combo id.
    Add(kMethod, 3.0, 0.0f);
    // The direction of the spin does not matter: from 0 to -7.0 is 7.0 / 3.14 = 2.2, which counts
    // as two half turns.
    h.ResolvePending(false, false, 4.0, -7.0f, &challenge);
    EXPECT_EQ(h.GetEntry(0)->halfTurns, 2u);
    EXPECT_EQ(h.GetEntry(0)->comboId, 1u);
    EXPECT_EQ(challenge.tricks.size(), 2u);
    // Ids 0 and 1 are taken by the two resolutions above. This one finds nothing pending and still
    // moves the counter from 2 to 3.
    h.ResolvePending(true, false, 5.0, 0.0f, &challenge);
    EXPECT_EQ(h.GetComboCounter(), 3u);
}

TEST_F(TrickHistoryTest, HugeAndNonFiniteSpinsEndTheirCount) {
    Add(kIndy, 1.0, 1e30f);
    // The difference of 2e30 would take an endless count by steps of pi, because subtracting pi
    // from so large a float changes nothing. The count stops at its bound, and an infinite spin
    // gives 0.
    h.ResolvePending(true, false, 2.0, -1e30f);
    EXPECT_EQ(h.GetEntry(0)->halfTurns, 100000u);  // bounded, not counted for ever
    Add(kIndy, 3.0, 0.0f);
    h.ResolvePending(true, false, 4.0, INFINITY);
    EXPECT_EQ(h.GetEntry(0)->halfTurns, 0u);
}

TEST_F(TrickHistoryTest, ComboScores) {
    struct Trick {
        int32_t move;
        double start;
        float spin;
    };
    struct Case {
        const char* what;
        std::vector<Trick> tricks;
        double end;
        float spinAtEnd;
        bool landed, sloppy;
        float score;
    };
    // With the letters used in the rows, the score is ((H + D) x 0.5 + (W - D) x 0.1 + 1) x B x 4.
    // H is the half turns, W the weight of all tricks and D that of the different ones. A flip or
    // air trick adds its difficulty to B. A slide adds 2 x seconds x difficulty, so 2 s at 0.4
    // give 1.6. A sloppy landing keeps three quarters, 24 of 32, and a crash keeps nothing.
    const Case cases[] = {
        // B = 1.2 + 2.0, H = 1, W = D = 2: ((1 + 2) 0.5 + 1) 3.2 x 4.
        {"kick flip and indy with a half turn", {{kKickFlip, 0.0, 0.0f}, {kIndy, 0.3, 0.0f}}, 1.0, 3.3f, true, false, 32.0f},
        {"the same landed sloppily", {{kKickFlip, 0.0, 0.0f}, {kIndy, 0.3, 0.0f}}, 1.0, 3.3f, true, true, 24.0f},
        {"the same crashed", {{kKickFlip, 0.0, 0.0f}, {kIndy, 0.3, 0.0f}}, 1.0, 3.3f, false, false, 0.0f},
        // A grind of 2 s at 0.4: B = 1.6, W = D = 0.1: (0.05 + 1) 1.6 x 4.
        {"a two second nose slide", {{kNoseSlide, 1.0, 0.0f}}, 3.0, 0.0f, true, false, 6.72f},
        // The repeat adds 1 to W and nothing to D: ((0 + 1) 0.5 + 1 x 0.1 + 1) 4.0 x 4.
        {"the same trick twice", {{kIndy, 0.0, 0.0f}, {kIndy, 0.5, 0.0f}}, 1.0, 0.0f, true, false, 25.6f},
        // A manual that ends before it starts counts nothing.
        {"a manual of negative length", {{kManual, 5.0, 0.0f}}, 4.0, 0.0f, true, false, 0.0f},
        {"a rail slide and an indy", {{kRailSlide, 0.0, 0.0f}, {kIndy, 1.0, 0.0f}}, 1.5, 0.0f, true, false,
         // The slide lasts until the combo is resolved: 1.5 s at 0.2.
         (1.1f * 0.5f + 1.0f) * (0.6f + 2.0f) * 4.0f},
    };
    for (const Case& c : cases) {
        CTrickHistory fresh;
        // A fresh history for each row, so that the total holds the points of this one combo and
        // can be compared with its score.
        h = fresh;
        for (const Trick& t : c.tricks) Add(t.move, t.start, t.spin);
        h.ResolvePending(c.landed, c.sloppy, c.end, c.spinAtEnd);
        // The time of 99 must have no effect, because a resolved trick counts up to its own end.
        // If it did, the nose slide would last 98 s instead of 2. The true adds the score to the
        // total, which the next line reads.
        EXPECT_NEAR(h.ScoreCombo(h.GetEntry(0)->comboId, true, 99.0), c.score, 1e-4f) << c.what;
        EXPECT_NEAR(h.GetTotalPoints(), c.score, 1e-4f) << c.what;
    }
}

TEST_F(TrickHistoryTest, TheComboInProgressCountsUpToNowWithoutAddingToTheTotal) {
    Add(kNoseSlide, 10.0);
    // From 10 to 12 is the same two second slide as in the table above, hence 6.72. Scoring a
    // pending trick also moves its end time to the time passed in, while the false keeps the
    // points out of the total.
    EXPECT_NEAR(h.ScoreCombo(COMBO_PENDING, false, 12.0), 6.72f, 1e-4f);
    EXPECT_FLOAT_EQ(h.GetEntry(0)->endTime, 12.0f);
    EXPECT_FLOAT_EQ(h.GetTotalPoints(), 0.0f);
    // An id no entry carries scores nothing.
    EXPECT_FLOAT_EQ(h.ScoreCombo(7, true, 12.0), 0.0f);
}

TEST_F(TrickHistoryTest, EntryTextsAndOutOfRangeAnswers) {
    Add(kKickFlip, 0.0, 0.0f);
    // A spin of 3.2 is one half turn, which the text shows as 180 before the name. A trick without
    // half turns gets the bare name.
    h.ResolvePending(true, false, 1.0, 3.2f);
    Add(kMethod, 2.0);
    char text[64];
    h.GetEntryText(1, text, sizeof(text));
    EXPECT_STREQ(text, "180 Kick Flip");
    h.GetEntryText(0, text, sizeof(text));
    EXPECT_STREQ(text, "Method");
    // The size includes the closing zero, so 6 leaves room for five characters.
    h.GetEntryText(1, text, 6);
    EXPECT_STREQ(text, "180 K");
    // Old text in the buffer shows that an index past the end writes an empty string and does not
    // leave the buffer untouched.
    std::strcpy(text, "stale");
    h.GetEntryText(2, text, sizeof(text));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(h.GetEntry(2), nullptr);
    // With two entries, index 2 is the first one out of range. The numbers answer -1 there and the
    // flags 0, so callers need no range check of their own.
    EXPECT_EQ(h.GetMove(2), -1);
    EXPECT_EQ(h.GetCategory(2), -1);
    EXPECT_EQ(h.IsLanded(2), 0u);
    EXPECT_EQ(h.IsFinished(2), 0u);
    EXPECT_EQ(h.GetCategory(0), int32_t(MOVE_AIR_TRICK));
}

TEST_F(TrickHistoryTest, PlaceMonotonyAndShare) {
    // An empty history has no places to compare: it counts as fully monotonous, and no place has a
    // share.
    EXPECT_FLOAT_EQ(h.GetPlaceMonotony(), 1.0f);
    EXPECT_FLOAT_EQ(h.GetPlaceShare(3), 0.0f);
    Add(kIndy, 0.0, 0.0f, 3);
    Add(kIndy, 1.0, 0.0f, 3);
    Add(kIndy, 2.0, 0.0f, TRICK_PLACE_NONE);
    EXPECT_NEAR(h.GetPlaceMonotony(), 1.0f - 2.0f / 6.0f, 1e-6f);
    // Two of the three entries carry place 3, yet the share is 0.5 and not 2/3, so it is no plain
    // count of entries.
    EXPECT_FLOAT_EQ(h.GetPlaceShare(3), 0.5f);
    for (int32_t p = 4; p < 10; ++p) Add(kIndy, 3.0, 0.0f, p);
    // With six more places the count passes 6, and the result stops at 0 instead of going
    // negative.
    EXPECT_FLOAT_EQ(h.GetPlaceMonotony(), 0.0f);
}

std::vector<uint8_t> Bytes(const CTrickHistory& history) {
    std::vector<uint8_t> out;
    history.Write(out);
    return out;
}

TEST_F(TrickHistoryTest, RecordRoundTripKeepsAllButHalfTurns) {
    Add(kKickFlip, 1.0, 0.25f, 3);
    Add(kIndy, 1.5, 0.5f, TRICK_PLACE_BASE);
    h.ResolvePending(true, true, 2.0, 4.0f);
    Add(kRailSlide, 3.0, 0.0f, 4);
    const std::vector<uint8_t> bytes = Bytes(h);
    // Version and count take 4 bytes each and an entry takes 35, so three entries make 113 bytes.
    ASSERT_EQ(bytes.size(), 8u + 3u * 35u);
    platform::ByteReader in(bytes);
    CTrickHistory loaded;
    ASSERT_TRUE(loaded.Read(in));
    EXPECT_EQ(in.Remaining(), 0u);
    ASSERT_EQ(loaded.GetCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const TrickHistoryEntry& a = *h.GetEntry(i);
        const TrickHistoryEntry& b = *loaded.GetEntry(i);
        EXPECT_EQ(b.move, a.move);
        EXPECT_EQ(b.category, a.category);
        EXPECT_EQ(b.place, a.place);
        EXPECT_EQ(b.landed, a.landed);
        EXPECT_EQ(b.sloppy, a.sloppy);
        EXPECT_EQ(b.resolved, a.resolved);
        EXPECT_EQ(b.comboId, a.comboId);
        // Compared exactly and not with a tolerance, since the floats must come back from the
        // record unchanged.
        EXPECT_EQ(b.spinAtStart, a.spinAtStart);
        EXPECT_EQ(b.spinAtEnd, a.spinAtEnd);
        EXPECT_EQ(b.startTime, a.startTime);
        EXPECT_EQ(b.endTime, a.endTime);
        // Half turns are not part of the record. The Indy had one, from 0.5 to 4.0, and comes back
        // with none.
        EXPECT_EQ(b.halfTurns, 0u);
    }
    // Writing the loaded history again must give the same bytes, which also covers the order of
    // the entries.
    EXPECT_EQ(Bytes(loaded), bytes);
    EXPECT_FLOAT_EQ(loaded.GetTotalPoints(), 0.0f);
}

TEST_F(TrickHistoryTest, CombosAfterLoadingDoNotMergeWithLoadedOnes) {
    for (int i = 0; i < 3; ++i) {
        Add(kIndy, double(i));
        h.ResolvePending(true, false, double(i) + 0.5, 0.0f);
    }
    const std::vector<uint8_t> bytes = Bytes(h);
    platform::ByteReader in(bytes);
    CTrickHistory loaded;
    ASSERT_TRUE(loaded.Read(in));
    // The loaded combos already use the ids 0, 1 and 2. If the counter started at 0 again, this
    // Method would share an id with an old Indy and ScoreCombo would add them up.
    loaded.AddTrick(kMethod, MOVE_AIR_TRICK, 3, 10.0, 0.0f);
    loaded.ResolvePending(true, false, 11.0, 0.0f);
    const uint32_t id = loaded.GetEntry(0)->comboId;
    for (size_t i = 1; i < loaded.GetCount(); ++i) EXPECT_NE(loaded.GetEntry(i)->comboId, id);
    // The Method alone: one different trick, no half turn, difficulty 2.5, which gives 15 points.
    EXPECT_NEAR(loaded.ScoreCombo(id, false, 11.0), (0.5f + 1.0f) * 2.5f * 4.0f, 1e-4f);
}

TEST_F(TrickHistoryTest, VersionZeroReadsTheLastFiveFields) {
    platform::ByteWriter w;
    w.U32(0);
    w.U32(2);
    // The old entry is 14 bytes: move, resolved, landed, category and place. The Indy is written
    // as landed and the Nose Slide as not landed, so that the two flags cannot be mixed up
    // unnoticed.
    for (int32_t move : {kIndy, kNoseSlide}) {
        w.I32(move);
        w.U8(1);  // resolved
        w.U8(move == kIndy);
        w.U32(GetMoveTable()[move].category);
        w.I32(move == kIndy ? 5 : TRICK_PLACE_BASE);
    }
    const std::vector<uint8_t> bytes = w.Take();
    platform::ByteReader in(bytes);
    platform::Random15 random(7);
    // A second generator with the same seed foretells the ids. The old record has no combo id, so
    // reading draws one for each entry in the order of the record.
    platform::Random15 expected(7);
    ASSERT_TRUE(h.Read(in, random));
    EXPECT_EQ(in.Remaining(), 0u);
    ASSERT_EQ(h.GetCount(), 2u);
    EXPECT_EQ(h.GetMove(0), kIndy);
    EXPECT_EQ(h.IsLanded(0), 1u);
    EXPECT_EQ(h.IsLanded(1), 0u);
    EXPECT_EQ(h.IsFinished(1), 1u);
    EXPECT_EQ(h.GetEntry(1)->place, TRICK_PLACE_BASE);
    EXPECT_EQ(h.GetEntry(0)->comboId, uint32_t(expected.Next()));
    EXPECT_EQ(h.GetEntry(1)->comboId, uint32_t(expected.Next()));
    // Fields the old record lacks are left at zero.
    EXPECT_EQ(h.GetEntry(0)->startTime, 0.0f);
    EXPECT_EQ(h.GetEntry(0)->sloppy, 0u);
}

TEST_F(TrickHistoryTest, DamagedRecordsAreRefusedAndChangeNothing) {
    // Builds a record whose header may claim another count than the entries written. The 35 byte
    // entry has 21 more bytes in front of the move, the 14 byte one starts with it, and zeros fill
    // up the rest.
    auto record = [](uint32_t version, uint32_t count, size_t entryBytes, int32_t move, uint32_t written) {
        platform::ByteWriter w;
        w.U32(version);
        w.U32(count);
        for (uint32_t i = 0; i < written; ++i) {
            const size_t at = w.Size();
            if (entryBytes == 35) w.Zeros(21);
            w.I32(move);
            w.Zeros(at + entryBytes - w.Size());
        }
        return w.Take();
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> cut = record(1, 2, 35, kIndy, 2);
    // One byte short of the two entries the header promises, so the first reads well and the
    // second does not. The first must not be kept either.
    cut.pop_back();
    const Case cases[] = {
        {"cut in the header", {1, 0, 0, 0, 2}},
        {"cut in an entry", cut},
        {"a huge count", record(1, 0x10000000, 35, kIndy, 3)},
        {"a move past the table", record(1, 1, 35, 67, 1)},
        {"a move below none", record(0, 1, 14, -2, 1)},
        {"a newer version with entries", record(2, 1, 35, kIndy, 1)},
    };
    std::string said;
    // The sink refers to the local string, so it has to be taken out again before the test ends.
    platform::SetDebugOutputSink([&](const char* text) { said += text; });
    for (const Case& c : cases) {
        said.clear();
        CTrickHistory history;
        // An entry from before the reading, which must still be there after the refusal.
        history.AddTrick(kMethod, MOVE_AIR_TRICK, 3, 1.0, 0.0f);
        platform::ByteReader in(c.bytes);
        EXPECT_FALSE(history.Read(in)) << c.what;
        // The reader is left in its failed state too, so code that reads on from the same stream
        // can see that something went wrong.
        EXPECT_FALSE(in.Ok()) << c.what;
        ASSERT_EQ(history.GetCount(), 1u) << c.what;
        EXPECT_EQ(history.GetMove(0), kMethod) << c.what;
        // Searching backwards from position 0 finds the prefix only at the very start, so this
        // asks whether the message begins with it.
        EXPECT_EQ(said.rfind("CTrickHistory: ", 0), 0u) << c.what;
    }
    platform::SetDebugOutputSink({});
}

TEST_F(TrickHistoryTest, MoreThanTwentyReadKeepsTheNewestAndConsumesAll) {
    platform::ByteWriter w;
    w.U32(0);
    w.U32(22);
    // The newest trick comes first in the record, so moves 0 to 19 are kept and 20 and 21 are
    // dropped.
    for (int32_t i = 0; i < 22; ++i) {
        w.I32(i);
        w.U8(1);
        w.U8(1);
        w.U32(0);
        w.I32(i);
    }
    // A byte after the record. It is read correctly at the end only if the two dropped entries
    // were consumed as well.
    w.U8(0x5A);
    const std::vector<uint8_t> bytes = w.Take();
    platform::ByteReader in(bytes);
    ASSERT_TRUE(h.Read(in));
    EXPECT_EQ(h.GetCount(), TRICK_HISTORY_LIMIT);
    EXPECT_EQ(h.GetMove(19), 19);
    EXPECT_EQ(in.U8(), 0x5A);
}

}  // namespace
