/*
 * Keeps an image as plain pixel rows in memory and copies, converts, stretches, flips and saves
 * it. A draw starts at the source, which hands itself to the target; the target's ReceiveTrueColor
 * picks one row converter for the pair of depths, clips both rectangles and runs the converter row
 * by row, while rectangles of unequal size go to StretchMemory instead. CreateSection has to
 * succeed first, because until then m_pixels is null and there is nothing to draw from or into.
 * Pixel rows lie m_stride bytes apart but alpha rows m_width bytes, so the two planes need
 * separate offsets.
 */
#include "engine/ui/SectionDib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "platform/FileSystem.h"

namespace {

constexpr int64_t kMaxSectionBytes = int64_t(1) << 30;

// Zero doubles as the answer for an unsupported depth; CreateSection and StretchMemory rely on it
// to refuse such images.
int32_t BytesPerPixel(int32_t depth) {
    switch (depth) {
        case 8: return 1;
        case 15:
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

// Pixel colour as red, green, blue of any depth (5- and 6-bit channels widened by shifting).
void ReadPixel(const uint8_t* p, int32_t depth, uint8_t rgb[3]) {
    switch (depth) {
        case 8: rgb[0] = rgb[1] = rgb[2] = p[0]; break;
        // The low three bits stay zero after widening, so full white, 0x7FFF, reads as 248, 248,
        // 248 and not 255.
        case 15: {
            const uint16_t v = LoadU16(p);
            rgb[0] = uint8_t(((v >> 10) & 31) << 3);
            rgb[1] = uint8_t(((v >> 5) & 31) << 3);
            rgb[2] = uint8_t((v & 31) << 3);
            break;
        }
        case 16: {
            const uint16_t v = LoadU16(p);
            rgb[0] = uint8_t((v >> 8) & 0xF8);
            rgb[1] = uint8_t((v >> 3) & 0xFC);
            rgb[2] = uint8_t((v & 31) << 3);
            break;
        }
        default:
            rgb[0] = p[2];
            rgb[1] = p[1];
            rgb[2] = p[0];
            break;
    }
}

// Counterpart of ReadPixel. An 8-bit target keeps just the red value, which is exact for grey
// input; a 32-bit target keeps its old fourth byte.
void WritePixel(uint8_t* p, int32_t depth, const uint8_t rgb[3]) {
    switch (depth) {
        case 8: p[0] = rgb[0]; break;
        case 15: StoreU16(p, Rgb24To15(rgb[0], rgb[1], rgb[2])); break;
        case 16: StoreU16(p, Rgb24To16(rgb[0], rgb[1], rgb[2])); break;
        case 24:
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
            break;
        case 32:
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
            break;
        default: break;
    }
}

// Nearest-sample stretch (or plain copy) of src rectangle S of one pixel memory into rectangle D
// of another, converting between depths, clipped to both.
void StretchMemory(const uint8_t* sBits, int32_t sw, int32_t sh, int32_t sPitch, int32_t sDepth,
                   DibRect S, uint8_t* dBits, int32_t dw, int32_t dh, int32_t dPitch,
                   int32_t dDepth, DibRect D) {
    ClampDibRect(S);
    ClampDibRect(D);
    const int32_t sBpp = BytesPerPixel(sDepth), dBpp = BytesPerPixel(dDepth);
    if (!sBits || !dBits || !sBpp || !dBpp) return;
    // Right and bottom are inclusive, hence the + 1.
    const int64_t srcW = int64_t(S.right) - S.left + 1, srcH = int64_t(S.bottom) - S.top + 1;
    const int64_t dstW = int64_t(D.right) - D.left + 1, dstH = int64_t(D.bottom) - D.top + 1;
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
    // Equal depths copy raw bytes, which also carries over the fourth byte of 32-bit pixels that
    // the colour path leaves out.
    const bool sameForm = sDepth == dDepth;
    // The target is clipped through the loop limits while D stays whole, because the scale is
    // measured from its unclipped corner. Shrinking D here would shift and rescale the picture.
    for (int64_t y = std::max<int64_t>(D.top, 0); y <= std::min<int64_t>(D.bottom, dh - 1); ++y) {
        // Rounds down to a source row: 2 source rows spread over 4 target rows give rows 0, 0, 1,
        // 1.
        const int64_t sy = S.top + (y - D.top) * srcH / dstH;
        if (sy < 0 || sy >= sh) continue;
        for (int64_t x = std::max<int64_t>(D.left, 0); x <= std::min<int64_t>(D.right, dw - 1); ++x) {
            const int64_t sx = S.left + (x - D.left) * srcW / dstW;
            if (sx < 0 || sx >= sw) continue;
            const uint8_t* sp = sBits + sy * sPitch + sx * sBpp;
            uint8_t* dp = dBits + y * dPitch + x * dBpp;
            if (sameForm) {
                std::memcpy(dp, sp, size_t(dBpp));
            } else {
                uint8_t rgb[3];
                ReadPixel(sp, sDepth, rgb);
                WritePixel(dp, dDepth, rgb);
            }
        }
    }
}

std::set<std::pair<int32_t, int32_t>>& ReportedPairs() {
    static std::set<std::pair<int32_t, int32_t>> pairs;
    return pairs;
}

// Depth pairs the blit has no converter for and says so: once per pair, so a per-frame draw does
// not raise the message every frame.
void ReportUnsupportedBlt(int32_t sourceDepth, int32_t targetDepth) {
    // The pair is stored with its real depths although the text shows 15 as 16, so 15 to 8 and 16
    // to 8 raise two messages with the same wording.
    if (!ReportedPairs().insert({sourceDepth, targetDepth}).second) return;
    char text[96];
    std::snprintf(text, sizeof text, "Source Dib = %i Bpp, Dest Dib = %i Bpp.", sourceDepth == 15 ? 16 : sourceDepth,
                  targetDepth == 15 ? 16 : targetDepth);
    DibMessageBox(text, "Unsupported blt");
}

// Work for one clipped row. Both pointers already stand on the first pixel to handle, and count is
// in pixels, not bytes.
struct RowArgs {
    const uint8_t* src;
    uint8_t* dst;
    int32_t count;
    const uint8_t* alpha;  // source alpha at the first pixel, or null
    uint32_t key;
};

// The top byte of the key takes no part. Memory holds blue first, so key 0x00FF0000 matches the
// bytes 0, 0, 255, which is pure red.
inline bool IsKey(const uint8_t* p, uint32_t key) {
    return p[0] == uint8_t(key) && p[1] == uint8_t(key >> 8) && p[2] == uint8_t(key >> 16);
}
inline uint16_t Bgr555(const uint8_t* p) { return Rgb24To15(p[2], p[1], p[0]); }
inline uint16_t Bgr565(const uint8_t* p) { return Rgb24To16(p[2], p[1], p[0]); }

void Copy2(const RowArgs& a) { std::memcpy(a.dst, a.src, 2 * size_t(a.count)); }
void Copy3(const RowArgs& a) { std::memcpy(a.dst, a.src, 3 * size_t(a.count)); }
void Row16To15(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i) StoreU16(a.dst + 2 * i, Color16To15(LoadU16(a.src + 2 * i)));
}
void Row15To16(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i) StoreU16(a.dst + 2 * i, Color15To16(LoadU16(a.src + 2 * i)));
}
// Blends over what the target already holds; the shift brings alpha from 0-255 down to 0-31, so
// values below 8 become 0.
void Row24AlphaTo15(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i)
        StoreU16(a.dst + 2 * i, Blend555(LoadU16(a.dst + 2 * i), Bgr555(a.src + 3 * i), a.alpha[i] >> 3));
}
void Row24KeyTo15(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i)
        if (!IsKey(a.src + 3 * i, a.key)) StoreU16(a.dst + 2 * i, Bgr555(a.src + 3 * i));
}
void Row24To15(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i) StoreU16(a.dst + 2 * i, Bgr555(a.src + 3 * i));
}
// The target is brought to 5-5-5 for the blend and back afterwards, which costs it one bit of
// green precision even where alpha is 0.
void Row24AlphaTo16(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i) {
        const uint16_t t = Color16To15(LoadU16(a.dst + 2 * i));
        StoreU16(a.dst + 2 * i, Color15To16(Blend555(t, Bgr555(a.src + 3 * i), a.alpha[i] >> 3)));
    }
}
void Row24KeyTo16(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i)
        if (!IsKey(a.src + 3 * i, a.key)) StoreU16(a.dst + 2 * i, Bgr565(a.src + 3 * i));
}
void Row24To16(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i) StoreU16(a.dst + 2 * i, Bgr565(a.src + 3 * i));
}
void Row16To24(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i) {
        const uint16_t v = LoadU16(a.src + 2 * i);
        uint8_t* d = a.dst + 3 * i;
        d[0] = uint8_t((v & 0x1F) << 3);
        d[1] = uint8_t((v >> 3) & 0xFC);
        d[2] = uint8_t((v >> 8) & 0xF8);
    }
}
// A hard cut in place of a blend: alpha 128 and up copies the source, 127 and below writes the key
// colour over the target. The key serves as fill here even when colour keying is off.
void Row24Matte(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i) {
        uint8_t* d = a.dst + 3 * i;
        if (a.alpha[i] > 127) {
            std::memcpy(d, a.src + 3 * i, 3);
        } else {
            d[0] = uint8_t(a.key);
            d[1] = uint8_t(a.key >> 8);
            d[2] = uint8_t(a.key >> 16);
        }
    }
}
void Row24AlphaTo24(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i) {
        const int32_t al = a.alpha[i];
        for (int c = 0; c < 3; ++c) {
            const int32_t t = a.dst[3 * i + c], s = a.src[3 * i + c];
            // Each product is shifted on its own. Source 200 over target 100 at alpha 128 gives
            // 100 + 100 - 50 = 150; source 255 over 0 at alpha 255 gives 254, just short of the
            // source.
            int32_t v = t + ((s * al) >> 8) - ((t * al) >> 8);
            a.dst[3 * i + c] = uint8_t(std::clamp(v, 0, 255));
        }
    }
}
void Row24KeyTo24(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i)
        if (!IsKey(a.src + 3 * i, a.key)) std::memcpy(a.dst + 3 * i, a.src + 3 * i, 3);
}
void Row32To24(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i) std::memcpy(a.dst + 3 * i, a.src + 4 * i, 3);
}
void Row24To32(const RowArgs& a) {
    for (int32_t i = 0; i < a.count; ++i) std::memcpy(a.dst + 4 * i, a.src + 3 * i, 3);
}

