#include "engine/render/SpanFillers.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>
#include <xmmintrin.h>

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

// Each lane of v held to 0..hi (hi not negative).
inline __m128i Clamped(__m128i v, __m128i hi) {
    v = _mm_and_si128(v, _mm_cmpgt_epi32(v, _mm_setzero_si128()));
    const __m128i over = _mm_cmpgt_epi32(v, hi);
    return _mm_or_si128(_mm_and_si128(over, hi), _mm_andnot_si128(over, v));
}

// Lane 1, 2 or 3 of v in every lane.
template <int lane>
inline __m128i Splat(__m128i v) {
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(lane, lane, lane, lane));
}

// {0, d, 2d, 3d} (wrapping) from d in every lane.
inline __m128i Ramp(__m128i d) {
    return _mm_add_epi32(_mm_unpacklo_epi32(_mm_setzero_si128(), d), _mm_slli_si128(_mm_add_epi32(d, d), 8));
}

// Each lane divided by 8, truncating as '/' does.
inline __m128i DivideBy8(__m128i v) {
    return _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(_mm_srai_epi32(v, 31), 29)), 3);
}

// Lanes 1 and 2 divided by d (1 to 7), truncating as '/' does, into lanes 1 and 2: a quotient
// that is not whole lies at least 1/7 from the next whole number, far more than a double's
// rounding at these magnitudes, so truncating the double quotient is exact.
inline __m128i DivideBySmall(__m128i v, int32_t d) {
    const __m128d q = _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 2, 1))), _mm_set1_pd(double(d)));
    return _mm_shuffle_epi32(_mm_cvttpd_epi32(q), _MM_SHUFFLE(1, 1, 0, 0));
}

// The texels of the selected image, wrapped or held at the edges.
template <bool Clamp>
struct TexelReader {
    const uint8_t* texels;
    __m128i widthMask, heightMask;
    __m128i rowShift;  // a row is 1 << rowShift texels; from 32 on every line reads row 0
};

// The texel offsets of eight pixels from U, V (lanes 1 and 2 of at) stepping by lanes 1 and 2 of
// step: the wrapping 16.16 steps, shifts and masks of one pixel at a time, four lanes at once.
template <bool Clamp>
[[gnu::always_inline]] inline void TexelOffsets(__m128i at, __m128i step, const TexelReader<Clamp>& texel,
                                                uint32_t out[8]) {
    const __m128i dU = Splat<1>(step), dV = Splat<2>(step);
    const __m128i u0 = _mm_add_epi32(Splat<1>(at), Ramp(dU)), v0 = _mm_add_epi32(Splat<2>(at), Ramp(dV));
    const __m128i u4 = _mm_add_epi32(u0, _mm_slli_epi32(dU, 2)), v4 = _mm_add_epi32(v0, _mm_slli_epi32(dV, 2));
    const auto offsets = [&](__m128i u, __m128i v) {
        __m128i column = _mm_srai_epi32(u, 16), line = _mm_srai_epi32(v, 16);
        if (Clamp) {
            column = Clamped(column, texel.widthMask), line = Clamped(line, texel.heightMask);
        } else {
            column = _mm_and_si128(column, texel.widthMask), line = _mm_and_si128(line, texel.heightMask);
        }
        return _mm_add_epi32(_mm_sll_epi32(line, texel.rowShift), column);
    };
    _mm_store_si128(reinterpret_cast<__m128i*>(out), offsets(u0, v0));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 4), offsets(u4, v4));
}

// n pixels (n up to 8) through one palette. Keyed pixels of texel 0 keep the destination: their
// store goes to a scratch cell instead, so there is no branch per pixel.
template <bool Keyed, bool Clamp>
[[gnu::always_inline]] inline uint16_t* TexturedPixels(uint16_t* pixel, int n, __m128i at, __m128i step,
                                                       const TexelReader<Clamp>& texel, const uint16_t* palette) {
    alignas(16) uint32_t offset[8];
    TexelOffsets(at, step, texel, offset);
    uint16_t scratch;
    for (int k = 0; k < n; ++k, ++pixel) {
        const uint32_t t = texel.texels[offset[k]];
        if (Keyed) *(t ? pixel : &scratch) = palette[t];
        else *pixel = palette[t];
    }
    return pixel;
}

// Eight pixels whose light (lane 3) changes inside the run: each takes the shade table of its own
// level (the 16.16 light clamped to 0..31).
template <bool Keyed, bool Clamp>
[[gnu::always_inline]] inline uint16_t* ShadedPixels(uint16_t* pixel, __m128i at, __m128i step,
                                                     const TexelReader<Clamp>& texel, const uint16_t (*shade)[256]) {
    alignas(16) uint32_t offset[8];
    TexelOffsets(at, step, texel, offset);
    const __m128i dL = Splat<3>(step);
    const __m128i l0 = _mm_add_epi32(Splat<3>(at), Ramp(dL)), l4 = _mm_add_epi32(l0, _mm_slli_epi32(dL, 2));
    // Levels fit 16 bits after the shift, so packing loses nothing before the clamp.
    __m128i level = _mm_packs_epi32(_mm_srai_epi32(l0, 16), _mm_srai_epi32(l4, 16));
    level = _mm_min_epi16(_mm_max_epi16(level, _mm_setzero_si128()), _mm_set1_epi16(31));
    alignas(16) uint16_t table[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(table), _mm_slli_epi16(level, 8));
    const uint16_t* shades = shade[0];
    uint16_t scratch;
    for (int k = 0; k < 8; ++k, ++pixel) {
        const uint32_t t = texel.texels[offset[k]];
        const uint16_t c = shades[table[k] + t];
        if (Keyed) *(t ? pixel : &scratch) = c;
        else *pixel = c;
    }
    return pixel;
}

