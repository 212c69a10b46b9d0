/*
 * Draws triangles into a software target, from a triangle record down to rows of pixels. A record
 * selects its texture, shade palette and mode, has its corners scaled and multiplied by rhw, and
 * goes to the clipper, which passes triangles inside the target on to set-up. Set-up snaps the
 * corners to sixteenths of a pixel, derives the gradients and walks a left and a right edge
 * downwards, sending rows to a span filler directly or through the span buffer. Target, mode and
 * texture live in g_draw and the shared fill state, so they must be set before clipping, and one
 * triangle is drawn at a time.
 */
#include "engine/render/SoftwareTriangles.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/DebugPrintf.h"
#include "engine/render/SoftwareTexture.h"
#include "engine/render/SpanBuffer.h"
#include "engine/render/SpanFillers.h"
#include "engine/scene/Texture.h"
#include "platform/Lanes.h"

namespace {

using SpanFunction = void (*)(int32_t, int32_t);

// State that outlives a call: SetSoftwareTarget writes the target and its inclusive bounds,
// SelectSoftwareMode the functions and depth flags, and DrawSoftwareTriangleRecord the selected
// texture.
struct DrawState {
    SoftwareTarget target;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    SoftwareTriangleFunction triangle = nullptr;
    SpanFunction span = nullptr;
    SpanRowsFiller rows = nullptr;
    uint8_t zTest = 0;
    uint8_t zWrite = 0;
    const CSoftwareTexture* selected = nullptr;
    // The store's generation when the texture was selected; once the two differ, the selected
    // pointer may be stale and must be chosen again.
    uint32_t selectedGeneration = 0;
};

DrawState g_draw;

// The three entries of one mode belong together: the set-up must carry the quantities its fillers
// interpolate, and span and rows are the same filler for one row and for a run of rows.
struct ModeTables {
    std::array<SoftwareTriangleFunction, 64> triangle;
    std::array<SpanFunction, 64> span;
    std::array<SpanRowsFiller, 64> rows;
    ModeTables() {
        for (unsigned m = 0; m < 64; ++m) {
            auto set = [&](SoftwareTriangleFunction t, SpanFunction f, SpanRowsFiller r) {
                triangle[m] = t, span[m] = f, rows[m] = r;
            };
            // Clamped outranks the other bits, then Lit decides the family, and within it Keyed
            // outranks Textured. Lit with neither of those draws flat.
            if (m & SoftwareMode::Clamped) {
                set(DrawLitTexturedTriangle, FillClampedLitTexturedSpan, FillClampedLitTexturedRows);
            } else if (m & SoftwareMode::Lit) {
                if (m & SoftwareMode::Keyed) set(DrawLitTexturedTriangle, FillLitKeyedTexturedSpan, FillLitKeyedTexturedRows);
                else if (m & SoftwareMode::Textured) set(DrawLitTexturedTriangle, FillLitTexturedSpan, FillLitTexturedRows);
                else set(DrawFlatTriangle, FillFlatSpan, FillFlatRows);
            } else {
                if (m & SoftwareMode::Keyed) set(DrawTexturedTriangle, FillKeyedTexturedSpan, FillKeyedTexturedRows);
                else if (m & SoftwareMode::Textured) set(DrawTexturedTriangle, FillTexturedSpan, FillTexturedRows);
                else set(DrawFlatTriangle, FillFlatSpan, FillFlatRows);
            }
        }
    }
};

const ModeTables& Modes() {
    static const ModeTables tables;
    return tables;
}

int32_t TruncToInt(float f) {
    // The bound is the largest float below 2^31, and NaN fails both comparisons, so neither
    // reaches the cast.
    if (!(f > -2147483520.0f && f < 2147483520.0f)) return 0;
    return int32_t(f);
}

// Alpha is dropped: 0xFFFF8008 gives 31 << 10 | 16 << 5 | 1 = 32257.
uint16_t Pack555(uint32_t argb) {
    return uint16_t((((argb >> 16) & 0xF8) << 7) | (((argb >> 8) & 0xF8) << 2) | ((argb & 0xFF) >> 3));
}

// ---- clipping ----

enum Boundary { kMaxX = 0, kMinX = 1, kMinY = 2, kMaxY = 3, kNone = -1 };

// Comparisons with NaN are false, so such a corner counts as inside; Contain later puts it on the
// minimum.
bool Outside(const SoftwareVertex& p) {
    const DrawState& s = g_draw;
    return p.x > s.maxX || p.x < s.minX || p.y > s.maxY || p.y < s.minY;
}

// Strict comparisons matter: a corner that MoveOnto has set exactly on a boundary is no longer
// beyond it, and the loop in ClipPolygon needs that to finish.
bool Beyond(const SoftwareVertex& p, int boundary) {
    const DrawState& s = g_draw;
    switch (boundary) {
        case kMaxX: return p.x > s.maxX;
        case kMinX: return p.x < s.minX;
        case kMinY: return p.y < s.minY;
        case kMaxY: return p.y > s.maxY;
        default: return false;
    }
}

// The x boundaries come first, so a corner beyond both an x and a y boundary answers with the x
// one.
int FirstViolated(const SoftwareVertex& p) {
    for (int b = kMaxX; b <= kMaxY; ++b)
        if (Beyond(p, b)) return b;
    return kNone;
}

// Outside in x (of [min, max)) or in y, not both.
bool OutsideInOneAxis(const SoftwareVertex& p) {
    const DrawState& s = g_draw;
    // A corner at x = maxX counts as out here though Outside accepts it, so one that is also above
    // or below the screen goes to the general clipper.
    const bool xOut = p.x < s.minX || p.x >= s.maxX;
    const bool yOut = p.y < s.minY || p.y > s.maxY;
    return xOut != yOut;
}

float BoundaryValue(int boundary) {
    const DrawState& s = g_draw;
    switch (boundary) {
        case kMaxX: return s.maxX;
        case kMinX: return s.minX;
        case kMinY: return s.minY;
        default: return s.maxY;
    }
}

// Moves b onto the boundary line along the edge from a. u, v and light are already divided by w,
// so linear interpolation in screen space stays perspective-correct.
void MoveOnto(SoftwareVertex& b, const SoftwareVertex& a, int boundary) {
    const float c = BoundaryValue(boundary);
    const bool vertical = boundary == kMaxX || boundary == kMinX;
    const float from = vertical ? a.x : a.y, to = vertical ? b.x : b.y;
    // An edge parallel to the boundary has no single crossing and would divide by zero, so b takes
    // over the values of a.
    if (to == from) {
        if (vertical) b.y = a.y;
        else b.x = a.x;
        b.u = a.u, b.v = a.v, b.rhw = a.rhw, b.light = a.light, b.z = a.z;
    } else {
        // From a.x = 600 to b.x = 700 with the boundary at 639, t = 0.39, and a u running from 0
        // to 100 becomes 39.
        const float t = (c - from) / (to - from);
        if (vertical) b.y = a.y + t * (b.y - a.y);
        else b.x = a.x + t * (b.x - a.x);
        b.u = a.u + t * (b.u - a.u);
        b.v = a.v + t * (b.v - a.v);
        b.rhw = a.rhw + t * (b.rhw - a.rhw);
        b.light = a.light + t * (b.light - a.light);
        b.z = a.z + t * (b.z - a.z);
    }
    // Set outright instead of interpolated, so rounding cannot leave the corner beyond the line.
    if (vertical) b.x = c;
    else b.y = c;
}

// Moves the corner onto one boundary at most. That is enough when it is out in one axis and the
// other end of the edge is inside, which the callers check first.
SoftwareVertex ClippedToward(const SoftwareVertex& corner, const SoftwareVertex& toward) {
    SoftwareVertex copy = corner;
    const int b = FirstViolated(copy);
    if (b != kNone) MoveOnto(copy, toward, b);
    return copy;
}

// Float error can leave an interpolated corner a hair outside; set-up then stays on the screen.
void Contain(SoftwareVertex& p) {
    const DrawState& s = g_draw;
    p.x = p.x >= s.minX ? std::min(p.x, s.maxX) : s.minX;  // NaN from overflowing interpolation too
    p.y = p.y >= s.minY ? std::min(p.y, s.maxY) : s.minY;
}

void DrawContained(SoftwareVertex a, SoftwareVertex b, SoftwareVertex c) {
    // The corners are copies, so a corner shared by two triangles is not changed for the second
    // one.
    Contain(a), Contain(b), Contain(c);
    g_draw.triangle(a, b, c);
}

constexpr int kMaxClipVertices = 20;

// General case: walks round the polygon cutting off corners until none is outside, merges corners
// that fall on the same pixel and draws the rest as a fan. False means nothing was drawn, because
// too little was left or a limit was hit.
bool ClipPolygon(const SoftwareVertex& a, const SoftwareVertex& b, const SoftwareVertex& c) {
    SoftwareVertex p[kMaxClipVertices];
    int n = 3;
    p[0] = a, p[1] = b, p[2] = c;
    auto anyOutside = [&] {
        for (int k = 0; k < n; ++k)
            if (Outside(p[k])) return true;
        return false;
    };
    auto remove = [&](int k) {
        for (int j = k; j < n - 1; ++j) p[j] = p[j + 1];
        --n;
    };
    // Clips corner i against one boundary; true when the corner went.
    auto clipCorner = [&](int i, int boundary) -> bool {
        const int succ = (i + 1) % n;
        // With the successor on the near side, the edge to it crosses the boundary. A copy of the
        // corner is inserted there and moved to the crossing, while the corner itself stays for
        // the edge to its predecessor.
        if (!Beyond(p[succ], boundary)) {
            if (n >= kMaxClipVertices) return false;
            for (int j = n; j > i + 1; --j) p[j] = p[j - 1];
            ++n;
            p[i + 1] = p[i];
            // The count has already grown, so the index i + 2 wraps to 0 when the corner was the
            // last one.
            MoveOnto(p[i + 1], p[(i + 2) % n], boundary);
        }
        const int pred = (i + n - 1) % n;
        // With the predecessor beyond as well, no part of that edge is left and the corner goes.
        // Otherwise it moves to the crossing, so cutting one corner between two inside neighbours
        // leaves two.
        if (Beyond(p[pred], boundary)) {
            remove(i);
            return true;
        }
        MoveOnto(p[i], p[pred], boundary);
        return false;
    };

    int i = 0;
    for (int steps = 0; n >= 3 && anyOutside(); ++steps) {
        // Bounds the work and the array: coordinates that never settle, or a polygon grown to the
        // array's size, end the attempt undrawn.
        if (steps > 64 || n >= kMaxClipVertices) return false;
        bool removed = false;
        const int bx = Beyond(p[i], kMaxX) ? kMaxX : Beyond(p[i], kMinX) ? kMinX : kNone;
        if (bx != kNone) removed = clipCorner(i, bx);
        // After a removal the index i names a different corner, so the y test waits for the next
        // pass, which starts at that same index.
        if (!removed && n >= 3) {
            const int by = Beyond(p[i], kMaxY) ? kMaxY : Beyond(p[i], kMinY) ? kMinY : kNone;
            if (by != kNone) removed = clipCorner(i, by);
        }
        if (n < 3) break;
        i = removed ? i % n : (i + 1) % n;
    }
    if (n < 3) return false;

    auto same = [](const SoftwareVertex& x, const SoftwareVertex& y) {
        // Compared in whole pixels: corners at x = 10.2 and 10.9 in the same row count as one.
        return TruncToInt(x.x) == TruncToInt(y.x) && TruncToInt(x.y) == TruncToInt(y.y);
    };
    // k stays in place after a removal, because the next corner has moved into it and must be
    // compared too.
    for (int k = 1; k < n;) {
        if (same(p[k], p[k - 1])) remove(k);
        else ++k;
    }
    if (n >= 2 && same(p[n - 1], p[0])) --n;
    if (n < 3) return false;
    // A fan of n - 2 triangles round p[0] keeps the winding, which set-up uses to tell left from
    // right.
    for (int k = 1; k + 1 < n; ++k) DrawContained(p[0], p[k], p[k + 1]);
    return true;
}

// ---- set-up ----

struct FixedCorner {
    // Sixteenths of a pixel, held in 64 bits because set-up multiplies coordinates with each
    // other.
    int64_t x, y;  // 28.4
    float q[kEdgeQuantityCount];
};

void FloorDivMod(int64_t numerator, int64_t denominator, int32_t& quotient, int32_t& remainder) {
    // Screen-sized edges fit 32 bits, whose divide is several times quicker.
    if (numerator == int32_t(numerator) && denominator == int32_t(denominator) && denominator > 0) {
        // C++ division truncates toward zero, so a negative remainder needs one step down: -7 / 4
        // gives -1 and -3, corrected to -2 and 1. The remainder then lies in 0 .. denominator - 1,
        // as an error term must.
        int32_t q = int32_t(numerator) / int32_t(denominator), r = int32_t(numerator) % int32_t(denominator);
        if (r < 0) --q, r += int32_t(denominator);
        quotient = q, remainder = r;
        return;
    }
    int64_t q = numerator / denominator, r = numerator % denominator;
    if (r < 0) --q, r += denominator;
    quotient = int32_t(q), remainder = int32_t(r);
}

// Two floor divisions by one denominator. Within 32 bits both go through one two-lane double
// divide: the quotient of two such integers is exact or lies at least 1/denominator from the
// next whole number, far more than the double's rounding, so its truncation is the integer one.
void FloorDivMod2(int64_t a, int64_t b, int64_t denominator, int32_t& qa, int32_t& ra, int32_t& qb, int32_t& rb) {
    if (a != int32_t(a) || b != int32_t(b) || denominator != int32_t(denominator) || denominator <= 0) {
        FloorDivMod(a, denominator, qa, ra);
        FloorDivMod(b, denominator, qb, rb);
        return;
    }
    const __m128d quotients = _mm_div_pd(_mm_setr_pd(double(a), double(b)), _mm_set1_pd(double(denominator)));
    // This truncates toward zero as well, hence the same correction of negative remainders below.
    const __m128i truncated = _mm_cvttpd_epi32(quotients);
    int32_t q0 = _mm_cvtsi128_si32(truncated), q1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(truncated, 1));
    const int32_t d = int32_t(denominator);
    // The products may pass 32 bits on the way; the remainders themselves fit.
    int32_t r0 = int32_t(uint32_t(a) - uint32_t(q0) * uint32_t(d)), r1 = int32_t(uint32_t(b) - uint32_t(q1) * uint32_t(d));
    if (r0 < 0) --q0, r0 += d;
    if (r1 < 0) --q1, r1 += d;
    qa = q0, ra = r0, qb = q1, rb = r1;
}

