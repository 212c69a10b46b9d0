// The flag challenge: flags stand at fixed spots of a prepared park and one skater, ridden from a
// fixed start, must collect them all in a single run. The player arranges the pieces the layout
// provides (no buying, cloning or selling), starts a run with the try button at the right edge,
// and every end of a run brings all flags back and clears the park of skaters.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/XForm.h"
#include "game/play/ChallengeLogic.h"

class CPickupItem;
class CUITextField;

constexpr const char* kFlagLayoutFile = "flagchallengesections.bin";
constexpr const char* kTryFlagButtonBank = "data\\ui\\TryFlagChallengeButton\\TryFlagChallengeButton.bin";
constexpr const char* kShadowTexture = "data/textures/shadow.tga";
constexpr uint32_t kShadowTextureFlag = 0x200000u;

class CFlagChallengeLogic : public CChallengeLogic {
public:
    // Puts the try button above the layer being ticked.
    CFlagChallengeLogic();

    void Init(bool authoritative) override;
    void Tick(float dt) override;
    void Setup() override;
    // All flags down at once: they come back and the goal is reached. A park without flag
    // locations can never be won.
    bool IsGoalReached() override;
    bool SpawnsVisitors() override { return false; }
    bool AllowsSponsorships() override { return false; }
    bool AllowsSelling() override { return false; }
    bool AllowsBuilding() override { return false; }
    bool CountsAsCompleted() override { return true; }
    void ForceWin() override;
    void WriteState(std::vector<uint8_t>&) override {}
    void ReadState(platform::ByteReader&) override {}

    // "Flags Collected: a / b", or why there is nothing to collect.
    std::string CounterText() const;
    uint32_t CollectedFlags() const;

    std::vector<CPickupItem*> flags;  // the world owns them
    CXForm start;
    CUITextField* counterField = nullptr;
    bool locationsMissing = false;
    // The view of the previous tick: a run ends when the build view comes back.
    bool wasRiding = false;
};

// The try button: a click starts a run on a new skater at the flag challenge's start.
class CUITryFlagChallengeButton : public CUIActionLayer {
public:
    void Init(bool authoritative) override;
    void Update(float dt) override;
};
