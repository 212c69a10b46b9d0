// The software rasterizer's shading-table file of any bytes: read (the first byte picks an index
// of 2 or one above the limit, both naming the same file), then images quantised through the
// tables and their texels looked up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Color.h"
#include "engine/render/SoftwareTexture.h"
#include "fuzz/ScratchFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A short file only builds the tables (slow and checked by the unit tests), so it is left out.
    if (size < 1 + 8 + ShadeLookupTables::kBytes) return 0;
    static const std::string suffix = "texture2.bin";
    const std::string& path = fuzzsupport::ScratchFile("shading", "-texture2.bin");
    const std::string prefix = path.substr(0, path.size() - suffix.size());
    if (!fuzzsupport::Store(path, data + 1, size - 1)) return 0;
    SoftwareTextureStore& store = SoftwareTextures();
    store.LoadLookupTables(prefix, (data[0] & 1) ? 5 : 2);
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = data[i % size] ^ uint8_t(i * 37);
    for (uint32_t bpp : {3u, 4u}) {
        for (bool keyed : {false, true}) {
            SoftwareSourcePixels source;
            source.pixels = pixels.data();
            source.size = pixels.size();
            source.width = 8;
            source.height = bpp == 4 ? 8 : 4;
            source.bytesPerPixel = bpp;
            source.redMask = 0xFF0000, source.greenMask = 0xFF00, source.blueMask = 0xFF;
            CSoftwareTexture image;
            image.BuildFromPixels(source, keyed, 7, store.Tables());
            CColor colour;
            for (float u : {-0.5f, 0.0f, 0.3f, 1.0f, 7.5f}) image.GetTexelColor(colour, u, 1.0f - u, 0);
        }
    }
    return 0;
}
