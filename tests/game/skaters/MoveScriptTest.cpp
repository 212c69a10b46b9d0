// Recorded runs: the stream layout, its round trip and refusals, the per-kind move records and
// the recording clock.
#include "game/skaters/MoveScript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/skaters/MoveTable.h"
#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"

namespace {

// The rows are no true rotation. The tests just carry them about and compare them, and the uneven
// values show up a swapped row: with a = 0.2 the first is 0.2, 0.8, 0.
CXForm Turned(float a, const CVector3& at) {
    CXForm t(at);
    t.row[0] = {a, 1.0f - a, 0.0f};
    t.row[1] = {-0.5f, a, 0.25f};
    t.row[2] = {0.0f, -a, 1.0f};
    return t;
}

// Comparing raw bytes is stricter than comparing floats: 0.0 and -0.0 count as different. That
// matters for Turned(0, ...), whose third row holds -0.0 and must come back with its sign.
bool SameBits(const CXForm& a, const CXForm& b) { return std::memcmp(&a, &b, sizeof(CXForm)) == 0; }

// The path records differ in time, place, move and z velocity, so a reader that mixes them up is
// caught. The byte counts and patch positions in the tests below rest on three records of each
// sort.
CMoveScript SampleScript() {
    CMoveScript s;
    for (int i = 0; i < 3; ++i) {
        ScriptPathRecord p;
        p.time = 0.5f * float(i) + 0.033f;
        p.transform = Turned(0.1f * float(i), {1000.5f + float(i), 1002.0f, 1000.25f});
        p.velocity = {3.0f, -1.5f, 0.125f * float(i)};
        p.turnRate = -0.7f;
        p.move = uint32_t(12 + i);
        p.animationTime = 0.3f * float(i);
        s.pathRecords.push_back(p);
    }
    s.moveRecords.emplace_back(0.7f, SCRIPT_MOVE_OLLIE, Turned(0.2f, {1001, 1001, 1001}), 0);
    s.moveRecords.emplace_back(1.2f, SCRIPT_MOVE_VERTICAL, Turned(0.4f, {1002, 1001, 1003}), 0);
    s.moveRecords.emplace_back(1.9f, SCRIPT_MOVE_GRIND, Turned(0.6f, {1003, 1001, 1001}), 1);
    // It replaces the move the constructor picked for the kind, so a reader that worked the move
    // out from the kind again would fail.
    s.moveRecords[0].move = 32;  // an author's choice of trick
    s.startTransform = Turned(0.9f, {1010, 1020, 1000});
    return s;
}

TEST(MoveScript, AnEmptyScriptIsItsCountsAndTheStartTransform) {
    CMoveScript s;
    std::vector<uint8_t> bytes;
    s.Write(bytes);
    EXPECT_EQ(bytes.size(), 4u + 4u + 48u);
}

TEST(MoveScript, StreamFieldOrder) {
    const CMoveScript s = SampleScript();
    std::vector<uint8_t> bytes;
    s.Write(bytes);
    // A path record takes 76 bytes: four fields of 4, the velocity's 12 and the transform's 48. A
    // move record takes 69: five fields of 4, an end marker of a single byte and 48. The stream is
    // 4 + 228 + 4 + 207 + 48 = 491 bytes.
    ASSERT_EQ(bytes.size(), 4u + 3u * 76u + 4u + 3u * 69u + 48u);
    platform::ByteReader in(bytes);
    EXPECT_EQ(in.U32(), 3u);
    EXPECT_FLOAT_EQ(in.F32(), -0.7f);  // turn rate first
    EXPECT_EQ(in.U32(), 12u);
    EXPECT_FLOAT_EQ(in.F32(), 0.0f);
    EXPECT_FLOAT_EQ(in.F32(), 0.033f);
    EXPECT_FLOAT_EQ(in.F32(), 3.0f);  // velocity, then the transform's rows and position
    in.Seek(4 + 3 * 76);
    EXPECT_EQ(in.U32(), 3u);
    EXPECT_FLOAT_EQ(in.F32(), 1.0f);  // speed first
    EXPECT_EQ(in.U8(), 0u);
    EXPECT_EQ(in.I32(), 32);
    EXPECT_EQ(in.U32(), uint32_t(SCRIPT_MOVE_OLLIE));
    EXPECT_FLOAT_EQ(in.F32(), 0.7f);
    EXPECT_FLOAT_EQ(in.F32(), 0.1f);
    EXPECT_FLOAT_EQ(in.F32(), 0.2f);  // first rotation row
}

TEST(MoveScript, RoundTripIsBitExact) {
    const CMoveScript s = SampleScript();
    // The guard bytes pin both ends: 0x77 shows that Write appends to what is there, 0x99 that
    // Read stops right behind the start transform.
    std::vector<uint8_t> bytes = {0x77};
    s.Write(bytes);
    bytes.push_back(0x99);
    platform::ByteReader in(bytes);
    in.Skip(1);
    CMoveScript r;
    ASSERT_TRUE(r.Read(in));
    EXPECT_EQ(in.U8(), 0x99);
    ASSERT_EQ(r.pathRecords.size(), s.pathRecords.size());
    ASSERT_EQ(r.moveRecords.size(), s.moveRecords.size());
    for (size_t i = 0; i < s.pathRecords.size(); ++i) {
        const ScriptPathRecord &a = s.pathRecords[i], &b = r.pathRecords[i];
        EXPECT_EQ(a.time, b.time);
        EXPECT_TRUE(SameBits(a.transform, b.transform));
        EXPECT_EQ(a.velocity.z, b.velocity.z);
        EXPECT_EQ(a.turnRate, b.turnRate);
        EXPECT_EQ(a.move, b.move);
        EXPECT_EQ(a.animationTime, b.animationTime);
    }
    for (size_t i = 0; i < s.moveRecords.size(); ++i) {
        const ScriptMoveRecord &a = s.moveRecords[i], &b = r.moveRecords[i];
        EXPECT_EQ(a.move, b.move);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.time, b.time);
        EXPECT_EQ(a.offset, b.offset);
        EXPECT_TRUE(SameBits(a.transform, b.transform));
        EXPECT_EQ(a.endMarker, b.endMarker);
        EXPECT_EQ(a.speed, b.speed);
    }
    EXPECT_TRUE(SameBits(r.startTransform, s.startTransform));
    std::vector<uint8_t> again;
    r.Write(again);
    // Writing the script again must give the same bytes, less the two guards. This also covers
    // velocity x and y, which the loop above leaves out.
    EXPECT_EQ(again, std::vector<uint8_t>(bytes.begin() + 1, bytes.end() - 1));
}