// Gradients of each quantity per row, for the edges' start values.
float g_dy[kEdgeQuantityCount];

// The edge from P to Q (P above): the ceiling of its start row and, by floor division with an
// error term, the ceiling of its x on every row it covers; the quantities at (X, Y).
void SetUpEdge(SoftwareEdge& e, const FixedCorner& P, const FixedCorner& Q, int quantities, bool depth) {
    e = SoftwareEdge();
    // Rounds up to the first row at or below P: y = 37 sixteenths (2.3125) gives (37 + 15) >> 4 =
    // 3. Height counts up to Q's own ceiling without including it, so edges that meet at a corner
    // share no row and leave none out.
    e.Y = int32_t((P.y + 15) >> 4);
    e.Height = int32_t(((Q.y + 15) >> 4) - e.Y);
    // Covers no row. A positive height also proves Q.y > P.y, so the divisions below have a
    // positive denominator.
    if (e.Height <= 0) {
        e.Height = 0;
        return;
    }
    const int64_t dN = Q.y - P.y, dM = Q.x - P.x;
    // The - 1 and the added denominator turn floor division into a ceiling. For P = (8, 0) and Q =
    // (40, 64) the numerator is 512 - 1 + 1024 = 1535 over 1024, so X = 1 with error 511. Each row
    // adds 512, and 511, 1023, 1535 first reaches 1024 at row 2, matching x = 0.5, 1.0, 1.5
    // rounded up to 1, 1, 2.
    const int64_t numerator = dM * 16 * e.Y - dM * P.y + dN * P.x - 1 + dN * 16;
    e.Denominator = int32_t(dN * 16);
    FloorDivMod2(numerator, dM * 16, dN * 16, e.X, e.ErrorTerm, e.XStep, e.Numerator);
    const SoftwareFillState& f = SoftwareFill();
    // Distance in pixels from the corner to the first pixel centre drawn, so the quantities start
    // at (X, Y) and not at the corner. With P.y = 37 and Y = 3 it is 11 / 16 = 0.6875.
    const float offsetY = float(int64_t(e.Y) * 16 - P.y) / 16.0f;
    const float offsetX = float(int64_t(e.X) * 16 - P.x) / 16.0f;
    auto setUp = [&](int q) {
        e.value[q] = P.q[q] + offsetY * g_dy[q] + offsetX * f.dx[q];
        // One row down moves XStep pixels across; extra is what one more pixel adds on rows where
        // the error term carries.
        e.step[q] = float(e.XStep) * f.dx[q] + g_dy[q];
        e.extra[q] = f.dx[q];
    };
    for (int q = 0; q < quantities; ++q) setUp(q);
    if (depth) setUp(kQuantityDepth);
}

