#include "engine/render/SpanFillers.h"

#include <algorithm>
#include <cmath>

namespace {

SoftwareFillState g_fill;

// Wrapping 16.16 addition.
int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

uint32_t LightLevel(int32_t l) { return uint32_t(std::clamp(l >> 16, 0, 31)); }

// The row to write and the columns limited to it; null when the row is outside the buffer.
uint16_t* Row(int32_t& xStart, int32_t& xEnd) {
    const SoftwareFillState& s = g_fill;
    if (!s.rows || !s.left || s.left->Y < 0 || s.left->Y >= s.height) return nullptr;
    xStart = std::max(xStart, 0);
    xEnd = std::min(xEnd, s.width);
    return s.rows[s.left->Y];
}

// a / d for the remainder's steps (d from 1 to 7), truncating as '/' does, without a branch on d:
// a quotient that is not whole lies at least 1/7 from the next whole number, far more than a
// double's rounding at these magnitudes, so truncating the double quotient is exact.
int32_t DivideBySmall(int32_t a, int32_t d) { return int32_t(double(a) / double(d)); }

// The texels of the selected image, wrapped or held at the edges.
template <bool Clamp>
struct TexelReader {
    const uint8_t* texels;
    uint32_t widthMask, heightMask;
    uint32_t rowStride;  // 1 << the row shift: a multiply is one instruction, a shift by a variable three

    uint32_t operator()(int32_t U, int32_t V) const {
        uint32_t column, line;
        if (Clamp) {
            column = uint32_t(std::clamp<int32_t>(U >> 16, 0, int32_t(widthMask)));
            line = uint32_t(std::clamp<int32_t>(V >> 16, 0, int32_t(heightMask)));
        } else {
            column = uint32_t(U >> 16) & widthMask;
            line = uint32_t(V >> 16) & heightMask;
        }
        return texels[line * rowStride + column];
    }
};

// n pixels from (U, V) stepping (dU, dV) through one palette. Keyed pixels of texel 0 keep the
// destination: their store goes to a scratch cell instead, so there is no branch per pixel.
template <bool Keyed, bool Clamp>
uint16_t* TexturedPixels(uint16_t* pixel, int n, int32_t U, int32_t V, int32_t dU, int32_t dV,
                         const TexelReader<Clamp>& texel, const uint16_t* palette) {
    uint16_t scratch;
    for (int k = 0; k < n; ++k, ++pixel) {
        const uint32_t t = texel(U, V);
        if (Keyed) *(t ? pixel : &scratch) = palette[t];
        else *pixel = palette[t];
        U = Add(U, dU), V = Add(V, dV);
    }
    return pixel;
}

template <bool Lit, bool Keyed, bool Clamp>
void FillTextured(int32_t xStart, int32_t xEnd) {
    const SoftwareFillState& s = g_fill;
    if (xEnd - xStart <= 0 || !s.texels || (!Lit && !s.palette) || (Lit && !s.shade)) return;
    uint16_t* row = Row(xStart, xEnd);
    if (!row || xEnd <= xStart) return;
    const int32_t width = xEnd - xStart;
    int32_t runs = width / 8, remainder = width % 8;
    if (remainder == 0) remainder = 8, --runs;

    const TexelReader<Clamp> texel{s.texels, s.widthMask, s.heightMask, s.rowShift < 32 ? 1u << s.rowShift : 0u};
    const uint16_t (*const shade)[256] = s.shade;
    const int32_t roundU = s.roundU, roundV = s.roundV, roundLight = s.roundLight;
    float dx[kQuantityCount], dx8[kQuantityCount];
    for (int i = 0; i < kQuantityCount; ++i) dx[i] = s.dx[i], dx8[i] = s.dx8[i];

    const SoftwareEdge& left = *s.left;
    const SoftwareEdge& right = *s.right;
    const float offset = float(xStart - left.X);
    float q[kQuantityCount];
    for (int i = 0; i < kQuantityCount; ++i) q[i] = left.value[i] + offset * dx[i];
    float z = 1.0f / q[kQuantityRhw];
    float u = q[kQuantityU] * z, v = q[kQuantityV] * z, l = Lit ? q[kQuantityLight] * z : 0.0f;

    uint16_t* pixel = row + xStart;
    for (int32_t r = 0; r < runs; ++r) {
        float n[kQuantityCount];
        for (int i = 0; i < kQuantityCount; ++i) n[i] = q[i] + dx8[i];
        const float zn = 1.0f / n[kQuantityRhw];
        const float un = n[kQuantityU] * zn, vn = n[kQuantityV] * zn, ln = Lit ? n[kQuantityLight] * zn : 0.0f;
        const int32_t U = Add(ToFixed16(u), roundU), V = Add(ToFixed16(v), roundV);
        const int32_t dU = ToFixed16(un - u) / 8, dV = ToFixed16(vn - v) / 8;
        if (Lit) {
            int32_t L = Add(ToFixed16(l), roundLight);
            const int32_t dL = ToFixed16(ln - l) / 8;
            const int64_t last = int64_t(L) + 8 * int64_t(dL);
            if (((L >> 16) & 31) == ((last >> 16) & 31)) {
                // One level for the whole run: one table.
                pixel = TexturedPixels<Keyed, Clamp>(pixel, 8, U, V, dU, dV, texel, shade[LightLevel(L)]);
            } else {
                int32_t Ur = U, Vr = V;
                uint16_t scratch;
                for (int k = 0; k < 8; ++k, ++pixel) {
                    const uint32_t t = texel(Ur, Vr);
                    const uint16_t c = shade[LightLevel(L)][t];
                    if (Keyed) *(t ? pixel : &scratch) = c;
                    else *pixel = c;
                    Ur = Add(Ur, dU), Vr = Add(Vr, dV), L = Add(L, dL);
                }
            }
        } else {
            pixel = TexturedPixels<Keyed, Clamp>(pixel, 8, U, V, dU, dV, texel, s.palette);
        }
        for (int i = 0; i < kQuantityCount; ++i) q[i] = n[i];
        z = zn, u = un, v = vn, l = ln;
    }

    // The remainder ends at the span's own end, read back from the right edge.
    float e[kQuantityCount];
    const float back = float(right.X - xEnd);
    for (int i = 0; i < kQuantityCount; ++i) e[i] = xEnd == right.X ? right.value[i] : right.value[i] - back * dx[i];
    const float ze = 1.0f / e[kQuantityRhw];
    const float ue = e[kQuantityU] * ze, ve = e[kQuantityV] * ze;
    const int32_t U = Add(ToFixed16(u), roundU), V = Add(ToFixed16(v), roundV);
    int32_t dU = 0, dV = 0;
    if (remainder > 1) {
        dU = DivideBySmall(ToFixed16(ue - u), remainder - 1);
        dV = DivideBySmall(ToFixed16(ve - v), remainder - 1);
    }
    const uint16_t* palette = Lit ? shade[LightLevel(Add(ToFixed16(l), roundLight))] : s.palette;
    TexturedPixels<Keyed, Clamp>(pixel, remainder, U, V, dU, dV, texel, palette);
}

}  // namespace

SoftwareFillState& SoftwareFill() { return g_fill; }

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
