// "C2" direct-colour blocks from outside.
#include <cstdint>
#include <vector>

#include "engine/ui/DibFile.h"
#include "engine/ui/DirectColorDib.h"
#include "engine/ui/ImageView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> block(data, data + size);
    // Writing the signature lets inputs get past that check and reach the block's own parsing.
    if (block.size() >= 2) block[0] = 'C', block[1] = '2';
    CDibRef dib = CreateDibFromMemory(block.data(), block.size());
    if (!dib) return 0;
    std::vector<uint8_t> bits(size_t(48) * 20 * 2);
    CImageView view;
    view.bits = bits.data();
    view.width = 48;
    view.height = 20;
    view.pitch = 96;
    view.bitsPerPixel = 16;
    // The rectangle starts at row -4 and may run past the right and bottom edges, which exercises
    // clipping.
    dib->DrawToView(view, {3, -4, 3 + dib->Width(), -4 + dib->Height()});
    // Starts at -1 and goes on to 39, past the edges of small images.
    for (int i = -1; i < 40; ++i) dib->GetPixel(i, i / 2);
    dib->ConvertToDepth(dib->Depth() == 16 ? 15 : 16);
    dib->ApplyGamma(1.3f);
    std::vector<uint8_t> out;
    static_cast<CDirectColorDib*>(dib.Get())->BuildBlockBytes(out);
    CDibRef copy = dib->Clone();
    return 0;
}
