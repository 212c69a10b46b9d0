/*
 * Drives draggable panels, menu strips and their buttons through a real game world and checks
 * their state, geometry and drawn pixels. Input goes in by setting the world's cursor and button
 * fields, and Tick passes it to the layers; strips drawn straight through Render leave their
 * colours in a recording rasterizer. PanelTest supplies an empty layer stack and a bank of
 * one-colour sprites, so a pixel value tells which sprite was drawn there. The save screen counter
 * at the end is tested without that fixture.
 */
#include <gtest/gtest.h>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/UIMenu.h"
#include "engine/ui/SpriteFont.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UILabel.h"
#include "tests/engine/ui/UITestBank.h"
#include "tests/support/RecordingRasterizer.h"

namespace {

struct PanelTest : ::testing::Test {
    void SetUp() override {
        world = std::make_unique<CGameWorld>(nullptr, nullptr);
        // The session's pointer is cleared before the layers are deleted, so it cannot be left
        // pointing at one of them. With the stack empty, only layers pushed by a test take part in
        // ticks.
        if (CSessionManager* session = world->GetSessionManager()) session->messagePanel = nullptr;
        for (CGameActionLayer* layer : world->layers) delete layer;
        world->layers.clear();
        SetCurrentRasterizer(&rasterizer);
        // Strip pieces: start 10, middle 20, end 12 pixels wide, in three colours.
        CSpriteBankWriter w;
        // The last argument of Solid picks the colour. The drawing tests read 2 back as 0x7C00, 3
        // as 0x03E0, 4 as 0x001F and 1 as 0x7FFF.
        w.AddSimpleSprite("start", {w.AddImage(uitest::Solid(10, 8, 2))}, 0, 0);
        w.AddSimpleSprite("middle", {w.AddImage(uitest::Solid(20, 8, 3))}, 0, 0);
        w.AddSimpleSprite("end", {w.AddImage(uitest::Solid(12, 8, 4))}, 0, 0);
        w.AddSimpleSprite("button", {w.AddImage(uitest::Solid(10, 8, 1))}, 0, 0);
        ASSERT_TRUE(bank.LoadFromMemory(w.Build()));
    }
    void TearDown() override {
        SetCurrentRasterizer(nullptr);
        // Destroys the world, and the layers it still holds, while the sprite bank is alive. Left
        // to member destruction, the bank would go first, because it is declared last.
        world.reset();
    }
    // Sets the polled mouse state only. Nothing reacts until the next Tick, and no input event is
    // posted.
    void Pointer(int x, int y, bool down) {
        world->cursorX = x;
        world->cursorY = y;
        world->leftButtonDown = down;
    }
    uint32_t Pixel(int x, int y) { return rasterizer.Pixel(x, y); }
    std::unique_ptr<CGameWorld> world;
    testsupport::RecordingRasterizer rasterizer{120, 40, 15};
    CSpriteBank bank;
};

// A plain layer pushed after the panel, so the panel starts out below the top and its rise can be
// seen.
struct Below : CGameActionLayer {};

}  // namespace

TEST_F(PanelTest, DragStartsOnlyInTheGrabAreaAndFollowsThePointer) {
    auto* panel = new CUIDragableElement;
    panel->SetRect(100, 100, 200, 200);
    panel->SetGrabArea(0, 0, 100, 20);
    world->PushLayer(panel);
    world->PushLayer(new Below);
    // A press in the panel but below the grab area does not drag.
    Pointer(110, 150, true);
    world->Tick(0.033f);
    EXPECT_FALSE(panel->IsDragging());
    // The press claims the mouse even though it starts no drag.
    EXPECT_TRUE(world->mouseClaimed);
    // The button has to be seen up for a tick, so that the next press counts as a new one.
    Pointer(110, 150, false);
    world->Tick(0.033f);
    // A press in the grab area brings the panel to the top and drags it.
    Pointer(110, 105, true);
    world->Tick(0.033f);
    EXPECT_TRUE(panel->IsDragging());
    EXPECT_EQ(world->layers.back(), panel);
    // The pointer moves by (20, 20) from the press at (110, 105), so the left edge goes from 100
    // to 120 and the right edge from 200 to 220.
    Pointer(130, 125, true);
    world->Tick(0.033f);
    DibRect r;
    panel->GetRect(r);
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(r.right, 220);
    // The release comes with a further move of 10 pixels, which must not be applied: the left edge
    // stays at 120.
    Pointer(140, 125, false);
    world->Tick(0.033f);
    EXPECT_FALSE(panel->IsDragging());
    panel->GetRect(r);
    EXPECT_EQ(r.left, 120);
    // Edges are inclusive, so the width is 220 - 120 + 1 = 101, and that is the right edge
    // returned for a left edge of 0.
    EXPECT_EQ(panel->MoveTo(0, 0).right, 101);
}