using RowConverter = void (*)(const RowArgs&);

}  // namespace

void ResetUnsupportedBltReports() { ReportedPairs().clear(); }

CSectionDib::CSectionDib() = default;

// Inside a destructor the call binds to this class's own ReleaseDC; the pixels and the alpha plane
// are freed by their members.
CSectionDib::~CSectionDib() { ReleaseDC(); }

// Drops the old pixels before checking the new size, so a refused call leaves an empty section of
// zero width and height, with the requested depth recorded.
bool CSectionDib::CreateSection(int32_t width, int32_t height, int32_t depth) {
    m_memory.clear();
    m_pixels = nullptr;
    m_width = m_height = m_stride = 0;
    m_depth = depth;
    const int32_t bpp = BytesPerPixel(depth);
    if (!bpp || width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
    // Rounds the row up to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes and get a
    // stride of 16.
    const int64_t stride = (int64_t(width) * bpp + 3) & ~int64_t(3);
    if (stride * height > kMaxSectionBytes) return false;
    m_memory.assign(size_t(stride * height), 0);
    m_width = width;
    m_height = height;
    m_stride = int32_t(stride);
    // Points into m_memory, so it has to be taken after the assign and renewed whenever that
    // vector is resized.
    m_pixels = m_memory.data();
    return true;
}

bool CreateDibSectionBitmap(CSectionDib& dib, int32_t width, int32_t height, int32_t depth) {
    return dib.CreateSection(width, height, depth);
}

// The plane starts at alpha 0 throughout, and an earlier plane is dropped even if the new
// allocation fails. m_alphaPresent is left alone here, so GetPixel ignores the plane until that
// field is set, as Clone does.
uint8_t* CSectionDib::CreateAlphaPlane() {
    if (m_width <= 0 || m_height <= 0) return nullptr;
    m_alpha.reset(new (std::nothrow) uint8_t[size_t(m_width) * size_t(m_height)]());
    if (m_alpha) AddFlags(DIB_HAS_ALPHA);
    return m_alpha.get();
}

int CSectionDib::ReceiveDirectColor(CDib* source, const DibRect* src, const DibRect* dst) {
    return ReceivePalettized(source, src, dst);
}

int CSectionDib::ReceivePalettized(CDib* source, const DibRect* src, const DibRect* dst) {
    if (!source || !src || !dst || !m_pixels || (m_depth != 15 && m_depth != 16)) return 0;
    // The conversion is applied to the source object itself, not to a copy, so the source stays
    // changed after the draw.
    if (source->Depth() != m_depth) source->ConvertToDepth(m_depth);
    // The source then writes straight into this section's memory, with m_stride as the distance
    // between rows.
    return source->DrawSpans(m_pixels, *src, *dst, m_width, m_height, m_stride, m_depth);
}

// Returns 0 for a refused call or rectangles outside the images. A result of 1 does not prove that
// pixels were written: a depth pair without a converter also ends in 1 if rows remain after
// clipping.
int CSectionDib::ReceiveTrueColor(CDib* source, const DibRect* srcRect, const DibRect* dstRect) {
    if (!source || !srcRect || !dstRect || source->GetKind() != Kind::Section) return 0;
    // The kind test above is what makes this cast valid.
    auto& from = static_cast<CSectionDib&>(*source);
    DibRect S = *srcRect, D = *dstRect;
    ClampDibRect(S);
    ClampDibRect(D);
    if (!(S.bottom >= 0 && S.top < from.m_height && S.left < from.m_width && S.right >= 0 && D.bottom >= 0 &&
          D.right >= 0 && D.left < m_width && D.top < m_height))
        return 0;
    // Unequal sizes go through nearest sampling, which takes no notice of the alpha plane or the
    // colour key.
    if (S.right - S.left != D.right - D.left || S.bottom - S.top != D.bottom - D.top) {
        if (!m_pixels) return 0;
        StretchMemory(from.m_pixels, from.m_width, from.m_height, from.m_stride, from.m_depth, S, m_pixels, m_width,
                      m_height, m_stride, m_depth, D);
        return 1;
    }
    const int32_t sd = from.m_depth, td = m_depth;
    const bool alpha = from.m_alpha != nullptr;
    const bool key = from.m_colorKeyEnabled != 0;
    RowConverter conv = nullptr;
    bool usesAlpha = false;
    if (td == 8 && (sd == 8 || sd == 15 || sd == 16 || sd == 24)) {
        ReportUnsupportedBlt(sd, td);
    } else if ((td == 16 || td == 24) && sd == 8) {
        ReportUnsupportedBlt(sd, td);
    } else if (td == 15) {
        // For 24-bit sources alpha outranks the colour key: with a plane present the key is not
        // tested. The comma expression sets usesAlpha in the same step that yields the converter.
        if (sd == 15) conv = Copy2;
        else if (sd == 16) conv = Row16To15;
        else if (sd == 24) conv = alpha ? (usesAlpha = true, Row24AlphaTo15) : key ? Row24KeyTo15 : Row24To15;
    } else if (td == 16) {
        if (sd == 15) conv = Row15To16;
        else if (sd == 16) conv = Copy2;
        else if (sd == 24) conv = alpha ? (usesAlpha = true, Row24AlphaTo16) : key ? Row24KeyTo16 : Row24To16;
    } else if (td == 24) {
        if (sd == 16) conv = Row16To24;
        else if (sd == 24) {
            if (alpha) {
                usesAlpha = true;
                conv = (from.m_flags & DIB_MATTE) ? Row24Matte : Row24AlphaTo24;
            } else {
                conv = key ? Row24KeyTo24 : Copy3;
            }
        } else if (sd == 32) conv = Row32To24;
    } else if (td == 32 && sd == 24) {
        conv = Row24To32;
    }
    // The loop below takes the row and pixel counts from S and just the origin from D, so it
    // depends on both rectangles being the same size and inside their images after this call.
    ClipBlitRects(S, D, from.m_width, from.m_height, m_width, m_height);
    if (S.bottom < S.top) return 0;
    if (!conv || !m_pixels || !from.m_pixels || S.right < S.left) return 1;
    const int32_t sBpp = BytesPerPixel(sd), tBpp = BytesPerPixel(td);
    for (int32_t i = 0; i <= S.bottom - S.top; ++i) {
        RowArgs a;
        a.src = from.m_pixels + int64_t(S.top + i) * from.m_stride + int64_t(S.left) * sBpp;
        a.dst = m_pixels + int64_t(D.top + i) * m_stride + int64_t(D.left) * tBpp;
        a.count = S.right - S.left + 1;
        // Alpha rows have no padding, so the step is the width and not the stride.
        a.alpha = usesAlpha ? from.m_alpha.get() + int64_t(S.top + i) * from.m_width + S.left : nullptr;
        a.key = from.m_colorKey;
        conv(a);
    }
    return 1;
}

// Area-averaging stretch for 24-bit sections. Each target pixel becomes the mean of the source
// area it covers, weighted by overlap. Source alpha is averaged into the target's plane and not
// used for blending, and the colour key is ignored.
int CSectionDib::ReceiveStretched(CDib* source, const DibRect* srcRect, const DibRect* dstRect) {
    if (!source || !srcRect || !dstRect || source->GetKind() != Kind::Section) return 0;
    auto& from = static_cast<CSectionDib&>(*source);
    if (from.m_depth != 24 || m_depth != 24 || !m_pixels || !from.m_pixels) return 0;
    DibRect S = *srcRect, D = *dstRect;
    ClampDibRect(S);
    ClampDibRect(D);
    const int32_t sw = S.right - S.left + 1, sh = S.bottom - S.top + 1;
    const int32_t dw = D.right - D.left + 1, dh = D.bottom - D.top + 1;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
    const double sx = double(sw) / dw, sy = double(sh) / dh;
    const uint8_t* srcAlpha = from.m_alpha.get();
    uint8_t* dstAlpha = nullptr;
    // A source with alpha gives the target a plane if it has none; the new one covers the whole
    // target and stays 0 outside D. If the allocation fails, the colours are still drawn.
    if (srcAlpha) dstAlpha = m_alpha ? m_alpha.get() : CreateAlphaPlane();
    // Source pixel (i, j) and target pixel (c, r) of the rectangles; outside either image: none.
    auto srcAt = [&](int64_t i, int64_t j) -> const uint8_t* {
        i += S.left;
        j += S.top;
        if (i < 0 || j < 0 || i >= from.m_width || j >= from.m_height) return nullptr;
        return from.m_pixels + j * from.m_stride + i * 3;
    };
    // Has no bounds check of its own; call it after srcAt has accepted the same pixel.
    auto srcAlphaAt = [&](int64_t i, int64_t j) -> uint32_t {
        return srcAlpha ? srcAlpha[(j + S.top) * from.m_width + (i + S.left)] : 0;
    };
    // Only the part of D inside the target is visited.
    const int32_t r0 = std::max(0, -D.top), r1 = std::min(dh, m_height - D.top);
    const int32_t c0 = std::max(0, -D.left), c1 = std::min(dw, m_width - D.left);
    for (int32_t r = r0; r < r1; ++r) {
        const int64_t ty = int64_t(D.top) + r;
        for (int32_t c = c0; c < c1; ++c) {
            const int64_t tx = int64_t(D.left) + c;
            uint8_t* out = m_pixels + ty * m_stride + tx * 3;
            uint8_t* outAlpha = dstAlpha ? dstAlpha + ty * m_width + tx : nullptr;
            // At equal size the pixels are copied exactly, which avoids losing a level to
            // floating-point truncation.
            if (sx == 1.0 && sy == 1.0) {
                const uint8_t* p = srcAt(c, r);
                if (!p) continue;
                std::memcpy(out, p, 3);
                if (outAlpha) *outAlpha = uint8_t(srcAlphaAt(c, r));
                continue;
            }
            // The source span under this target pixel. With 3 source columns on 2 target columns
            // sx is 1.5, so column 0 covers 0 to 1.5: pixel 0 with weight 1 and pixel 1 with
            // weight 0.5.
            const double x0 = c * sx, x1 = (c + 1) * sx, y0 = r * sy, y1 = (r + 1) * sy;
            double sum[4] = {0, 0, 0, 0};
            // Source pixels outside the image add nothing: the loops keep to the image.
            const int64_t j0 = std::max<int64_t>(int64_t(std::floor(y0)), -int64_t(S.top));
            // The small subtraction keeps a span that ends on a pixel edge from taking in the next
            // pixel: an end of 3.0 gives index 2, not 3.
            const int64_t j1 = std::min<int64_t>(int64_t(std::floor(y1 - 0.001)), int64_t(from.m_height) - S.top - 1);
            const int64_t i0 = std::max<int64_t>(int64_t(std::floor(x0)), -int64_t(S.left));
            const int64_t i1 = std::min<int64_t>(int64_t(std::floor(x1 - 0.001)), int64_t(from.m_width) - S.left - 1);
            for (int64_t j = j0; j <= j1; ++j) {
                const double wy = std::min(double(j + 1), y1) - std::max(double(j), y0);
                for (int64_t i = i0; i <= i1; ++i) {
                    const uint8_t* p = srcAt(i, j);
                    if (!p) continue;
                    const double w = wy * (std::min(double(i + 1), x1) - std::max(double(i), x0));
                    sum[0] += p[0] * w;
                    sum[1] += p[1] * w;
                    sum[2] += p[2] * w;
                    if (srcAlpha) sum[3] += srcAlphaAt(i, j) * w;
                }
            }
            // The divisor is the full area even where part of the span lies outside the source, so
            // such edge pixels darken: half outside means half the brightness.
            const double area = sx * sy;
            for (int k = 0; k < 3; ++k) out[k] = uint8_t(std::min(sum[k] / area, 255.0));
            if (outAlpha) *outAlpha = uint8_t(std::min(sum[3] / area, 255.0));
        }
    }
    return 1;
}

int CSectionDib::BlitToDC(DibDC* dc, int32_t x, int32_t y) {
    if (!dc || !m_pixels) return 0;
    DibRect S{0, 0, m_width - 1, m_height - 1};
    // Saturating keeps the far corner from overflowing when x or y is near the integer limit.
    DibRect D{x, y, SaturatingAdd(x, m_width - 1), SaturatingAdd(y, m_height - 1)};
    StretchMemory(m_pixels, m_width, m_height, m_stride, m_depth, S, dc->bits, dc->width, dc->height, dc->pitch,
                  dc->depth, D);
    return 1;
}

int CSectionDib::StretchBlitToDC(DibDC* dc, const DibRect& src, const DibRect& dst) {
    if (!dc || !m_pixels) return 0;
    StretchMemory(m_pixels, m_width, m_height, m_stride, m_depth, src, dc->bits, dc->width, dc->height, dc->pitch,
                  dc->depth, dst);
    return 1;
}

// The target chooses the converter, since both depths and the target's memory are known there;
// this side just passes itself on.
int CSectionDib::DrawRectInto(CDibRef target, const DibRect& src, const DibRect& dst) {
    if (!target) return 0;
    return target->ReceiveTrueColor(this, &src, &dst);
}

// Needs DIB_PIXELS_VALID, which CreateSectionDib sets after a successful creation; CreateSection
// by itself does not set it.
int CSectionDib::StretchDrawInto(CDibRef target, const DibRect& src, const DibRect& dst) {
    if (!target || !(m_flags & DIB_PIXELS_VALID)) return 0;
    return target->ReceiveStretched(this, &src, &dst);
}

int CSectionDib::DitherDrawInto(CDibRef target, const DibRect& src, const DibRect& dst) {
    if (!target || !(m_flags & DIB_PIXELS_VALID)) return 0;
    return target->ReceiveDithered(this, &src, &dst);
}

int CSectionDib::DrawSpans(uint8_t* bits, DibRect src, DibRect dst, int32_t dstWidth, int32_t dstHeight,
                           int32_t dstPitch, int32_t dstDepth) {
    // The section's own row operations write nothing.
    return CDib::DrawSpans(bits, src, dst, dstWidth, dstHeight, dstPitch, dstDepth);
}

int CSectionDib::ReservedSpans(uint8_t*, DibRect, DibRect, int32_t, int32_t, int32_t, int32_t) { return 0; }

// Does no bounds check; callers must have tested m_pixels and the coordinates, as GetPixel does.
void CSectionDib::ReadRgb(int32_t x, int32_t y, uint8_t rgb[3]) const {
    ReadPixel(m_pixels + int64_t(y) * m_stride + int64_t(x) * BytesPerPixel(m_depth), m_depth, rgb);
}

void CSectionDib::WriteRgb(int32_t x, int32_t y, const uint8_t rgb[3]) {
    WritePixel(m_pixels + int64_t(y) * m_stride + int64_t(x) * BytesPerPixel(m_depth), m_depth, rgb);
}

// Rewrites the colours in place, so repeated calls add up. An exponent below 1 brightens: 64 at
// 0.5 becomes 127.
int CSectionDib::ApplyGamma(float exponent) {
    if (!m_pixels) return 0;
    for (int32_t x = 0; x < m_width; ++x) {
        for (int32_t y = 0; y < m_height; ++y) {
            uint8_t rgb[3];
            ReadRgb(x, y, rgb);
            // Black stays black for every exponent; without this test an exponent of 0 would turn
            // it white, since pow(0, 0) is 1.
            if (!rgb[0] && !rgb[1] && !rgb[2]) continue;
            for (uint8_t& c : rgb) {
                double v = std::floor(255.0 * std::pow(c / 255.0, double(exponent)));
                c = uint8_t(std::clamp(v, 0.0, 255.0));
            }
            WriteRgb(x, y, rgb);
        }
    }
    return 1;
}

// A top byte of exactly 1 switches keying off, as in 0x01000000; other top bytes switch it on. The
// colour is stored either way.
void CSectionDib::SetColorKey(uint32_t key) {
    m_colorKey = key;
    m_colorKeyEnabled = (key >> 24) != 1;
}

// Returns -1 for a pixel outside the image, one in the key colour, or one whose alpha is 0, so
// callers can use it as a transparency test. Real colours stay within 0xFFFFFF and cannot collide
// with -1.
int32_t CSectionDib::GetPixel(int32_t x, int32_t y) {
    if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height) return -1;
    uint8_t rgb[3];
    ReadRgb(x, y, rgb);
    // The key holds blue in its low byte, while the value returned below holds red there. Key
    // 0x00FF0000 therefore matches a pixel that would be returned as 0x000000FF.
    if (m_colorKeyEnabled && rgb[2] == uint8_t(m_colorKey) && rgb[1] == uint8_t(m_colorKey >> 8) &&
        rgb[0] == uint8_t(m_colorKey >> 16))
        return -1;
    if (m_alphaPresent && m_alpha && m_alpha[int64_t(y) * m_width + x] == 0) return -1;
    return int32_t(rgb[0] | (rgb[1] << 8) | (rgb[2] << 16));
}

