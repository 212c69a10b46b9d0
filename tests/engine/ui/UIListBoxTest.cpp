#include <gtest/gtest.h>

#include "engine/ui/SpriteFont.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIListBox.h"
#include "engine/ui/UIScrollBar.h"
#include "tests/engine/ui/UITestBank.h"

namespace {

// Glyphs 8 high plus 8 pixels of spacing: 16-pixel rows.
struct ListTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(bank.LoadFromMemory(uitest::StandardBank()));
        font = std::make_unique<CSpriteFont>(bank.CreateSprite("Glyphs"));
    }
    std::unique_ptr<CUIListBox> List() {
        return std::make_unique<CUIListBox>(1, font.get(), bank.CreateSprite("Highlight"), 0, 0, 120,
                                            100, 8, 2, 0);
    }
    // Track at (200, 0) 100 high with a 10-pixel thumb; arrows above and below it.
    std::unique_ptr<CUIScrollListBox> ScrollList() {
        return std::make_unique<CUIScrollListBox>(
            1, font.get(), bank.CreateSprite("Highlight"), 0, 0, 120, 100, 8,
            bank.CreateSprite("Down"), bank.CreateSprite("Up"), bank.CreateSprite("Track"),
            bank.CreateSprite("Thumb"), 200, 20, 2, 0);
    }
    void Click(CUIElement& e, int x, int y) {
        e.OnMouse(x, y, 1);
        e.OnMouse(x, y, 0);
    }
    CSpriteBank bank;
    std::unique_ptr<CSpriteFont> font;
};

}  // namespace

TEST_F(ListTest, RectangleHoldsWholeRowsAndNumbersFormat) {
    auto l = List();
    EXPECT_EQ(l->m_lineHeight, 16);
    EXPECT_EQ(l->m_bottom, 95);  // lowered by 101 mod 16
    EXPECT_EQ(l->GetRows(), 6);
    EXPECT_EQ(l->m_state, kUIClicked);
    EXPECT_EQ(l->m_selected, -2);
    l->AddNumberItem(-5, false);
    l->AddNumberItem(0, true);
    l->AddNumberItem(1234, true);
    l->AddItem("plain");
    EXPECT_STREQ(l->GetItemText(0), "NEG\n");
    EXPECT_STREQ(l->GetItemText(1), "$0\n");
    EXPECT_STREQ(l->GetItemText(2), "$1234\n");
    EXPECT_STREQ(l->GetItemText(3), "plain\n");
    EXPECT_EQ(l->GetItemText(4), nullptr);
    EXPECT_EQ(l->GetSelectedText(), nullptr);
}

TEST_F(ListTest, PressSelectsTheItemUnderThePointer) {
    auto l = List();
    for (const char* s : {"a", "b", "c"}) l->AddItem(s);
    l->m_state = kUINormal;
    l->OnMouse(10, 20, 1);  // row 1
    EXPECT_EQ(l->GetSelectedIndex(), 1);
    EXPECT_EQ(l->m_highlightShown, 1);
    EXPECT_EQ(l->m_state, kUIPressed);
    l->OnMouse(10, 20, 0);
    EXPECT_EQ(l->m_state, kUIClicked);
    EXPECT_STREQ(l->GetSelectedText(), "b\n");
    l->OnMouse(10, 70, 1);  // row 4: no item there
    EXPECT_EQ(l->GetSelectedIndex(), 1);
    l->OnMouse(120, 20, 1);  // the right edge is outside
    EXPECT_EQ(l->m_state, kUINormal);
}

TEST_F(ListTest, RemovingItemsKeepsTheSelectionValid) {
    auto l = List();
    for (const char* s : {"a", "b", "c"}) l->AddItem(s);
    l->SetSelection(2, true);
    l->RemoveItem(2);  // the selected last item: the selection moves to the new last
    EXPECT_EQ(l->GetSelectedIndex(), 1);
    l->RemoveItem(-1);
    l->RemoveItem(7);
    EXPECT_EQ(l->GetItemCount(), 2);
    l->RemoveItem(0);
    l->RemoveItem(0);
    EXPECT_EQ(l->GetSelectedIndex(), -2);
    EXPECT_EQ(l->m_highlightShown, 0);

    auto m = List();
    m->AddItem("a");
    m->AddItem("b");
    m->RemoveItem(0);  // nothing selected stays so
    EXPECT_LT(m->GetSelectedIndex(), 0);
    m->SetSelection(5, true);  // clamped to the last item
    EXPECT_EQ(m->GetSelectedIndex(), 0);
    m->Clear();
    EXPECT_LT(m->GetSelectedIndex(), 0);
}

