/*
 * Checks how the manager passes events to its elements, reports which one is clicked or hovered,
 * and owns them. Most tests add Probe elements, which only count their calls, so the expectations
 * concern the manager's routing and not a real widget. The clicked query remembers its place
 * between calls, so the order of those expectations matters. The last test drives a CUISprite on
 * its own, without a manager.
 */
#include <gtest/gtest.h>

#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "tests/engine/ui/UITestBank.h"

namespace {

struct Probe : CUIElement {
    explicit Probe(int32_t id, int* deaths = nullptr) : CUIElement(id), deaths(deaths) {}
    ~Probe() override {
        // A deleted probe cannot be asked anything, so its death is counted in an int that
        // outlives it.
        if (deaths) ++*deaths;
    }
    void Draw(const CImageView&, int, int) override { ++draws; }
    void OnMouse(int, int, int) override { ++mice; }
    void OnKey(int, int) override { ++keys; }
    void Update(float) override { ++updates; }
    int* deaths;
    int draws = 0, mice = 0, keys = 0, updates = 0;
};

}  // namespace

TEST(UIManager, RoundRobinQueriesReturnEachActivatedElementInTurn) {
    {
        CUIManager empty;
        EXPECT_EQ(empty.GetClickedId(), -1);
        EXPECT_EQ(empty.GetHoverId(), -1);
    }
    CUIManager m;
    auto* a = new Probe(10);
    auto* b = new Probe(20);
    auto* c = new Probe(30);
    m.AddElement(a);
    m.AddElement(b);
    m.AddElement(c);
    a->m_state = b->m_state = c->m_state = kUIClicked;
    // The search starts one past the first element, so b answers first and a only after the wrap.
    EXPECT_EQ(m.GetClickedId(), 20);
    EXPECT_EQ(m.GetClickedId(), 30);
    EXPECT_EQ(m.GetClickedId(), 10);
    EXPECT_EQ(m.GetClickedId(), 20);
    // The query leaves the states alone.
    EXPECT_EQ(a->m_state, kUIClicked);

    a->m_state = b->m_state = kUINormal;
    c->m_state = kUISelectedHover;  // clicked and hovered at once
    EXPECT_EQ(m.GetClickedId(), 30);
    EXPECT_EQ(m.GetHoverId(), 30);
    a->m_state = kUIHover;
    EXPECT_EQ(m.GetHoverId(), 10);  // state 2 comes before state 6
}

TEST(UIManager, BlockedInputStopsMouseAndKeysButNotDrawingOrUpdates) {
    CUIManager m;
    auto* p = new Probe(1);
    m.AddElement(p);
    uitest::Buffer buf(4, 4, 16);
    m.SetInputBlocked(true);
    m.OnMouse(1, 1, 1);
    m.OnKey(65, 'a');
    m.Draw(buf.view, 0, 0);
    m.Update(33.0f);
    EXPECT_EQ(p->mice + p->keys, 0);
    EXPECT_EQ(p->draws, 1);
    EXPECT_EQ(p->updates, 1);
    // The counts below reach exactly 1, so the events sent while blocked were dropped and not kept
    // for later.
    m.SetInputBlocked(false);
    m.OnMouse(1, 1, 1);
    m.OnKey(65, 'a');
    EXPECT_EQ(p->mice, 1);
    EXPECT_EQ(p->keys, 1);
}

TEST(UIManager, OwnsElementsAndFindsTheFirstWithAnId) {
    // Lives outside the block so that it can be read after the manager is gone: one removal plus
    // two elements left at the end make 3.
    int deaths = 0;
    {
        CUIManager m;
        auto* first = new Probe(5, &deaths);
        auto* second = new Probe(5, &deaths);
        m.AddElement(first);
        m.AddElement(second);
        m.AddElement(new Probe(6, &deaths));
        EXPECT_EQ(m.FindElement(5), first);
        EXPECT_EQ(m.FindElement(7), nullptr);
        // A button group's SetStateIfId differs: it stops at the first member.
        m.SetStateIfId(5, kUIHidden);  // every element with the id
        EXPECT_EQ(second->m_state, kUIHidden);
        m.ResetStates();  // hidden ones stay hidden
        EXPECT_EQ(first->m_state, kUIHidden);
        EXPECT_EQ(m.FindElement(6)->m_state, kUINormal);
        // Deletes only the first match, so the pointer first must not be used after this line.
        m.RemoveElement(5);
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(m.FindElement(5), second);
        EXPECT_EQ(m.GetCount(), 2);
    }
    EXPECT_EQ(deaths, 3);
}

TEST(UIManager, SpriteElementDrawsUnlessHiddenAndAnimatesInMilliseconds) {
    CSpriteBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(uitest::StandardBank()));
    CSprite* s = bank.CreateSprite("Anim");
    s->SetPosition(5, 5);
    CUISprite e(1, s);
    // Wrapping the sprite dropped its position (5, 5), which is why the pixel checks below look at
    // (0, 0).
    EXPECT_EQ(s->GetX(), 0.0f);
    // Frame 0 lasts 10 ms, so 10.5 ms is just enough to reach frame 1.
    e.Update(10.5f);
    EXPECT_EQ(s->GetFrameIndex(), 1);
    uitest::Buffer buf(32, 16, 15);
    e.m_state = kUIHidden;
    e.Draw(buf.view, 0, 0);
    EXPECT_EQ(buf.At(0, 0), 0u);
    e.m_state = kUINormal;
    e.Draw(buf.view, 0, 0);
    EXPECT_EQ(buf.At(0, 0), 0x03E0u);  // frame 1 is green
}
