// The heads-up display: the texts it writes every tick, the goal of cash and rating challenges,
// the bar's place and the bands where it keeps the pointer from the view.
#include "game/screens/HeadsUpDisplay.h"

#include <gtest/gtest.h>

#include <string>

#include "ParkScreenTestSupport.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UITextField.h"
#include "game/park/SkateSettings.h"

namespace {

// Checks the bar at the bottom of the screen by setting the park's state, clock, challenge or
// cursor directly, running a tick and reading the fields back. Screen size and challenge are set
// before the display is opened, while money, rating and time are changed on an open one, because
// each tick rewrites those texts. SetUp empties the font list to keep texts unwrapped; the test
// about the rating's width puts a font in for itself. Tests that open several displays erase each
// one before the next.
class HeadsUpDisplayTest : public screentest::ParkScreenTest {
protected:
    void SetUp() override {
        ParkScreenTest::SetUp();
        CSpriteBankWriter bank;
        bank.AddSprite(screentest::Picture(bank, "Background", 3, 0, 0, 640, 480));
        Save(bank, "data/ui/Hud/Hud.bin");
        // Without fonts nothing wraps, so each field's text reads back whole.
        park->fontList.clear();
    }
    CHeadsUpDisplay* Open() {
        auto* hud = new CHeadsUpDisplay;
        world->PushLayer(hud);
        return hud;
    }
    static std::string Text(const CUITextField* field) { return field ? field->GetLineText(0) : "<none>"; }
    // Whether the field is one the manager draws.
    bool Shown(const CHeadsUpDisplay* hud, const CUITextField* field) const {
        // A field can exist and hold text without being in the manager, so its text alone does not
        // tell whether it is drawn.
        for (int i = 0; i < hud->uiManager->GetCount(); ++i)
            if (hud->uiManager->GetElement(i) == field) return true;
        return false;
    }
};

TEST_F(HeadsUpDisplayTest, MoneyIsTruncatedTowardZeroWithTheSignAfterTheCurrency) {
    CHeadsUpDisplay* hud = Open();
    // The amount is whole plus fraction, with the fraction counted upward even for debts: -6 + 0.5
    // = -5.5 shows as $-5, where rounding down would give $-6. -1 + 0.25 = -0.75 becomes $0,
    // without a minus sign.
    const struct {
        int32_t whole;
        double fraction;
        const char* shown;
    } cases[] = {{1234, 0.99, "$1234"}, {-6, 0.5, "$-5"}, {0, 0.0, "$0"}, {-1, 0.25, "$0"}, {10000000, 0.0, "$10000000"}};
    for (const auto& c : cases) {
        park->gameState.moneyWhole = c.whole;
        park->gameState.moneyFraction = c.fraction;
        hud->Update(0.033f);
        EXPECT_EQ(Text(hud->moneyField), c.shown) << c.whole << " + " << c.fraction;
    }
}

TEST_F(HeadsUpDisplayTest, RatingSkatersClockDayAndWeekAreRewrittenEveryTick) {
    CHeadsUpDisplay* hud = Open();
    // Before the first tick the fields hold their captions.
    EXPECT_EQ(Text(hud->ratingField), "Rating: ");
    EXPECT_EQ(Text(hud->skatersField), "Skaters: ");
    EXPECT_EQ(Text(hud->dayField), "Day ");
    EXPECT_EQ(Text(hud->weekField), "Week ");
    // Half variety and half connectivity, no capacity and no skaters: 500 - 250.
    park->gameState.variety = park->gameState.connectivity = 0.5f;
    // The week comes first, then the day: 3 and 2 show as "Week 3" and "Day 2".
    park->clock.SetTime(3, 2, 14.25);
    hud->Update(0.033f);
    EXPECT_EQ(Text(hud->ratingField), "Rating: 250");
    EXPECT_EQ(Text(hud->skatersField), "Skaters: 0");
    EXPECT_EQ(Text(hud->dayField), "Day 2");
    // The tick writes the week with a leading space that the caption before the first tick does
    // not have.
    EXPECT_EQ(Text(hud->weekField), " Week 3");
    char expected[100];
    // The expected text comes from the clock's own formatter, so this checks that the display
    // passes it on, not how a time looks.
    park->clock.FormatTime(expected, sizeof expected, true);
    EXPECT_EQ(Text(hud->clockField), expected);
    EXPECT_STREQ(hud->clockText, expected);
    // A second tick writes the same, not the text twice.
    hud->Update(0.033f);
    EXPECT_EQ(Text(hud->dayField), "Day 2");
    EXPECT_EQ(Text(hud->ratingField), "Rating: 250");
}

// "Rating: 1000" is wider than the room beside the money; it stays one line inside its box.
TEST_F(HeadsUpDisplayTest, TheRatingReadsOnOneLine) {
    screentest::GlyphFont font(6);
    // The font must be in the list before the display is opened. It is a local object, so the list
    // is emptied again at the end.
    park->fontList.assign(9, &font);
    CHeadsUpDisplay* hud = Open();
    park->gameState.variety = park->gameState.connectivity = 1.0f;
    park->gameState.capacity = 1000.0f;
    hud->Update(0.033f);
    const std::string shown = Text(hud->ratingField);
    EXPECT_EQ(shown.rfind("Rating: ", 0), 0u);
    // "Rating: " has 8 characters, so 11 asks for a rating of at least three digits.
    EXPECT_GE(shown.size(), 11u);
    EXPECT_EQ(hud->ratingField->GetLineCount(), 1);
    EXPECT_LE(hud->ratingField->m_right, hud->originX + 506);
    // Each glyph is 6 pixels wide: "Rating: 1000" has 12 characters and needs 72 pixels between
    // the field's left and right edges.
    EXPECT_LE(hud->ratingField->m_left + 6 * int(shown.size()), hud->ratingField->m_right);
    park->fontList.clear();
}

TEST_F(HeadsUpDisplayTest, OnlyCashAndRatingChallengesShowTheirGoal) {
    // Kinds without a goal keep the text "Goal: $0" in a field that is not drawn, even when the
    // challenge has a target, as kind 5 does with 3. A cash goal carries the currency sign and
    // starts at 364, a rating goal is a bare number at 424.
    const struct {
        int32_t kind;  // -1: free play
        int32_t target;
        const char* goal;
        bool shown;
        int left;  // of the goal field
    } cases[] = {
        {-1, 0, "Goal: $0", false, 364}, {0, 0, "Goal: $0", false, 364},     {5, 3, "Goal: $0", false, 364},
        {6, 50000, "Goal: $50000", true, 364}, {1, 500, "Goal: 500", true, 424}, {2, 700, "Goal: 700", true, 424},
        {3, 800, "Goal: 800", true, 424},
    };
    for (const auto& c : cases) {
        screentest::FakeChallenge challenge(c.kind, c.target);
        logic.currentChallenge = c.kind < 0 ? nullptr : &challenge;
        CHeadsUpDisplay* hud = Open();
        hud->Update(0.033f);
        // The second tick shows that the goal is neither added to the manager's text twice nor
        // moved again.
        hud->Update(0.033f);
        EXPECT_EQ(Text(hud->goalField), c.goal) << "kind " << c.kind;
        EXPECT_EQ(Shown(hud, hud->goalField), c.shown) << "kind " << c.kind;
        EXPECT_EQ(hud->goalField->m_left, c.left) << "kind " << c.kind;
        // The challenge ends with this pass of the loop, so the logic must not keep pointing to
        // it.
        logic.currentChallenge = nullptr;
        hud->MarkForDestroy();
        EraseMarked();
    }
}

TEST_F(HeadsUpDisplayTest, TheBarSitsAtTheBottomCentreOfTheConfiguredScreen) {
    // Across, the 640-wide layout is centred; down, it is aligned to the bottom and raised by 4.
    // For 800 x 600 that gives (800 - 640) / 2 = 80 and 600 - 480 - 4 = 116.
    const struct {
        uint32_t w, h;
        int ox, oy;
    } cases[] = {{640, 480, 0, -4}, {800, 600, 80, 116}, {1024, 768, 192, 284}};
    for (const auto& c : cases) {
        StaticSkateSettings().width = c.w;
        StaticSkateSettings().height = c.h;
        CHeadsUpDisplay* hud = Open();
        EXPECT_EQ(hud->originX, c.ox);
        EXPECT_EQ(hud->originY, c.oy);
        EXPECT_FLOAT_EQ(hud->backdrop->GetX(), float(c.ox - 4));
        EXPECT_FLOAT_EQ(hud->backdrop->GetY(), float(c.oy));
        // On 640 x 480 the texts lie in rows 444 to 476.
        EXPECT_EQ(hud->moneyField->m_top, c.oy + 448);
        EXPECT_EQ(hud->skatersField->m_bottom, c.oy + 479);
        EXPECT_EQ(hud->clockField->m_left, c.ox + 188);
        hud->MarkForDestroy();
        EraseMarked();
    }
}

TEST_F(HeadsUpDisplayTest, ThePointerIsClaimedBesideTheMiddleBandOnly) {
    // Both ends of each band count: columns 134 to 288 and 352 to 506 are claimed, 289 to 351
    // between them are not, and rows start at 442. Measured from the centre column 320, the bands
    // cover distances 32 to 186 on either side.
    const struct {
        int x, y;
        bool claimed;
    } cases[] = {
        {134, 460, true},  {133, 460, false}, {288, 460, true},  {289, 460, false}, {320, 470, false},
        {351, 460, false}, {352, 460, true},  {506, 460, true},  {507, 460, false}, {200, 442, true},
        {200, 441, false}, {200, 479, true},  {200, 300, false},
    };
    CHeadsUpDisplay* hud = Open();
    for (const auto& c : cases) {
        world->cursorX = c.x;
        world->cursorY = c.y;
        // Cleared for each row so that a claim from the row before cannot pass for a new one.
        world->mouseClaimed = false;
        hud->Update(0.033f);
        EXPECT_EQ(world->mouseClaimed, c.claimed) << c.x << ", " << c.y;
    }
    // 100 columns right of the centre falls within the 32 to 186 band on this screen too, while
    // the centre itself stays free.
    EXPECT_TRUE(CHeadsUpDisplay::ClaimsPointer(1024 / 2 + 100, 768 - 10, 1024, 768));
    EXPECT_FALSE(CHeadsUpDisplay::ClaimsPointer(1024 / 2, 768 - 10, 1024, 768));
}

}  // namespace
