// Placed sections and their skate paths: the string grammar, edge difficulty, rings with the grid
// and with neighbours, the lookups, connectivity through placed pieces, money and resale, and the
// section and facility records.
#include "game/park/SkatableSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"
#include "tests/game/park/SectionTestPark.h"

using namespace sectiontest;

namespace {

// The part of a parsed link that the grammar cases compare. A difficulty given in the string is
// accepted but not checked.
struct LinkSeen {
    int32_t dest;
    uint32_t kind;
};

}  // namespace

TEST(SkatePathStrings, Grammar) {
    struct Case {
        const char* text;
        bool node;
        int32_t id;
        uint32_t kind;
        uint8_t external, line, action;
        std::vector<LinkSeen> links;
    };
    // Spaces, commas and equals signs all separate words, and keywords are case-sensitive. In the
    // flip case the unknown target gives air, then flip is read as a keyword, ends the string, and
    // so the line flag stays 0. A link may name type and dest in either order, a type it does not
    // know, such as plain grind, becomes skate, and a node id too large for 32 bits stops at
    // INT32_MAX.
    const std::vector<Case> cases = {
        {"box_string,grid", false, 0, 0, 0, 0, 0, {}},
        {"string,gridorigin", false, 0, 0, 0, 0, 0, {}},
        {"skatenode 4", true, 4, 0, 0, 0, 0, {}},
        {"string skatenode=7,target=grind", true, 7, 3, 0, 0, 0, {}},
        {"skatenode 1 target buy_food action line", true, 1, 9, 0, 1, 1, {}},
        // An unknown target gives air, and its word is read again as a keyword.
        {"skatenode 2 target external", true, 2, 5, 1, 0, 0, {}},
        {"skatenode 2 target flip line", true, 2, 5, 0, 0, 0, {}},
        {"skatenode 3 target pee external link dest 4 type walk diff 0.2", true, 3, 6, 1, 0, 0, {{4, 2}}},
        {"skatenode 3 link type grind dest 9", true, 3, 0, 0, 0, 0, {{9, PathLinkKind::Skate}}},
        {"skatenode 3 link type grind_left dest 9 link dest 8 type skate_to_top", true, 3, 0, 0, 0, 0,
         {{9, PathLinkKind::GrindLeft}, {8, PathLinkKind::SkateToTop}}},
        // A link without a destination is dropped; anything else ends the string.
        {"skatenode 5 link type air link dest 1 type free_air junk link dest 2", true, 5, 0, 0, 0, 0,
         {{1, PathLinkKind::FreeAir}}},
        {"skatenode 6 bogus link dest 1", true, 6, 0, 0, 0, 0, {}},
        {"skatenode 6 // a comment\nlink dest 1", true, 6, 0, 0, 0, 0, {{1, PathLinkKind::Skate}}},
        {"SkateNode 1", false, 0, 0, 0, 0, 0, {}},
        {"skatenode 99999999999 target cash_machine", true, INT32_MAX, 8, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SkateNodeString s;
        ASSERT_EQ(ParseSkateNodeString(c.text, s), c.node) << c.text;
        // Strings that are no skate node have nothing further to compare.
        if (!c.node) continue;
        EXPECT_EQ(s.localId, c.id) << c.text;
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(s.external, c.external) << c.text;
        EXPECT_EQ(s.onLine, c.line) << c.text;
        EXPECT_EQ(s.action, c.action) << c.text;
        ASSERT_EQ(s.links.size(), c.links.size()) << c.text;
        for (size_t i = 0; i < c.links.size(); ++i) {
            EXPECT_EQ(s.links[i].dest, c.links[i].dest) << c.text;
            EXPECT_EQ(s.links[i].kind, c.links[i].kind) << c.text;
        }
    }
}

TEST(SkatePathStrings, EdgeDifficulty) {
    struct Case {
        uint32_t kind;
        CVector3 to;
        float expected;
    };
    // Sloped kinds depend on steepness, up or down alike: 1 m up over 1 m along gives 0.5. A
    // purely vertical skate edge has no run to measure against and gives 0. Air depends on
    // distance, 4 m giving 0.5 and 16 m giving 1, while free air is 1 even over 1 m. Walking and
    // skating to the top cost nothing.
    const Case cases[] = {
        {PathLinkKind::Skate, {1, 0, 1}, 0.5f},        {PathLinkKind::GrindRight, {0, 2, -2}, 0.5f},
        {PathLinkKind::Skate, {0, 0, 3}, 0.0f},        {PathLinkKind::Air, {4, 0, 0}, 0.5f},
        {PathLinkKind::Air, {16, 0, 0}, 1.0f},         {PathLinkKind::FreeAir, {1, 0, 0}, 1.0f},
        {PathLinkKind::Walk, {1, 0, 1}, 0.0f},         {PathLinkKind::Ollie, {1, 0, 1}, 0.5f},
        {PathLinkKind::Ollie, {2, 0, -1}, 0.5f},       {PathLinkKind::SkateToTop, {3, 4, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        // Two loose nodes are enough, with no park: the first stays at its default position, so
        // the case's vector is the whole span of the edge.
        CSkatePathNode a, b;
        b.position = c.to;
        PathEdgeRecord e;
        e.from = &a;
        e.to = &b;
        e.link.kind = c.kind;
        EXPECT_NEAR(GetEdgeDifficulty(e), c.expected, 1e-5f) << c.kind << " to " << c.to.x << "," << c.to.z;
    }
}

TEST(SkatableSection, ParsesItsMeshIntoNodesAndEdges) {
    TestPark p;
    CObjectDefinition* d = p.Define(3150, 2, 1);
    std::vector<PathPoint> path = RampPath();
    path.push_back({{1, 0.5f, 0.5f}, "skatenode 1 target grind"});       // the same id again: this one wins
    path.push_back({{0, 0, 0}, "skatenode 8 link dest 42 link dest 1"});  // 42 does not exist
    CSkatableSection* s = p.PlaceNew(d, p.Mesh(path), 3, 2);
    // The repeated id does not replace the earlier node: all five points become nodes, and only
    // the lookup of link targets prefers the later one.
    ASSERT_EQ(s->nodes.size(), 5u);
    EXPECT_EQ(s->nodes[1].position, CVector3(104, 102, 51));
    EXPECT_EQ(s->nodes[0].kind, SkateNodeKind::Air);
    EXPECT_EQ(s->nodes[0].ownerSectionId, int32_t(s->CGameObject::id));
    // 0->1, 1->2, 1->0, 2->1 and 8->1, each to the last node with that id.
    ASSERT_EQ(s->edges.size(), 5u);
    // Link 0 to 1 therefore ends at the fourth node, the second one to carry id 1.
    EXPECT_EQ(s->edges[0].to, &s->nodes[3]);
    EXPECT_EQ(s->edges[4].from, &s->nodes[4]);
    // This edge starts at the node whose own string holds the link, at (1, 0, 1), and drops 1 m
    // over 1 m to (2, 0, 0), hence 0.5.
    EXPECT_NEAR(s->edges[1].link.difficulty, 0.5f, 1e-5f);
    // Link ids stay 0 after parsing; they are given out separately, before a park is written.
    EXPECT_EQ(s->edges[1].link.id, 0u);
}

TEST(SkatableSection, RingsJoinCoincidentNodesOfNeighboursAndTheGrid) {
    struct Case {
        float offset;
        bool joined;
    };
    for (const Case c : {Case{0.005f, true}, Case{0.02f, false}}) {
        TestPark p;
        CObjectDefinition* d = p.Define(3150, 2, 1);
        CSkatableSection* a = p.PlaceNew(d, p.Mesh(RampPath()), 2, 2);
        CSkatableSection* b = p.PlaceNew(d, p.Mesh(RampPath(c.offset)), 4, 2);
        // The first ramp runs from x = 102 to 104, exactly where the second is placed. A start 5
        // mm off still counts as the same spot, and one 20 mm off does not.
        CObjectSkatePathNode& end = a->nodes[2];
        CObjectSkatePathNode& start = b->nodes[0];
        EXPECT_EQ(end.IsInRing(&start), c.joined) << c.offset;
        EXPECT_TRUE(end.IsInRing(p.Grid().GetSquare(4, 2))) << c.offset;
        EXPECT_EQ(start.IsInRing(p.Grid().GetSquare(4, 2)), c.joined) << c.offset;
        // Joined, the ring holds the ramp's end, the neighbour's start and the square; otherwise
        // just the end and the square.
        EXPECT_EQ(end.GetRingSize(), c.joined ? 3u : 2u) << c.offset;
        // Nodes off the ground stay alone.
        EXPECT_EQ(a->nodes[1].GetRingSize(), 1u);
    }
}

TEST(SkatableSection, PlacedPiecesAreReachedFromTheEntranceAndLeadBack) {
    TestPark p;
    CObjectDefinition* d = p.Define(3150, 2, 1);
    CSkatableSection* ramp = p.PlaceNew(d, p.Mesh(RampPath()), 3, 2);
    // A piece whose paths start off the grid's corners has no way in.
    CSkatableSection* island =
        p.PlaceNew(d, p.Mesh({{{0.5f, 0.5f, 0}, "skatenode 0 target air link dest 1"}, {{1.5f, 0.5f, 0}, "skatenode 1"}}), 6, 5);
    // One with a way in and none back is not connected either.
    CSkatableSection* oneWay = p.PlaceNew(
        d, p.Mesh({{{0, 0, 0}, "skatenode 0 link dest 1"}, {{1, 0, 1}, "skatenode 1 target ollie"}}), 8, 2);
    // Connected means that a skater can get from the entrance to the piece and back again, so
    // links in one direction are not enough.
    EXPECT_TRUE(ramp->UpdateConnectedState());
    EXPECT_FALSE(island->UpdateConnectedState());
    EXPECT_FALSE(oneWay->UpdateConnectedState());
    for (const CObjectSkatePathNode& n : ramp->nodes) EXPECT_TRUE(p.Grid().IsConnectedToEntrance(&n));
    EXPECT_FALSE(p.Grid().IsConnectedToEntrance(&oneWay->nodes[1]));

    // Targets of a kind reached from where a skater stands.
    CSkatePathNode* start = FindNearestStartNode(CVector3(102.2f, 103.3f, 50));
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(p.Grid().IsConnectedToEntrance(start));
    std::vector<CSkatePathNode*> air;
    CollectReachableNodesOfKind(start, air, SkateNodeKind::Air);
    // These are the ramp's first two nodes. The island has an air node as well, but no path leads
    // to it.
    EXPECT_EQ(air.size(), 2u);
    std::vector<CSkatePathNode*> tricks;
    CollectReachableNodesOfKind(start, tricks, SkateNodeKind::AnyTrick);
    EXPECT_EQ(tricks.size(), 2u);  // the one-way ollie is in another group

    // Picking up leaves the squares' rings whole and alone.
    ramp->OnPickedUp();
    // Picking up drops the nodes and takes the section off the list. The square's ring must close
    // again without them, and a size of 1 means the square by itself.
    EXPECT_TRUE(ramp->nodes.empty());
    EXPECT_EQ(p.Grid().GetSquare(3, 2)->GetRingSize(), 1u);
    EXPECT_EQ(std::count(GetSectionList().begin(), GetSectionList().end(), ramp), 0);
    ramp->OnPlaced();
    // Placing parses the mesh again and rejoins the rings at once, without a new connectivity run:
    // the ring is the square and the ramp's first node.
    EXPECT_EQ(p.Grid().GetSquare(3, 2)->GetRingSize(), 2u);
}

TEST(SkatableSection, DestroyingALinkedSectionLeavesItsNeighboursRingsSound) {
    TestPark p;
    CObjectDefinition* d = p.Define(3150, 2, 1);
    CSkatableSection* a = p.PlaceNew(d, p.Mesh(RampPath()), 2, 2);
    CSkatableSection* b = p.PlaceNew(d, p.Mesh(RampPath()), 4, 2);
    // The three are the first ramp's end, the second ramp's start and square (4, 2).
    ASSERT_EQ(b->nodes[0].GetRingSize(), 3u);
    const uint32_t id = a->CGameObject::id;
    // The section is destroyed here, so from now on its pointer is only compared as an address and
    // never followed; the id was saved beforehand for the same reason.
    p.park->RemoveObjectById(id);
    EXPECT_EQ(b->nodes[0].GetRingSize(), 2u);
    EXPECT_EQ(std::count(GetSectionList().begin(), GetSectionList().end(), a), 0);
    for (const CGridSquare& s : p.Grid().squares)
        EXPECT_EQ(std::count(s.GetSectionIds().begin(), s.GetSectionIds().end(), int32_t(id)), 0);
    // The old groups still describe the removed ramp. After a new run the second ramp is reached
    // through its own square.
    p.Connect();
    EXPECT_TRUE(b->UpdateConnectedState());
}

TEST(SkatableSection, EachParkListsOnlyItsOwnSections) {
    {
        TestPark first;
        first.PlaceNew(first.Define(3150, 2, 1), first.Mesh(RampPath()), 2, 2);
        EXPECT_EQ(GetSectionList().size(), 2u);
    }
    // Tearing down a park must empty the list, or the next park would find sections of a world
    // that is gone.
    EXPECT_TRUE(GetSectionList().empty());
    TestPark second;
    ASSERT_EQ(GetSectionList().size(), 1u);
    EXPECT_EQ(GetSectionList()[0], second.base);
}

TEST(SkatableSection, LookupsByIdAndEdgesNearAPoint) {
    TestPark p;
    CObjectDefinition* d = p.Define(3150, 2, 1);
    CSkatableSection* s = p.PlaceNew(
        d, p.Mesh({{{0, 0, 0.5f}, "skatenode 0 link dest 1 type grind_left"}, {{2, 0, 0.5f}, "skatenode 1 link dest 0 type skate"}}),
        3, 2);
    // Node ids below 96, the 12 by 8 squares, belong to the grid, so 500 is clear of them and id 5
    // finds a square. Link ids 0, 1 and 2 are likewise the grid's ground, grass and step links.
    s->nodes[0].nodeId = 500;
    s->edges[0].link.id = 10;
    s->edges[1].link.id = 11;
    EXPECT_EQ(FindSkatePathNodeById(-1), nullptr);
    EXPECT_EQ(FindSkatePathNodeById(5), p.Grid().GetSquareByIndex(5));
    EXPECT_EQ(FindSkatePathNodeById(500), &s->nodes[0]);
    EXPECT_EQ(FindSkatePathNodeById(501), nullptr);
    EXPECT_EQ(FindSkatePathEdgeById(0), &p.Grid().groundLink);
    EXPECT_EQ(FindSkatePathEdgeById(1), &p.Grid().grassLink);
    EXPECT_EQ(FindSkatePathEdgeById(2), &p.Grid().stepLink);
    EXPECT_EQ(FindSkatePathEdgeById(11), &s->edges[1].link);
    EXPECT_EQ(FindSkatePathEdgeById(12), nullptr);

    std::vector<const PathEdgeRecord*> near;
    // Both edges run along y = 102 at height 50.5. The point is 0.3 m away, within the 0.5 m
    // radius, and the mask lets through the grind_left edge but not the skate edge on the same
    // line. At 0.6 m, further down, neither is found.
    CollectSectionEdgesNear(near, CVector3(104, 102.3f, 50.5f), 0.5f, 0x1000);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0], &s->edges[0]);
    near.clear();
    CollectSectionEdgesNear(near, CVector3(104, 102.6f, 50.5f), 0.5f, 0x1000);
    EXPECT_TRUE(near.empty());
}

TEST(SkatableSection, RunningCostsAndResale) {
    TestPark p;
    CObjectDefinition* ramp = p.Define(3150, 2, 1, ObjectKind::StreetRamp, 1000.0, 10.0f);
    CObjectDefinition* sign = p.Define(30000, 1, 1, ObjectKind::SponsorSign, 0.0, -5.0f);
    CSkatableSection* s = p.PlaceNew(ramp, p.Mesh(RampPath()), 3, 2);
    CSkatableSection* billboard = p.PlaceNew(sign, p.Mesh({}), 8, 5);
    // 90 real seconds are one park day of ten hours at 400 times real time.
    ParkGameState& state = p.park->gameState;
    s->Update(90.0f);
    EXPECT_NEAR(state.moneyFraction, -10.0, 1e-6);
    EXPECT_NEAR(state.statistics[1], 10.0, 1e-6);
    // A negative operating cost is income: the sign brings the balance from -10 to -5 and is
    // booked as a positive 5 under its own statistic.
    billboard->Update(90.0f);
    EXPECT_NEAR(state.moneyFraction, -5.0, 1e-6);
    EXPECT_NEAR(state.statistics[6], 5.0, 1e-6);
    // Held, or the terrain: nothing.
    s->OnPickedUp();
    s->Update(90.0f);
    p.base->Update(90.0f);
    EXPECT_NEAR(state.moneyFraction, -5.0, 1e-6);

    // On the day of purchase, and without use, a piece sells for its full price.
    EXPECT_FLOAT_EQ(s->GetSaleValue(), 1000.0f);
    p.park->clock.day += 7;
    // Value decays exponentially with age, and seven days make one factor of e: 1000 / e =
    // 367.879.
    EXPECT_NEAR(s->GetSaleValue(), 367.879f, 0.01f);
    s->AddUseTime(180.0f);
    // Use decays it separately: 180 seconds add a second factor of e, giving about 135.34. The
    // terrain below gathers no use time.
    EXPECT_NEAR(s->GetSaleValue(), 1000.0f * std::exp(-2.0f), 0.01f);
    p.base->AddUseTime(5.0f);
    EXPECT_EQ(p.base->useTime, 0.0f);
    // A clock behind the purchase counts as new, not as ancient.
    p.park->clock.week = 0;
    // With the age counted as zero, only the factor for use is left, which gives 367.879 again.
    EXPECT_NEAR(s->GetSaleValue(), 1000.0f * std::exp(-1.0f), 0.01f);
}

TEST(SkatableFacility, FeesResaleAndConnectionByActionNodes) {
    TestPark p;
    CObjectDefinition* d = p.Define(20150, 2, 1, ObjectKind::FoodStand, 800.0, 0.0f);
    // The fee has to be on the definition before the stand is made, so that the stand can charge
    // it.
    d->useFee = 2.5f;
    // The serving place on the ground, the queue's end on a corner nobody can reach.
    auto* stand = dynamic_cast<CSkatableFacility*>(p.PlaceNew(
        d,
        p.Mesh({{{0, 0, 0}, "skatenode 0 target buy_food action link dest 1 type walk"},
                {{1, 0, 0}, "skatenode 1 link dest 0 type walk"},
                {{0.5f, 0.7f, 0}, "skatenode 2 line"}}),
        3, 2));
    ASSERT_NE(stand, nullptr);
    EXPECT_STREQ(stand->GetName(), "<Skatable Facility>");
    EXPECT_EQ(stand->ChargeUseFee(), 2.5f);
    EXPECT_EQ(stand->useCount, 1u);
    EXPECT_EQ(stand->revenue, 2.5);
    // A facility counts as connected when its action nodes are. The queue node lies off the grid's
    // corners and cannot be reached, but it carries no action and so does not matter yet.
    EXPECT_TRUE(stand->UpdateConnectedState());
    stand->useCount = 20;
    // For a facility it is the number of uses that wears it down: 20 uses make one factor of e,
    // 800 / e being about 294.30.
    EXPECT_NEAR(stand->GetSaleValue(), 800.0f * 0.36788f, 0.01f);
    // While connectivity is being worked out the flag stays.
    stand->nodes[0].group = -7;
    p.Grid().ComputeStrongConnectivity();
    EXPECT_TRUE(stand->UpdateConnectedState());
    p.Connect();
    // Once the unreachable node is an action node too, one reachable action node is no longer
    // enough.
    stand->nodes[2].action = 1;
    EXPECT_FALSE(stand->UpdateConnectedState());
}

TEST(SectionFootprint, CellsFollowTheTurnAndTheGrid) {
    TestPark p;
    CObjectDefinition* d = p.Define(3150, 3, 2);
    d->footprint[1][0] = 0;  // a notch in the front row
    CSkatableSection* s = p.Buy(d, p.Mesh({}), 4, 3);
    std::vector<GridCell> cells;
    EXPECT_TRUE(CollectObjectFootprint(cells, s->CGameObject::id));
    // Cells come row by row from the front, with x running fastest; the notch leaves out (5, 3).
    EXPECT_EQ(cells, (std::vector<GridCell>{{4, 3}, {6, 3}, {4, 4}, {5, 4}, {6, 4}}));
    // A quarter turn to the left: its x axis runs along +y, its y axis along -x.
    CXForm turned = s->GetWorldTransform();
    turned.row[0] = CVector3(0, 1, 0);
    turned.row[1] = CVector3(-1, 0, 0);
    s->SetTransform(turned);
    EXPECT_TRUE(CollectObjectFootprint(cells, s->CGameObject::id));
    // The order still follows the piece, not the grid. The first cell's middle, (0.5, 0.5) from
    // the corner at (104, 103), turns to (-0.5, 0.5) and falls in square (3, 3); the notch is now
    // at (3, 4).
    EXPECT_EQ(cells, (std::vector<GridCell>{{3, 3}, {3, 5}, {2, 3}, {2, 4}, {2, 5}}));
    // Over the edge: collected all the same, but not inside.
    s->SetTransform(CXForm(p.Grid().GetSquare(10, 7)->position));
    // From (10, 7) the piece needs columns 10 to 12 and rows 7 and 8, while the grid ends at
    // column 11 and row 7.
    EXPECT_FALSE(CollectObjectFootprint(cells, s->CGameObject::id));
    EXPECT_EQ(cells.size(), 5u);
    // The rectangle grown by a margin, whatever the footprint holds.
    s->SetTransform(CXForm(p.Grid().GetSquare(4, 3)->position));
    CollectFootprintCells(cells, s->CGameObject::id, 1);
    // The margin adds one cell on every side, so 3 by 2 becomes 5 by 4, from (3, 2) to (7, 5),
    // with the notch filled in.
    EXPECT_EQ(cells.size(), size_t(5 * 4));
    EXPECT_EQ(cells.front(), GridCell(3, 2));
    EXPECT_EQ(cells.back(), GridCell(7, 5));
    EXPECT_FALSE(CollectObjectFootprint(cells, 9999));
}

TEST(SectionRecordReading, AdjustsToTheGroundOnlyWhenAsked) {
    TestPark p;
    CObjectDefinition* d = p.Define(3150, 2, 1);
    CSkatableSection* s = p.PlaceNew(d, p.Mesh(RampPath()), 3, 2);
    std::vector<uint8_t> bytes;
    s->Write(bytes);
    struct Case {
        float ground;
        bool adjust;
        float offset;
    };
    for (const Case c : {Case{50.0f, true, 0.0f}, Case{50.5f, true, 0.5f}, Case{50.5f, false, 0.0f}}) {
        // The piece covers x = 103 to 105, so its middle falls in square (4, 2). Raising the
        // ground of that one square is enough to lift the whole piece.
        p.Grid().GetSquare(4, 2)->centreGround.z = c.ground;
        auto* r = new CSkatableSection;
        platform::ByteReader in(bytes.data() + 1, bytes.size() - 1);
        CVector3 offset;
        ASSERT_NE(r->Read(in, offset, c.adjust), -1);
        EXPECT_EQ(offset, CVector3(0, 0, c.offset)) << c.ground << c.adjust;
        EXPECT_FLOAT_EQ(r->GetWorldTransform().translation.z, 50.0f + c.offset);
        // The nodes must move with the body, or the paths would stay at the old height: the middle
        // node goes from 51 to 51.5.
        EXPECT_FLOAT_EQ(r->nodes[1].position.z, 51.0f + c.offset);
        // The section read belongs to the park by now, so it is removed through the park, which
        // also clears its nodes away before the next case.
        p.park->RemoveObjectById(r->CGameObject::id);
    }
}