// With depth the edge carries the vertices' depth too, for the span buffer, picked by the same
// mask as the other quantities.
template <int quantities, bool depth>
[[gnu::always_inline]] inline void StepEdge(SoftwareEdge& e) {
    const uint32_t over = StepSoftwareEdge(e);
    if (depth) {
        const float v = e.value[kQuantityDepth] + e.step[kQuantityDepth], w = v + e.extra[kQuantityDepth];
        uint32_t bv, bw;
        __builtin_memcpy(&bv, &v, 4);
        __builtin_memcpy(&bw, &w, 4);
        // Picks one of the two floats by their bits without a branch, which works because the mask
        // is either all ones or all zeros.
        const uint32_t b = (bw & over) | (bv & ~over);
        __builtin_memcpy(&e.value[kQuantityDepth], &b, 4);
    }
}

// Where a triangle's rows go: straight to the span function, or through the span buffer when
// the depth test is on.
struct RowTarget {
    SpanFunction span;
    SpanRowsFiller rows;  // the same over runs of rows, without the span buffer
    // Null when rows go straight to the filler, without a depth test.
    SpanBuffer* spans;
    bool write;
};

[[gnu::always_inline]] inline void DrawRow(SoftwareFillState& f, const RowTarget& to, const SoftwareEdge& left,
                                           const SoftwareEdge& right) {
    // The span function receives only the two x values, so the edges must be in the fill state
    // before the call.
    f.left = &left, f.right = &right;
    if (!to.spans) to.span(left.X, right.X);
    else to.spans->Draw(left.Y, left.X, right.X,
                        SpanDepths{left.value[kQuantityRhw], right.value[kQuantityRhw], f.dx[kQuantityRhw],
                                   left.value[kQuantityDepth], right.value[kQuantityDepth], f.dx[kQuantityDepth]},
                        to.write, to.span);
}

