// BMP reading of outside files: any bytes must give an image or nothing, never a bad access.
#include <cstdint>
#include <vector>

#include "engine/ui/DibFile.h"
#include "engine/ui/SectionDib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetDibMessageHandler([](const char*, const char*) {});
    std::vector<uint8_t> block(data, data + size);
    if (block.size() >= 2) block[0] = 'B', block[1] = 'M';
    CDibRef dib = CreateDibFromMemory(block.data(), block.size());
    if (!dib) return 0;
    dib->GetPixel(0, 0);
    dib->GetPixel(dib->Width() - 1, dib->Height() - 1);
    CDibRef target = CreateSectionDib(DibSize{32, 32}, 16);
    dib->DrawInto(target, -3, 5);
    CDibRef copy = dib->Clone();
    if (copy) copy->FlipHorizontal();
    std::vector<uint8_t> bytes;
    static_cast<CSectionDib*>(dib.Get())->BuildBmpBytes(bytes);
    return 0;
}
