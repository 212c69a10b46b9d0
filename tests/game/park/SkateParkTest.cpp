// The park as a business: money and its fraction, the park rating, the state stream at its
// current version and the older ones it reads, the slow-motion keys and the fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/GameObject.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"
#include "platform/ByteStream.h"
#include "platform/Time.h"
#include "platform/Window.h"

namespace {

// Drives a CSkatePark through its arithmetic and its saved state, setting public fields directly
// and reading results back from them. Money is paid in by AddMoney and settled by NormaliseMoney;
// the rating is computed on demand from the capacity and layout fields. For the stream, Fill sets
// up a park, WriteState turns it into bytes and ReadState restores them, while hand-built bytes
// stand in for older versions. A refused stream must leave the park as it was. The slow-motion
// test installs a clock, a display backend and key state shared by the whole process, so it resets
// them at its end.
TEST(SkatePark, MoneyKeepsItsFractionAndIsNormalisedOncePerTick) {
    struct Case {
        int32_t whole;
        double fraction;
        float amount;
        int32_t wholeAfterPaying;
        double fractionAfterPaying;
        int32_t wholeAfterTick;
        double fractionAfterTick;
    };
    const Case cases[] = {
        {100, 0.0, -150.5f, -50, -0.5, -51, 0.5},
        {0, 0.0, -1.5f, -1, -0.5, -2, 0.5},
        {10, 0.5, -1.0f, 9, 0.5, 9, 0.5},
        {0, 0.25, 2.0f, 2, 0.25, 2, 0.25},
        {0, 1.25, 1.0f, 1, 1.25, 2, 0.25},
        {0, 0.5, 0.5f, 0, 1.0, 0, 1.0},  // exactly 1 stays
    };
    for (const Case& c : cases) {
        CSkatePark park(nullptr, nullptr);
        park.gameState.moneyWhole = c.whole;
        park.gameState.moneyFraction = c.fraction;
        const double before = park.GetMoney();
        // The whole and fractional parts of the amount are added separately, cut toward zero:
        // -150.5 on 100 gives -50 and -0.5, not -51 and 0.5. The fraction can therefore be
        // negative or above 1 until NormaliseMoney runs.
        park.AddMoney(c.amount);
        EXPECT_EQ(park.gameState.moneyWhole, c.wholeAfterPaying) << c.amount;
        EXPECT_DOUBLE_EQ(park.gameState.moneyFraction, c.fractionAfterPaying) << c.amount;
        // A negative fraction borrows from the whole part, so -50 and -0.5 become -51 and 0.5; a
        // fraction above 1 hands its whole units over, so 1 and 1.25 become 2 and 0.25.
        park.NormaliseMoney();
        EXPECT_EQ(park.gameState.moneyWhole, c.wholeAfterTick) << c.amount;
        EXPECT_DOUBLE_EQ(park.gameState.moneyFraction, c.fractionAfterTick) << c.amount;
        // The carry only shifts value between the two parts, so their sum must not move. The
        // amounts are multiples of a half, which a float holds exactly.
        EXPECT_DOUBLE_EQ(park.GetMoney(), before + double(c.amount)) << c.amount;
    }
    // A fraction of 2.25 moves 2.
    CSkatePark park(nullptr, nullptr);
    park.gameState.moneyFraction = 2.25;
    park.NormaliseMoney();
    // A new park starts with 10000. The carry takes both whole units in one call, not one unit per
    // call.
    EXPECT_EQ(park.gameState.moneyWhole, 10002);
    EXPECT_DOUBLE_EQ(park.gameState.moneyFraction, 0.25);
}

TEST(SkatePark, RatingCurve) {
    CSkatePark park(nullptr, nullptr);
    park.gameState.variety = 0.4f;
    park.gameState.connectivity = 0.8f;
    // The layout rating is the mean of the two fields: (0.4 + 0.8) / 2.
    EXPECT_FLOAT_EQ(park.GetLayoutRating(), 0.6f);
    EXPECT_NEAR(park.ComputeRating(), 300.0, 1e-4);  // no capacity: 500 x layout
    park.gameState.variety = park.gameState.connectivity = 0.0f;
    park.gameState.capacity = 30.0f;
    // With the layout at zero only capacity counts. The expected 316 or so is 500 x (1 -
    // exp(-capacity / 30)) at a capacity of 30.
    EXPECT_NEAR(park.ComputeRating(), 500.0 - 500.0 / std::exp(1.0), 1e-3);
    park.gameState.capacity = 3000.0f;
    // At 3000 the exponential has all but vanished, so capacity levels off at 500 however large it
    // grows.
    EXPECT_NEAR(park.ComputeRating(), 500.0, 1e-6);
}

namespace {

std::vector<uint8_t> StreamOf(CSkatePark& park) {
    std::vector<uint8_t> out;
    park.WriteState(out);
    return out;
}

// Copies the bytes instead of casting the pointer, because the stream is packed and offsets such
// as 185 or 246 are not aligned for their types. Nothing checks the range, so assert the size of
// the stream before calling it.
template <typename T>
T At(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// Neighbouring fields get different values, so that two of them swapped in the stream show up. The
// three earnings figures live in the CGameLogic, not in the park's state.
void Fill(CSkatePark& park, CGameLogic& logic) {
    ParkGameState& s = park.gameState;
    s.parkName = "Concrete Jungle";
    logic.largestTrickBonus = 40.0f;
    logic.currentExhibitionEarnings = 65.0f;
    logic.totalTrickBonuses = 80.0f;
    for (int i = 0; i < 7; ++i) s.statistics[i] = 100.0 * (i + 1);
    s.skatersEntered = 31;
    s.skatersExited = 12;
    s.skateCameraFollow = 1;
    s.skateCameraDistance = 0.5f;
    s.averageHappiness = 0.75f;
    // Only slot 2 is filled; the stream test relies on slot 1 keeping its empty id of -1.
    s.sponsors[2] = {1, 77};
    s.nextSkaterNumber = 44;
    s.arrivalAccumulator = 12.5;
    park.time = 3600.25;
    s.moneyWhole = -51;
    s.moneyFraction = 0.5;
    s.averageSkill = 0.25f;
    s.reserved = 9.0;
    s.capacity = 20.0f;
    s.connectivity = 0.6f;
    s.variety = 0.3f;
    park.terrainIndex = 4;
    s.admissionPrice = 55.0f;
    s.compositeScore = 612.0f;
    // The arguments are week, day and hour, the order in which the stream ends.
    park.clock.SetTime(3, 5, 14.5);
}

}  // namespace

TEST(SkatePark, StateStreamAtItsCurrentVersionByteForByte) {
    CSkatePark park(nullptr, nullptr);
    CGameLogic logic;
    // The link must stand before the stream is written, since the figures at offsets 104 to 112
    // come from this object.
    park.gameLogic = &logic;
    Fill(park, logic);
    const std::vector<uint8_t> b = StreamOf(park);
    ASSERT_EQ(b.size(), 383u);
    EXPECT_EQ(At<uint32_t>(b, 0), 13u);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 4), "Concrete Jungle");
    EXPECT_EQ(At<float>(b, 104), 40.0f);
    EXPECT_EQ(At<float>(b, 112), 80.0f);
    // Seven doubles start at 116, so the last lies at 164 and the block ends at 172.
    EXPECT_EQ(At<double>(b, 116 + 6 * 8), 700.0);
    EXPECT_EQ(At<uint32_t>(b, 176), 12u);
    EXPECT_EQ(b[180], 1);
    EXPECT_EQ(At<float>(b, 185), 0.75f);
    // A count byte comes first, then eight bytes per slot: the offered flag, three filler bytes
    // and the id. Slot 2 thus starts at 206 and its id at 210.
    EXPECT_EQ(b[189], 4);
    EXPECT_EQ(b[190 + 2 * 8], 1);
    EXPECT_EQ(At<int32_t>(b, 190 + 2 * 8 + 4), 77);
    EXPECT_EQ(At<int32_t>(b, 190 + 8 + 4), -1);
    EXPECT_EQ(At<uint32_t>(b, 222), 44u);
    EXPECT_EQ(At<double>(b, 234), 3600.25);
    EXPECT_EQ(At<int32_t>(b, 242), -51);
    EXPECT_EQ(At<double>(b, 246), 0.5);
    EXPECT_EQ(At<float>(b, 346), 0.6f);
    // Connectivity is stored twice in a row. The second copy is not the layout rating, which would
    // be (0.6 + 0.3) / 2 = 0.45 here.
    EXPECT_EQ(At<float>(b, 350), 0.6f);
    EXPECT_EQ(b[358], 4);
    EXPECT_EQ(At<uint32_t>(b, 371), 5u);
    EXPECT_EQ(At<double>(b, 375), 14.5);