int CSectionDib::SetPixel(int32_t x, int32_t y, uint32_t colorref) {
    if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    const uint8_t rgb[3] = {uint8_t(colorref), uint8_t(colorref >> 8), uint8_t(colorref >> 16)};
    WriteRgb(x, y, rgb);
    return 1;
}

void CSectionDib::GetBounds(DibRect* out) {
    if (out) *out = DibRect{0, 0, m_width - 1, m_height - 1};
}

// An empty section clones to another empty section, because creation at zero size fails but still
// yields an object.
CDibRef CSectionDib::Clone() {
    CDibRef ref = CreateSectionDib(DibSize{m_width, m_height}, m_depth);
    auto* copy = static_cast<CSectionDib*>(ref.Get());
    if (!copy) return ref;
    // Equal width, height and depth give equal strides, so the whole buffer can be copied at once.
    if (copy->m_pixels && m_pixels) std::memcpy(copy->m_pixels, m_pixels, m_memory.size());
    if (m_colorKeyEnabled) copy->SetColorKey(m_colorKey);
    if (m_alpha && copy->CreateAlphaPlane()) {
        std::memcpy(copy->m_alpha.get(), m_alpha.get(), size_t(m_width) * size_t(m_height));
        // CreateAlphaPlane does not set this; without it GetPixel on the copy would report colours
        // for fully transparent pixels.
        copy->m_alphaPresent = 1;
    }
    copy->AddFlags(uint16_t(m_flags & DIB_MATTE));
    return ref;
}

