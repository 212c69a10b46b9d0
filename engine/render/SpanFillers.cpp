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

// The four quantities (1/w, u/w, v/w, light/w) side by side, and the per-run sums on them; each
// lane rounds exactly as the same operation on one float, so the results match the scalar form.
struct Quad {
    using Lanes = float __attribute__((vector_size(16)));
    Lanes q;
    static Quad Load(const float* f) {
        Quad r;
        __builtin_memcpy(&r.q, f, sizeof r.q);
        return r;
    }
    Quad operator+(Quad o) const { return {q + o.q}; }
    Quad operator-(Quad o) const { return {q - o.q}; }
    Quad operator*(Quad o) const { return {q * o.q}; }
    Quad operator*(float f) const { return {q * f}; }
    float Rhw() const { return q[0]; }
    // u, v and light at the pixel: the lanes times z = 1 / (1/w); lane 0 is z x 1/w.
    Quad Divided(float z) const { return *this * z; }
};

// ToFixed16 of every lane.
inline void ToFixed16(Quad f, int32_t out[4]) {
#if defined(__SSE2__)
    using Ints = int32_t __attribute__((vector_size(16)));
    using Bytes = char __attribute__((vector_size(16)));
    const Quad::Lanes scaled = f.q * 65536.0f;
    const Ints r = __builtin_ia32_cvttps2dq(scaled);
    // The truncating conversion answers INT32_MIN for NaN and anything out of range; the only
    // in-range answers that still need limiting are the two floats at +-2147483520.
    const Ints odd = (r == INT32_MIN) | (r == 2147483520) | (r == -2147483520);
    __builtin_memcpy(out, &r, sizeof r);
    if (__builtin_ia32_pmovmskb128(Bytes(odd)))
        for (int i = 0; i < 4; ++i) out[i] = ToFixed16Limited(scaled[i]);
#else
    for (int i = 0; i < 4; ++i) out[i] = ToFixed16(f.q[i]);
#endif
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
    const Quad dx = Quad::Load(s.dx), dx8 = Quad::Load(s.dx8);

    const SoftwareEdge& left = *s.left;
    const SoftwareEdge& right = *s.right;
    // q holds the quantities at the current pixel, w the values they stand for (u, v, light in
    // lanes 1 to 3).
    Quad q = Quad::Load(left.value) + dx * float(xStart - left.X);
    Quad w = q.Divided(1.0f / q.Rhw());
    int32_t at[4];  // the fixed-point values of w
    ToFixed16(w, at);

    uint16_t* pixel = row + xStart;
    for (int32_t r = 0; r < runs; ++r) {
        const Quad n = q + dx8;
        const Quad wn = n.Divided(1.0f / n.Rhw());
        int32_t step[4];
        ToFixed16(wn - w, step);
        const int32_t U = Add(at[kQuantityU], roundU), V = Add(at[kQuantityV], roundV);
        const int32_t dU = step[kQuantityU] / 8, dV = step[kQuantityV] / 8;
        if (Lit) {
            int32_t L = Add(at[kQuantityLight], roundLight);
            const int32_t dL = step[kQuantityLight] / 8;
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
        q = n, w = wn;
        ToFixed16(w, at);
    }

    // The remainder ends at the span's own end, read back from the right edge.
    const Quad e = xEnd == right.X ? Quad::Load(right.value) : Quad::Load(right.value) - dx * float(right.X - xEnd);
    const int32_t U = Add(at[kQuantityU], roundU), V = Add(at[kQuantityV], roundV);
    int32_t dU = 0, dV = 0;
    if (remainder > 1) {
        int32_t step[4];
        ToFixed16(e.Divided(1.0f / e.Rhw()) - w, step);
        dU = DivideBySmall(step[kQuantityU], remainder - 1);
        dV = DivideBySmall(step[kQuantityV], remainder - 1);
    }
    const uint16_t* palette = Lit ? shade[LightLevel(Add(at[kQuantityLight], roundLight))] : s.palette;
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
