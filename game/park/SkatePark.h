// The game's world: the engine world plus everything that belongs to the park as a business.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/SimClock.h"
#include "engine/runtime/GameWorld.h"

class CGameLogic;

struct SponsorSlot {
    uint8_t offered = 0;
    int32_t sponsorId = -1;
};

// The park's game-state block; ResetParkGameState gives it its reset values.
struct ParkGameState {
    int32_t moneyWhole = 10000;
    double moneyFraction = 0.0;
    double reserved = 0.0;
    double arrivalAccumulator = 999999999.0;
    float admissionPrice = 40.0f;
    float compositeScore = 0.0f;
    float variety = 0.0f;
    float connectivity = 0.0f;
    float capacity = 0.0f;
    float averageSkill = 0.0f;
    float averageHappiness = 0.0f;
    uint32_t nextSkaterNumber = 10;
    SponsorSlot sponsors[4];
    std::string parkName;  // at most 99 characters
    uint8_t fogOn = 0;
    float visibilitySetting = 1.0f;
    float automaticVisibility = 0.0f;
    double statistics[7] = {0, 0, 0, 0, 0, 0, 0};
    uint32_t skatersEntered = 0;
    uint32_t skatersExited = 0;
};

class CSkatePark : public CGameWorld {
public:
    CSkatePark(void* window, void* instance);
    ~CSkatePark() override;

    void ReceiveMessage(uint32_t senderId, const WorldMessage& message) override;
    void DrawOverlay(CRenderer* renderer, CSurfaceDesc*& lock) override;
    void NukeEnvironment() override;

    // The hover-help text: a copy of text, or empty for none.
    void SetTooltipText(const char* text) override;
    void ForgetGameLogic() override { gameLogic = nullptr; }
    const std::string& GetTooltipText() const { return tooltipText; }
    // Takes ownership of a record of one double that the level's balance lives in.
    void SetBalanceRecord(double* record);
    double* GetBalanceRecord() const { return balanceRecord; }

    uint8_t terrainIndex = 0;
    ParkGameState gameState;
    CGameLogic* gameLogic = nullptr;
    CSimClock clock;

private:
    std::string tooltipText;
    double* balanceRecord = nullptr;
};