// The quantities (1/w, u/w, v/w, light/w) and the values they stand for in four lanes; each lane
// rounds exactly as the same operation on one float.
inline __m128 Load4(const float* f) { return _mm_loadu_ps(f); }
// u, v and light at the pixel: the lanes times z = 1 / (1/w); lane 0 becomes z x 1/w.
inline __m128 Divided(__m128 q) { return _mm_mul_ps(q, _mm_set1_ps(1.0f / _mm_cvtss_f32(q))); }

// The lanes of mask (1 bit each) whose 16.16 conversion of scaled is exact: |scaled| below
// 2147483520, not NaN.
inline int ConvertibleLanes(__m128 scaled) {
    const __m128 magnitude = _mm_and_ps(scaled, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    return _mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(2147483520.0f)));
}
inline __m128i LimitedLanes(__m128 scaled) {
    alignas(16) float f[4];
    _mm_store_ps(f, scaled);
    return _mm_setr_epi32(ToFixed16Limited(f[0]), ToFixed16Limited(f[1]), ToFixed16Limited(f[2]),
                          ToFixed16Limited(f[3]));
}
// ToFixed16 of each lane; only the lanes in used decide whether the quick conversion serves.
inline __m128i ToFixed16(__m128 f, int used) {
    const __m128 scaled = _mm_mul_ps(f, _mm_set1_ps(65536.0f));
    if ((ConvertibleLanes(scaled) & used) == used) [[likely]] return _mm_cvttps_epi32(scaled);
    return LimitedLanes(scaled);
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

    // Lanes 1 (u), 2 (v) and, lit, 3 (light) are the ones drawn from.
    constexpr int used = Lit ? 0xE : 0x6;
    const TexelReader<Clamp> texel{s.texels, _mm_set1_epi32(int32_t(s.widthMask)),
                                   _mm_set1_epi32(int32_t(s.heightMask)), _mm_cvtsi32_si128(int32_t(s.rowShift))};
    const uint16_t (*const shade)[256] = s.shade;
    const __m128i round = _mm_setr_epi32(0, s.roundU, s.roundV, s.roundLight);
    const __m128 dx = Load4(s.dx), dx8 = Load4(s.dx8);

    const SoftwareEdge& left = *s.left;
    const SoftwareEdge& right = *s.right;
    // q holds the quantities at the current pixel, w the values they stand for, at their 16.16
    // values plus the rounding.
    __m128 q = _mm_add_ps(Load4(left.value), _mm_mul_ps(dx, _mm_set1_ps(float(xStart - left.X))));
    __m128 w = Divided(q);
    __m128i at = _mm_add_epi32(ToFixed16(w, used), round);

    uint16_t* pixel = row + xStart;
    for (int32_t r = 0; r < runs; ++r) {
        const __m128 n = _mm_add_ps(q, dx8);
        const __m128 wn = Divided(n);
        const __m128i step = DivideBy8(ToFixed16(_mm_sub_ps(wn, w), used));
        if (Lit) {
            const int32_t L = _mm_cvtsi128_si32(Splat<3>(at)), dL = _mm_cvtsi128_si32(Splat<3>(step));
            const int64_t last = int64_t(L) + 8 * int64_t(dL);
            if (((L >> 16) & 31) == ((last >> 16) & 31)) {
                // One level for the whole run: one table.
                pixel = TexturedPixels<Keyed, Clamp>(pixel, 8, at, step, texel, shade[LightLevel(L)]);
            } else {
                pixel = ShadedPixels<Keyed, Clamp>(pixel, at, step, texel, shade);
            }
        } else {
            pixel = TexturedPixels<Keyed, Clamp>(pixel, 8, at, step, texel, s.palette);
        }
        q = n, w = wn;
        at = _mm_add_epi32(ToFixed16(w, used), round);
    }

    // The remainder ends at the span's own end, read back from the right edge.
    __m128i step = _mm_setzero_si128();
    if (remainder > 1) {
        const __m128 e = xEnd == right.X ? Load4(right.value)
                                         : _mm_sub_ps(Load4(right.value), _mm_mul_ps(dx, _mm_set1_ps(float(right.X - xEnd))));
        step = DivideBySmall(ToFixed16(_mm_sub_ps(Divided(e), w), 0x6), remainder - 1);
    }
    const uint16_t* palette = Lit ? shade[LightLevel(_mm_cvtsi128_si32(Splat<3>(at)))] : s.palette;
    TexturedPixels<Keyed, Clamp>(pixel, remainder, at, step, texel, palette);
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
