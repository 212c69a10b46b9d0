// Sprite banks through their file: opened and read in chunks, sprites made and drawn, then the
// file replaced by a second bank and reloaded after a change of display depth, and drawn again.
// Input: depth byte (low two bits before, next two after), chunk-size byte, u32 length of the
// first bank, the first bank, the second bank (none: the same file again).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "fuzz/ScratchFile.h"

namespace {

const std::string& ScratchFile() { return fuzzsupport::ScratchFile("sprites", ".bnk"); }

void DrawAll(const std::vector<CSprite*>& sprites) {
    static std::vector<uint8_t> px16(48 * 32 * 2), px32(48 * 32 * 4);
    CImageView v16, v32;
    v16.bits = px16.data(), v16.width = 48, v16.height = 32, v16.pitch = 96, v16.bitsPerPixel = 16;
    v32.bits = px32.data(), v32.width = 48, v32.height = 32, v32.pitch = 192, v32.bitsPerPixel = 32;
    for (CSprite* s : sprites) {
        for (int f = 0; f <= s->GetFrameCount() && f < 6; ++f) {
            s->SetFrame(f);
            s->Update(40.0f);
            DibRect r;
            s->GetBounds(r);
            s->GetHitRect(r);
            s->HitTest(2.0f, 3.0f);
            s->Draw(v16, 4, 4, false);
            s->Draw(v32, -3, 5, true);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    static const int depths[4] = {0, 15, 16, 32};
    const uint32_t chunk = (1u + uint32_t(data[1])) * 61u;
    size_t first = size_t(data[2]) | size_t(data[3]) << 8 | size_t(data[4]) << 16 | size_t(data[5]) << 24;
    data += 6, size -= 6;
    if (first > size) first = size;
    if (!fuzzsupport::Store(ScratchFile(), data, first)) return 0;
    SetSpriteDisplayDepth(depths[data[-6] & 3]);
    {
        CSpriteBank bank;
        if (bank.Open(ScratchFile().c_str())) {
            for (int guard = 0; bank.GetProgress() != -1 && guard < 1 << 20; ++guard) bank.ReadChunk(chunk);
        }
        std::vector<CSprite*> sprites;
        if (bank.IsValid()) {
            for (int i = 0; i < bank.GetSpriteCount() && i < 16; ++i)
                if (CSprite* s = bank.CreateSprite(bank.GetSpriteName(i))) sprites.push_back(s);
        }
        DrawAll(sprites);
        if (size > first && !fuzzsupport::Store(ScratchFile(), data + first, size - first)) return 0;
        SetSpriteDisplayDepth(depths[(data[-6] >> 2) & 3]);
        bank.Reload();
        DrawAll(sprites);
    }
    SetSpriteDisplayDepth(0);
    return 0;
}