void CSectionDib::FlipHorizontal() {
    if (!m_pixels) return;
    const int32_t bpp = BytesPerPixel(m_depth);
    for (int32_t y = 0; y < m_height; ++y) {
        uint8_t* row = m_pixels + int64_t(y) * m_stride;
        // Swaps whole pixels and not bytes, which would reverse the channel order. The middle
        // column of an odd width stays put, as does the row padding.
        for (int32_t a = 0, b = m_width - 1; a < b; ++a, --b)
            std::swap_ranges(row + int64_t(a) * bpp, row + int64_t(a + 1) * bpp, row + int64_t(b) * bpp);
        if (m_alpha) std::reverse(m_alpha.get() + int64_t(y) * m_width, m_alpha.get() + int64_t(y + 1) * m_width);
    }
}

// Exchanges whole rows from both ends towards the middle; the alpha rows must move in the same
// step to stay on their pixels.
void CSectionDib::FlipVertical() {
    if (!m_pixels) return;
    for (int32_t a = 0, b = m_height - 1; a < b; ++a, --b) {
        std::swap_ranges(m_pixels + int64_t(a) * m_stride, m_pixels + int64_t(a + 1) * m_stride,
                         m_pixels + int64_t(b) * m_stride);
        if (m_alpha)
            std::swap_ranges(m_alpha.get() + int64_t(a) * m_width, m_alpha.get() + int64_t(a + 1) * m_width,
                             m_alpha.get() + int64_t(b) * m_width);
    }
}

