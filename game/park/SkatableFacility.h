// A placed piece skaters use for a fee: a bathroom, a stand, a shop, a first-aid post. It counts
// its uses and takings and is connected when every place it is used at can be reached.
#pragma once

#include "game/park/SkatableSection.h"

class CSkatableFacility : public CSkatableSection {
public:
    static constexpr uint32_t kRecordVersion = 1;

    CSkatableFacility() = default;

    void Update(float dt) override;
    const char* GetName() override { return "<Skatable Facility>"; }
    CGameActionLayer* CreatePopupMenu() override;
    void Write(std::vector<uint8_t>& out) override;
    void SetDefinition(CObjectDefinition* definition, bool isNew) override;
    float GetSaleValue() override;
    bool UpdateConnectedState() override;
    void DrawDisconnectedSign(CRenderer* renderer) override;

    // One paid use: returns the fee the skater pays.
    float ChargeUseFee();

    uint32_t useCount = 0;
    float fee = 0.0f;
    double revenue = 0.0;

protected:
    bool ReadExtra(platform::ByteReader& in) override;
};

// A facility for kind codes from 13 on, a plain section below.
CSkatableSection* CreateSectionForKind(uint32_t kind);