    // Read into a fresh park and written again: the same bytes.
    CSkatePark other(nullptr, nullptr);
    CGameLogic otherLogic;
    // The reader puts the earnings figures into the linked logic, so the fresh park needs one of
    // its own.
    other.gameLogic = &otherLogic;
    platform::ByteReader in(b);
    ASSERT_TRUE(other.ReadState(in));
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(otherLogic.currentExhibitionEarnings, 65.0f);
    EXPECT_EQ(other.gameState.parkName, "");  // the reader skips the name
    // Without the name put back by hand, the two streams would differ in the name field.
    other.gameState.parkName = "Concrete Jungle";
    EXPECT_EQ(StreamOf(other), b);
}

TEST(SkatePark, OlderStreamsRestoreWhatTheyCarry) {
    // Version 0: 53 bytes, the fields every version has.
    platform::ByteWriter v0;
    // The order is version, reserved, capacity, connectivity twice, variety, terrain index,
    // admission price, composite score, week, day and hour.
    v0.U32(0);
    v0.F64(2.0);
    v0.F32(10.0f), v0.F32(0.5f), v0.F32(0.5f), v0.F32(0.25f);
    v0.U8(7);
    v0.F32(30.0f), v0.F32(250.0f);
    v0.U32(2), v0.U32(6), v0.F64(11.0);
    std::vector<uint8_t> bytes = v0.Take();
    ASSERT_EQ(bytes.size(), 53u);
    CSkatePark park(nullptr, nullptr);
    // Set beforehand to show that a field the old version lacks keeps its value instead of being
    // cleared.
    park.gameState.statistics[0] = 5.0;
    platform::ByteReader in(bytes);
    ASSERT_TRUE(park.ReadState(in));
    EXPECT_EQ(park.terrainIndex, 7);
    EXPECT_EQ(park.gameState.capacity, 10.0f);
    EXPECT_EQ(park.gameState.admissionPrice, 30.0f);
    EXPECT_EQ(park.clock.day, 6u);
    EXPECT_EQ(park.clock.hour, 11.0);
    EXPECT_EQ(park.gameState.moneyWhole, 10000);  // left as it was
    EXPECT_EQ(park.gameState.statistics[0], 5.0);

    // Version 7 with six sponsor slots: the first four kept, the fields behind all six found.
    platform::ByteWriter v7;
    v7.U32(7);
    v7.U8(6);
    // The ids run from 100 to 105 and the flags alternate from 0. Slots 4 and 5 are dropped, but
    // their 16 bytes must still be consumed, or every later field would be read from the wrong
    // place.
    for (int i = 0; i < 6; ++i) v7.U8(uint8_t(i & 1)), v7.U8(0), v7.U8(0), v7.U8(0), v7.I32(100 + i);
    v7.U32(99);                                  // next skater number
    v7.F64(1.5);                                 // arrival accumulator
    v7.F64(20.0);                                // world time
    v7.I32(1234), v7.F64(0.75);                  // money
    v7.F32(0.5f);                                // average skill
    for (int i = 0; i < 19; ++i) v7.F32(9.0f);  // camera block
    // From here on the layout is that of version 0 after its version word.
    v7.F64(0.0), v7.F32(1), v7.F32(2), v7.F32(2), v7.F32(3), v7.U8(2), v7.F32(45), v7.F32(5), v7.U32(1), v7.U32(2),
        v7.F64(12.0);
    bytes = v7.Take();
    CSkatePark seven(nullptr, nullptr);
    platform::ByteReader in7(bytes);
    ASSERT_TRUE(seven.ReadState(in7));
    EXPECT_EQ(in7.Remaining(), 0u);
    EXPECT_EQ(seven.gameState.sponsors[3].sponsorId, 103);
    EXPECT_EQ(seven.gameState.sponsors[1].offered, 1);
    EXPECT_EQ(seven.gameState.nextSkaterNumber, 99u);
    EXPECT_EQ(seven.gameState.moneyWhole, 1234);
    EXPECT_EQ(seven.gameState.admissionPrice, 45.0f);
    EXPECT_EQ(seven.clock.hour, 12.0);

    // A newer version, or a stream cut short, changes nothing.
    for (size_t cut : {size_t(0), size_t(1)}) {
        // The three missing bytes belong to the hour, the last field. All that precedes it still
        // parses, so the reader may store nothing in the park until the whole stream has been
        // read.
        std::vector<uint8_t> b = cut ? std::vector<uint8_t>(bytes.begin(), bytes.end() - 3) : bytes;
        // The version is stored low byte first, so this turns 7 into 14, one above the current 13.
        if (!cut) b[0] = 14;
        CSkatePark untouched(nullptr, nullptr);
        platform::ByteReader r(b);
        EXPECT_FALSE(untouched.ReadState(r)) << cut;
        EXPECT_EQ(untouched.gameState.moneyWhole, 10000) << cut;
        EXPECT_EQ(untouched.gameState.sponsors[0].sponsorId, -1) << cut;
    }
}

