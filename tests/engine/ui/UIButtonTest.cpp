/*
 * Drives buttons and button groups through mouse and key events and checks the states, sounds and
 * sprite frames that come out. The fixture loads the shared sprite bank and routes UI sounds into
 * a global list; each test then calls OnMouse with a position and a button level, or OnKey with a
 * typed character, and reads m_state directly. A lone button moves from 1 (normal) through 2
 * (hover) and 3 (pressed) to 5 (selected), and from there through 6 and 4 back to 1. Group tests
 * add the rule that selecting one member releases the others.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/ui/UIButton.h"
#include "tests/engine/ui/UITestBank.h"

namespace {

// Record has no context argument, so the ids land in a global; SetUp and the table loop clear it
// to keep one case's sounds out of the next.
std::vector<uint32_t> g_sounds;
void Record(uint32_t id) { g_sounds.push_back(id); }

struct ButtonTest : ::testing::Test {
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no test asks an unloaded bank for
        // sprites.
        ASSERT_TRUE(bank.LoadFromMemory(uitest::StandardBank()));
        g_sounds.clear();
        SetUISoundSink(Record);
    }
    // The sink is set by a free function, not per button, so it would outlast the fixture if it
    // were not reset here.
    void TearDown() override { SetUISoundSink(nullptr); }
    // A 20x10 button at (100, 50); click sound 7, hover sound 8.
    CUIButton* Make(const char* sprite = "Button6", int id = 1, int hotkey = -1) {
        // The caller owns the button, and the tests wrap it in a unique_ptr.
        return new CUIButton(id, bank.CreateSprite(sprite), 100, 50, hotkey, 7, 8);
    }
    CSpriteBank bank;
};

// The first point lies within the button's columns 100 to 119 and rows 50 to 59, the second well
// outside.
constexpr int kInX = 105, kInY = 55, kOutX = 10, kOutY = 10;

}  // namespace

// Each row puts a new button in one state, sends a single mouse event and checks the result, so no
// row depends on another. Hover sound 8 plays on entering from 1 but not while staying in 2, and
// click sound 7 plays on the release that takes 3 to 5. States 0 and 7 do not react.
TEST_F(ButtonTest, MouseStateTable) {
    struct Case {
        int from;
        bool over, down;
        int to;
        std::vector<uint32_t> sounds;
    } cases[] = {
        {1, false, false, 1, {}}, {1, true, false, 2, {8}}, {1, true, true, 3, {}},
        {2, false, false, 1, {}}, {2, true, false, 2, {}},  {2, true, true, 3, {}},
        {3, false, true, 1, {}},  {3, true, false, 5, {7}}, {3, true, true, 3, {}},
        {4, false, true, 5, {}},  {4, true, false, 1, {}},  {4, true, true, 4, {}},
        {5, false, true, 5, {}},  {5, true, false, 6, {}},  {5, true, true, 4, {}},
        {6, false, false, 5, {}}, {6, true, false, 6, {}},  {6, true, true, 4, {}},
        {0, true, true, 0, {}},   {7, true, true, 7, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CUIButton> b(Make());
        b->m_state = c.from;
        g_sounds.clear();
        b->OnMouse(c.over ? kInX : kOutX, c.over ? kInY : kOutY, c.down ? 1 : 0);
        EXPECT_EQ(b->m_state, c.to) << "from " << c.from << " over " << c.over << " down " << c.down;
        EXPECT_EQ(g_sounds, c.sounds) << "from " << c.from;
    }
}

TEST_F(ButtonTest, PressDragOutReleaseCancelsAndSecondClickDeselects) {
    std::unique_ptr<CUIButton> b(Make());
    b->OnMouse(kInX, kInY, 1);
    EXPECT_EQ(b->m_state, 3);
    // Shows state 3, which is frame 2. No further UpdateSpriteFrame call follows the drag, so the
    // frame 0 found below was set by OnMouse itself.
    b->UpdateSpriteFrame();
    b->OnMouse(kOutX, kOutY, 1);
    EXPECT_EQ(b->m_state, 1);
    EXPECT_EQ(b->m_sprite->GetFrameIndex(), 0);
    // The drag already dropped the button to 1, so this release has no press to complete and plays
    // nothing.
    b->OnMouse(kOutX, kOutY, 0);
    EXPECT_EQ(b->m_state, 1);
    EXPECT_TRUE(g_sounds.empty());

    // Select, then click again: 5 -> 6 -> 4 -> 1.
    b->m_state = 5;
    b->OnMouse(kInX, kInY, 0);
    EXPECT_EQ(b->m_state, 6);
    b->OnMouse(kInX, kInY, 1);
    EXPECT_EQ(b->m_state, 4);
    b->OnMouse(kInX, kInY, 0);
    EXPECT_EQ(b->m_state, 1);

    // Disabled buttons ignore the mouse.
    b->SetEnabled(false);
    b->OnMouse(kInX, kInY, 1);
    EXPECT_EQ(b->m_state, 1);
}

// The key code is 0 throughout, so only the typed character can match. Hotkey -127 meets 0x81
// because 129 - 256 = -127 as a signed byte; 0xFF becomes -1 in the same way, which is why -1 has
// to be ruled out separately.
TEST_F(ButtonTest, HotkeysMatchLettersInEitherCaseAndToggle) {
    struct Case { int hotkey; int typed; bool match; } cases[] = {
        {'a', 'A', true}, {'a', 'a', true}, {'A', 'a', true}, {'a', 'b', false},
        {' ', ' ', true}, {13, 13, true}, {'\x00', ' ', false},
        {'1', '1', true}, {-127, 0x81, true},  // typed characters are signed bytes
        {-1, 0xFF, false}, {-1, -1, false},    // but -1 is no hotkey at all
    };
    for (const Case& c : cases) {
        std::unique_ptr<CUIButton> b(Make("Button6", 1, c.hotkey));
        b->OnKey(0, c.typed);
        EXPECT_EQ(b->m_state, c.match ? 5 : 1) << c.hotkey << " / " << c.typed;
        if (c.match) {
            b->OnKey(0, c.typed);
            EXPECT_EQ(b->m_state, 1);
        }
    }
    // Selecting by hotkey is silent, unlike a mouse release.
    EXPECT_TRUE(g_sounds.empty());
}

TEST_F(ButtonTest, SpriteFrameFollowsTheState) {
    // Entry 0 is filler, as the loop starts at state 1. With six frames state 4 takes the last
    // one, 5; with three, state 4 falls back to frame 0 and states 5 and 6 share frame 2.
    const int many[7] = {-1, 0, 1, 2, 5, 3, 4};
    const int few[7] = {-1, 0, 1, 2, 0, 2, 2};
    for (int state = 1; state <= 6; ++state) {
        std::unique_ptr<CUIButton> b6(Make("Button6"));
        std::unique_ptr<CUIButton> b3(Make("Button3"));
        b6->m_state = b3->m_state = state;
        b6->UpdateSpriteFrame();
        b3->UpdateSpriteFrame();
        EXPECT_EQ(b6->m_sprite->GetFrameIndex(), many[state]) << state;
        EXPECT_EQ(b3->m_sprite->GetFrameIndex(), few[state]) << state;
    }
    // The button's sprite never animates on its own.
    std::unique_ptr<CUIButton> b(Make("Anim"));
    b->m_sprite->Update(1000.0f);
    EXPECT_EQ(b->m_sprite->GetFrameIndex(), 0);
}

TEST_F(ButtonTest, RadioGroupKeepsOneSelected) {
    CUIButtonGroup g;
    g.SetRadio();
    // The members are 10 pixels high at y 0 and 20, so (5, 5) hits only a and (5, 25) only b.
    auto* a = new CUIButton(1, bank.CreateSprite("Button6"), 0, 0, 'a', 0, 0);
    auto* b = new CUIButton(2, bank.CreateSprite("Button6"), 0, 20, 'b', 0, 0);
    g.AddElement(a);
    g.AddElement(b);
    EXPECT_EQ(g.GetSelectedId(), -1);
    g.OnMouse(5, 5, 1);
    g.OnMouse(5, 5, 0);
    EXPECT_EQ(a->m_state, 5);
    EXPECT_EQ(g.GetSelectedId(), 1);
    // Pressing b returns a to normal at once.
    g.OnMouse(5, 25, 1);
    EXPECT_EQ(b->m_state, 3);
    EXPECT_EQ(a->m_state, 1);
    g.OnMouse(5, 25, 0);
    EXPECT_EQ(g.GetSelectedId(), 2);
    // Clicking the selected member keeps it selected.
    g.OnMouse(5, 25, 1);
    // A lone button would go from 5 to 4 on the press and to 1 on the release; here the press
    // leaves it at 5.
    EXPECT_EQ(b->m_state, 5);
    g.OnMouse(5, 25, 0);
    EXPECT_EQ(b->m_state, 6);
    EXPECT_EQ(g.GetSelectedId(), 2);
    // A hotkey selects a and deselects b; the same hotkey again keeps a.
    g.OnMouse(200, 200, 0);
    g.OnKey(0, 'A');
    EXPECT_EQ(a->m_state, 5);
    EXPECT_EQ(b->m_state, 1);
    g.OnKey(0, 'a');
    EXPECT_EQ(a->m_state, 5);
    EXPECT_EQ(g.GetSelectedId(), 1);
}

TEST_F(ButtonTest, GroupSelectionCallsAndNonStickyToggles) {
    CUIButtonGroup g;
    // Selecting a member still releases the others, but unlike with SetRadio the selected one can
    // be switched off again.
    g.SetExclusive();
    auto* a = new CUIButton(1, bank.CreateSprite("Button6"), 0, 0, 'a', 0, 0);
    auto* b = new CUIButton(2, bank.CreateSprite("Button6"), 0, 20, 'b', 0, 0);
    // Shares id 2 with b, to tell SelectButton, which reaches both, from SetStateIfId, which stops
    // at the first.
    auto* b2 = new CUIButton(2, bank.CreateSprite("Button6"), 0, 40, -1, 0, 0);
    g.AddElement(a);
    g.AddElement(b);
    g.AddElement(b2);
    g.SelectButton(2);
    EXPECT_EQ(b->m_state, 5);
    EXPECT_EQ(b2->m_state, 5);
    EXPECT_EQ(g.GetSelectedId(), -1);  // known only after the next pass
    g.SelectButton(-1);
    EXPECT_EQ(b->m_state + b2->m_state + a->m_state, 3);
    g.SetStateIfId(2, 5);  // the first member only, as a fresh press
    EXPECT_EQ(b->m_state, 3);
    EXPECT_EQ(b2->m_state, 1);
    // The requested state 5 arrived as a press, 3; this release over b completes it, and the same
    // pass makes the selected id known.
    g.OnMouse(5, 25, 0);
    EXPECT_EQ(b->m_state, 5);
    EXPECT_EQ(g.GetSelectedId(), 2);
    // Without sticky, the hotkey toggles the member off again.
    g.OnKey(0, 'a');
    EXPECT_EQ(a->m_state, 5);
    EXPECT_EQ(b->m_state, 1);
    g.OnKey(0, 'a');
    EXPECT_EQ(a->m_state, 1);
    EXPECT_EQ(g.GetSelectedId(), -1);
    // The group forwards even when its own input is blocked.
    g.SetInputBlocked(true);
    g.OnKey(0, 'b');
    EXPECT_EQ(b->m_state, 5);
}
