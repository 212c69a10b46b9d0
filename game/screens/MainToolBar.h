// The row of tool buttons over the park: the piece and facility build menus, sponsorships,
// statistics, the pause menu and hints. It keeps at most one build menu open, closes what another
// tool opens, and hands a bought section still in the hand back before opening anything.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/runtime/UIMenu.h"

class CUIButtonGroup;

namespace MainToolId {
constexpr int32_t BuildOne = 0;
constexpr int32_t BuildTwo = 1;
constexpr int32_t Facilities = 2;
constexpr int32_t Sponsors = 3;
constexpr int32_t Stats = 4;
constexpr int32_t Save = 5;
constexpr int32_t Hints = 6;
constexpr int32_t Count = 7;
}  // namespace MainToolId

// Which tool holds the build-menu slot.
namespace MainToolMode {
constexpr int32_t None = -1;
constexpr int32_t FirstPieces = 0;
constexpr int32_t SecondPieces = 1;
constexpr int32_t Facilities = 2;
constexpr int32_t Sponsors = 3;
}  // namespace MainToolMode

constexpr const char* kMainToolBarBank = "data/ui/maintoolbar/maintoolbar.bin";

class CMainToolBar : public CUIMenu {
public:
    CMainToolBar() : CUIMenu(0) {}
    // The in-game logic forgets a tool bar that goes.
    ~CMainToolBar() override;

    void Init(bool authoritative) override;
    void Update(float dt) override;
    void Close() override;
    void ShowHoverHelp() override;

    void CloseBuildMenu();
    // After a purchase: no build tool is selected any more.
    void ResetBuildButtons();
    void CloseSponsorshipMenu();
    void CloseStatsMenu();
    void CloseHints();
    // The sponsorship menu closed itself.
    void OnSponsorshipMenuClosed();

    CUIButtonGroup* toolGroup = nullptr;
    CUIActionLayer* buildMenu = nullptr;
    int32_t mode = MainToolMode::None;
    CUIActionLayer* sponsorshipMenu = nullptr;
    CUIActionLayer* statsMenu = nullptr;
    CUIActionLayer* hints = nullptr;

private:
    void ClickBuildSlot(int32_t id);
    // A panel tool took the selection from the build-slot tool, which ends with its menus.
    void EndBuildSlot();
    // Statistics and hints: a second click closes the panel; else the other one and the build
    // slot close and a new panel opens (below the bar, or on top).
    void TogglePanel(CUIActionLayer*& panel, CUIActionLayer*& other, const std::function<CUIActionLayer*()>& make,
                     bool onTop);
    bool BuildingForbidden() const;
    void HandBackHeldObject();
    void Release(int32_t id);
};
