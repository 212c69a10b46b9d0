// The blend and shadow tables of translucent and shadow pixels, and the per-depth converter sets
// that turn palettised row codes into destination pixels.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include "platform/Lanes.h"
#endif

#include "engine/ui/Dib.h"

// BlendTable[a][s][d] = d + floor(s * a / 32) - floor(d * a / 32), clamped to 0..31.
extern uint8_t BlendTable[32][32][32];
// ShadowTable[a][c] = floor((31 - a) * c / 32).
extern uint16_t ShadowTable[32][32];

// Fills both tables (idempotent). The UI manager calls it before anything is drawn; the drawing
// code also makes sure they are built.
void BuildBlendTables();
bool BlendTablesBuilt();

// The five row operations of one destination depth. Pixel positions count from dst.
struct DibConverterSet {
    // count (index, alpha) pairs
    void (*BlendIndexed)(uint8_t* dst, const uint8_t* pairs, int32_t count, const uint16_t* palette);
    // count pixels of one colour (a palette entry)
    void (*FillIndexed)(uint8_t* dst, uint16_t color, int32_t count);
    // count index bytes
    void (*CopyIndexed)(uint8_t* dst, const uint8_t* indices, int32_t count, const uint16_t* palette);
    // count alpha bytes
    void (*ShadowEach)(uint8_t* dst, const uint8_t* alphas, int32_t count);
    // count pixels of one alpha
    void (*ShadowRun)(uint8_t* dst, uint8_t alpha, int32_t count);
    int32_t bytesPerPixel;
};

// The set for a destination depth (15, 16, 24, 32); null for any other depth.
const DibConverterSet* GetConverterSet(int32_t depth);
// The process-wide slot that palettised row decoding uses.
void InstallConverterSet(const DibConverterSet* set);
const DibConverterSet* InstalledConverterSet();

// dibrow::CopyIndexedPairs in the fastest form this processor runs (chosen once), for whole rows.
void CopyIndexedPairsRow(uint8_t* dst, const uint8_t* idx, int32_t count, const uint32_t* pairTable,
                         const uint16_t* pal);

// 5-bit channel helpers shared by the converters.
inline uint16_t BlendColor555(uint16_t d, uint16_t s, uint32_t a);
inline uint16_t ShadowColor555(uint16_t d, uint32_t a);
// The same blend as BlendColor555 by arithmetic, the three channels side by side ten bits apart
// in one word (a product of two 5-bit values fits in ten bits), for single pixels.
inline uint16_t BlendColor555Packed(uint16_t d, uint16_t s, uint32_t a);

// Eight pixels at once: the same per-channel blend as BlendColor555 (alphas already 0..31). The
// table's clamp never bites: d - floor(d a / 32) rises with d and floor(s a / 32) <= floor(31 a / 32),
// so the sum stays within 0..31.
typedef uint16_t DibU16x8 __attribute__((vector_size(16)));
inline DibU16x8 BlendColor555x8(DibU16x8 d, DibU16x8 s, DibU16x8 a);
// Eight little-endian pixels; the 15- and 16-bit forms of eight colours.
inline DibU16x8 LoadU16x8(const uint8_t* p) {
    DibU16x8 v;
    std::memcpy(&v, p, 16);
    return v;
}
inline void StoreU16x8(uint8_t* p, DibU16x8 v) { std::memcpy(p, &v, 16); }
inline DibU16x8 To15x8(DibU16x8 v) { return ((v >> 1) & 0x7FE0) | (v & 0x1F); }
inline DibU16x8 To16x8(DibU16x8 v) { return ((v & 0xFFE0) << 1) | (v & 0x1F); }
// Eight pixels shadowed as ShadowColor555 does (alphas already 0..31): the table is
// floor((31 - a) c / 32) per channel.
inline DibU16x8 ShadowColor555x8(DibU16x8 d, DibU16x8 a);

