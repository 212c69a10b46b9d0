// The section and facility records of park files: sizes, a round trip into a fresh park with its
// rings and edges resolved, and records that must be refused without leaving anything behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"
#include "tests/game/park/SectionTestPark.h"

using namespace sectiontest;

namespace {

// Numbers nodes and links as the park-file writer does before writing.
void Number(TestPark& p, CSkatableSection& s, int32_t firstNode, uint32_t firstLink) {
    (void)p;
    // Nodes and links are numbered separately, in order. Callers start nodes at the grid's square
    // count, because lower node ids name squares, and links at 10, because ids 0 to 2 name the
    // grid's own links.
    for (CObjectSkatePathNode& n : s.nodes) n.nodeId = firstNode++;
    for (PathEdgeRecord& e : s.edges) e.link.id = firstLink++;
}

std::vector<uint8_t> RecordOf(CSkatableSection& s) {
    std::vector<uint8_t> out;
    s.Write(out);
    return out;
}

// Reads a record (after its type byte) into a new object of its class.
CSkatableSection* ReadRecord(const std::vector<uint8_t>& bytes, int32_t& result, size_t& consumed) {
    // The type byte picks the class before Read runs, so the reader starts behind it and a fully
    // read record ends at its size less one. The food stand kind serves for the other facility
    // records too.
    CSkatableSection* s = CreateSectionForKind(bytes[0] == SectionRecord::TypeFacility ? ObjectKind::FoodStand : 0);
    platform::ByteReader in(bytes.data() + 1, bytes.size() - 1);
    // The nines show that Read sets the offset itself: it must come back as zero for refused
    // records as well.
    CVector3 offset(9, 9, 9);
    result = s->Read(in, offset, false);
    consumed = in.Position();
    EXPECT_EQ(offset, CVector3(0, 0, 0));
    return s;
}

}  // namespace

TEST(SectionRecord, EmptyRecordsHaveTheirSizes) {
    TestPark p;
    CObjectDefinition* d = p.Define(3150, 2, 1);
    CObjectDefinition* f = p.Define(20150, 2, 1, ObjectKind::Bathroom);
    // Without nodes or edges the fixed parts remain: 193 bytes for a section and 21 more for a
    // facility, namely a four-byte version, the connected byte, and 16 bytes of use count, fee and
    // takings.
    EXPECT_EQ(RecordOf(*p.Buy(d, p.Mesh({}), 3, 2)).size(), 193u);
    EXPECT_EQ(RecordOf(*p.Buy(f, p.Mesh({}), 6, 2)).size(), 214u);
}

TEST(SectionRecord, RoundTripIntoAFreshPark) {
    std::vector<uint8_t> ramp, stand;
    uint32_t writtenId = 0;
    {
        TestPark p;
        CObjectDefinition* d = p.Define(3150, 2, 1);
        CObjectDefinition* f = p.Define(20150, 2, 1, ObjectKind::DrinkStand, 600.0);
        f->useFee = 3.0f;
        CSkatableSection* a = p.PlaceNew(d, p.Mesh(RampPath()), 3, 2);
        auto* b = static_cast<CSkatableFacility*>(p.PlaceNew(
            f, p.Mesh({{{0, 0, 0}, "skatenode 0 target buy_drink action line external link dest 0"}}), 5, 2));
        a->AddUseTime(12.5f);
        a->sponsorSlot = 2;
        b->ChargeUseFee();
        const int32_t squares = p.Grid().squareCount;
        Number(p, *a, squares, 10);
        Number(p, *b, squares + 3, 20);
        writtenId = a->CGameObject::id;
        ramp = RecordOf(*a);
        stand = RecordOf(*b);
        // A node takes 87 bytes and an edge 20, so the ramp has 193 + 261 + 80 = 534 bytes, and
        // the stand, whose one node links to itself, has 214 + 87 + 20 = 321.
        EXPECT_EQ(ramp.size(), 193u + 3 * 87 + 4 * 20);
        EXPECT_EQ(stand.size(), 214u + 87 + 20);
    }
    TestPark p;
    p.Define(3150, 2, 1);
    // The use fee is not set this time, so the fee of 3 checked below has to come from the record.
    p.Define(20150, 2, 1, ObjectKind::DrinkStand, 600.0);
    int32_t result = 0;
    size_t consumed = 0;
    CSkatableSection* a = ReadRecord(ramp, result, consumed);
    EXPECT_EQ(result, int32_t(writtenId));
    EXPECT_EQ(consumed, ramp.size() - 1);
    CSkatableSection* b = ReadRecord(stand, result, consumed);
    EXPECT_EQ(consumed, stand.size() - 1);
    // Resolving waits until both records are read: the ramp's end and the stand's node share a
    // ring that is stored as ids, and the id of a section not yet read would find no node.
    for (CSkatableSection* s : {a, b}) {
        EXPECT_TRUE(s->ResolveNodeLinks());
        EXPECT_TRUE(s->ResolveEdgeNodes());
    }
    EXPECT_EQ(a->useTime, 12.5f);
    EXPECT_EQ(a->sponsorSlot, 2);
    EXPECT_EQ(a->name, "Test piece");
    ASSERT_EQ(a->nodes.size(), 3u);
    ASSERT_EQ(a->edges.size(), 4u);
    EXPECT_EQ(a->edges[0].from, &a->nodes[0]);
    EXPECT_EQ(a->edges[0].to, &a->nodes[1]);
    EXPECT_EQ(a->nodes[1].position, CVector3(104, 102, 51));
    EXPECT_EQ(a->nodes[0].ownerSectionId, int32_t(a->CGameObject::id));
    // The ramp's end, the stand's node and the square there are one ring again.
    EXPECT_TRUE(a->nodes[2].IsInRing(&b->nodes[0]));
    EXPECT_TRUE(a->nodes[2].IsInRing(p.Grid().GetSquare(5, 2)));
    auto* facility = dynamic_cast<CSkatableFacility*>(b);
    ASSERT_NE(facility, nullptr);
    EXPECT_EQ(facility->useCount, 1u);
    EXPECT_EQ(facility->fee, 3.0f);
    EXPECT_EQ(facility->revenue, 3.0);
    EXPECT_EQ(b->nodes[0].action, 1);
    EXPECT_EQ(b->nodes[0].onLine, 1);
    EXPECT_EQ(b->nodes[0].external, 1);
    EXPECT_EQ(b->nodes[0].kind, SkateNodeKind::BuyDrink);
    EXPECT_EQ(GetSectionList().size(), 3u);  // the terrain and the two
}

