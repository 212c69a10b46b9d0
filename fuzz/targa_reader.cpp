// Targa reading (raw and run-length) of outside files.
#include <cstdint>
#include <vector>

#include "engine/ui/DibFile.h"
#include "engine/ui/SectionDib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks raw or run-length; the rest is the file after its first three bytes.
    std::vector<uint8_t> block = {0, 0, uint8_t((data[0] & 1) ? 10 : 2)};
    block.insert(block.end(), data + 1, data + size);
    CDibRef dib = CreateDibFromMemory(block.data(), block.size());
    if (!dib) return 0;
    CDibRef target = CreateSectionDib(DibSize{20, 20}, 32);
    dib->DrawInto(target, 0, 0);
    CDibRef copy = dib->Clone();
    if (copy) copy->GetPixel(0, 0);
    return 0;
}
