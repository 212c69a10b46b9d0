#include "game/skaters/Items.h"

#include <vector>

namespace {
std::vector<CItemDefinition*>& Registry() {
    static std::vector<CItemDefinition*> items;
    return items;
}
}  // namespace

void DestroyAllItems() {
    for (CItemDefinition* item : Registry()) delete item;
    Registry().clear();
}

CItemDefinition* GetItemById(int32_t itemId) {
    for (CItemDefinition* item : Registry())
        if (item->itemId == itemId) return item;
    return nullptr;
}

void RegisterItem(CItemDefinition* item) {
    if (item) Registry().push_back(item);
}
