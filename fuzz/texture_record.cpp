// Texture records (current and legacy versions, raw and JPEG-packed) from memory.
#include <cstdint>
#include <vector>

#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/Texture.h"
#include "platform/ByteStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks dropping the top level; the rest is the record.
    const bool drop = data[0] & 1;
    std::vector<uint8_t> record(data + 1, data + size);
    {
        CTexture texture;
        texture.ReadRecord(nullptr, record.data(), record.size(), drop, true);
        CColor colour;
        texture.GetTexelColor(colour, 0.3f, 0.7f, 0);
        if (texture.bitmap && texture.bitmap->HasPixels()) {
            texture.GetTexelColor(colour, -2.5f, 9.0f, texture.bitmap->mipCount - 1);
            platform::ByteWriter out;
            texture.WriteRecord(out, false);
        }
        // A second read into the same texture reuses its bitmap.
        texture.ReadRecord(nullptr, record.data(), record.size(), !drop, true);
    }
    ClearBitmapDatabase();
    return 0;
}
