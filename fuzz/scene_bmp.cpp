// BMP import into textures.
#include <cstdint>

#include "engine/scene/Texture.h"

// An odd first byte asks for request 275, an even one for 0; texels are looked up only after a
// successful import.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t request = (data[0] & 1) ? 275u : 0u;
    CTexture texture;
    if (texture.ImportBitmap(data + 1, size - 1, "fuzz.bmp", request)) {
        CColor colour;
        texture.GetTexelColor(colour, 0.25f, 0.75f, 0);
    }
    return 0;
}