// The row operations of the 15- and 16-bit converter sets (Wide: 16-bit pixels, blended and
// shadowed through their 15-bit form), inline so that a row decoder can call them directly.
namespace dibrow {
template <bool Wide, class Source>
inline void BlendRun(uint8_t* dst, int32_t count, int32_t room, Source source);
// room as for BlendRun; end, when given, is where the pairs' memory ends (a short run then reads
// the pairs of eight pixels at once when they are there, whatever lies past the run, so the
// palette must then hold all 256 entries).
template <bool Wide>
inline void BlendIndexed(uint8_t* dst, const uint8_t* pairs, int32_t count, int32_t room, const uint16_t* pal,
                         const uint8_t* end = nullptr);
inline void Fill(uint8_t* dst, uint16_t color, int32_t count);
inline void CopyIndexed(uint8_t* dst, const uint8_t* idx, int32_t count, const uint16_t* pal);
// As CopyIndexed, two pixels a lookup: pairTable[(idx[1] << 8) | idx[0]] holds both colours,
// the first in its low half.
inline void CopyIndexedPairs(uint8_t* dst, const uint8_t* idx, int32_t count, const uint32_t* pairTable,
                             const uint16_t* pal);
template <bool Wide>
inline void ShadowEach(uint8_t* dst, const uint8_t* alphas, int32_t count);
template <bool Wide>
inline void ShadowRun(uint8_t* dst, uint8_t alpha, int32_t count);
}  // namespace dibrow


inline uint16_t BlendColor555(uint16_t d, uint16_t s, uint32_t a) {
    a &= 31;
    const uint8_t (*t)[32] = BlendTable[a];
    return uint16_t((t[(s >> 10) & 31][(d >> 10) & 31] << 10) | (t[(s >> 5) & 31][(d >> 5) & 31] << 5) |
                    t[s & 31][d & 31]);
}
inline uint16_t ShadowColor555(uint16_t d, uint32_t a) {
    const uint16_t* t = ShadowTable[a & 31];
    return uint16_t((t[(d >> 10) & 31] << 10) | (t[(d >> 5) & 31] << 5) | t[d & 31]);
}

inline uint16_t BlendColor555Packed(uint16_t d, uint16_t s, uint32_t a) {
    a &= 31;
    auto spread = [](uint32_t c) { return (c & 0x1F) | ((c & 0x3E0) << 5) | ((c & 0x7C00) << 10); };
    constexpr uint32_t m = 0x1F | (0x1F << 10) | (0x1F << 20);
    const uint32_t ds = spread(d), ss = spread(s);
    const uint32_t v = ds - (((ds * a) >> 5) & m) + (((ss * a) >> 5) & m);
    return uint16_t((v & 0x1F) | ((v >> 5) & 0x3E0) | ((v >> 10) & 0x7C00));
}

inline DibU16x8 BlendColor555x8(DibU16x8 d, DibU16x8 s, DibU16x8 a) {
    const DibU16x8 m = DibU16x8{} + 31;
    auto channel = [&](int shift) {
        const DibU16x8 dc = (d >> shift) & m, sc = (s >> shift) & m;
        return DibU16x8(dc - ((dc * a) >> 5) + ((sc * a) >> 5));
    };
    return (channel(10) << 10) | (channel(5) << 5) | channel(0);
}

inline DibU16x8 ShadowColor555x8(DibU16x8 d, DibU16x8 a) {
    const DibU16x8 m = DibU16x8{} + 31, keep = m - a;
    return (((((d >> 10) & m) * keep) >> 5) << 10) | (((((d >> 5) & m) * keep) >> 5) << 5) | (((d & m) * keep) >> 5);
}