TEST(SectionRecord, FacilityRecordOfVersionZeroStillReadsItsTakings) {
    TestPark p;
    CObjectDefinition* f = p.Define(20150, 2, 1, ObjectKind::Medic);
    auto* medic = static_cast<CSkatableFacility*>(p.Buy(f, p.Mesh({}), 3, 2));
    medic->useCount = 4;
    medic->fee = 1.5f;
    medic->revenue = 6.0;
    std::vector<uint8_t> bytes = RecordOf(*medic);
    // Version 0 has no connected byte.
    const size_t at = 193;
    // The facility part starts with its version word right after the 193 section bytes. The
    // connected byte behind that word, at 197, must go too, or count, fee and takings would be
    // read one byte off.
    bytes[at] = 0;
    bytes.erase(bytes.begin() + long(at) + 4);
    int32_t result = 0;
    size_t consumed = 0;
    auto* read = static_cast<CSkatableFacility*>(ReadRecord(bytes, result, consumed));
    EXPECT_NE(result, -1);
    EXPECT_EQ(consumed, bytes.size() - 1);
    EXPECT_EQ(read->useCount, 4u);
    EXPECT_EQ(read->fee, 1.5f);
    EXPECT_EQ(read->revenue, 6.0);
}

TEST(SectionRecord, BadRecordsAreRefusedAndLeaveNothingBehind) {
    TestPark p;
    platform::DebugCapture capture;
    CObjectDefinition* d = p.Define(3150, 2, 1);
    CSkatableSection* s = p.PlaceNew(d, p.Mesh(RampPath()), 3, 2);
    Number(p, *s, p.Grid().squareCount, 10);
    const std::vector<uint8_t> good = RecordOf(*s);
    const size_t placed = GetSectionList().size();
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(value >> (8 * k));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Offsets count from the type byte. The nodes fill 185 to 445, the second marker stands at
    // 446, the edge count at 450 and the edges from 454. The bad position is the bit pattern of a
    // float NaN; the bad id would be negative as a signed result, where -1 means refusal.
    std::vector<Case> cases = {
        {"version 3", patched(1, 3)},
        {"first marker", patched(177, 0x12345678)},
        {"node count past the end", patched(181, 1000000)},
        {"node record version", patched(185, 1)},
        {"second marker", patched(185 + 3 * 87, 0)},
        {"edge count past the end", patched(189 + 3 * 87, 0xFFFFFFFF)},
        {"a position that is not a number", patched(185 + 22, 0x7FC00000)},
        {"an id past the signed range", patched(10, 0x80000006)},
    };
    std::vector<uint8_t> unknownSlot = good;
    unknownSlot[63] = 0x99, unknownSlot[64] = 0x01;
    cases.push_back({"no such definition", unknownSlot});
    // Every cut of the record.
    for (size_t n = 1; n < good.size(); n += 7) cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + long(n))});
    // The cuts are 1, 8, 15 and so on up to 533 of the 534 bytes, so the shortest holds just the
    // type byte and the longest lacks a single byte.
    for (const Case& c : cases) {
        int32_t result = 0;
        size_t consumed = 0;
        CSkatableSection* r = ReadRecord(c.bytes, result, consumed);
        EXPECT_EQ(result, -1) << c.what << " " << c.bytes.size();
        EXPECT_EQ(GetSectionList().size(), placed) << c.what;
        // Id 0 shows that the refused object did not stay in the world, which is why the test
        // deletes it itself.
        EXPECT_EQ(r->CGameObject::id, 0u) << c.what;
        delete r;
    }
    // Unresolvable ids are reported and leave nodes alone and edges out.
    int32_t result = 0;
    size_t consumed = 0;
    // The first node's ring next, then the first edge's from-node.
    const std::vector<uint8_t> noRing = patched(185 + 14, 999999);
    const std::vector<uint8_t> stray = [&] {
        std::vector<uint8_t> b = noRing;
        // Byte 454 is the start of the first edge, which opens with the id of its from-node;
        // 0x77777777 names no node here.
        const size_t edge = 193 + 3 * 87;
        if (b.size() >= edge + 4) b.at(edge) = b.at(edge + 1) = b.at(edge + 2) = b.at(edge + 3) = 0x77;
        return b;
    }();
    CSkatableSection* r = ReadRecord(stray, result, consumed);
    ASSERT_NE(result, -1);
    EXPECT_FALSE(r->ResolveNodeLinks());
    EXPECT_FALSE(r->ResolveEdgeNodes());
    // A node whose ring cannot be resolved ends up alone in its own ring, while an edge without
    // its node is removed, leaving three of four.
    EXPECT_EQ(r->nodes[0].GetRingSize(), 1u);
    EXPECT_EQ(r->edges.size(), 3u);
    EXPECT_NE(capture.Text().find("does not exist"), std::string::npos);
}