bool CSectionDib::BuildBmpBytes(std::vector<uint8_t>& out) const {
    out.clear();
    if (!m_pixels) return false;
    // Other readers take plain 16-bit pixels as 5-5-5 and need a colour table for 8-bit ones:
    // 5-6-5 sections carry their masks, 8-bit ones the grey ramp their pixels are read as.
    const bool masks = m_depth == 16;
    const bool table = m_depth == 8;
    // Offset of the pixels: 14 bytes of file header and 40 of info header make 54, followed by
    // three 4-byte masks, 256 table entries of 4 bytes, or 4 zero bytes. It has to agree with what
    // is pushed below, or readers start at the wrong byte.
    const uint32_t bitsAt = masks ? 54 + 12 : table ? 54 + 1024 : 58;
    const size_t row = size_t((m_stride + 3) & ~3);
    const size_t size = bitsAt + size_t(m_height) * row;
    out.reserve(size);
    auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); };
    out.push_back('B');
    out.push_back('M');
    u32(uint32_t(size));
    u16(0);
    u16(0);
    u32(bitsAt);
    u32(40);
    u32(uint32_t(m_width));
    u32(uint32_t(m_height));
    u16(1);
    // A 15-bit section is stored as 16 bits without masks, which the format defines as 5-5-5.
    u16(uint16_t(m_depth == 15 ? 16 : m_depth));
    u32(masks ? 3 : 0);                  // bit fields, else uncompressed
    out.resize(out.size() + 20, 0);      // the rest of the info header
    if (masks) {
        u32(0xF800);
        u32(0x07E0);
        u32(0x001F);
    } else if (table) {
        for (uint32_t i = 0; i < 256; ++i) u32(i * 0x010101u);
    } else {
        out.resize(out.size() + 4, 0);  // 4 zero bytes
    }
    // A positive height in the header means bottom row first, so the top-down rows are written in
    // reverse.
    for (int32_t y = m_height - 1; y >= 0; --y) {
        const uint8_t* p = m_pixels + int64_t(y) * m_stride;
        out.insert(out.end(), p, p + m_stride);
        out.resize(out.size() + (row - size_t(m_stride)), 0);
    }
    return true;
}

