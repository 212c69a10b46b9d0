// The span fillers of the software rasterizer: they write one row of 15-bit pixels from xStart
// up to (not including) xEnd, flat or through a perspective-correct texture lookup (one divide per
// eight pixels, 16.16 stepping inside) into a palette picked by light level.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/render/SpanBuffer.h"

// Quantities carried across a triangle: 1/w, u/w, v/w and light/w, which the fillers read, and the
// vertices' depth z, which only the span buffer reads (it orders spans whose 1/w ties).
enum SoftwareQuantity {
    kQuantityRhw = 0,
    kQuantityU = 1,
    kQuantityV = 2,
    kQuantityLight = 3,
    kQuantityCount = 4,  // the fillers' quantities
    kQuantityDepth = 4,
    kEdgeQuantityCount = 5
};

// One edge of a triangle being scan-converted, at its current row.
struct SoftwareEdge {
    int32_t X = 0;  // current pixel column (the ceiling of the edge's x)
    int32_t XStep = 0;
    int32_t Numerator = 0;
    int32_t Denominator = 0;
    int32_t ErrorTerm = 0;
    int32_t Y = 0;       // current row
    int32_t Height = 0;  // rows left
    float value[kEdgeQuantityCount] = {};  // each quantity at (X, Y)
    float step[kEdgeQuantityCount] = {};   // per row
    float extra[kEdgeQuantityCount] = {};  // more when the error term overflows
};

// Steps an edge to its next row: the column and error term, and the fillers' four quantities
// side by side (those a triangle does not carry are 0 and stay 0). The error term's overflow
// follows the edge's slope row by row and predicts badly, so it picks by masks: the stepped
// values, or those values plus the extra. Returns the mask (all ones where it overflowed).
[[gnu::always_inline]] inline uint32_t StepSoftwareEdge(SoftwareEdge& e) {
    e.X += e.XStep;
    e.ErrorTerm += e.Numerator;
    const uint32_t over = 0u - uint32_t(e.ErrorTerm >= e.Denominator);
    e.X -= int32_t(over);
    e.ErrorTerm -= int32_t(uint32_t(e.Denominator) & over);
    using Lanes = float __attribute__((vector_size(16)));
    using Bits = uint32_t __attribute__((vector_size(16)));
    static_assert(kQuantityCount == 4);
    Lanes value, by, extra;
    __builtin_memcpy(&value, e.value, sizeof value);
    __builtin_memcpy(&by, e.step, sizeof by);
    __builtin_memcpy(&extra, e.extra, sizeof extra);
    const Lanes stepped = value + by, past = stepped + extra;
    const Bits mask = Bits{} + over;
    const Bits chosen = (Bits(past) & mask) | (Bits(stepped) & ~mask);  // the casts keep the bits
    __builtin_memcpy(e.value, &chosen, sizeof chosen);
    e.Y += 1;
    return over;
}

// What the fillers read, set per triangle.
struct SoftwareFillState {
    uint16_t* const* rows = nullptr;  // the back buffer's row table
    int32_t width = 0;
    int32_t height = 0;

    const uint8_t* texels = nullptr;  // palette indices of the selected image
    uint32_t textureWidth = 0;
    uint32_t widthMask = 0;
    uint32_t heightMask = 0;
    uint32_t rowShift = 0;
    const uint16_t* palette = nullptr;  // 256 colours of the triangle's light level
    const uint16_t (*shade)[256] = nullptr;  // all 32 levels, for per-pixel light
    uint16_t flatColor = 0;

    int32_t roundU = 0x8000, roundV = 0x8000, roundLight = 0x8000;
    float dx[kEdgeQuantityCount] = {};  // d/dx of each quantity
    float dx8[kQuantityCount] = {};     // the same times 8

    const SoftwareEdge* left = nullptr;
    const SoftwareEdge* right = nullptr;
};

SoftwareFillState& SoftwareFill();

// The six fillers; the row is the left edge's.
void FillFlatSpan(int32_t xStart, int32_t xEnd);
void FillTexturedSpan(int32_t xStart, int32_t xEnd);
void FillKeyedTexturedSpan(int32_t xStart, int32_t xEnd);
void FillLitTexturedSpan(int32_t xStart, int32_t xEnd);
void FillLitKeyedTexturedSpan(int32_t xStart, int32_t xEnd);
void FillClampedLitTexturedSpan(int32_t xStart, int32_t xEnd);

// The same six over runs of rows: each row from the left edge's column up to the right edge's,
// on the left edge's row, both edges stepped after it. The fill state's edges become these two.
using SpanRowsFiller = void (*)(SoftwareEdge& left, SoftwareEdge& right, int32_t rows);
void FillFlatRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows);
void FillTexturedRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows);
void FillKeyedTexturedRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows);
void FillLitTexturedRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows);
void FillLitKeyedTexturedRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows);
void FillClampedLitTexturedRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows);

// The textured fillers run in AVX2's eight lanes where the processor has them, else in SSE2's
// four; the pixels are the same. Chooses the wide lanes when asked and present; true when chosen.
bool UseWideSpanLanes(bool wide);

// u / d and v / d for d from 1 to 7, truncating as '/' does, as the remainder of a span divides
// its steps (in the narrow or, where present, the wide lanes).
std::pair<int32_t, int32_t> DivideSpanSteps(int32_t u, int32_t v, int32_t d, bool wide);

// trunc(f x 65536), limited to the 32-bit range; NaN gives 0. Inline: the fillers call it a few
// times per eight pixels.
int32_t ToFixed16Limited(float scaled);
inline int32_t ToFixed16(float f) {
    const float scaled = f * 65536.0f;
#if defined(__SSE__)
    // The truncating conversion answers INT32_MIN for NaN and anything out of range; the only
    // in-range answers that still need limiting are the two floats at +-2147483520.
    using Lanes = float __attribute__((vector_size(16)));
    const int32_t r = __builtin_ia32_cvttss2si(Lanes{scaled, 0.0f, 0.0f, 0.0f});
    if (r != INT32_MIN && r != 2147483520 && r != -2147483520) return r;
#endif
    return ToFixed16Limited(scaled);
}
