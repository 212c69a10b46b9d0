/*
 * Turns palette indices and alphas into destination pixels, with one set of row functions for each
 * supported depth. The 15- and 16-bit sets forward to the inline dibrow loops, while the 24- and
 * 32-bit sets reduce each destination pixel to five bits per channel, look the result up and
 * expand it again. A caller picks a set by depth and installs it in a process-wide slot for row
 * decoders to fetch. BuildBlendTables has to run first: the tables start as zeros, so colours
 * looked up in them would come out black.
 */
#include "engine/ui/DibBlendTables.h"

#include <bit>
#include <cstring>

#include "engine/ui/Dib.h"

uint8_t BlendTable[32][32][32];
uint16_t ShadowTable[32][32];

namespace {
bool g_tablesBuilt = false;
// Holds a bare pointer, so an installed set must outlive its use; those from GetConverterSet are
// static.
const DibConverterSet* g_installed = nullptr;

inline uint16_t Bgr24To555(const uint8_t* p) {
    // Bytes lie blue, green, red, and each loses its low three bits: 255, 128, 64 become 31, 16,
    // 8, giving 0x221F.
    return uint16_t(((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3));
}
inline void Store555AsBgr(uint8_t* p, uint16_t c) {
    // Full intensity 31 becomes 248, not 255, so even a blend with alpha 0 can darken a pixel
    // slightly.
    p[0] = uint8_t((c & 31) << 3);
    p[1] = uint8_t(((c >> 5) & 31) << 3);
    p[2] = uint8_t(((c >> 10) & 31) << 3);
}

// ---- 15- and 16-bit destinations ----
template <bool Wide>
void BlendRow(uint8_t* dst, const uint8_t* pairs, int32_t count, const uint16_t* pal) {
    // Passing count as the room keeps short runs from reading or rewriting pixels past their end.
    dibrow::BlendIndexed<Wide>(dst, pairs, count, count, pal);
}
// Copies the word unchanged, so the colour must already be in the destination's 15- or 16-bit
// format; the same holds for the palette in Copy16Bit.
void Fill16Bit(uint8_t* dst, uint16_t color, int32_t count) { dibrow::Fill(dst, color, count); }
void Copy16Bit(uint8_t* dst, const uint8_t* idx, int32_t count, const uint16_t* pal) {
    dibrow::CopyIndexed(dst, idx, count, pal);
}
template <bool Wide>
void ShadowEachRow(uint8_t* dst, const uint8_t* alphas, int32_t count) {
    dibrow::ShadowEach<Wide>(dst, alphas, count);
}
template <bool Wide>
void ShadowRunRow(uint8_t* dst, uint8_t alpha, int32_t count) {
    dibrow::ShadowRun<Wide>(dst, alpha, count);
}

// ---- 24- and 32-bit destinations: 15-bit palettes, channels written as c << 3 ----
template <int BPP>
void BlendTrue(uint8_t* dst, const uint8_t* pairs, int32_t count, const uint16_t* pal) {
    for (int32_t i = 0; i < count; ++i, dst += BPP, pairs += 2) {
        Store555AsBgr(dst, BlendColor555(Bgr24To555(dst), pal[pairs[0]], pairs[1]));
        // Guarded by BPP because in a 24-bit row dst[3] is the next pixel's first byte.
        if (BPP == 4) dst[3] = 0;
    }
}
template <int BPP>
void FillTrue(uint8_t* dst, uint16_t color, int32_t count) {
    for (int32_t i = 0; i < count; ++i, dst += BPP) {
        Store555AsBgr(dst, color);
        if (BPP == 4) dst[3] = 0;
    }
}
template <int BPP>
void CopyTrue(uint8_t* dst, const uint8_t* idx, int32_t count, const uint16_t* pal) {
    for (int32_t i = 0; i < count; ++i, dst += BPP) {
        Store555AsBgr(dst, pal[idx[i]]);
        if (BPP == 4) dst[3] = 0;
    }
}
template <int BPP>
void ShadowEachTrue(uint8_t* dst, const uint8_t* alphas, int32_t count) {
    for (int32_t i = 0; i < count; ++i, dst += BPP) {
        Store555AsBgr(dst, ShadowColor555(Bgr24To555(dst), alphas[i]));
        if (BPP == 4) dst[3] = 0;
    }
}
template <int BPP>
void ShadowRunTrue(uint8_t* dst, uint8_t alpha, int32_t count) {
    for (int32_t i = 0; i < count; ++i, dst += BPP) {
        Store555AsBgr(dst, ShadowColor555(Bgr24To555(dst), alpha));
        if (BPP == 4) dst[3] = 0;
    }
}

// Fill and copy are shared by both depths since they move finished words; blending and shadowing
// must know where the channels lie.
const DibConverterSet kSet15 = {BlendRow<false>, Fill16Bit, Copy16Bit, ShadowEachRow<false>, ShadowRunRow<false>, 2};
const DibConverterSet kSet16 = {BlendRow<true>, Fill16Bit, Copy16Bit, ShadowEachRow<true>, ShadowRunRow<true>, 2};
const DibConverterSet kSet24 = {BlendTrue<3>, FillTrue<3>, CopyTrue<3>, ShadowEachTrue<3>,
                                ShadowRunTrue<3>, 3};
const DibConverterSet kSet32 = {BlendTrue<4>, FillTrue<4>, CopyTrue<4>, ShadowEachTrue<4>,
                                ShadowRunTrue<4>, 4};
}  // namespace

void BuildBlendTables() {
    for (int a = 0; a < 32; ++a) {
        for (int s = 0; s < 32; ++s) {
            for (int d = 0; d < 32; ++d) {
                // Each product is rounded down separately, and the arithmetic blends in the header
                // match that. With a = 2, s = 16, d = 15 this gives 15 + 1 - 0 = 16, where scaling
                // the difference s - d would give 15.
                int v = d + (s * a) / 32 - (d * a) / 32;
                if (v < 0) v = 0;
                if (v > 31) v = 31;
                BlendTable[a][s][d] = uint8_t(v);
            }
        }
        // Alpha 0 still darkens slightly: 31 * 31 / 32 is 30. Alpha 31 gives black.
        for (int c = 0; c < 32; ++c) ShadowTable[a][c] = uint16_t(((31 - a) * c) / 32);
    }
    g_tablesBuilt = true;
}

bool BlendTablesBuilt() { return g_tablesBuilt; }

const DibConverterSet* GetConverterSet(int32_t depth) {
    switch (depth) {
        case 15: return &kSet15;
        case 16: return &kSet16;
        case 24: return &kSet24;
        case 32: return &kSet32;
        // Callers must check for null, as DrawSpans does for 8-bit destinations.
        default: return nullptr;
    }
}

namespace {
void CopyPairsPlain(uint8_t* dst, const uint8_t* idx, int32_t count, const uint32_t* pairTable, const uint16_t* pal) {
    dibrow::CopyIndexedPairs(dst, idx, count, pairTable, pal);
}
#if defined(__x86_64__) || defined(__i386__)
// The same loop; with SSE4.1 the four looked-up pairs go straight into the lanes of one store.
[[gnu::target("sse4.1")]] void CopyPairsSse41(uint8_t* dst, const uint8_t* idx, int32_t count,
                                              const uint32_t* pairTable, const uint16_t* pal) {
    // Reached through ChoosePairCopy's processor check, without which these instructions could
    // fault.
    dibrow::CopyIndexedPairs(dst, idx, count, pairTable, pal);
}
#endif
using PairCopy = void (*)(uint8_t*, const uint8_t*, int32_t, const uint32_t*, const uint16_t*);
PairCopy ChoosePairCopy() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("sse4.1")) return CopyPairsSse41;
#endif
    return CopyPairsPlain;
}
}  // namespace

void CopyIndexedPairsRow(uint8_t* dst, const uint8_t* idx, int32_t count, const uint32_t* pairTable,
                         const uint16_t* pal) {
    // The choice is made on the first call and kept. On little-endian machines rows of eight or
    // more pixels read pairTable and shorter ones pal, so both must hold the same colours.
    static const PairCopy copy = ChoosePairCopy();
    copy(dst, idx, count, pairTable, pal);
}

void InstallConverterSet(const DibConverterSet* set) { g_installed = set; }
const DibConverterSet* InstalledConverterSet() { return g_installed; }
