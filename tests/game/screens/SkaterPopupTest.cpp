// The skater's popup on a park with one skater: its pages behind the tabs, the lists and counts,
// the meters, renaming, and the buttons that act on the skater.
#include "game/screens/SkaterPopup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/runtime/GenericCam.h"
#include "engine/runtime/InputMan.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UITextField.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/ExhibitionDialog.h"
#include "game/screens/InGameOverlays.h"
#include "game/skaters/MoveTable.h"
#include "game/skaters/SkaterRecords.h"
#include "game/skaters/ThoughtQueue.h"
#include "game/skaters/TrickHistory.h"
#include "tests/game/screens/ScreenTestSupport.h"
#include "tests/game/skaters/SkaterTestPark.h"
#include "tests/support/SkaterProbe.h"

namespace {

// The panel is 262 x 432, so at 640 x 480 its corner is (368, 8).
constexpr int kX0 = 640 - 262 - 10, kY0 = 480 - 432 - 40;

struct PopupPark : skatertest::SkaterPark {
    testsupport::TempFolder folder;
    CSkater* skater = nullptr;
    CInputMan input;
    screentest::GlyphFont font{0};
    CSkaterPopup* popup = nullptr;

    PopupPark() {
        folder.MakeCurrent();
        // Tabs along the top, the statistics page's tools along the bottom, 40 x 20 each.
        screentest::SaveSprites(folder, kSkaterPopupBank,
                                {{"Background", 3, 0, 0, 262, 432},
                                 {"Stats", 3, 10, 8, 40, 20},
                                 {"Tricks", 3, 60, 8, 40, 20},
                                 {"Thoughts", 3, 110, 8, 40, 20},
                                 {"Close", 3, 230, 8, 20, 20},
                                 {"FirstPerson", 3, 10, 400, 40, 20},
                                 {"CameraFollow", 3, 60, 400, 40, 20},
                                 {"Evict", 3, 110, 400, 40, 20},
                                 {"Crash", 3, 160, 400, 40, 20},
                                 {"meter", 1, 0, 0, 120, 14}});
        screentest::SaveSprites(folder, kSkaterPopupFontBank, {{"Cursor", 2, 0, 0, 2, 14}});
        screentest::SaveSprites(folder, ScreenBanks::Hud, {{"Background", 3, 0, 0, 300, 34}});
        park->fontList.assign(12, &font);
        park->input = &input;
        park->gameLogic = &logic;
        // The world starts with layers of its own; these suites want only theirs.
        for (CGameActionLayer* layer : park->layers) delete layer;
        park->layers.clear();
        park->layers.push_back(&logic);
        park->cameras.push_back(new CObserverCam);
        park->cameras.push_back(new CSkateCam);
        park->cameras.push_back(new CObserverCam);
        park->SetActiveCamera(2);
        skater = SpawnAt(4, 4);
        std::snprintf(skater->name, sizeof skater->name, "%s", "Rolling Ray");
        logic.OpenSkaterPopup(Id());
        popup = dynamic_cast<CSkaterPopup*>(logic.objectPopup);
    }
    ~PopupPark() {
        park->layers.erase(park->layers.begin());  // the logic is a member
        park->input = nullptr;
        park->gameLogic = nullptr;
        park->fontList.clear();
    }
    int32_t Id() const { return int32_t(skater->CGameObject::id); }
    // Every layer from the top, as the world ticks them; marked ones go first.
    void TickLayers() {
        for (size_t i = park->layers.size(); i-- > 1;) {  // the logic lies at the bottom
            CGameActionLayer* layer = park->layers[i];
            if (layer->IsDestroyPending()) {
                park->layers.erase(park->layers.begin() + long(i));
                delete layer;
                continue;
            }
            park->mouseClaimed = false;
            park->tickCursor = uint32_t(i);
            if (layer->active) layer->Update(0.033f);
        }
    }
    bool OnStack(const CGameActionLayer* layer) const {
        return std::find(park->layers.begin(), park->layers.end(), layer) != park->layers.end();
    }
    void Point(int x, int y, bool down) {
        park->cursorX = input.mouseX = kX0 + x;
        park->cursorY = input.mouseY = kY0 + y;
        platform::SetCursorPos(kX0 + x, kY0 + y);
        park->leftButtonDown = down;
        input.buttonDown[0] = down ? 1 : 0;
    }
    void Click(int x, int y) {
        Point(x, y, true);
        TickLayers();
        Point(x, y, false);
        TickLayers();
    }
};

TEST(SkaterPopup, TabsShowOnePageAndTheBackgroundsFrame) {
    PopupPark p;
    ASSERT_NE(p.popup, nullptr);
    EXPECT_EQ(p.logic.selectedSkaterId, p.Id());
    // The pages lie above the popup: statistics, tricks, thoughts.
    ASSERT_GE(p.park->layers.size(), 5u);
    EXPECT_EQ(p.park->layers[p.park->layers.size() - 3], p.popup->pages[0]);
    EXPECT_EQ(p.park->layers.back(), p.popup->pages[2]);
    struct Step {
        int x;
        int32_t page;
    } steps[] = {{70, 1}, {70, 1}, {120, 2}, {20, 0}};
    EXPECT_EQ(p.popup->page, 0);
    for (const Step& s : steps) {
        p.Click(s.x, 15);
        EXPECT_EQ(p.popup->page, s.page) << s.x;
        EXPECT_EQ(p.popup->background->GetFrameIndex(), s.page);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(p.popup->pages[i]->IsDisabled(), i != s.page) << s.x << " " << i;
    }
    EXPECT_GT(p.popup->panel.right, p.popup->panel.left);
    EXPECT_EQ(p.popup->panel.left, kX0);
    EXPECT_EQ(p.popup->panel.top, kY0);
}

TEST(SkaterPopup, ListsKeepFifteenLinesAndTricksSayHowTheyEnded) {
    PopupPark p;
    CThoughtQueue& thoughts = GetSkaterThoughts(p.skater->Records());
    for (uint32_t i = 0; i < 20; ++i) thoughts.PushFrontUnique(i, false);
    CTrickHistory& tricks = GetSkaterTrickHistory(p.skater->Records());
    tricks.AddTrick(24, GetMoveTable()[24].category, 3, 0.0, 0.0f);
    tricks.ResolvePending(true, false, 1.0, 0.0f);
    tricks.AddTrick(28, GetMoveTable()[28].category, 3, 2.0, 0.0f);
    tricks.ResolvePending(false, false, 3.0, 0.0f);
    tricks.AddTrick(26, GetMoveTable()[26].category, 3, 4.0, 0.0f);

    ASSERT_GT(thoughts.GetCount(), size_t(CSkaterPopup::kListLines));
    p.Click(120, 15);
    p.TickLayers();  // the page shown fills from the next tick
    // Fifteen thoughts, newest first, and the empty line after the last.
    ASSERT_EQ(p.popup->thoughtList->GetLineCount(), CSkaterPopup::kListLines + 1);
    for (int i : {0, CSkaterPopup::kListLines - 1})
        EXPECT_EQ(p.popup->thoughtList->GetLineText(i), std::string(thoughts.GetThoughtText(size_t(i))) + "\n");

    p.Click(70, 15);
    p.TickLayers();
    char name[100];
    tricks.GetEntryText(0, name, sizeof name);
    EXPECT_EQ(p.popup->trickList->GetLineText(0), std::string(name) + " - ???\n");
    tricks.GetEntryText(1, name, sizeof name);
    EXPECT_EQ(p.popup->trickList->GetLineText(1), std::string(name) + " - Crashed\n");
    tricks.GetEntryText(2, name, sizeof name);
    EXPECT_EQ(p.popup->trickList->GetLineText(2), std::string(name) + " - Landed\n");
}

// The totals count what the list shows: each trick of a landed combo, each crashed one, and
// neither the trick still going nor the ollies a visitor jumps without a trick.
TEST(SkaterPopup, TheTotalsAgreeWithTheTrickList) {
    PopupPark p;
    CSkater& s = *p.skater;
    const CTrickHistory& tricks = GetSkaterTrickHistory(s.Records());
    // Draws flips until one is recorded; the ollies drawn on the way are attempts the list never shows.
    int ollies = 0;
    auto flip = [&] {
        for (int i = 0; i < 100; ++i) {
            if (ChooseSkaterTrick(s, MOVE_FLIP) != MOVE_OLLIE) return;
            ++ollies;
        }
        FAIL() << "no flip drawn";
    };
    const struct {
        int tricks;  // in one combo: a flip, then air tricks
        bool landed;
    } combos[] = {{2, true}, {1, false}, {1, true}, {3, false}, {1, true}};
    int landed = 0, crashed = 0;
    for (const auto& c : combos) {
        flip();
        for (int k = 1; k < c.tricks; ++k) ChooseSkaterTrick(s, MOVE_AIR_TRICK);
        if (c.landed) ResolveSkaterTricks(s, true, false, 1.0, 0.0f);
        else s.StartCrash(0.0f);
        (c.landed ? landed : crashed) += c.tricks;
    }
    do {  // a visitor's plain ollie among them
        flip();
        ++landed;
    } while (ollies == 0 && landed < 10);
    ASSERT_GT(ollies, 0);
    ResolveSkaterTricks(s, true, false, 2.0, 0.0f);
    ChooseSkaterTrick(s, MOVE_AIR_TRICK);  // still going
    ASSERT_EQ(tricks.GetCount(), size_t(landed + crashed + 1));

    p.Click(70, 15);
    p.TickLayers();
    int listed[2] = {};  // landed, crashed
    for (int i = 0; i < p.popup->trickList->GetLineCount(); ++i) {
        const std::string line = p.popup->trickList->GetLineText(i);
        listed[0] += line.find(" - Landed") != std::string::npos;
        listed[1] += line.find(" - Crashed") != std::string::npos;
    }
    EXPECT_EQ(listed[0], landed);
    EXPECT_EQ(listed[1], crashed);
    EXPECT_EQ(p.popup->landedField->GetLineText(0), std::to_string(landed));
    EXPECT_EQ(p.popup->crashedField->GetLineText(0), std::to_string(crashed));
}

TEST(SkaterPopup, MetersShowTheFractionOfTheirBarFromTheLeft) {
    PopupPark p;
    const CSprite* meter = p.popup->meters[0];
    ASSERT_NE(meter, nullptr);
    for (const float f : {0.0f, 0.25f, 1.0f}) {
        const DibRect r = CSkaterPopup::GetMeterRect(meter, f);
        EXPECT_EQ(r.left, kX0 + 122);
        EXPECT_EQ(r.top, kY0 + 107);
        EXPECT_EQ(r.right, kX0 + 122 + int(120 * f)) << f;
        EXPECT_EQ(r.bottom, kY0 + 107 + 14);
    }
    // The rows' order: food, drink, rest room, first aid, boredom, three skills, boldness,
    // tolerance, happiness, rest.
    p.skater->hunger = 0.5f;
    p.skater->tiredness = 0.75f;
    p.TickLayers();
    EXPECT_EQ(p.popup->meters[0]->GetClipRect().right, kX0 + 122 + 60);
    EXPECT_EQ(p.popup->meters[11]->GetClipRect().right, kX0 + 122 + 90);
    EXPECT_EQ(p.popup->meters[11]->GetClipRect().top, kY0 + 107 + 24 * 11);
}

TEST(SkaterPopup, TheTypedNameGoesBackCutToTwentyNineCharacters) {
    PopupPark p;
    EXPECT_STREQ(p.popup->nameField->GetLineText(0), "Rolling Ray");
    p.Click(100, 60);
    ASSERT_EQ(p.popup->nameField->m_state, kUIClicked);
    p.TickLayers();
    EXPECT_EQ(p.input.typing, 1);
    p.popup->nameField->SetLineText("A name far longer than the skater keeps", 0);
    p.Click(240, 15);  // Close
    EXPECT_EQ(p.logic.selectedSkaterId, -1);
    EXPECT_EQ(p.logic.objectPopup, nullptr);
    p.TickLayers();  // the popup goes, then its pages
    p.TickLayers();
    EXPECT_STREQ(p.skater->name, std::string("A name far longer than the skater keeps").substr(0, 29).c_str());
    EXPECT_EQ(p.input.typing, 0);
    EXPECT_EQ(p.park->layers.size(), 1u);
}

TEST(SkaterPopup, PageButtonsActOnTheSkater) {
    {
        PopupPark p;
        p.Click(70, 410);  // follow: the popup goes, the skater stays selected
        EXPECT_TRUE(p.popup->IsDestroyPending());
        EXPECT_EQ(p.logic.selectedSkaterId, p.Id());
    }
    {
        PopupPark p;
        p.Click(120, 410);
        EXPECT_TRUE(SkaterProbe::evicted(*p.skater));
        EXPECT_FALSE(p.popup->IsDestroyPending());
    }
    {
        PopupPark p;
        p.Click(170, 410);
        EXPECT_EQ(SkaterProbe::movementMode(*p.skater), SkaterMovementMode::Crashed);
    }
    {
        PopupPark p;
        screentest::SaveSprites(p.folder, kExhibitionDialogBank, {{"Background", 1, 0, 0, 320, 320}});
        p.Click(20, 410);  // ride: the exhibition dialog asks how, once
        p.Click(20, 410);
        EXPECT_FALSE(p.logic.skaterControl);
        EXPECT_FALSE(p.popup->IsDestroyPending());
        EXPECT_EQ(std::count_if(p.park->layers.begin(), p.park->layers.end(),
                                [](CGameActionLayer* l) { return dynamic_cast<CExhibitionDialog*>(l) != nullptr; }),
                  1);
    }
}

TEST(SkaterPopup, AGoneSkaterFreezesThePopupUntilTheLogicClosesIt) {
    PopupPark p;
    p.park->RemoveObjectById(p.skater->CGameObject::id);
    p.Click(170, 410);
    EXPECT_FALSE(p.popup->IsDestroyPending());
    p.logic.FollowSelectedSkater(0.033f);
    EXPECT_TRUE(p.popup->IsDestroyPending());
    EXPECT_EQ(p.logic.selectedSkaterId, -1);
    // Every layer marked at once, as quitting the park does: the popup must not reach its pages.
    p.park->CloseAllLayers();
    p.logic.flags &= ~ObjectFlags::DestroyPending;
    p.TickLayers();
    EXPECT_EQ(p.park->layers.size(), 1u);
}

}  // namespace
