// The item inventory of a holder (skater, creature, vehicle).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/runtime/WorldMessage.h"

class CGameObject;
class CRenderer;

class CItemInventory {
public:
    CItemInventory() = default;

    void SetHolder(CGameObject* holder, float value);
    int32_t GetSelectedItemId() const;
    // 0 on success, a negative reason otherwise (-2 not held, -5 no free slot, -1, -3 and -4
    // cool-downs, -6 and -7 the network role).
    int32_t UseItem(int32_t itemId);
    void SelectNext();
    void SelectPrevious();
    uint16_t GetCount(int32_t itemId) const;
    void Update(float dt);
    void RenderItems(CRenderer* renderer);
    void HandleUseMessage(const WorldMessage& message);
    void ReadStateMessage(const WorldMessage& message);

    struct Entry {
        int32_t itemId = 0;
        uint16_t count = 0;
    };
    std::vector<Entry> entries;
    int32_t selected = -1;
    float coolDownDistances[2] = {10000.0f, 10000.0f};
    CGameObject* holder = nullptr;
    float holderValue = 0.0f;
    float aimPoint[3] = {0, 0, 0};
    uint8_t aimFlag = 0;
};