TEST_F(PanelTest, AClickShorterThanATickStillPresses) {
    auto* panel = new CUIDragableElement;
    panel->SetRect(0, 0, 100, 100);
    auto* button = new CUIButton(9, bank.CreateSprite("button"), 5, 5, -1, 0, 0);
    panel->GetPanelElements()->AddElement(button);
    world->PushLayer(panel);
    // Down and up between two ticks: the tick sees the release position as a press.
    Pointer(50, 50, false);
    world->leftClicked = true;
    world->buttonX = 7;
    world->buttonY = 7;
    world->Tick(0.033f);
    EXPECT_EQ(button->m_state, kUIPressed);
    // With the click flag down and the cursor over the button, the second tick sees a release
    // there and completes the click.
    world->leftClicked = false;
    Pointer(7, 7, false);
    world->Tick(0.033f);
    EXPECT_EQ(button->m_state, kUIClicked);
}

TEST_F(PanelTest, StripLayoutAndDrawing) {
    CUIMenu strip(0);
    strip.SetPieces(4, true, bank.CreateSprite("start"), bank.CreateSprite("middle"),
                    bank.CreateSprite("end"));
    // Four pieces are one start, two middles and one end: 10 + 2 * 20 + 12 = 62. The strip
    // rectangle is inclusive, hence the + 1.
    EXPECT_EQ(strip.m_strip.right - strip.m_strip.left + 1, 62);
    strip.MoveMenuTo(20, 10);
    CSurfaceDesc* lock = nullptr;
    strip.Render(nullptr, lock);
    EXPECT_EQ(Pixel(20, 10), 0x7C00u);  // start
    EXPECT_EQ(Pixel(30, 10), 0x03E0u);  // first middle at +10
    EXPECT_EQ(Pixel(50, 10), 0x03E0u);  // second middle at +30
    EXPECT_EQ(Pixel(70, 10), 0x001Fu);  // end at +50
    // The end piece covers x 70 to 81, so 82 is the first pixel past the strip.
    EXPECT_EQ(Pixel(82, 10), 0u);

    CUIMenu vertical(0);
    vertical.SetPieces(3, false, bank.CreateSprite("start"), bank.CreateSprite("middle"), nullptr);
    // Stacked downwards, three pieces of 8 pixels give 24. The width is that of the 20-pixel
    // middle, not of the 10-pixel start.
    EXPECT_EQ(vertical.m_strip.bottom + 1, 24);  // the middle piece stands in for the end
    EXPECT_EQ(vertical.m_strip.right + 1, 20);
}

TEST_F(PanelTest, OnePieceAndEmptyStrips) {
    CUIMenu one(0);
    one.SetPieces(1, true, bank.CreateSprite("start"), bank.CreateSprite("middle"),
                  bank.CreateSprite("end"));
    // A single piece counts the start alone, although Render still draws the end piece.
    EXPECT_EQ(one.m_strip.right + 1, 10);
    one.MoveMenuTo(40, 0);
    CSurfaceDesc* lock = nullptr;
    // The start covers 40 to 49 and the first middle place would be 50. The end goes to 50 - 20 =
    // 30 and covers 30 to 41, leaving the start visible from 42.
    one.Render(nullptr, lock);
    // The end piece lands one middle width left of the first middle place: over the start.
    EXPECT_EQ(Pixel(30, 0), 0x001Fu);
    EXPECT_EQ(Pixel(41, 0), 0x001Fu);
    EXPECT_EQ(Pixel(42, 0), 0x7C00u);

    CUIMenu none(0);
    none.SetPieces(0, true, bank.CreateSprite("start"), bank.CreateSprite("middle"), nullptr);
    auto* b = new CUIButton(1, bank.CreateSprite("button"), 100, 20, -1, 0, 0);
    none.GetButtons()->AddElement(b);
    // Wipes the pixels of the first strip, so the checks below see only what the empty strip
    // draws: its button and no pieces.
    rasterizer.pixels.assign(rasterizer.pixels.size(), 0);
    none.Render(nullptr, lock);
    EXPECT_EQ(Pixel(100, 20), 0x7FFFu);
    EXPECT_EQ(Pixel(0, 0), 0u);
}

