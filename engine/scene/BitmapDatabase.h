// The process-wide map from a bitmap's content key to the one shared bitmap with that content.
#pragma once

#include <cstddef>
#include <cstdint>

class CTextureBitmap;

void InitBitmapDatabase();
// Drops the entries; the bitmaps themselves stay with their textures.
void ClearBitmapDatabase();
CTextureBitmap* FindBitmapInDatabase(uint32_t key);
// Enters the bitmap under its key; false when the key is already taken.
bool AddBitmapToDatabase(CTextureBitmap* bitmap);
// Removes the entry for the bitmap's key only when it refers to this bitmap.
bool RemoveBitmapFromDatabase(CTextureBitmap* bitmap);
size_t BitmapDatabaseSize();
