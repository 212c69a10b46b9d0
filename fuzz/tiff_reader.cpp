// TIFF reading of outside files: offsets, counts and sizes from the file are never trusted.
#include <cstdint>
#include <vector>

#include "engine/ui/DibFile.h"
#include "engine/ui/SectionDib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetDibMessageHandler([](const char*, const char*) {});
    std::vector<uint8_t> block(data, data + size);
    // Forces a byte-order mark in front: a first byte other than 'M' becomes "II", and the next
    // line completes "MM". Bytes 41 07 turn into 49 49, so the input gets beyond that check.
    if (block.size() >= 2 && block[0] != 'M') block[0] = block[1] = 'I';
    if (block.size() >= 2 && block[0] == 'M') block[1] = 'M';
    CDibRef dib = CreateDibFromMemory(block.data(), block.size());
    if (!dib) return 0;
    CDibRef target = CreateSectionDib(DibSize{24, 24}, 15);
    // The negative offset makes part of the picture fall outside the target.
    dib->DrawInto(target, 2, -2);
    CDibRef big = CreateSectionDib(DibSize{16, 16}, 24);
    dib->StretchDrawInto(big, {0, 0, dib->Width() - 1, dib->Height() - 1}, {0, 0, 15, 15});
    dib->FlipVertical();
    dib->GetPixel(1, 1);
    return 0;
}
