// Targa import into textures, with the import rule's resizing, mips and conversion.
#include <cstdint>

#include "engine/scene/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the request flags (the import rule or none).
    const uint32_t request = (data[0] & 1) ? 275u : uint32_t(data[0] & 0x13);
    CTexture texture;
    if (texture.ImportTarga(data + 1, size - 1, "fuzz.tga", request)) {
        CColor colour;
        texture.GetTexelColor(colour, 0.5f, 0.5f, 0);
    }
    return 0;
}
