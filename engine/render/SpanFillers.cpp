#include "engine/render/SpanFillers.h"

#include <algorithm>
#include <cmath>

#include "platform/Lanes.h"

namespace {

SoftwareFillState g_fill;

uint32_t LightLevel(int32_t l) { return uint32_t(std::clamp(l >> 16, 0, 31)); }

// The row to write and the columns limited to it; null when the row is outside the buffer.
uint16_t* Row(int32_t& xStart, int32_t& xEnd) {
    const SoftwareFillState& s = g_fill;
    if (!s.rows || !s.left || s.left->Y < 0 || s.left->Y >= s.height) return nullptr;
    xStart = std::max(xStart, 0);
    xEnd = std::min(xEnd, s.width);
    return s.rows[s.left->Y];
}

// The lanes' code twice: for SSE2, and compiled for AVX2 with its eight-lane forms.
namespace narrow {
#define QUARBY_WIDE_LANES 0
#include "engine/render/SpanFillersLanes.inc"
#undef QUARBY_WIDE_LANES
}  // namespace narrow

// Clang takes the target through an attribute on every function of the block.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace wide {
#define QUARBY_WIDE_LANES 1
#include "engine/render/SpanFillersLanes.inc"
#undef QUARBY_WIDE_LANES
}  // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool g_wide = CpuHasAvx2();

template <bool Lit, bool Keyed, bool Clamp>
void FillTextured(int32_t xStart, int32_t xEnd) {
    if (g_wide) wide::FillTextured<Lit, Keyed, Clamp>(xStart, xEnd);
    else narrow::FillTextured<Lit, Keyed, Clamp>(xStart, xEnd);
}

template <bool Lit, bool Keyed, bool Clamp>
void TexturedRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows) {
    g_fill.left = &left, g_fill.right = &right;
    if (g_wide) wide::FillTexturedRows<Lit, Keyed, Clamp>(left, right, rows);
    else narrow::FillTexturedRows<Lit, Keyed, Clamp>(left, right, rows);
}

}  // namespace

SoftwareFillState& SoftwareFill() { return g_fill; }

bool UseWideSpanLanes(bool wide) {
    g_wide = wide && CpuHasAvx2();
    return g_wide;
}

std::pair<int32_t, int32_t> DivideSpanSteps(int32_t u, int32_t v, int32_t d, bool wide) {
    const __m128i lanes = _mm_setr_epi32(0, u, v, 0);
    const __m128i q = wide && CpuHasAvx2() ? wide::DivideBySmall(lanes, d) : narrow::DivideBySmall(lanes, d);
    return {_mm_cvtsi128_si32(_mm_shuffle_epi32(q, 1)), _mm_cvtsi128_si32(_mm_shuffle_epi32(q, 2))};
}

int32_t ToFixed16Limited(float scaled) {
    if (!(scaled == scaled)) return 0;
    if (scaled >= 2147483520.0f) return INT32_MAX;
    if (scaled <= -2147483520.0f) return INT32_MIN;
    return int32_t(scaled);
}

namespace {

// The columns xStart up to xEnd of a row in the flat colour, the columns already limited to the
// row. Short rows are the common case: stores of 8, 4, 2 and 1 pixels, the last of each size
// overlapping the one before, so no row takes more than one branch on its length.
[[gnu::always_inline]] inline void FlatRow(uint16_t* row, int32_t xStart, int32_t xEnd, uint16_t color) {
    uint16_t* p = row + xStart;
    const size_t n = size_t(xEnd - xStart);
    const __m128i eight = _mm_set1_epi16(int16_t(color));
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), eight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 8), eight);
    } else if (n >= 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), eight);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 4), eight);
    } else if (n >= 2) {
        const uint32_t two = uint32_t(color) * 0x10001u;
        __builtin_memcpy(p, &two, 4);
        __builtin_memcpy(p + n - 2, &two, 4);
    } else {
        *p = color;
    }
}

}  // namespace

void FillFlatSpan(int32_t xStart, int32_t xEnd) {
    if (xEnd <= xStart) return;
    uint16_t* row = Row(xStart, xEnd);
    if (!row || xEnd <= xStart) return;
    FlatRow(row, xStart, xEnd, g_fill.flatColor);
}

void FillTexturedSpan(int32_t xStart, int32_t xEnd) { FillTextured<false, false, false>(xStart, xEnd); }
void FillKeyedTexturedSpan(int32_t xStart, int32_t xEnd) { FillTextured<false, true, false>(xStart, xEnd); }
void FillLitTexturedSpan(int32_t xStart, int32_t xEnd) { FillTextured<true, false, false>(xStart, xEnd); }
void FillLitKeyedTexturedSpan(int32_t xStart, int32_t xEnd) { FillTextured<true, true, false>(xStart, xEnd); }
void FillClampedLitTexturedSpan(int32_t xStart, int32_t xEnd) { FillTextured<true, false, true>(xStart, xEnd); }

void FillFlatRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows) {
    const SoftwareFillState& s = g_fill;
    g_fill.left = &left, g_fill.right = &right;
    // One test a row against the rows drawn; an empty span stays empty once limited to the row.
    const uint32_t drawnRows = s.rows ? uint32_t(std::max(s.height, 0)) : 0u;
    uint16_t* const* const table = s.rows;
    const int32_t width = s.width;
    const uint16_t color = s.flatColor;
    for (; rows > 0; --rows) {
        const int32_t xStart = std::max(left.X, 0), xEnd = std::min(right.X, width);
        if (uint32_t(left.Y) < drawnRows && xStart < xEnd) FlatRow(table[left.Y], xStart, xEnd, color);
        StepSoftwareEdge(left), StepSoftwareEdge(right);
    }
}
void FillTexturedRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows) {
    TexturedRows<false, false, false>(left, right, rows);
}
void FillKeyedTexturedRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows) {
    TexturedRows<false, true, false>(left, right, rows);
}
void FillLitTexturedRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows) {
    TexturedRows<true, false, false>(left, right, rows);
}
void FillLitKeyedTexturedRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows) {
    TexturedRows<true, true, false>(left, right, rows);
}
void FillClampedLitTexturedRows(SoftwareEdge& left, SoftwareEdge& right, int32_t rows) {
    TexturedRows<true, false, true>(left, right, rows);
}