// The rows of the top half, then of the bottom half, with the middle corner on the right or left.
template <int Quantities, bool Depth>
void DrawRows(SoftwareFillState& f, const RowTarget& to, SoftwareEdge& topBottom, SoftwareEdge& topMiddle,
              SoftwareEdge& middleBottom, bool middleOnRight) {
    // The edge from top to bottom serves both halves, and only the short side changes at the
    // middle corner. Since the heights come from the same ceilings, the two short edges together
    // cover exactly its rows.
    SoftwareEdge* left = middleOnRight ? &topBottom : &topMiddle;
    SoftwareEdge* right = middleOnRight ? &topMiddle : &topBottom;
    if (!Depth && !to.spans) {
        // Each half's rows go to the filler in one call.
        if (topMiddle.Height > 0) to.rows(*left, *right, topMiddle.Height);
        (middleOnRight ? right : left) = &middleBottom;
        if (middleBottom.Height > 0) to.rows(*left, *right, middleBottom.Height);
        return;
    }
    // The depth path goes row by row, because the span buffer is asked about each row separately.
    // Both edges step after every row, so the long one stands at the middle row when the second
    // half begins.
    for (int32_t h = topMiddle.Height; h > 0; --h) {
        DrawRow(f, to, *left, *right);
        StepEdge<Quantities, Depth>(*left), StepEdge<Quantities, Depth>(*right);
    }
    (middleOnRight ? right : left) = &middleBottom;
    for (int32_t h = middleBottom.Height; h > 0; --h) {
        DrawRow(f, to, *left, *right);
        StepEdge<Quantities, Depth>(*left), StepEdge<Quantities, Depth>(*right);
    }
}

