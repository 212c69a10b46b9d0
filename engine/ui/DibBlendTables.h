// The blend and shadow tables of translucent and shadow pixels, and the per-depth converter sets
// that turn palettised row codes into destination pixels.
#pragma once

#include <cstdint>
#include <cstring>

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

// 5-bit channel helpers shared by the converters.
inline uint16_t BlendColor555(uint16_t d, uint16_t s, uint32_t a);
inline uint16_t ShadowColor555(uint16_t d, uint32_t a);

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

inline DibU16x8 BlendColor555x8(DibU16x8 d, DibU16x8 s, DibU16x8 a) {
    const DibU16x8 m = DibU16x8{} + 31;
    auto channel = [&](int shift) {
        const DibU16x8 dc = (d >> shift) & m, sc = (s >> shift) & m;
        return DibU16x8(dc - ((dc * a) >> 5) + ((sc * a) >> 5));
    };
    return (channel(10) << 10) | (channel(5) << 5) | channel(0);
}
