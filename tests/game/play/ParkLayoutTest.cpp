// Placing, picking up, selling and cloning from the in-game layer: money, grid lists, covered
// marks, the hand, and what a challenge forbids.
#include <gtest/gtest.h>

#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "platform/Window.h"
#include "tests/game/park/SectionTestPark.h"
#include "tests/game/play/TestChallenge.h"
#include "tests/support/GameLogicProbe.h"

namespace {

using sectiontest::TestPark;

// A challenge that allows or forbids selling and building.
struct Rules : screentest::TestChallenge {
    // The order is selling first, building second; each test turns off just one, so a refusal can
    // be put down to that rule.
    Rules(bool allowSelling, bool allowBuilding) {
        selling = allowSelling;
        building = allowBuilding;
    }
};

struct Layout : TestPark {
    // Ids are handled as signed here because the logic uses -1 for an empty hand.
    int32_t Id(CSkatableSection* s) { return int32_t(s->CGameObject::id); }
    CSkatableSection* Section(int32_t id) {
        // Gives null when the object is not a section, which the tests check before using the
        // copy.
        return dynamic_cast<CSkatableSection*>(park->GetObjectById(uint32_t(id)));
    }
    // Asks the grid square itself, not the section, so it shows whether the grid's lists were kept
    // up with the piece.
    bool Lists(int32_t column, int32_t row, int32_t id) {
        const auto& ids = Grid().GetSquare(column, row)->GetSectionIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    // Sets both parts of the amount; a leftover fraction would upset the exact comparisons.
    void SetMoney(int32_t whole) {
        park->gameState.moneyWhole = whole;
        park->gameState.moneyFraction = 0.0;
    }
    // As a member of the derived struct it is made after the test park and destroyed before it.
    CGameLogic logic;
};

TEST(ParkLayout, CloningPaysTheCostIntoTheHand) {
    struct Case {
        int32_t money;
        bool bought;
    };
    // One below the price and exactly the price: having just enough must be enough. Each case gets
    // a fresh park.
    for (const Case c : {Case{999, false}, Case{1000, true}}) {
        Layout t;
        CSkatableSection* s = t.PlaceNew(t.Define(1000, 2, 1, ObjectKind::StreetRamp, 1000.0), t.Mesh({}), 3, 2);
        t.SetMoney(c.money);
        t.logic.CloneObject(t.Id(s));
        // The money is normalised before it is read wherever it should have changed; checks that
        // nothing was paid read it directly.
        t.park->NormaliseMoney();
        if (!c.bought) {
            EXPECT_EQ(t.logic.heldObjectId, -1);
            EXPECT_DOUBLE_EQ(t.park->GetMoney(), 999.0);
            continue;
        }
        EXPECT_DOUBLE_EQ(t.park->GetMoney(), 0.0);
        // The price is also booked in the park's statistics, not just taken from the money.
        EXPECT_DOUBLE_EQ(t.park->gameState.statistics[0], 1000.0);
        ASSERT_NE(t.logic.heldObjectId, -1);
        CSkatableSection* copy = t.Section(t.logic.heldObjectId);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, s);
        // The copy is an object of its own that shares the original's definition.
        EXPECT_EQ(copy->definition, s->definition);
        EXPECT_FLOAT_EQ(t.logic.hintClock, 0.75f);
        // One in the hand is enough: a second clone buys nothing.
        const int32_t held = t.logic.heldObjectId;
        t.SetMoney(5000);
        t.logic.CloneObject(t.Id(s));
        EXPECT_EQ(t.logic.heldObjectId, held);
        EXPECT_DOUBLE_EQ(t.park->GetMoney(), 5000.0);
    }
}

TEST(ParkLayout, SponsorSignsAndForbiddenBuildingAreNotCloned) {
    Layout t;
    CSkatableSection* sign = t.PlaceNew(t.Define(1000, 1, 1, ObjectKind::SponsorSign), t.Mesh({}), 3, 2);
    // No challenge is set at this point, so the refusal comes from the piece being a sponsor sign.
    sign->sponsorSlot = 1;
    t.logic.CloneObject(t.Id(sign));
    EXPECT_EQ(t.logic.heldObjectId, -1);

    CSkatableSection* ramp = t.PlaceNew(t.Define(1010, 2, 1), t.Mesh({}), 6, 2);
    // Selling stays allowed, so it is the ban on building that stops the clone.
    Rules rules(true, false);
    t.logic.currentChallenge = &rules;
    t.logic.CloneObject(t.Id(ramp));
    EXPECT_EQ(t.logic.heldObjectId, -1);
    EXPECT_DOUBLE_EQ(t.park->GetMoney(), 10000.0);
    // `rules` is destroyed before the layout, so the logic must let go of it first.
    t.logic.currentChallenge = nullptr;
}

TEST(ParkLayout, SellingRefundsTheHeldPieceUnlessTheChallengeForbids) {
    Layout t;
    CSkatableSection* s = t.Buy(t.Define(1000, 2, 1, ObjectKind::StreetRamp, 800.0), t.Mesh({}), 3, 2);
    t.logic.heldObjectId = t.Id(s);

    Rules rules(false, true);
    t.logic.currentChallenge = &rules;
    t.logic.SellObject(t.Id(s));
    EXPECT_EQ(t.logic.heldObjectId, t.Id(s));
    EXPECT_FALSE((s->CGameObject::flags & ObjectFlags::DestroyPending));
    // The fixture's Buy has not charged anything: the park still has its 10000, and the sale below
    // brings it to 10800.
    EXPECT_DOUBLE_EQ(t.park->GetMoney(), 10000.0);

    t.logic.currentChallenge = nullptr;
    t.logic.SellObject(t.Id(s));
    t.park->NormaliseMoney();
    EXPECT_EQ(t.logic.heldObjectId, -1);
    // Selling only marks the piece for destruction, which is why `s` can still be read here.
    EXPECT_TRUE((s->CGameObject::flags & ObjectFlags::DestroyPending));
    EXPECT_DOUBLE_EQ(t.park->GetMoney(), 10800.0);
}

// The neighbour stands on columns 8 and 9, close enough that the two pieces' covered marks
// overlap. Picking one up must clear its own marks without wiping those the other still needs.
TEST(ParkLayout, PlacingAndPickingUpKeepTheGridInStep) {
    Layout t;
    CObjectDefinition* d = t.Define(1000, 2, 1);
    CSkatableSection* neighbour = t.Buy(d, t.Mesh({}), 8, 2);
    t.logic.PlaceSection(t.Id(neighbour));
    CSkatableSection* s = t.Buy(d, t.Mesh({}), 3, 2);
    t.logic.heldObjectId = t.Id(s);
    ASSERT_TRUE(t.logic.CanPlaceHeldObject());
    t.logic.PlaceSection(t.Id(s));
    EXPECT_EQ(t.logic.heldObjectId, -1);
    EXPECT_TRUE(t.Lists(3, 2, t.Id(s)));
    EXPECT_TRUE(t.Lists(4, 2, t.Id(s)));
    // The piece is two squares wide and stands on columns 3 and 4; column 5 is the first one past
    // it.
    EXPECT_FALSE(t.Lists(5, 2, t.Id(s)));
    EXPECT_TRUE(t.Grid().IsComputingGroups());
    EXPECT_EQ(t.Grid().GetSquare(0, 0)->covered, 1);  // three cells around the footprint
    // Row 6 is four rows from the piece in row 2, just outside the margin of three.
    EXPECT_EQ(t.Grid().GetSquare(3, 6)->covered, 0);

    t.logic.PickUpSection(t.Id(s));
    EXPECT_EQ(t.logic.heldObjectId, t.Id(s));
    EXPECT_FALSE(t.Lists(3, 2, t.Id(s)));
    EXPECT_FALSE(t.Lists(4, 2, t.Id(s)));
    EXPECT_EQ(t.Grid().GetSquare(0, 0)->covered, 0);
    // Within three cells of the other piece the marks stay.
    EXPECT_EQ(t.Grid().GetSquare(5, 2)->covered, 1);
    // The neighbour's margin starts at column 8 - 3 = 5, so columns 5 and 7 stay covered, while
    // (0, 0) belonged to the lifted piece alone.
    EXPECT_EQ(t.Grid().GetSquare(7, 2)->covered, 1);
    EXPECT_TRUE(t.Lists(8, 2, t.Id(neighbour)));
}

TEST(ParkLayout, SponsorSignsFillTheirSlotWhilePlaced) {
    Layout t;
    CSkatableSection* sign = t.Buy(t.Define(1000, 1, 1, ObjectKind::SponsorSign), t.Mesh({}), 3, 2);
    sign->sponsorSlot = 2;
    t.logic.PlaceSection(t.Id(sign));
    // The slot holds the id of the placed sign and goes back to -1 as soon as the sign is in the
    // hand.
    EXPECT_EQ(t.park->gameState.sponsors[2].sponsorId, t.Id(sign));
    t.logic.PickUpSection(t.Id(sign));
    EXPECT_EQ(t.park->gameState.sponsors[2].sponsorId, -1);
}

// Where the piece may not go down, the player is told why.
TEST(ParkLayout, PutDownRule) {
    struct Case {
        const char* name;
        // Spoils one square after the piece is in the hand. The lambdas capture nothing, which is
        // what lets them convert to a plain function pointer.
        void (*spoil)(Layout&);
        const char* why;  // null: allowed
    };
    // The piece covers (3, 2) and (4, 2), so each change below hits a square it would stand on.
    // The two height cases bracket the tolerance for level ground, between 0.005 and 0.02.
    const Case cases[] = {
        {"free and level", [](Layout&) {}, nullptr},
        {"a square 0.02 higher", [](Layout& t) { t.Grid().GetSquare(4, 2)->centreGround.z += 0.02f; }, kNotLevelText},
        {"a square 0.005 higher", [](Layout& t) { t.Grid().GetSquare(4, 2)->centreGround.z += 0.005f; }, nullptr},
        {"no-build", [](Layout& t) { t.Grid().GetSquare(4, 2)->buildFlags |= GridBuildFlags::NoBuild; }, kNoBuildText},
        {"neither planar nor flat", [](Layout& t) { t.Grid().GetSquare(3, 2)->buildFlags = 0; }, kNotLevelText},
        {"another piece", [](Layout& t) { t.Grid().GetSquare(3, 2)->AddSectionId(999); }, kPieceInTheWayText},
    };
    for (const Case& c : cases) {
        Layout t;
        t.logic.heldObjectId = t.Id(t.Buy(t.Define(1000, 2, 1), t.Mesh({}), 3, 2));
        c.spoil(t);
        EXPECT_EQ(t.logic.CanPlaceHeldObject(), c.why == nullptr) << c.name;
        // EXPECT_STREQ takes two null pointers as equal, so the allowed cases need no branch.
        EXPECT_STREQ(t.logic.WhyHeldObjectCannotGoDown(), c.why) << c.name;
    }
    Layout t;
    EXPECT_FALSE(t.logic.CanPlaceHeldObject());
    // An empty hand is refused without a reason, so a null text alone does not mean that the piece
    // may go down.
    EXPECT_EQ(t.logic.WhyHeldObjectCannotGoDown(), nullptr);  // nothing held
    // Two squares wide from the last column, so its second square has no place in the grid.
    t.logic.heldObjectId = t.Id(t.Buy(t.Define(1000, 2, 1), t.Mesh({}), TestPark::kWidth - 1, 2));
    EXPECT_FALSE(t.logic.CanPlaceHeldObject());  // half of it beyond the edge
    EXPECT_STREQ(t.logic.WhyHeldObjectCannotGoDown(), kNotInsideText);
}

// A piece taken up and carried elsewhere leaves nothing of itself on its old squares: it goes
// down again there or anywhere free, and its old place takes other pieces.
TEST(ParkLayout, AMovedPieceLeavesItsOldSquaresFree) {
    Layout t;
    CObjectDefinition* d = t.Define(1000, 2, 1);
    // Uses a mesh with a skate path, since the test also looks at the path nodes left behind by
    // the move.
    CSkatableSection* s = t.Buy(d, t.Mesh(sectiontest::RampPath()), 3, 2);
    t.logic.heldObjectId = t.Id(s);
    t.logic.PlaceSection(t.Id(s));
    t.Connect();
    t.logic.PickUpSection(t.Id(s));
    t.Connect();
    // The old place itself, a place that shares square (4, 2) with it, and one well away. The
    // first two would fail if the piece still counted as standing there.
    for (const auto& [column, row] : {std::pair{3, 2}, std::pair{4, 2}, std::pair{7, 5}}) {
        CXForm at = s->GetWorldTransform();
        // Only the position is replaced; the turn of the piece is kept.
        at.translation = t.Grid().GetSquare(column, row)->position;
        s->SetTransform(at);
        EXPECT_EQ(t.logic.WhyHeldObjectCannotGoDown(), nullptr) << column << ", " << row;
    }
    // The piece goes down where the loop left it, at (7, 5), and takes (8, 5) as well.
    t.logic.PlaceSection(t.Id(s));
    t.Connect();
    EXPECT_FALSE(t.Lists(3, 2, t.Id(s)));
    EXPECT_TRUE(t.Lists(7, 5, t.Id(s)) && t.Lists(8, 5, t.Id(s)));
    // Skaters find their way from where it stood and from where it stands.
    for (const auto& [column, row] : {std::pair{3, 2}, std::pair{7, 5}})
        EXPECT_NE(FindNearestStartNode(t.Grid().GetSquare(column, row)->position + CVector3(0.5f, 0.5f, 0)), nullptr);
}

// The piece is centred on the hovered point and then pushed back over the grid's edges. In the
// third case 11 - 2 = 9 would reach to 13, one past the right edge at 12, so the corner ends at 8.
TEST(ParkLayout, TheHeldPieceStaysInsideTheGrid) {
    struct Case {
        float x, y;        // the hovered point, relative to the grid's origin
        int32_t width, depth;
        float degrees;     // turned about the vertical
        // Where the section's own corner should end up, relative to the origin. After half a turn
        // that corner is the far one, so the piece extends back from it.
        float cornerX, cornerY;
    };
    // In the last case the corners fall at 14 + 1 = 15 and 13, which is 3 and 1 past the edge at
    // 12. Both are taken off, 15 - 4 = 11, so the piece ends one square short of the edge.
    const Case cases[] = {
        {5, 3, 2, 2, 0, 4, 2},
        {0, 0, 4, 2, 0, 0, 0},          // pushed in from the left and the bottom
        {11, 7, 4, 2, 0, 8, 6},         // from the right and the top
        {0, 3, 4, 1, 180, 4, 3},        // turned round: the corner lies on the far side
        {14, 3, 2, 1, 180, 11, 3},      // both corners beyond the right edge: pushed by both excesses
    };
    for (const Case& c : cases) {
        Layout t;
        CSkatableSection* s = t.Buy(t.Define(1000, c.width, c.depth), t.Mesh({}), 3, 3);
        if (c.degrees != 0.0f) s->RotateAboutVertical(c.degrees);
        // A loose square, not one of the grid's; its position alone stands for the point under the
        // cursor, so points outside the grid can be tried.
        CGridSquare hovered;
        hovered.position = t.Grid().origin + CVector3(c.x, c.y, 0.0f);
        GameLogicProbe::hoveredSquare(t.logic) = &hovered;
        t.logic.heldObjectId = t.Id(s);
        t.logic.MoveHeldSectionToCursor();
        const CVector3 at = s->GetWorldTransform().translation - t.Grid().origin;
        EXPECT_NEAR(at.x, c.cornerX, 1e-4f) << c.x << ", " << c.y;
        EXPECT_NEAR(at.y, c.cornerY, 1e-4f) << c.x << ", " << c.y;
        // `hovered` goes out of scope before the layout does, so the pointer to it is taken back
        // first.
        GameLogicProbe::hoveredSquare(t.logic) = nullptr;
    }
}

TEST(ParkLayout, ClicksPlacePickUpCloneAndSell) {
    Layout t;
    CSkatableSection* s = t.Buy(t.Define(1000, 2, 1, ObjectKind::StreetRamp, 500.0), t.Mesh({}), 3, 2);
    t.logic.heldObjectId = t.Id(s);
    InputEvent click;
    click.action = 50;
    // Ctrl held: the put-down leaves a copy in the hand.
    auto dispatch = [] {
        // Peeks before getting a message, so the loop ends on an empty queue instead of waiting
        // for one.
        platform::Message m;
        while (platform::PeekMessage(m) && platform::GetMessage(m)) platform::DispatchMessage(m);
    };
    platform::InjectKeyDown(platform::VK_CONTROL);
    dispatch();
    // An injected key counts as held only once its message has been dispatched; without this check
    // a missed key would look like a fault of the click.
    ASSERT_TRUE(platform::IsKeyDown(platform::VK_CONTROL));
    t.logic.HandleInput(click);
    platform::InjectKeyUp(platform::VK_CONTROL);
    dispatch();
    EXPECT_TRUE(t.Lists(3, 2, t.Id(s)));
    const int32_t copy = t.logic.heldObjectId;
    ASSERT_NE(copy, -1);
    // The placed piece stays on the grid and the hand holds a new object, paid for like any clone:
    // 10000 - 500 = 9500.
    EXPECT_NE(copy, t.Id(s));
    t.park->NormaliseMoney();
    EXPECT_DOUBLE_EQ(t.park->GetMoney(), 9500.0);

    // Escape sells the copy; nothing is held afterwards.
    InputEvent escape;
    escape.action = 73;
    t.logic.HandleInput(escape);
    EXPECT_EQ(t.logic.heldObjectId, -1);
    // The copy can still be found by its id after the sale; it is marked for destruction and not
    // yet gone.
    EXPECT_TRUE((t.Section(copy)->CGameObject::flags & ObjectFlags::DestroyPending));
    // Key state is shared by the tests in the process, so it is reset for the next one.
    platform::ResetKeyState();
}

}  // namespace
