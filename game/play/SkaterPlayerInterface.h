// The texts over the view while the player rides a skater: the run's clock or "Practice Mode",
// the bonus of the latest combo, the run's earnings, the combo's tricks and how it landed, a big
// score for a moment after a landing, and the banner when a timed exhibition has ended.
#pragma once

#include <cstdint>
#include <string>

#include "engine/runtime/GameActionLayer.h"

class CSpriteBank;
class CTrickHistory;
class CUITextField;

constexpr const char* kPlayerInterfaceFontBank = "data/ui/fonts/10point_bold_orange/10point_bold_orange.bin";
constexpr const char* kBigScoreBank = "data/font/score.bin";

// "Timer: 1:35" for 95.7 seconds: whole minutes and the whole seconds left over.
std::string FormatRunTimer(float seconds);
// The tricks of the newest entry's combo, oldest first, joined by " + "; a trick with half
// turns is led by its spin ("360 Indy"). Empty without entries.
std::string FormatComboText(const CTrickHistory& history);

class CSkaterPlayerInterface : public CUIActionLayer {
public:
    static constexpr float kBannerSeconds = 5.0f;
    // After this long the ended combo's numbers and names go.
    static constexpr float kTrickShownSeconds = 20.0f;
    static constexpr float kBigScoreSeconds = 1.5f;

    CSkaterPlayerInterface();
    ~CSkaterPlayerInterface() override;

    void Init(bool authoritative) override;
    void Update(float dt) override;

    // Shared by every interface: the banner's seconds left once a timed run has ended.
    static float completionCountdown;

    CSpriteBank* ownBank = nullptr;  // owned: the caret's font bank
    CUITextField* comboPanel = nullptr;
    CUITextField* trickBonusLine = nullptr;
    CUITextField* totalBonusLine = nullptr;  // none in the exhibition challenge
    CUITextField* timerLine = nullptr;
    CUITextField* bigScoreLine = nullptr;
    CUITextField* completionBanner = nullptr;

private:
    void Tick(float dt);
};

// True when the running challenge draws its own display, so riding brings up no interface.
bool ChallengeHasOwnRidingDisplay(int32_t kind);
