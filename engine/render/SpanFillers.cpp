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


namespace narrow {
#include "engine/render/SpanFillersLanes.inc"
}  // namespace narrow

#pragma GCC push_options
#pragma GCC target("avx2")
namespace wide {
#include "engine/render/SpanFillersLanes.inc"
}  // namespace wide
#pragma GCC pop_options

bool g_wide = CpuHasAvx2();

template <bool Lit, bool Keyed, bool Clamp>
void FillTextured(int32_t xStart, int32_t xEnd) {
    if (g_wide) wide::FillTextured<Lit, Keyed, Clamp>(xStart, xEnd);
    else narrow::FillTextured<Lit, Keyed, Clamp>(xStart, xEnd);
}

}  // namespace

SoftwareFillState& SoftwareFill() { return g_fill; }

bool UseWideSpanLanes(bool wide) {
    g_wide = wide && CpuHasAvx2();
    return g_wide;
}

int32_t ToFixed16Limited(float scaled) {
    if (!(scaled == scaled)) return 0;
    if (scaled >= 2147483520.0f) return INT32_MAX;
    if (scaled <= -2147483520.0f) return INT32_MIN;
    return int32_t(scaled);
}

void FillFlatSpan(int32_t xStart, int32_t xEnd) {
    if (xEnd <= xStart) return;
    uint16_t* row = Row(xStart, xEnd);
    if (!row || xEnd <= xStart) return;
    std::fill(row + xStart, row + xEnd, g_fill.flatColor);
}

void FillTexturedSpan(int32_t xStart, int32_t xEnd) { FillTextured<false, false, false>(xStart, xEnd); }
void FillKeyedTexturedSpan(int32_t xStart, int32_t xEnd) { FillTextured<false, true, false>(xStart, xEnd); }
void FillLitTexturedSpan(int32_t xStart, int32_t xEnd) { FillTextured<true, false, false>(xStart, xEnd); }
void FillLitKeyedTexturedSpan(int32_t xStart, int32_t xEnd) { FillTextured<true, true, false>(xStart, xEnd); }
void FillClampedLitTexturedSpan(int32_t xStart, int32_t xEnd) { FillTextured<true, false, true>(xStart, xEnd); }
