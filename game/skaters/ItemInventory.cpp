#include "game/skaters/ItemInventory.h"

void CItemInventory::SetHolder(CGameObject* h, float value) {
    holder = h;
    holderValue = value;
}

int32_t CItemInventory::GetSelectedItemId() const {
    if (selected < 0 || size_t(selected) >= entries.size()) return -1;
    return entries[size_t(selected)].itemId;
}

int32_t CItemInventory::UseItem(int32_t itemId) {
    for (Entry& e : entries) {
        if (e.itemId == itemId && e.count > 0) {
            --e.count;
            return 0;
        }
    }
    return -2;
}

void CItemInventory::SelectNext() {
    if (entries.size() > 1) selected = int32_t((size_t(selected + 1)) % entries.size());
}

void CItemInventory::SelectPrevious() {
    if (entries.size() > 1)
        selected = int32_t((size_t(selected) + entries.size() - 1) % entries.size());
}

uint16_t CItemInventory::GetCount(int32_t itemId) const {
    for (const Entry& e : entries)
        if (e.itemId == itemId) return e.count;
    return 0;
}

void CItemInventory::Update(float) {}
void CItemInventory::RenderItems(CRenderer*) {}
void CItemInventory::HandleUseMessage(const WorldMessage&) {}
void CItemInventory::ReadStateMessage(const WorldMessage&) {}