// Version 0 streams whose numbers were damaged: a number that is none, or money past what a park
// holds, is refused with nothing changed; a clock out of its day and week is brought into them.
TEST(SkatePark, DamagedNumbersInTheStateAreRefusedOrBroughtIntoRange) {
    struct Case {
        const char* what;
        double hour;
        uint32_t day, week;
        float capacity;
        double reserved;
        const char* refusal;  // null: read, with the clock below
        double expectHour;
        uint32_t expectDay, expectWeek;
    };
    // Infinity and NaN are refused, while 1e300 is finite and merely limited to 20. An hour out of
    // range is not carried into the day: week 3, day 2 stays as it is.
    const double inf = HUGE_VAL, nan = std::nan("");
    const Case cases[] = {
        {"hour not a number", nan, 2, 1, 1.0f, 0.0, "park state holds a number that is not finite", 0, 0, 0},
        {"hour infinite", inf, 2, 1, 1.0f, 0.0, "park state holds a number that is not finite", 0, 0, 0},
        {"capacity infinite", 12.0, 2, 1, float(inf), 0.0, "park state holds a number that is not finite", 0, 0, 0},
        {"reserved not a number", 12.0, 2, 1, 1.0f, nan, "park state holds a number that is not finite", 0, 0, 0},
        {"hour absurdly late", 1e300, 2, 3, 1.0f, 0.0, nullptr, 20.0, 2, 3},
        {"hour before the day", -5.0, 2, 3, 1.0f, 0.0, nullptr, 10.0, 2, 3},
        {"day past the week, week 0", 12.0, 4000000000u, 0, 1.0f, 0.0, nullptr, 12.0, 7, 1},
        {"day 0", 12.0, 0, 2, 1.0f, 0.0, nullptr, 12.0, 1, 2},
    };
    for (const Case& c : cases) {
        platform::ByteWriter w;
        w.U32(0);
        w.F64(c.reserved);
        w.F32(c.capacity), w.F32(0.5f), w.F32(0.5f), w.F32(0.25f);
        w.U8(1);
        w.F32(30.0f), w.F32(250.0f);
        w.U32(c.week), w.U32(c.day), w.F64(c.hour);
        const std::vector<uint8_t> bytes = w.Take();
        CSkatePark park(nullptr, nullptr);
        platform::ByteReader in(bytes);
        std::string why;
        const bool read = park.ReadState(in, &why);
        EXPECT_EQ(read, c.refusal == nullptr) << c.what;
        if (c.refusal) {
            EXPECT_EQ(why, c.refusal) << c.what;
            // The streams carry a capacity of 1 or infinity and the bad hour comes last, so a 0
            // here shows that no earlier field slipped through.
            EXPECT_EQ(park.gameState.capacity, 0.0f) << c.what;
            EXPECT_EQ(park.clock.hour, CSimClock::kDayStart) << c.what;
            continue;
        }
        EXPECT_EQ(park.clock.hour, c.expectHour) << c.what;
        EXPECT_EQ(park.clock.day, c.expectDay) << c.what;
        EXPECT_EQ(park.clock.week, c.expectWeek) << c.what;
    }

    // Money: a fraction that is no number, or one past the whole part's range.
    for (double fraction : {nan, 1e300, -3e9}) {
        platform::ByteWriter w;
        // In version 3 the money follows the version word directly. The rest of the stream must
        // stay well formed, so that the fraction is the only reason for refusal.
        w.U32(3);
        w.I32(100), w.F64(fraction);
        w.F32(0.5f);
        for (int i = 0; i < 19; ++i) w.F32(0.0f);
        w.F64(0.0), w.F32(1), w.F32(2), w.F32(2), w.F32(3), w.U8(2), w.F32(45), w.F32(5), w.U32(1), w.U32(2), w.F64(12.0);
        const std::vector<uint8_t> bytes = w.Take();
        CSkatePark park(nullptr, nullptr);
        platform::ByteReader in(bytes);
        EXPECT_FALSE(park.ReadState(in)) << fraction;
        EXPECT_EQ(park.gameState.moneyWhole, 10000) << fraction;
    }
}

