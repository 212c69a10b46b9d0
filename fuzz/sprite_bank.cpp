// Sprite banks from arbitrary bytes: validation, then every sprite animated, measured, hit-tested
// and drawn at normal and double size into small 15- and 32-bit buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the display depth the images are prepared for.
    static const int depths[4] = {0, 15, 16, 32};
    SetSpriteDisplayDepth(depths[data[0] & 3]);
    std::vector<uint8_t> bytes(data + 1, data + size);
    CSpriteBank bank;
    if (!bank.LoadFromMemory(bytes)) return 0;
    std::vector<uint8_t> px15(64 * 48 * 2), px32(64 * 48 * 4);
    CImageView v15, v32;
    v15.bits = px15.data(), v15.width = 64, v15.height = 48, v15.pitch = 128, v15.bitsPerPixel = 15;
    v32.bits = px32.data(), v32.width = 64, v32.height = 48, v32.pitch = 256, v32.bitsPerPixel = 32;
    const int count = bank.GetSpriteCount();
    for (int i = 0; i < count && i < 64; ++i) {
        CSprite* s = bank.CreateSprite(bank.GetSpriteName(i));
        if (!s) continue;
        for (float dt : {0.0f, 33.0f, 1e7f, -1e7f}) {
            s->Update(dt);
            s->SetSpeed(-s->GetSpeed());
        }
        for (int f = -1; f <= s->GetFrameCount() && f < 8; ++f) {
            s->SetFrame(f);
            DibRect r;
            s->GetBounds(r);
            s->GetHitRect(r);
            s->HitTest(3.0f, 4.0f);
            s->SetPosition(-5.0f, 7.0f);
            s->Draw(v15, 10, 10, false);
            s->Draw(v32, 3, -2, true);
        }
    }
    SetSpriteDisplayDepth(0);
    return 0;
}