TEST_F(ListTest, AppendToLastItemWraps) {
    auto l = List();  // 121 pixels: 20 glyphs of 6
    l->AppendToLastItem("aaaa bbbbbbbbbbbbbbbbbbbb");
    ASSERT_EQ(l->GetItemCount(), 2);
    EXPECT_STREQ(l->GetItemText(0), "aaaa ");
    EXPECT_STREQ(l->GetItemText(1), "bbbbbbbbbbbbbbbbbbbb");
}

TEST_F(ListTest, ScrollBarStepsAndSnaps) {
    auto l = ScrollList();
    CUIVertScrollBar* bar = l->m_bar;
    // Track hit rectangle (200, 20)-(209, 119): travel 99 - 10.
    EXPECT_EQ(bar->GetTravel(), 89);
    for (int i = 0; i < 10; ++i) l->AddItem("x");
    EXPECT_EQ(l->m_hidden, 4);
    EXPECT_DOUBLE_EQ(bar->GetStep(), 0.25);
    // The down arrow sits below the track at y 122..131.
    Click(*l, 205, 125);
    l->Update(33.0f);
    EXPECT_DOUBLE_EQ(bar->GetPosition(), 0.25);
    l->OnMouse(0, 0, 0);
    EXPECT_EQ(l->m_firstVisible, 1);
    Click(*l, 205, 10);  // up arrow at y 8..17
    l->Update(33.0f);
    EXPECT_DOUBLE_EQ(bar->GetPosition(), 0.0);
    // Dragging the thumb to the middle snaps to whole items on the next update.
    l->OnMouse(205, 70, 1);
    EXPECT_EQ(bar->m_trackButton->m_state, kUIPressed);
    l->OnMouse(205, 73, 1);
    EXPECT_NEAR(bar->GetPosition(), (73.0 - 25.0) / 89.0, 1e-9);
    l->OnMouse(205, 73, 0);
    l->Update(33.0f);
    EXPECT_DOUBLE_EQ(bar->GetPosition(), 0.5);
    l->OnMouse(0, 0, 0);
    EXPECT_EQ(l->m_firstVisible, 2);
    // Within half a thumb of either end the position is 0 or 1.
    l->OnMouse(205, 70, 1);
    l->OnMouse(205, 117, 1);
    EXPECT_DOUBLE_EQ(bar->GetPosition(), 1.0);
    l->OnMouse(205, 24, 1);
    EXPECT_DOUBLE_EQ(bar->GetPosition(), 0.0);
}

TEST_F(ListTest, FewerItemsThanRowsNeverScroll) {
    auto l = ScrollList();
    for (int i = 0; i < 3; ++i) l->AddItem("x");
    EXPECT_LT(l->m_hidden, 0);
    l->OnMouse(205, 70, 1);
    l->OnMouse(205, 500, 1);
    EXPECT_EQ(l->m_firstVisible, 0);
    Click(*l, 205, 125);
    l->Update(33.0f);
    l->OnMouse(0, 0, 0);
    EXPECT_EQ(l->m_firstVisible, 0);
}

TEST_F(ListTest, DrawsVisibleItemsFromTheFirstVisible) {
    auto l = List();
    for (const char* s : {"a", "bb", "ccc"}) l->AddItem(s);
    l->m_firstVisible = 1;
    uitest::Buffer buf(160, 120, 15);
    l->Draw(buf.view, 0, 0);
    // "bb" in the first row from x = 2 (indent), "ccc" in the second; nothing else.
    EXPECT_EQ(buf.At(2, 0), 0x7FFFu);
    EXPECT_EQ(buf.At(13, 0), 0x7FFFu);
    EXPECT_EQ(buf.At(14, 0), 0u);
    EXPECT_EQ(buf.At(19, 16), 0x7FFFu);
    EXPECT_EQ(buf.At(2, 32), 0u);
}