class TimedObject : public CGameObject {
public:
    TimedObject() { SetFlags(false, false, false, false, false, true, false); }
    void Update(float dt) override { seen = dt; }
    // No tick passes a negative time here, so -1 left in place means that Update was not called.
    float seen = -1.0f;
};

TEST(SkatePark, SlowMotionKeys) {
    platform::ManualClock clock;
    platform::SetClock(&clock);
    platform::ResetWindowSystem();
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    {
        // The inner block destroys the park while the clock and window system it ran with are
        // still installed.
        CSkatePark park(nullptr, nullptr);
        auto* object = new TimedObject;
        park.AddObject(object);
        const struct {
            std::vector<uint32_t> held;
            // Key 0xC0 slows time to a quarter, and '1' halves that again only while 0xC0 is held:
            // 0.032 becomes 0.008, then 0.004. Alone, '1' changes nothing.
            float factor;
        } cases[] = {{{}, 1.0f}, {{0xC0}, 0.25f}, {{0xC0, '1'}, 0.125f}, {{'1'}, 1.0f}};
        for (const auto& c : cases) {
            // Clears the keys of the previous case; otherwise 0xC0 would still be down when '1' is
            // tried alone.
            platform::ResetKeyState();
            for (uint32_t vk : c.held) platform::InjectKeyDown(vk);
            // The injected keys are pumped through before the tick that has to see them.
            platform::PumpEvents();
            park.Tick(0.032f);
            EXPECT_FLOAT_EQ(object->seen, 0.032f * c.factor);
        }
    }
    platform::ResetWindowSystem();
    // The clock is a local variable, so it must be uninstalled before it goes out of scope.
    platform::SetClock(nullptr);
}

}  // namespace
