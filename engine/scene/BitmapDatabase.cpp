/*
 * Shares bitmaps by content key through one map of plain pointers. The map owns nothing, so a
 * bitmap has to be removed before it is destroyed or its key changes.
 */
#include "engine/scene/BitmapDatabase.h"

#include <unordered_map>

#include "engine/core/DebugPrintf.h"
#include "engine/scene/TextureBitmap.h"

namespace {

std::unordered_map<uint32_t, CTextureBitmap*>& Database() {
    static std::unordered_map<uint32_t, CTextureBitmap*> map(193);
    return map;
}

}  // namespace

void InitBitmapDatabase() { Database().clear(); }

void ClearBitmapDatabase() { Database().clear(); }

CTextureBitmap* FindBitmapInDatabase(uint32_t key) {
    auto it = Database().find(key);
    return it == Database().end() ? nullptr : it->second;
}

bool AddBitmapToDatabase(CTextureBitmap* bitmap) {
    if (!bitmap) return false;
    auto& map = Database();
    // The first bitmap under a key stays; adding that same bitmap again also returns false.
    if (map.count(bitmap->key)) return false;
    if (map.empty()) DebugPrintf("CTexture: Adding First Bitmap to Bitmap Database!\n");
    map.emplace(bitmap->key, bitmap);
    return true;
}

bool RemoveBitmapFromDatabase(CTextureBitmap* bitmap) {
    auto& map = Database();
    auto it = map.find(bitmap->key);
    // A duplicate that was refused entry has the same key, so the pointer test keeps it from
    // evicting the registered one.
    if (it == map.end() || it->second != bitmap) return false;
    map.erase(it);
    if (map.empty()) DebugPrintf("CTexture: Last Bitmap Removed from the Bitmap Database!\n");
    return true;
}

size_t BitmapDatabaseSize() { return Database().size(); }