int32_t RoundingModifier(int q, const FixedCorner& c0) {
    const SoftwareFillState& f = SoftwareFill();
    // The sign of this product difference is the sign of the change of q / rhw across the row,
    // since the divisor left out is a square. With rhw constant at 1, a u gradient of 2 gives 2
    // and so 0x8000. If nothing changes across, the change down the screen decides.
    const float across = f.dx[q] * c0.q[kQuantityRhw] - c0.q[q] * f.dx[kQuantityRhw];
    if (across > 0) return 0x8000;
    if (across < 0) return 0x7FFF;
    const float down = g_dy[q] * c0.q[kQuantityRhw] - c0.q[q] * g_dy[kQuantityRhw];
    return down < 0 ? 0x7FFF : 0x8000;
}

template <int Quantities, bool CheckUV>
void DrawTriangle(const SoftwareVertex& a, const SoftwareVertex& b, const SoftwareVertex& c) {
    // No mode has been selected yet.
    if (!g_draw.span) return;
    SoftwareVertex v[3] = {a, b, c};
    if (CheckUV) {
        for (SoftwareVertex& p : v) {
            // These values are already scaled by texture size and rhw, and an out-of-range one is
            // replaced by 0 before it enters the gradients.
            if (p.u > 10000.0f || p.u < -10000.0f) {
                p.u = 0;
                DebugPrintf("Bad Texture U.\n");
            }
            if (p.v > 10000.0f || p.v < -10000.0f) {
                p.v = 0;
                DebugPrintf("Bad Texture V.\n");
            }
        }
    }
    SpanBuffer* const spans = g_draw.zTest ? g_draw.target.spans : nullptr;
    if (spans && !spans->TakesSpans()) return;  // no row would be drawn
    FixedCorner k[3];
    for (int i = 0; i < 3; ++i) {
        k[i].x = TruncToInt(v[i].x * 16.0f);
        k[i].y = TruncToInt(v[i].y * 16.0f);
        k[i].q[kQuantityRhw] = v[i].rhw;
        k[i].q[kQuantityU] = v[i].u;
        k[i].q[kQuantityV] = v[i].v;
        k[i].q[kQuantityLight] = v[i].light;
        k[i].q[kQuantityDepth] = v[i].z;
    }

    // Sorts by y and notes where the middle and bottom corners stand in the order 0, 1, 2, with 3
    // standing for corner 0 after a wrap. For y = 10, 30, 20 the top is 0, the middle 2 and the
    // bottom 1, with keys 2 and 1.
    int top, mid, bot, midKey, botKey;
    const int64_t y0 = k[0].y, y1 = k[1].y, y2 = k[2].y;
    if (y0 < y1) {
        if (y2 < y0) top = 2, mid = 0, bot = 1, midKey = 0, botKey = 1;
        else if (y1 < y2) top = 0, mid = 1, bot = 2, midKey = 1, botKey = 2;
        else top = 0, mid = 2, bot = 1, midKey = 2, botKey = 1;
    } else {
        if (y2 < y1) top = 2, mid = 1, bot = 0, midKey = 1, botKey = 0;
        else if (y0 < y2) top = 1, mid = 0, bot = 2, midKey = 3, botKey = 2;
        else top = 1, mid = 2, bot = 0, midKey = 2, botKey = 3;
    }

    SoftwareFillState& f = SoftwareFill();
    const RowTarget to{g_draw.span, g_draw.rows, spans, g_draw.zWrite != 0};
    const bool depth = spans != nullptr;
    // Twice the signed area: products of sixteenths are divided by 16 twice to reach whole pixels.
    // Corners (0,0), (10,0), (0,10) give -1600 and then -100; its sign follows the winding and
    // cancels in the gradients.
    const int64_t d28 = ((k[1].x - k[2].x) * (y0 - y2)) / 16 - ((k[0].x - k[2].x) * (y1 - y2)) / 16;
    int64_t dPixels = d28 / 16;
    // Slivers under one pixel of doubled area would otherwise divide by zero.
    if (dPixels == 0) dPixels = 1;
    const float d = float(dPixels);
    const float dy02 = float(y0 - y2) / 16.0f, dy12 = float(y1 - y2) / 16.0f;
    const float dx02 = float(k[0].x - k[2].x) / 16.0f, dx12 = float(k[1].x - k[2].x) / 16.0f;
    {
        // The four fillers' quantities side by side, each lane as its own float sum and divide;
        // those the triangle does not carry are 0.
        using Lanes = float __attribute__((vector_size(16)));
        using Bits = int32_t __attribute__((vector_size(16)));
        static_assert(kQuantityCount == 4);
        Lanes q0, q1, q2;
        __builtin_memcpy(&q0, k[0].q, sizeof q0);
        __builtin_memcpy(&q1, k[1].q, sizeof q1);
        __builtin_memcpy(&q2, k[2].q, sizeof q2);
        const Lanes d12 = q1 - q2, d02 = q0 - q2;
        // All ones in the lanes below Quantities, so the masks turn the rest into 0.
        const Bits carried = Bits{0, 1, 2, 3} < Quantities;
        // In the triangle above, with u equal to x, d12 = 10 and dy02 = -10 give -100 / -100 = 1
        // per pixel across, and dy comes out as 0.
        const Lanes dx = Lanes(Bits((d12 * dy02 - d02 * dy12) / d) & carried);
        const Lanes dy = Lanes(Bits(-(d12 * dx02 - d02 * dx12) / d) & carried);
        const Lanes dx8 = dx * 8.0f;
        __builtin_memcpy(f.dx, &dx, sizeof dx);
        __builtin_memcpy(g_dy, &dy, sizeof dy);
        __builtin_memcpy(f.dx8, &dx8, sizeof dx8);
        // Depth is the fifth quantity, outside the four lanes, and is cleared so no earlier
        // triangle's gradient remains.
        f.dx[kQuantityDepth] = 0, g_dy[kQuantityDepth] = 0;
        if (depth) {
            const float d12z = k[1].q[kQuantityDepth] - k[2].q[kQuantityDepth];
            const float d02z = k[0].q[kQuantityDepth] - k[2].q[kQuantityDepth];
            f.dx[kQuantityDepth] = (d12z * dy02 - d02z * dy12) / d;
            g_dy[kQuantityDepth] = -(d12z * dx02 - d02z * dx12) / d;
        }
    }
    if (Quantities > 1) {
        // Needs the gradients just stored, and corner 0 serves as the reference point for the
        // comparison.
        f.roundU = RoundingModifier(kQuantityU, k[0]);
        f.roundV = RoundingModifier(kQuantityV, k[0]);
        f.roundLight = Quantities > 3 ? RoundingModifier(kQuantityLight, k[0]) : 0x8000;
    }

    SoftwareEdge topBottom, topMiddle, middleBottom;
    // SetUpEdge reads the gradients from the fill state and g_dy, so the edges come after them.
    SetUpEdge(topBottom, k[top], k[bot], Quantities, depth);
    SetUpEdge(topMiddle, k[top], k[mid], Quantities, depth);
    SetUpEdge(middleBottom, k[mid], k[bot], Quantities, depth);

    // The middle lies on the right when it follows the top in vertex order, which holds for
    // clockwise triangles on a screen with y down. The other winding gets its sides exchanged, so
    // its left edge lies to the right of its right edge.
    const bool middleOnRight = botKey > midKey;
    if (depth) DrawRows<Quantities, true>(f, to, topBottom, topMiddle, middleBottom, middleOnRight);
    else DrawRows<Quantities, false>(f, to, topBottom, topMiddle, middleBottom, middleOnRight);
}

}  // namespace

