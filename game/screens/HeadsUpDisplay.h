// The bar at the bottom of the screen while a park runs: money, rating, skaters, the clock, day
// and week and, in a cash or rating challenge, the goal. Its texts are rewritten every tick.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/runtime/GameActionLayer.h"

class CSprite;
class CUITextField;

class CHeadsUpDisplay : public CUIActionLayer {
public:
    CHeadsUpDisplay();
    ~CHeadsUpDisplay() override;

    void Init(bool authoritative) override;
    void Update(float dt) override;

    // Whether the bar keeps the pointer at (x, y) from the view on a screen of width w, height h;
    // the band in the middle belongs to the navigation toolbar.
    static bool ClaimsPointer(int x, int y, int w, int h);

    CSprite* backdrop = nullptr;
    CUITextField* goalField = nullptr;
    CUITextField* moneyField = nullptr;
    CUITextField* skatersField = nullptr;
    CUITextField* ratingField = nullptr;
    CUITextField* clockField = nullptr;
    CUITextField* dayField = nullptr;
    CUITextField* weekField = nullptr;
    char clockText[100] = {};
    int32_t originX = 0;
    int32_t originY = 0;

private:
    // Free play and most challenges write the goal without showing it; the field is then ours.
    std::unique_ptr<CUITextField> hiddenGoalField;
};

// The challenge kinds whose goal the bar shows.
bool IsRatingChallengeKind(int32_t kind);
constexpr int32_t kCashChallengeKind = 6;