TEST_F(PanelTest, StripButtonsArePushButtons) {
    auto* strip = new CUIMenu(0);
    strip->SetPieces(2, true, bank.CreateSprite("start"), bank.CreateSprite("middle"), nullptr);
    auto* b = new CUIButton(4, bank.CreateSprite("button"), 0, 0, -1, 0, 0);
    strip->GetButtons()->AddElement(b);
    world->PushLayer(strip);
    Pointer(3, 3, true);
    world->Tick(0.033f);
    EXPECT_EQ(b->m_state, kUIPressed);
    EXPECT_TRUE(world->mouseClaimed);
    InputEvent release;
    release.action = kInputLeftButtonReleased;
    release.x = 3;
    release.y = 3;
    // The release is posted as an event as well as shown in the polled state; both are handled by
    // the one Tick below.
    world->PostInputEvent(release);
    Pointer(3, 3, false);
    world->Tick(0.033f);
    EXPECT_EQ(b->m_state, kUINormal);  // clicked and reset within the tick
    strip->Disable();
    // The cursor is still at (3, 3) over the strip, so the result comes from Disable alone.
    EXPECT_FALSE(strip->IsMouseOver());
}

TEST_F(PanelTest, LabelIsCentredInTheGrabArea) {
    CUIDragableElement panel;
    panel.SetGrabArea(0, 0, 100, 20);
    CSpriteBank glyphs;
    ASSERT_TRUE(glyphs.LoadFromMemory(uitest::StandardBank()));
    CSpriteFont font(glyphs.CreateSprite("Glyphs"));  // 6-pixel glyphs, 8 high
    panel.AddLabel("abcd", &font);
    auto* label = dynamic_cast<CUILabel*>(panel.GetPanelElements()->FindElement(3));
    ASSERT_NE(label, nullptr);
    // Four glyphs of 6 pixels are 24 wide, so the text starts 12 left of the middle of the
    // 100-pixel area.
    EXPECT_EQ(label->m_left, 50 - 12);
    // Half the 20-pixel height less half the 8-pixel glyph, moved down by 2, gives 8. The bottom
    // is then 8 + 8 = 16, while the right edge is the last pixel of the grab area.
    EXPECT_EQ(label->m_top, 10 - 4 + 2);
    EXPECT_EQ(label->m_right, 99);
    EXPECT_EQ(label->m_bottom, 16);
    panel.AddLabel("", &font);  // an empty title removes it
    EXPECT_EQ(panel.GetPanelElements()->FindElement(3), nullptr);
    // Forty glyphs are 240 pixels wide, so centring would give 50 - 120 = -70; the left edge is
    // held at 0.
    panel.AddLabel(std::string(40, 'x').c_str(), &font);  // never left of the grab area
    EXPECT_EQ(dynamic_cast<CUILabel*>(panel.GetPanelElements()->FindElement(3))->m_left, 0);
}

TEST_F(PanelTest, HoverTimeGrowsWhileTheSameElementIsHovered) {
    auto* strip = new CUIMenu(0);
    auto* b = new CUIButton(6, bank.CreateSprite("button"), 0, 0, -1, 0, 0);
    strip->GetUIManager()->AddElement(b);
    world->PushLayer(strip);
    Pointer(3, 3, false);
    world->Tick(0.033f);  // the button turns to hover in this tick
    EXPECT_EQ(strip->m_hoveredId, 6);
    world->Tick(0.033f);
    world->Tick(0.033f);
    // The tick that first finds the button adds no time. Only the two after it count: 2 * 0.033 =
    // 0.066.
    EXPECT_NEAR(strip->m_hoverTime, 0.066f, 1e-5);
    // Leaving the button clears both the id and the time, so a later hover starts again from zero.
    Pointer(60, 30, false);
    world->Tick(0.033f);
    EXPECT_EQ(strip->m_hoveredId, -1);
    EXPECT_EQ(strip->m_hoverTime, 0.0f);
}

TEST(SaveScreenCount, OpenWhileAboveZero) {
    EXPECT_FALSE(IsSaveScreenOpen());
    AddSaveScreenCount(1);
    EXPECT_TRUE(IsSaveScreenOpen());
    // Two opens need two closes. The count must end at zero, since it lives outside any fixture
    // and the first check expects it closed.
    AddSaveScreenCount(1);
    AddSaveScreenCount(-1);
    EXPECT_TRUE(IsSaveScreenOpen());
    AddSaveScreenCount(-1);
    EXPECT_FALSE(IsSaveScreenOpen());
}