void DrawFlatTriangle(const SoftwareVertex& a, const SoftwareVertex& b, const SoftwareVertex& c) {
    // One quantity, rhw, is still carried because the span buffer takes it for every row.
    DrawTriangle<1, false>(a, b, c);
}
void DrawTexturedTriangle(const SoftwareVertex& a, const SoftwareVertex& b, const SoftwareVertex& c) {
    // rhw, u and v, and the only set-up that checks the range of u and v.
    DrawTriangle<3, true>(a, b, c);
}
void DrawLitTexturedTriangle(const SoftwareVertex& a, const SoftwareVertex& b, const SoftwareVertex& c) {
    // Light is the fourth quantity, so the clamped modes need it filled in too.
    DrawTriangle<4, false>(a, b, c);
}

// The mask keeps the index within the 64 entries.
SoftwareTriangleFunction SoftwareTriangleFunctionFor(uint8_t mode) { return Modes().triangle[mode & 63]; }
void (*SoftwareSpanFunctionFor(uint8_t mode))(int32_t, int32_t) { return Modes().span[mode & 63]; }

void SetSoftwareTarget(const SoftwareTarget& target) {
    DrawState& s = g_draw;
    s.target = target;
    // The bounds are the last column and row, 639 and 479 for 640 x 480. Ends rounded up from
    // contained corners therefore stay on the target.
    s.minX = 0, s.maxX = float(target.width) - 1;
    s.minY = 0, s.maxY = float(target.height) - 1;
    SoftwareFillState& f = SoftwareFill();
    f.rows = target.rows;
    f.width = target.width;
    f.height = target.height;
}

