// F1 in a park: the list of air and grind tricks with their keys, and F1 again closes it.
#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/GameActionLayer.h"
#include "engine/scene/NodeAnimState.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/play/GameLogic.h"
#include "game/skaters/MoveTable.h"
#include "platform/Window.h"
#include "tests/game/park/SectionTestPark.h"

namespace {

// Checks the trick list through the same route a player's key takes: a key press is injected into
// the platform's message queue, dispatched, and then CGameLogic::UpdateTrickList opens or closes
// the list. Each press therefore has to be pumped before the update that should see it. The move
// table and the key state are global, so the test resets both at its end.
void PressF1() {
    platform::InjectKeyDown(platform::VK_F1);
    platform::InjectKeyUp(platform::VK_F1);
    platform::Message m;
    while (platform::PeekMessage(m) && platform::GetMessage(m)) platform::DispatchMessage(m);
}

TEST(TrickList, F1OpensTheListOfTricksWithTheirKeysAndClosesIt) {
    sectiontest::TestPark t;
    ResetMoveTable();
    AnimTrackTable set;
    BuildMoveTable("data/people/mohawkman/mohawkman.mesh", &set, nullptr);
    CGameLogic logic;

    logic.UpdateTrickList();
    EXPECT_EQ(logic.trickList, nullptr);  // no press, no list

    PressF1();
    logic.UpdateTrickList();
    ASSERT_NE(logic.trickList, nullptr);
    auto* field = dynamic_cast<CUITextField*>(logic.trickList->uiManager->FindElement(0));
    ASSERT_NE(field, nullptr);
    std::string text;
    for (const std::string& line : field->m_lines) text += line;
    EXPECT_EQ(text.rfind("*** AIR TRICKS ***", 0), 0u) << text;
    EXPECT_NE(text.find("*** GRIND & SLIDE TRICKS ***"), std::string::npos);
    const MoveRange air = GetMoveRange(MOVE_AIR_TRICK), grind = GetMoveRange(MOVE_GRIND);
    // The ends of each range stand for the whole of it: with first 10 and count 4 the moves 10 and
    // 13 are looked up.
    for (uint32_t n : {air.first, air.first + air.count - 1, grind.first, grind.first + grind.count - 1}) {
        EXPECT_NE(text.find(std::string(GetSkaterMove(n)->displayName) + " - "), std::string::npos) << n;
    }

    // Closing clears logic.trickList but only marks the layer, so this copy can still be read
    // afterwards.
    CUIActionLayer* open = logic.trickList;
    PressF1();
    logic.UpdateTrickList();
    EXPECT_EQ(logic.trickList, nullptr);
    EXPECT_TRUE(open->CGameObject::flags & ObjectFlags::DestroyPending);
    ResetMoveTable();
    platform::ResetKeyState();
}

}  // namespace