// The bytes are built completely before the file is written, so a section without pixels leaves an
// existing file alone. Alpha plane and colour key are not saved.
int CSectionDib::SaveToFile(const char* name) {
    if (!name) return 0;
    std::vector<uint8_t> bytes;
    if (!BuildBmpBytes(bytes)) return 0;
    return platform::WriteWholeFile(name, bytes) ? 1 : 0;
}

// Hands out a pointer to the one DC held in this object, so a second call reuses it and ReleaseDC
// blanks it. Its bits point into m_memory; fetch it again after CreateSection.
int CSectionDib::GetDC(DibDC** out) {
    ReleaseDC();
    if (out) *out = nullptr;
    if (!m_pixels) return 0;
    m_dc = DibDC{m_pixels, m_width, m_height, m_stride, m_depth};
    m_dcHeld = true;
    if (out) *out = &m_dc;
    return 1;
}

const void* CSectionDib::GetBitmap() { return m_pixels; }

void CSectionDib::ReleaseDC() {
    m_dc = DibDC{};
    m_dcHeld = false;
}

// A failed size or depth still returns an object, without pixels and without DIB_PIXELS_VALID; the
// reference is empty just when the object itself could not be allocated.
CDibRef CreateSectionDib(DibSize size, int32_t depth) {
    auto* dib = new (std::nothrow) CSectionDib();
    if (!dib) return CDibRef();
    dib->AddFlags(DIB_FROM_BMP);
    if (dib->CreateSection(size.width, size.height, depth)) dib->AddFlags(DIB_PIXELS_VALID);
    return CDibRef(dib);
}