void SelectSoftwareMode(uint8_t mode, uint8_t zTest, uint8_t zWrite) {
    g_draw.triangle = SoftwareTriangleFunctionFor(mode);
    g_draw.span = SoftwareSpanFunctionFor(mode);
    g_draw.rows = Modes().rows[mode & 63];
    g_draw.zTest = zTest;
    g_draw.zWrite = zWrite;
}

bool ClipAndDrawTriangle(const SoftwareVertex& a, const SoftwareVertex& b, const SoftwareVertex& c) {
    const DrawState& s = g_draw;
    // A side below 2 leaves no distance between the minimum and maximum bounds.
    if (!s.triangle || !s.target.rows || s.target.width < 2 || s.target.height < 2) return false;
    const SoftwareVertex* v[3] = {&a, &b, &c};
    int outside = 0, outIndex = -1, inIndex = -1;
    for (int i = 0; i < 3; ++i) {
        if (Outside(*v[i])) ++outside, outIndex = i;
        else inIndex = i;
    }
    if (outside == 0) {
        DrawContained(a, b, c);
        return true;
    }
    // Cutting one corner leaves four, drawn as two triangles in the original order round the
    // outline.
    if (outside == 1 && OutsideInOneAxis(*v[outIndex])) {
        const SoftwareVertex& pred = *v[(outIndex + 2) % 3];
        const SoftwareVertex& succ = *v[(outIndex + 1) % 3];
        const SoftwareVertex first = ClippedToward(*v[outIndex], pred);
        const SoftwareVertex second = ClippedToward(*v[outIndex], succ);
        DrawContained(pred, first, succ);
        DrawContained(first, second, succ);
        return true;
    }
    if (outside == 2) {
        const SoftwareVertex& pred = *v[(inIndex + 2) % 3];
        const SoftwareVertex& succ = *v[(inIndex + 1) % 3];
        // With both outside corners beyond the same boundary, the inside corner and its two
        // crossings form a single smaller triangle.
        if (OutsideInOneAxis(pred) && OutsideInOneAxis(succ) && FirstViolated(pred) == FirstViolated(succ)) {
            DrawContained(ClippedToward(pred, *v[inIndex]), *v[inIndex], ClippedToward(succ, *v[inIndex]));
            return true;
        }
    }
    // Also takes triangles with all three corners outside, since their edges or interior can still
    // cross the screen.
    return ClipPolygon(a, b, c);
}

