// "CD" palettised blocks from outside: header fields, palettes, row tables, run codes and the
// compressed stream are all checked before use.
#include <cstdint>
#include <vector>

#include "engine/ui/DibBlendTables.h"
#include "engine/ui/DibFile.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/PalettizedDib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> block(data, data + size);
    if (block.size() >= 2) block[0] = 'C', block[1] = 'D';
    CDibRef dib = CreateDibFromMemory(block.data(), block.size());
    if (!dib) return 0;
    auto* pal = static_cast<CPalettizedDib*>(dib.Get());
    const int w = dib->Width(), h = dib->Height();
    for (int depth : {15, 16, 24, 32}) {
        const int bpp = depth == 24 ? 3 : depth == 32 ? 4 : 2;
        std::vector<uint8_t> bits(size_t(40) * 30 * bpp);
        CImageView view;
        view.bits = bits.data();
        view.width = 40;
        view.height = 30;
        view.pitch = 40 * bpp;
        view.bitsPerPixel = depth;
        dib->DrawToView(view, {-2, 3, -2 + w, 3 + h});
        dib->DrawToView(view, {0, 0, w, h});  // rows drawn from their start take their own loop
        dib->DrawRectToView(view, {1, 1, 4, 4}, {5, 5, 12, 12});  // double size
        dib->DrawRectToView(view, {0, 0, w - 1, h - 1}, {-7, -7, 2 * w - 8, 2 * h - 8});
    }
    for (int y = -1; y <= h && y < 64; ++y) dib->GetPixel(y, y);
    DibRect bounds;
    dib->GetBounds(&bounds);
    pal->FindTopRow(w / 2);
    dib->ConvertToDepth(16);
    dib->ApplyGamma(0.8f);
    if (size_t(w) * size_t(h) < 4096) {
        dib->AddFlags(DIB_COMPRESS);
        std::vector<uint8_t> out;
        if (dib->SerializeTo(out)) {
            CDibRef again = CreateDibFromMemory(out.data(), out.size());
            if (!again) __builtin_trap();  // what the library writes it must read
        }
    }
    return 0;
}
