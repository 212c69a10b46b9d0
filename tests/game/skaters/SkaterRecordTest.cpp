/*
 * Writes a travelling skater to bytes and reads them into a fresh CSkater, checking that a good
 * record restores everything and that a damaged or outdated one is refused or loses its plan.
 * Saved sets up the park, the path, a reserved square and some values worth comparing. Both tests
 * call Write first and then release the original's reservation, because Read reserves the same
 * square for the copy under a new id.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "game/skaters/ThoughtQueue.h"
#include "game/skaters/TrickHistory.h"
#include "platform/ByteStream.h"
#include "tests/game/skaters/SkaterTestPark.h"
#include "tests/support/SkaterProbe.h"

namespace {

using skatertest::SkaterPark;

constexpr size_t kObjectIdAt = 83;
// Two words that have to be written as zero even though Saved puts 123 and 456 into the contact
// result.
constexpr size_t kContactWordsAt = 248;
// Each path step after the count takes 8 bytes, node id first, so the second step starts at 492.
constexpr size_t kBytesThroughPathCount = 484;

// Measured by writing both parts, so the size check holds whatever the history and the thoughts
// contain.
size_t SubRecordBytes(CSkater& s) {
    std::vector<uint8_t> v;
    GetSkaterTrickHistory(s.Records()).Write(v);
    GetSkaterThoughts(s.Records()).Write(v);
    return v.size();
}

struct Saved {
    SkaterPark p;
    CSkater* skater = nullptr;
    CGridSquare* rest = nullptr;

    Saved() {
        skater = p.SpawnAt(2, 2);
        // Path nodes are stored by id, so the squares need distinct ids before the skater is
        // written.
        for (uint32_t i = 0; i < p.Grid().squares.size(); ++i) p.Grid().squares[i].nodeId = int32_t(i);
        rest = p.Grid().GetSquare(5, 5);
        skater->ReserveNode(rest);
        skater->path = {{p.Grid().GetSquare(2, 2), nullptr}, {p.Grid().GetSquare(3, 3), &p.Grid().groundLink}, {rest, &p.Grid().grassLink}};
        SkaterProbe::pathIndex(*skater) = 1;
        SkaterProbe::pathMode(*skater) = 1;
        SkaterProbe::targetKind(*skater) = SkaterTargetKind::Rest;
        skater->SetActivity(SkaterActivity::GoToTarget, 0);
        SkaterProbe::lookAtPoint(*skater) = CVector3(1, 2, 3);
        skater->contactResult.u = 123.0f;  // the words a pointer and a part index once lived in
        skater->contactResult.v = 456.0f;
        GetSkaterThoughts(skater->Records()).PushFrontUnique(30, false);
        std::strcpy(skater->name, "Skater #42");
    }
    std::vector<uint8_t> Write() {
        std::vector<uint8_t> out;
        skater->Write(out);
        return out;
    }
};

TEST(SkaterRecord, LayoutAndRoundTrip) {
    Saved s;
    const std::vector<uint8_t> bytes = s.Write();
    EXPECT_EQ(bytes.size(), kBytesThroughPathCount + 3 * 8 + SubRecordBytes(*s.skater));
    uint32_t words[2];
    std::memcpy(words, &bytes[kContactWordsAt], 8);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    // The reservation is handed back before the copy takes it up.
    s.skater->ReleaseReservedNode();
    auto* copy = new CSkater;
    platform::ByteReader in(bytes);
    ASSERT_TRUE(copy->Read(in));
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_NE(copy->CGameObject::id, s.skater->CGameObject::id);
    EXPECT_STREQ(copy->name, "Skater #42");
    EXPECT_EQ(copy->path.size(), 3u);
    EXPECT_EQ(copy->path[2].node, s.rest);
    EXPECT_EQ(SkaterProbe::reservedNode(*copy), s.rest);
    EXPECT_EQ(s.rest->reservingSkaterId, int32_t(copy->CGameObject::id));
    EXPECT_EQ(copy->GetNewestThought(), 30u);
    EXPECT_EQ(SkaterProbe::lookAtPoint(*copy), CVector3(1, 2, 3));
    EXPECT_EQ(SkaterProbe::activity(*copy), SkaterActivity::GoToTarget);
    // Written again it gives the same bytes but for the new id.
    std::vector<uint8_t> again;
    copy->Write(again);
    ASSERT_EQ(again.size(), bytes.size());
    // The id is the one expected difference, so it is patched over before the whole records are
    // compared.
    std::memcpy(&again[kObjectIdAt], &bytes[kObjectIdAt], 4);
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(std::find(GetSkaterList().begin(), GetSkaterList().end(), copy) != GetSkaterList().end(), true);
}

TEST(SkaterRecord, DamagedRecordsAndStalePlans) {
    struct Case {
        const char* what;
        int mutate;  // 0 newer version, 1 cut short, 2 unknown node, 3 place taken meanwhile
        bool reads;
    } cases[] = {{"version 9", 0, false}, {"cut in the path", 1, false}, {"unknown node", 2, true}, {"place taken", 3, true}};
    for (const Case& c : cases) {
        Saved s;
        std::vector<uint8_t> bytes = s.Write();
        s.skater->ReleaseReservedNode();
        if (c.mutate == 0) bytes[0] = 9;
        // Keeps 492 bytes: the count still says three steps, but one is left.
        if (c.mutate == 1) bytes.resize(kBytesThroughPathCount + 8);
        if (c.mutate == 2) {
            const uint32_t missing = 99999;
            std::memcpy(&bytes[kBytesThroughPathCount + 8], &missing, 4);
        }
        // The square now belongs to id 777, so the copy cannot reserve it.
        if (c.mutate == 3) s.rest->reservingSkaterId = 777;
        auto* copy = new CSkater;
        platform::ByteReader in(bytes);
        const bool ok = copy->Read(in);
        EXPECT_EQ(ok, c.reads) << c.what;
        EXPECT_EQ(in.Ok(), c.reads) << c.what;
        if (!ok) {
            delete copy;
            continue;
        }
        // The plan is dropped and the skater decides anew; it holds nothing it cannot have.
        EXPECT_TRUE(copy->path.empty()) << c.what;
        EXPECT_EQ(SkaterProbe::activity(*copy), SkaterActivity::Decide) << c.what;
        // An unknown node in mid-path costs the copy its path but not the reservation, which is
        // stored separately.
        EXPECT_EQ(SkaterProbe::reservedNode(*copy), c.mutate == 3 ? nullptr : s.rest) << c.what;
    }
}

}  // namespace
