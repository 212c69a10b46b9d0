// The item registry: every item definition the level's holders can use.
#pragma once

#include <cstdint>

class CItemDefinition {
public:
    virtual ~CItemDefinition() = default;

    int32_t itemId = 0;
    uint8_t repeating = 0;  // keeps firing while held
};

// Deletes every registered item definition and empties the registry.
void DestroyAllItems();
CItemDefinition* GetItemById(int32_t itemId);
// Registers a definition; the registry owns it.
void RegisterItem(CItemDefinition* item);
