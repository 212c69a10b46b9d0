#include "engine/scene/Texture.h"

// The texture reader and the image import fill these in; until then no pixels arrive.
bool CTexture::Load(CFileRef*, bool) { return hasPixels; }

void CTexture::ReadRecord(CFileLoader*, const uint8_t*, size_t, bool, bool) {}

bool CTexture::LoadTarga(CFileLoader*, uint32_t) { return false; }