TEST(MoveScript, MoveRecordsTakeTheirKindsDefaults) {
    struct Case {
        uint32_t kind;
        int32_t move;
        float offset, speed;
    };
    // The kind alone picks move, offset and speed. A vertical gets move -1, so the field has to
    // stay signed.
    const Case cases[] = {{SCRIPT_MOVE_OLLIE, MOVE_OLLIE, 0.1f, 1.0f},
                          {SCRIPT_MOVE_VERTICAL, -1, 0.0f, 0.5f},
                          {SCRIPT_MOVE_GRIND, MOVE_RAIL_SLIDE, 0.0f, 1.0f}};
    const CXForm at = Turned(0.3f, {1, 2, 3});
    for (const Case& c : cases) {
        const ScriptMoveRecord m(4.0f, c.kind, at, 1);
        EXPECT_EQ(m.move, c.move) << c.kind;
        EXPECT_FLOAT_EQ(m.offset, c.offset) << c.kind;
        EXPECT_FLOAT_EQ(m.speed, c.speed) << c.kind;
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_FLOAT_EQ(m.time, 4.0f);
        EXPECT_EQ(m.endMarker, 1u);
        EXPECT_TRUE(SameBits(m.transform, at));
    }
}

TEST(MoveScript, CountsBeyondTheBytesAreRefusedAndChangeNothing) {
    std::vector<uint8_t> good;
    SampleScript().Write(good);
    // Overwrites four bytes, lowest first, in a copy, so a case spoils one count of a good stream.
    // A move count of 5 asks for 345 bytes where 255 are left.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(value >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"no bytes", {}},
        {"a path count past the end", patched(0, 0x7FFFFFFF)},
        {"a move count past the end", patched(4 + 3 * 76, 5)},
        {"a cut start transform", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    std::string said;
    platform::SetDebugOutputSink([&](const char* text) { said += text; });
    for (const Case& c : cases) {
        said.clear();
        CMoveScript s;
        // One record is there before the read. The cut start transform shows itself only behind
        // all the records, so Read must not leave half a script behind when it fails that late.
        s.moveRecords.emplace_back(1.0f, SCRIPT_MOVE_GRIND, CXForm(), 0);
        platform::ByteReader in(c.bytes);
        EXPECT_FALSE(s.Read(in)) << c.what;
        EXPECT_FALSE(in.Ok()) << c.what;
        EXPECT_TRUE(s.pathRecords.empty()) << c.what;
        EXPECT_EQ(s.moveRecords.size(), 1u) << c.what;
        EXPECT_EQ(said.rfind("CMoveScript: ", 0), 0u) << c.what;
    }
    // The sink refers to the local string, so it has to be taken out before the test returns.
    platform::SetDebugOutputSink({});
}

TEST(ScriptRecording, APathRecordOnTheFirstTickAfterEachInterval) {
    CScriptRecording r;
    r.StartScriptRecording(0.5f);
    float clock = 0.0f;
    // 62 ticks run, up to 2.046. Records fall at 0.033, 0.528, 1.023, 1.518 and 2.013, because the
    // due times stay on multiples of 0.5. Counting 0.5 from the last record instead would drift to
    // 0.561, 1.089 and 1.617 and give four.
    while (clock + 0.033f <= 2.05f) {
        clock += 0.033f;
        if (r.Tick(0.033f)) r.AddPathRecord(ScriptPathRecord());
    }
    ASSERT_EQ(r.pathRecords.size(), 5u);
    const float firstAfter[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_GT(r.pathRecords[i].time, firstAfter[i]) << i;
        EXPECT_LE(r.pathRecords[i].time, firstAfter[i] + 0.033f + 1e-5f) << i;
    }
}

TEST(ScriptRecording, MovesStampedWithTheRecordClockAndHandedOutOnce) {
    CScriptRecording r;
    // Filled beforehand to show that a refused take leaves the caller's vectors alone and a
    // granted one replaces their contents.
    std::vector<ScriptPathRecord> paths(2);
    std::vector<ScriptMoveRecord> moves(3);
    EXPECT_FALSE(r.TakeRecordedScript(paths, moves));
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_EQ(moves.size(), 3u);
    r.AddMoveRecord(SCRIPT_MOVE_OLLIE, CXForm(), 0);
    EXPECT_FALSE(r.Tick(1.0f));
    EXPECT_TRUE(r.moveRecords.empty());

    r.StartScriptRecording(0.25f);
    // The clock starts from zero again: the tick of 1.0 before the start does not count, or the
    // grind would be stamped 1.5.
    r.Tick(0.5f);
    r.AddMoveRecord(SCRIPT_MOVE_GRIND, CXForm(), 1);
    ASSERT_TRUE(r.TakeRecordedScript(paths, moves));
    EXPECT_FALSE(r.IsRecording());
    EXPECT_TRUE(paths.empty());
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_FLOAT_EQ(moves[0].time, 0.5f);
    EXPECT_EQ(moves[0].endMarker, 1u);
    EXPECT_EQ(moves[0].move, MOVE_RAIL_SLIDE);
    EXPECT_FALSE(r.TakeRecordedScript(paths, moves));
    EXPECT_EQ(moves.size(), 1u);
}

}  // namespace