bool DrawSoftwareTriangleRecord(SoftwareTriangleRecord& r, const SoftwareTarget& target, SoftwareTextureUse& use) {
    SetSoftwareTarget(target);
    // Infinite or NaN positions are refused here because the clipper's comparisons could not sort
    // them out.
    for (const SoftwareVertex& c : r.corners)
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) return false;

    SoftwareFillState& f = SoftwareFill();
    SoftwareTextureStore& store = SoftwareTextures();
    const ShadeLookupTables& tables = store.Tables();
    f.shade = tables.shade;
    float textureWidth = 0, textureHeight = 0;
    if (r.texture) {
        CTextureBitmap* bitmap = r.texture->bitmap;
        if (!bitmap || bitmap->mipCount == 0) return false;
        // Texture fields in the fill state persist between records, so they are set again only if
        // the texture, its bitmap's image or the store's generation has changed.
        if (r.texture != use.lastTexture || !g_draw.selected || bitmap->deviceTexture != g_draw.selected ||
            g_draw.selectedGeneration != store.Generation()) {
            CSoftwareTexture* image = dynamic_cast<CSoftwareTexture*>(bitmap->deviceTexture);
            if (bitmap->deviceTexture && !image) return false;  // another rasterizer's copy
            if (!image) {
                image = store.GetSoftwareTexture(r.texture);
                bitmap = r.texture->bitmap;  // loading may have replaced the store
                if (!image || !bitmap) return false;
                // Remembered on the bitmap, so later records skip the store's search; the texture
                // joins the used list only at this first attachment.
                bitmap->deviceTexture = image;
                if (use.usedTextures) use.usedTextures->push_front(r.texture);
            }
            if (image->image.bits.empty()) return false;
            SelectTexture(*image);
            use.lastTexture = r.texture;
            g_draw.selected = image;
            g_draw.selectedGeneration = store.Generation();
        }
        // Taken from the masks, which stand ready even when the selection above was skipped.
        textureWidth = float(f.widthMask + 1);
        textureHeight = float(f.heightMask + 1);
    }

    const uint8_t mode = r.mode & 63;
    // Lit spans pick their shade tables per run; everything else draws at the first corner's level.
    if (!(mode & SoftwareMode::Lit) || !(mode & SoftwareMode::Textured)) {
        // Light 0 .. 255 becomes level 0 .. 31, so 200 gives 25, and values outside are held to
        // the ends.
        const int32_t level = std::clamp(TruncToInt(r.corners[0].light) >> 3, 0, 31);
        f.palette = tables.shade[level];
    }

    SoftwareVertex c[3] = {r.corners[0], r.corners[1], r.corners[2]};
    if (mode & SoftwareMode::Textured) {
        // Clamped modes use the lit set-up, so they carry light too.
        const bool lit = (mode & (SoftwareMode::Lit | SoftwareMode::Clamped)) != 0;
        for (SoftwareVertex& p : c) {
            // Multiplied by rhw so that the value is linear across the screen. With u = 0.5, width
            // 64 and rhw 0.25 it is (32 - 0.5) * 0.25 = 7.875.
            p.u = (p.u * textureWidth - 0.5f) * p.rhw;
            p.v = (p.v * textureHeight - 0.5f) * p.rhw;
            // The factor 0.125 brings light to the shade-level scale, as the shift by 3 does for
            // unlit triangles.
            if (lit) p.light = p.light * p.rhw * 0.125f;
        }
    } else if (!r.texture) {
        f.flatColor = Pack555(r.corners[0].color);
    } else {
        // An untextured mode with a texture takes the one texel at the mean of the corners: u
        // values adding up to 1.5 at width 64 give 96 / 3 = column 32. The palette used below was
        // set above, since this mode lacks the Textured bit.
        const uint32_t column = uint32_t(TruncToInt((c[0].u + c[1].u + c[2].u) * textureWidth) / 3) & f.widthMask;
        const uint32_t row = uint32_t(TruncToInt((c[0].v + c[1].v + c[2].v) * textureHeight) / 3) & f.heightMask;
        f.flatColor = f.palette[f.texels[size_t(row) * f.textureWidth + column]];
    }

    // Must come before clipping, which calls the triangle function chosen here.
    SelectSoftwareMode(mode, r.zTest, r.zWrite);
    if (r.culling) return ClipAndDrawTriangle(c[0], c[1], c[2]);
    // Without culling both windings are submitted, because set-up takes left and right from the
    // corner order. Both calls run before the results are joined, so the second is not skipped
    // when the first succeeds.
    const SoftwareVertex reversed[3] = {c[2], c[1], c[0]};
    const bool front = ClipAndDrawTriangle(c[0], c[1], c[2]);
    const bool back = ClipAndDrawTriangle(reversed[0], reversed[1], reversed[2]);
    return front || back;
}
