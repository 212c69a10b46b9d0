// The statistics: the tool bar's strip of four pages and the page screen with the park's figures
// and the admission price.
#pragma once

#include <cstdint>
#include <string>

#include "engine/runtime/GameActionLayer.h"

class CMainToolBar;
class CUITextField;

namespace StatsPage {
constexpr int32_t Current = 0;
constexpr int32_t Cumulative = 1;
constexpr int32_t Exhibition = 2;
constexpr int32_t Admission = 3;
}  // namespace StatsPage

namespace StatsScreenId {
constexpr int32_t Close = 1;
constexpr int32_t RaisePrice = 2;
constexpr int32_t LowerPrice = 3;
}  // namespace StatsScreenId

constexpr float kHighestAdmission = 125.0f;
constexpr float kLowestAdmissionToLower = 10.0f;

class CStatsMenu : public CUIActionLayer {
public:
    CStatsMenu(CMainToolBar* owner, int x, int y) : x(x), y(y), owner(owner) {}
    void Init(bool authoritative) override;
    void Update(float dt) override;

    int32_t x = 0, y = 0;
    float hoverTime = 0.0f;
    int32_t hoverId = -1;
    CMainToolBar* owner = nullptr;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class CStatsScreen : public CUIActionLayer {
public:
    explicit CStatsScreen(int32_t page) : page(page) {}
    void Init(bool authoritative) override;
    void Update(float dt) override;
    // Escape and Return close the page.
    void HandleInput(const InputEvent& event) override;
    bool IsModal() override { return true; }

    // "$" when currency, the whole part, then decimals digits of the fraction one by one.
    const char* FormatAmount(double value, int decimals, bool currency);
    // The page's lines as they are shown.
    std::string PageText() const;

    int32_t page = 0;
    char amount[32] = {};
    CUITextField* priceField = nullptr;
    CUITextField* textField = nullptr;

private:
    void AddPageLines();
};

// The pointer lies in the rectangle (right and bottom outside), as the tool bar's strips ask to
// claim the mouse.
bool PointerInside(int left, int top, int right, int bottom);

// The tool bar's statistics strip opens through this.
void InstallStatsScreens();
