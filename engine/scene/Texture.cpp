#include "engine/scene/Texture.h"

bool CTexture::Load(CFileRef*, bool) { return hasPixels; }