namespace dibrow {

constexpr bool kLittle = std::endian::native == std::endian::little;

template <bool Wide>
inline uint16_t Narrow(uint16_t v) {
    return Wide ? Color16To15(v) : v;
}
template <bool Wide>
inline uint16_t Widen(uint16_t v) {
    return Wide ? Color15To16(v) : v;
}
template <bool Wide>
inline DibU16x8 Narrow(DibU16x8 v) {
    if constexpr (Wide) return To15x8(v);
    else return v;
}
template <bool Wide>
inline DibU16x8 Widen(DibU16x8 v) {
    if constexpr (Wide) return To16x8(v);
    else return v;
}

// BlendColor555x8 over pixels of the destination's depth: 16-bit pixels are blended on the five
// bits of each channel that their 15-bit form keeps, green's lowest bit written 0, as taking them
// to 15 bits, blending and widening back does.
template <bool Wide>
inline DibU16x8 BlendLanes(DibU16x8 d, DibU16x8 s, DibU16x8 a) {
#if defined(__SSE2__)
    // Each channel left in place: floor(c a / 32) is the high half of (c << k) * (a << (11 - k))
    // for a channel at bit k, and the channel's new value d + floor(s a / 32) - floor(d a / 32)
    // stays within its five bits, so the differences add onto d's channels without a carry.
    auto high = [](DibU16x8 x, DibU16x8 y) {
        return DibU16x8(_mm_mulhi_epu16(__m128i(x), __m128i(y)));
    };
    constexpr int kRed = Wide ? 11 : 10, kGreen = Wide ? 6 : 5;
    constexpr uint16_t kRedMask = 31 << kRed, kGreenMask = 31 << kGreen;
    auto channel = [&](uint16_t mask, int k) {
        const DibU16x8 m = DibU16x8{} + mask, ak = a << (11 - k);
        return DibU16x8((high(s & m, ak) - high(d & m, ak)) << k);
    };
    return (d & uint16_t(kRedMask | kGreenMask | 31)) + channel(kRedMask, kRed) + channel(kGreenMask, kGreen) +
           channel(31, 0);
#else
    if constexpr (!Wide) {
        return BlendColor555x8(d, s, a);
    } else {
        const DibU16x8 m = DibU16x8{} + 31;
        auto channel = [&](int shift) {
            const DibU16x8 dc = (d >> shift) & m, sc = (s >> shift) & m;
            return DibU16x8(dc - ((dc * a) >> 5) + ((sc * a) >> 5));
        };
        return (channel(11) << 11) | (channel(6) << 6) | channel(0);
    }
#endif
}

// Lanes 0..n-1 of the eight from kLaneMask + 8 - n are set, the rest clear.
alignas(16) inline constexpr uint16_t kLaneMask[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
inline DibU16x8 FirstLanes(int32_t n) { return LoadU16x8(reinterpret_cast<const uint8_t*>(kLaneMask + 8 - n)); }

// A source that can also hand over eight pixels at once: group(at) gives the colours and alphas
// (0..31) of pixels at..at + 7, and groupReadable() says whether group(0) may read the memory of
// eight pixels when the run is shorter.
template <class Source>
concept GroupSource = requires(const Source& s) {
    s.group(0);
    s.groupReadable();
};

// count source pixels blended over the destination; source(k) gives pixel k's colour and alpha;
// room (at least count) is how many pixels from dst on the drawing may read and write back.
// Long runs go eight at a time, the last eight, blended over the pixels as they were before any
// store, overlapping the group before them rather than leaving a tail. A short run with room for
// eight is one group whose lanes past the run keep the pixels they read; with less room its
// lanes go through memory; single pixels by arithmetic.
template <bool Wide, class Source>
[[gnu::always_inline]] inline void BlendRun(uint8_t* dst, int32_t count, int32_t room, Source source) {
    if constexpr (kLittle) {
        if (count >= 2) {
            auto gather = [&](int32_t at, DibU16x8& c, DibU16x8& a) {
                if constexpr (GroupSource<Source>) {
                    const auto [colours, alphas] = source.group(at);
                    c = colours;
                    a = alphas;
                } else {
                    for (int k = 0; k < 8; ++k) {
                        const auto [colour, alpha] = source(at + k);
                        c[k] = colour;
                        a[k] = uint16_t(alpha & 31);
                    }
                }
            };
            auto eight = [&](int32_t at) {
                DibU16x8 c, a;
                gather(at, c, a);
                return BlendLanes<Wide>(LoadU16x8(dst + 2 * at), c, a);
            };
            if (count >= 8) {
                const DibU16x8 last = eight(count - 8);
                for (int32_t i = 0; i + 8 < count; i += 8) StoreU16x8(dst + 2 * i, eight(i));
                StoreU16x8(dst + 2 * (count - 8), last);
                return;
            }
            if (room >= 8) {
                DibU16x8 c, a;
                bool whole = false;
                if constexpr (GroupSource<Source>) whole = source.groupReadable();
                if (whole) {
                    gather(0, c, a);
                } else {
                    for (int k = 0; k < 8; ++k) {
                        const auto [colour, alpha] = source(k < count ? k : count - 1);
                        c[k] = colour;
                        a[k] = uint16_t(alpha & 31);
                    }
                }
                const DibU16x8 inside = FirstLanes(count);
                const DibU16x8 t = LoadU16x8(dst);
                StoreU16x8(dst, (BlendLanes<Wide>(t, c, a) & inside) | (t & ~inside));
                return;
            }
            uint16_t t[8] = {}, c[8] = {}, a[8] = {};
            for (int32_t k = 0; k < count; ++k) {
                const auto [colour, alpha] = source(k);
                t[k] = LoadU16(dst + 2 * k);
                c[k] = colour;
                a[k] = uint16_t(alpha & 31);
            }
            DibU16x8 tv, cv, av;
            std::memcpy(&tv, t, 16);
            std::memcpy(&cv, c, 16);
            std::memcpy(&av, a, 16);
            const DibU16x8 v = BlendLanes<Wide>(tv, cv, av);
            std::memcpy(t, &v, 16);
            for (int32_t k = 0; k < count; ++k) StoreU16(dst + 2 * k, t[k]);
            return;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        const auto [colour, alpha] = source(i);
        StoreU16(dst + 2 * i, Widen<Wide>(BlendColor555Packed(Narrow<Wide>(LoadU16(dst + 2 * i)), Narrow<Wide>(colour), alpha)));
    }
}

// (index, alpha) pairs through the palette; eight pairs are one 16-byte load, the alphas their
// high bytes.
struct IndexedPairs {
    const uint8_t* pairs;
    const uint16_t* pal;
    const uint8_t* end;
    std::pair<uint16_t, uint8_t> operator()(int32_t k) const { return {pal[pairs[2 * k]], pairs[2 * k + 1]}; }
    std::pair<DibU16x8, DibU16x8> group(int32_t at) const {
        const uint8_t* p = pairs + 2 * at;
        const DibU16x8 colours = {pal[p[0]], pal[p[2]], pal[p[4]], pal[p[6]], pal[p[8]], pal[p[10]], pal[p[12]], pal[p[14]]};
        return {colours, (LoadU16x8(p) >> 8) & 31};
    }
    bool groupReadable() const { return end && end - pairs >= 16; }
};

template <bool Wide>
inline void BlendIndexed(uint8_t* dst, const uint8_t* pairs, int32_t count, int32_t room, const uint16_t* pal,
                         const uint8_t* end) {
    BlendRun<Wide>(dst, count, room, IndexedPairs{pairs, pal, end});
}

// BlendIndexed's short run with room for eight, for a row decoder that knows the eight pairs'
// 16 bytes are there and the palette holds all 256 entries: 2 to 8 pixels in one group.
template <bool Wide>
[[gnu::always_inline]] inline void BlendShort(uint8_t* dst, const uint8_t* pairs, int32_t count, const uint16_t* pal) {
    const auto [c, a] = IndexedPairs{pairs, pal, nullptr}.group(0);
    const DibU16x8 inside = FirstLanes(count);
    const DibU16x8 t = LoadU16x8(dst);
    StoreU16x8(dst, (BlendLanes<Wide>(t, c, a) & inside) | (t & ~inside));
}

inline void Fill(uint8_t* dst, uint16_t color, int32_t count) {
    if constexpr (kLittle) {
        // Whole stores, the last one overlapping the one before: runs are short and a loop's tail
        // costs more than writing a few pixels twice.
        const uint64_t four = uint64_t(color) * 0x0001000100010001u;
        if (count >= 8) {
            const DibU16x8 v = DibU16x8{} + color;
            if (count <= 32) {
                // Up to four stores, from both ends, without a loop.
                StoreU16x8(dst, v);
                if (count > 16) {
                    StoreU16x8(dst + 16, v);
                    StoreU16x8(dst + 2 * (count - 16), v);
                }
                StoreU16x8(dst + 2 * (count - 8), v);
                return;
            }
            for (int32_t i = 0; i + 8 < count; i += 8) StoreU16x8(dst + 2 * i, v);
            StoreU16x8(dst + 2 * (count - 8), v);
        } else if (count >= 4) {
            std::memcpy(dst, &four, 8);
            std::memcpy(dst + 2 * (count - 4), &four, 8);
        } else if (count >= 2) {
            std::memcpy(dst, &four, 4);
            std::memcpy(dst + 2 * (count - 2), &four, 4);
        } else if (count == 1) {
            StoreU16(dst, color);
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i, dst += 2) StoreU16(dst, color);
}

inline void CopyIndexed(uint8_t* dst, const uint8_t* idx, int32_t count, const uint16_t* pal) {
    int32_t i = 0;
    if constexpr (kLittle) {
        // Four pixels a store.
        for (; i + 4 <= count; i += 4, dst += 8) {
            const uint32_t four = LoadU32(idx + i);
            const uint64_t colours = uint64_t(pal[four & 255]) | uint64_t(pal[(four >> 8) & 255]) << 16 |
                                     uint64_t(pal[(four >> 16) & 255]) << 32 | uint64_t(pal[four >> 24]) << 48;
            std::memcpy(dst, &colours, 8);
        }
    }
    for (; i < count; ++i, dst += 2) StoreU16(dst, pal[idx[i]]);
}

inline void CopyIndexedPairs(uint8_t* dst, const uint8_t* idx, int32_t count, const uint32_t* pairTable,
                             const uint16_t* pal) {
    typedef uint32_t U32x4 __attribute__((vector_size(16)));
    int32_t i = 0;
    if constexpr (kLittle) {
        auto eight = [&](int32_t at) {
            uint64_t e;
            std::memcpy(&e, idx + at, 8);
            const U32x4 v = {pairTable[e & 0xFFFF], pairTable[(e >> 16) & 0xFFFF], pairTable[(e >> 32) & 0xFFFF],
                             pairTable[e >> 48]};
            std::memcpy(dst + 2 * at, &v, 16);
        };
        if (count >= 8) {
            // The last eight overlap the group before them rather than leaving a tail.
            for (; i + 8 < count; i += 8) eight(i);
            eight(count - 8);
            return;
        }
    }
    for (; i < count; ++i) StoreU16(dst + 2 * i, pal[idx[i]]);
}

template <bool Wide>
inline void ShadowEach(uint8_t* dst, const uint8_t* alphas, int32_t count) {
    int32_t i = 0;
    if constexpr (kLittle) {
        for (; i + 8 <= count; i += 8, dst += 16) {
            DibU16x8 a;
            for (int k = 0; k < 8; ++k) a[k] = uint16_t(alphas[i + k] & 31);
            StoreU16x8(dst, Widen<Wide>(ShadowColor555x8(Narrow<Wide>(LoadU16x8(dst)), a)));
        }
    }
    for (; i < count; ++i, dst += 2) StoreU16(dst, Widen<Wide>(ShadowColor555(Narrow<Wide>(LoadU16(dst)), alphas[i])));
}

template <bool Wide>
inline void ShadowRun(uint8_t* dst, uint8_t alpha, int32_t count) {
    int32_t i = 0;
    if constexpr (kLittle) {
        const DibU16x8 a = DibU16x8{} + uint16_t(alpha & 31);
        for (; i + 8 <= count; i += 8, dst += 16)
            StoreU16x8(dst, Widen<Wide>(ShadowColor555x8(Narrow<Wide>(LoadU16x8(dst)), a)));
    }
    for (; i < count; ++i, dst += 2) StoreU16(dst, Widen<Wide>(ShadowColor555(Narrow<Wide>(LoadU16(dst)), alpha)));
}

}  // namespace dibrow
