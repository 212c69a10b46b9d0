/*
 * Converts true-colour sections into self-contained "CD" (palettised) and "C2" (16-bit) blocks,
 * which the target image then adopts. The palettised path builds a histogram, merges colours until
 * they fit, maps each pixel to an index, and stores the indices either plain or as row codes. The
 * direct path skips the palette and writes 16-bit colours, plain or in runs. Both row encoders run
 * twice per row, first with a null output to measure and then to write, so they must give the same
 * length for the same input. FixedColors is shared state: one build mode fills it and another
 * reads it, so the order of builds affects the palettes.
 */
#include "engine/ui/PaletteBuilder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/ui/DirectColorDib.h"
#include "engine/ui/PalettizedDib.h"
#include "engine/ui/SectionDib.h"
#include "platform/IdlePriority.h"

// Used as palette entries 0 to 15 by builds with DIB_KEEP_FIXED_COLORS and overwritten by builds
// with DIB_MAKE_FIXED_COLORS.
uint16_t FixedColors[16] = {0x7FFF, 0x7FFF, 0x7FFF};

void ResetFixedColors() {
    std::fill(std::begin(FixedColors), std::end(FixedColors), uint16_t(0));
    FixedColors[0] = FixedColors[1] = FixedColors[2] = 0x7FFF;
}

// One slot for each possible 16-bit colour, so even an image that uses them all fits without a
// bounds check.
PaletteBuildState::PaletteBuildState() : colors(65536, 0), weights(65536, 0.0f), nearest(65536, 0) {}

// The difference is taken per channel in the colour's own units, so at depth 16 green has 64 steps
// against 32 for the others and weighs more. The largest result is 31*31 + 63*63 + 31*31 = 5891 at
// depth 16 and 2883 at depth 15.
uint32_t ColorDistance(uint16_t a, uint16_t b, uint32_t depth) {
    int32_t d0, d1, d2;
    if (depth == 16) {
        d0 = int32_t(a >> 11) - int32_t(b >> 11);
        d1 = int32_t((a >> 5) & 63) - int32_t((b >> 5) & 63);
    } else {
        d0 = int32_t((a >> 10) & 31) - int32_t((b >> 10) & 31);
        d1 = int32_t((a >> 5) & 31) - int32_t((b >> 5) & 31);
    }
    d2 = int32_t(a & 31) - int32_t(b & 31);
    return uint32_t(d0 * d0 + d1 * d1 + d2 * d2);
}

uint16_t PaletteDepthColor(uint8_t r, uint8_t g, uint8_t b, uint32_t depth) {
    return depth == 16 ? Rgb24To16(r, g, b) : Rgb24To15(r, g, b);
}

namespace {

// The library's single partial ordering pass: from each position, later entries with a greater
// key are swapped in until the first one that is not greater.
template <class Key, class Swap>
void PartialOrder(uint32_t n, Key key, Swap swapEntries) {
    // This is not a full sort: keys 2, 1, 3 end as 2, 3, 1, because the first inner loop stops at
    // once. A smallest key does always end in the last place, since it is pushed one step right
    // whenever i reaches it. The merging in ChoosePalette relies on that.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            if (!(key(j) > key(i))) break;
            swapEntries(i, j);
        }
    }
}

// A 24-bit copy of row y of any section (bytes blue, green, red).
void SectionRowToBgr(const CSectionDib& s, int32_t y, std::vector<uint8_t>& out) {
    const int32_t w = s.Width();
    out.resize(size_t(w) * 3);
    const uint8_t* p = s.Pixels() + int64_t(y) * s.Stride();
    for (int32_t x = 0; x < w; ++x) {
        uint8_t* d = &out[size_t(x) * 3];
        switch (s.Depth()) {
            case 15: {
                // Widening only shifts, so the low bits stay zero and a full channel of 31 becomes
                // 248, not 255. Colour-key comparison in EncodeDirectColorRow sees these widened
                // bytes.
                const uint16_t v = LoadU16(p + 2 * x);
                d[0] = uint8_t((v & 31) << 3);
                d[1] = uint8_t(((v >> 5) & 31) << 3);
                d[2] = uint8_t(((v >> 10) & 31) << 3);
                break;
            }
            case 16: {
                const uint16_t v = LoadU16(p + 2 * x);
                d[0] = uint8_t((v & 31) << 3);
                d[1] = uint8_t((v >> 3) & 0xFC);
                d[2] = uint8_t((v >> 8) & 0xF8);
                break;
            }
            case 32: std::memcpy(d, p + 4 * x, 3); break;
            default: std::memcpy(d, p + 3 * x, 3); break;
        }
    }
}

}  // namespace

// Reads three bytes per pixel, so the source must be 24-bit. Colours that already fit are only
// reordered by pixel count. Otherwise the cheapest colour is dropped again and again until maximum
// remain; an image without pixels gives 0.
uint32_t ChoosePalette(PaletteBuildState& st, const CSectionDib& source, uint32_t maximum) {
    if (maximum < 1) maximum = 1;
    std::vector<uint32_t> histogram(65536, 0);
    const int32_t w = source.Width(), h = source.Height();
    for (int32_t y = 0; y < h && source.Pixels(); ++y) {
        const uint8_t* p = source.Pixels() + int64_t(y) * source.Stride();
        for (int32_t x = 0; x < w; ++x, p += 3) histogram[PaletteDepthColor(p[2], p[1], p[0], st.depth)]++;
    }
    st.count = 0;
    for (uint32_t c = 0; c < 65536; ++c)
        if (histogram[c]) st.colors[st.count++] = uint16_t(c);

    // The three arrays describe the same entry and have to move together. The histogram is indexed
    // by colour value, not by position, so it needs no swap.
    auto swapAll = [&](uint32_t i, uint32_t j) {
        std::swap(st.colors[i], st.colors[j]);
        std::swap(st.weights[i], st.weights[j]);
        std::swap(st.nearest[i], st.nearest[j]);
    };
    if (st.count <= maximum) {
        PartialOrder(st.count, [&](uint32_t i) { return histogram[st.colors[i]]; }, swapAll);
        return st.count;
    }
    bool firstPass = true;
    uint16_t merged = 0;
    while (st.count > maximum) {
        for (uint32_t i = 0; i < st.count; ++i) {
            // After the first pass only entries whose nearest colour has just been removed need a
            // new search. The other entries keep their nearest colour and weight, even if their
            // own pixel count has grown through a merge.
            if (!firstPass && st.nearest[i] != merged) continue;
            uint32_t best = UINT32_MAX;
            uint16_t bestColor = st.colors[i];
            for (uint32_t j = 0; j < st.count; ++j) {
                if (j == i) continue;
                const uint32_t d = ColorDistance(st.colors[i], st.colors[j], st.depth);
                if (d < best) {
                    best = d;
                    bestColor = st.colors[j];
                }
            }
            // The nearest neighbour is kept as a colour value because positions change with each
            // reordering.
            st.nearest[i] = bestColor;
            // The weight estimates the cost of losing the colour: 10 pixels at distance 2 weigh
            // 20, while 3 pixels at distance 5 weigh 15 and go first. At least two entries exist
            // here, so best has been set by a real neighbour.
            st.weights[i] = float(histogram[st.colors[i]]) * float(best);
        }
        firstPass = false;
        PartialOrder(st.count, [&](uint32_t i) { return st.weights[i]; }, swapAll);
        const uint32_t last = st.count - 1;
        // The last entry has the smallest weight. Its pixels are credited to its nearest colour
        // before it is cut off, so later weights for that colour count them.
        histogram[st.nearest[last]] += histogram[st.colors[last]];
        merged = st.colors[last];
        --st.count;
    }
    return st.count;
}

uint32_t NearestPaletteIndex(const uint16_t* palette, uint32_t count, uint32_t reserveFirst, uint16_t color,
                             uint32_t depth) {
    const uint32_t first = reserveFirst ? 1 : 0;
    // With reserveFirst entry 255 is left out as well as entry 0, whatever the count.
    const uint32_t end = reserveFirst ? std::min<uint32_t>(count, 255) : count;
    for (uint32_t i = first; i < end; ++i)
        if (palette[i] == color) return i;
    // The starting distance is above the 5891 that ColorDistance can reach, so the first candidate
    // always replaces it. Equal distances keep the lower index, and an empty range gives 0.
    uint32_t best = 0, bestDistance = 24576;
    for (uint32_t i = first; i < end; ++i) {
        const uint32_t d = ColorDistance(palette[i], color, depth);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

namespace {

// Collects pixels into runs of one code and writes them in the row-code form.
class RowRuns {
public:
    explicit RowRuns(uint8_t* out) : m_out(out) {}

    // Adds one pixel of code c; value is the index (2, 128, 192) or alpha (4, 5); alpha is the
    // translucent pixel's alpha.
    void Add(uint8_t code, uint8_t value, uint8_t alpha) {
        // Fill and literal runs carry their length inside the code byte and stop at 63; the others
        // have a 16-bit length. A fill of 70 equal pixels therefore becomes runs of 63 and 7.
        const bool limit63 = code == CD_FILL || code == CD_LITERAL;
        // Fills and shadow runs store one value for the whole run, so a different value has to
        // start a new run. The other codes keep a value per pixel or none.
        const bool sameOne = (code != CD_SHADOW_RUN && code != CD_FILL) || value == m_value;
        if (!(m_count && code == m_code && sameOne && m_count < (limit63 ? 63 : 65535))) {
            Close();
            m_code = code;
            m_value = value;
        }
        if (code == RUN_TRANSLUCENT) {
            m_payload.push_back(value);
            m_payload.push_back(alpha);
        } else if (code == CD_SHADOW_EACH || code == CD_LITERAL) {
            m_payload.push_back(value);
        }
        ++m_count;
    }
    // A full run stays open until the next Add, so the encoder still sees its code here and can
    // carry on the same kind.
    uint8_t Code() const { return m_count ? m_code : 0; }
    // Ends the row: a final skip is dropped, and the row ends in 0.
    size_t Finish() {
        // Skips have no payload, so clearing the count is enough to discard one. A fully
        // transparent row shrinks to the single end byte.
        if (m_count && m_code == RUN_SKIP) m_count = 0;
        Close();
        Put(RUN_END);
        return m_length;
    }

private:
    // The length grows even without an output buffer, which is what makes the measuring pass
    // possible.
    void Put(uint8_t b) {
        if (m_out) m_out[m_length] = b;
        ++m_length;
    }
    void Close() {
        if (!m_count) return;
        if (m_code == CD_FILL || m_code == CD_LITERAL) {
            // A fill of 5 is written as the code plus 5, then its value. A skip of 300 takes three
            // bytes: the code, then 0x2C and 0x01.
            Put(uint8_t(m_code + m_count));
        } else {
            Put(m_code);
            Put(uint8_t(m_count));
            Put(uint8_t(m_count >> 8));
        }
        if (m_code == CD_SHADOW_RUN || m_code == CD_FILL) Put(m_value);
        for (uint8_t b : m_payload) Put(b);
        m_payload.clear();
        m_count = 0;
    }

    uint8_t* m_out;
    size_t m_length = 0;
    uint8_t m_code = 0;
    uint8_t m_value = 0;
    uint32_t m_count = 0;
    std::vector<uint8_t> m_payload;
};

}  // namespace

// Alphas run from 0, skipped, to 31, opaque; a null alpha row makes every pixel opaque. Black
// translucent pixels need no index and become shadow codes that hold only alpha, while other
// translucent pixels store index and alpha. Opaque pixels become fills or literals. Each choice
// depends on the run still open in RowRuns as well as on the pixels ahead.
size_t EncodePalettizedRow(uint8_t* out, const uint8_t* src, const uint8_t* alpha, const uint8_t* idx,
                           int32_t width) {
    RowRuns runs(out);
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t a = alpha ? alpha[x] : 31;
        const uint8_t* p = src + 3 * size_t(x);
        const int32_t remaining = width - x;  // counting this pixel
        if (alpha && a == 0) {
            runs.Add(RUN_SKIP, 0, 0);
            continue;
        }
        if (alpha && a < 31) {
            const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
            // An open shadow run takes further black pixels of the same alpha without looking
            // ahead, so it can reach the end of the row. The look-ahead below applies only when a
            // run is to be started.
            if (runs.Code() == CD_SHADOW_RUN && x > 0 && alpha[x - 1] == a) {
                if (p[0] != 0) {
                    runs.Add(RUN_TRANSLUCENT, idx[x], a);
                    continue;
                }
                if (black) {
                    runs.Add(CD_SHADOW_RUN, a, 0);
                    continue;
                }
            }
            if (black) {
                // The count includes this pixel, so more than 3 remaining is what keeps x + 3
                // inside the row.
                bool shadowRun = remaining > 3 && alpha[x + 1] == a && alpha[x + 2] == a && alpha[x + 3] == a;
                if (shadowRun) {
                    const uint8_t* q = p + 3;  // the bytes after the pixel
                    shadowRun = q[0] == 0 && q[1] == q[2] && q[2] == q[3] && q[3] == q[4] && q[5] == q[6] &&
                                q[6] == q[7] && q[7] == q[8];
                }
                if (shadowRun)
                    runs.Add(CD_SHADOW_RUN, a, 0);
                else
                    runs.Add(CD_SHADOW_EACH, a, 0);
            } else {
                runs.Add(RUN_TRANSLUCENT, idx[x], a);
            }
            continue;
        }
        // Opaque.
        const bool inFill = runs.Code() == CD_FILL;
        bool fill = false;
        if (alpha) {
            // With alphas a fill neither starts nor continues in the last four pixels. Ten equal
            // opaque pixels give a fill of 6 and a literal of 4; without alphas the open fill
            // takes all ten.
            if (remaining > 4) {
                if (inFill)
                    fill = idx[x] == idx[x - 1];
                else
                    fill = idx[x] == idx[x + 1] && idx[x] == idx[x + 2] && idx[x] == idx[x + 3] && alpha[x + 1] == a &&
                           alpha[x + 2] == a && alpha[x + 3] == a;
            }
        } else if (inFill) {
            fill = idx[x] == idx[x - 1];
        } else {
            fill = remaining > 4 && idx[x] == idx[x + 1] && idx[x] == idx[x + 2] && idx[x] == idx[x + 3];
        }
        if (fill)
            runs.Add(CD_FILL, idx[x], 0);
        else
            runs.Add(CD_LITERAL, idx[x], 0);
    }
    return runs.Finish();
}

// Each run is a kind byte, a 16-bit length and, unless it is a skip, its pixels: two bytes each,
// or three when translucent. Two skipped pixels followed by three opaque ones take 3 + 3 + 6 bytes
// plus the end byte, 13 in all. When alphas are given the colour key is ignored.
size_t EncodeDirectColorRow(uint8_t* out, const uint8_t* src, const uint8_t* alpha, uint32_t key, int32_t width) {
    size_t length = 0;
    auto put = [&](uint8_t b) {
        if (out) out[length] = b;
        ++length;
    };
    int32_t x = 0;
    while (x < width) {
        auto kindOf = [&](int32_t i) -> uint8_t {
            const uint8_t* p = src + 3 * size_t(i);
            // Alphas below 8 would become 0 in the stored 5-bit form, so they count as skipped. A
            // translucent 200 is stored as 200 >> 3 = 25.
            if (alpha) return alpha[i] < 8 ? RUN_SKIP : alpha[i] < 255 ? RUN_TRANSLUCENT : RUN_OPAQUE;
            const bool isKey = p[0] == uint8_t(key) && p[1] == uint8_t(key >> 8) && p[2] == uint8_t(key >> 16);
            return isKey ? RUN_SKIP : RUN_OPAQUE;
        };
        const uint8_t kind = kindOf(x);
        int32_t n = 1;
        while (x + n < width && n < 65535 && kindOf(x + n) == kind) ++n;
        if (kind == RUN_SKIP && x + n == width) break;  // a final skip is dropped
        put(kind);
        put(uint8_t(n));
        put(uint8_t(n >> 8));
        for (int32_t i = x; i < x + n && kind != RUN_SKIP; ++i) {
            const uint8_t* p = src + 3 * size_t(i);
            const uint16_t c = Rgb24To16(p[2], p[1], p[0]);
            put(uint8_t(c));
            put(uint8_t(c >> 8));
            if (kind == RUN_TRANSLUCENT) put(uint8_t(alpha[i] >> 3));
        }
        x += n;
    }
    put(RUN_END);
    return length;
}

// The block starts zeroed, so header fields not set here, including the size, read as 0. The count
// needs 16 bits because a full palette has 256 entries.
std::vector<uint8_t> BuildCDHeader(int32_t width, int32_t height, bool runCoded, const uint16_t* palette,
                                   uint32_t count, int32_t depth) {
    std::vector<uint8_t> block(CD_HEADER_SIZE, 0);
    block[0] = 'C';
    block[1] = 'D';
    StoreU16(&block[CD_OFF_WIDTH], uint16_t(width));
    StoreU16(&block[CD_OFF_HEIGHT], uint16_t(height));
    block[CD_OFF_RUNCODED] = runCoded ? 1 : 0;
    StoreU16(&block[CD_OFF_COUNT], uint16_t(count));
    block[CD_OFF_DEPTH] = uint8_t(depth == 16 ? 16 : 15);
    block[CD_OFF_BUILDER] = 3;
    for (uint32_t i = 0; i < count; ++i) {
        block.push_back(uint8_t(palette[i]));
        block.push_back(uint8_t(palette[i] >> 8));
    }
    return block;
}

void AppendPalettizedRows(std::vector<uint8_t>& block, int32_t w, int32_t h, const uint8_t* bgr, size_t bgrStride,
                          const uint8_t* alpha5, const uint8_t* indices) {
    // A first pass measures each row, a second writes it.
    const size_t table = block.size();
    block.resize(table + 4 * size_t(h), 0);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* srcRow = bgr + size_t(y) * bgrStride;
        const uint8_t* aRow = alpha5 ? alpha5 + size_t(y) * size_t(w) : nullptr;
        const uint8_t* iRow = indices + size_t(y) * size_t(w);
        const size_t len = EncodePalettizedRow(nullptr, srcRow, aRow, iRow, w);
        const size_t at = block.size();
        // Row offsets count from the start of the block, header and palette included, not from the
        // table.
        StoreU32(&block[table + 4 * size_t(y)], uint32_t(at));
        block.resize(at + len);
        // The address is taken after the resize, which may move the storage. A row is at least its
        // end byte long, so block[at] exists even at width 0.
        EncodePalettizedRow(&block[at], srcRow, aRow, iRow, w);
    }
}

namespace {

int BuildPalettized(CPalettizedDib& target, CSectionDib& source, int form) {
    if (source.Depth() != 24 || !source.Pixels()) return 0;
    const int32_t w = source.Width(), h = source.Height();
    if (w > 32767 || h > 32767) return 0;
    PaletteBuildState st;
    st.depth = target.Depth() == 16 ? 16 : 15;
    const uint16_t flags = target.Flags();
    uint16_t palette[256] = {};
    uint32_t count = 0;
    // An explicit colour limit takes precedence over both fixed-colour flags. Limits are clamped,
    // so 0 asks for one colour and 1000 for 256.
    if (target.MaxColors() != -1) {
        count = ChoosePalette(st, source, uint32_t(std::clamp(target.MaxColors(), 1, 256)));
        std::copy(st.colors.begin(), st.colors.begin() + count, palette);
    } else if (flags & DIB_KEEP_FIXED_COLORS) {
        // 240 chosen colours follow the 16 fixed ones. If fewer are found, the remaining entries
        // stay 0 from the initialiser, but the count is still 256.
        const uint32_t n = ChoosePalette(st, source, 240);
        std::copy(std::begin(FixedColors), std::end(FixedColors), palette);
        std::copy(st.colors.begin(), st.colors.begin() + n, palette + 16);
        count = 256;
        st.reserveFirst = 1;
    } else if (flags & DIB_MAKE_FIXED_COLORS) {
        const uint32_t n = ChoosePalette(st, source, 15);
        std::copy(st.colors.begin(), st.colors.begin() + n, palette + 1);
        for (int i = 16; i < 256; ++i) palette[i] = 0x7FE0;
        count = 256;
        st.reserveFirst = 1;
        // Entry 0 is still 0 at this point, so the shared table receives that zero followed by up
        // to 15 chosen colours.
        std::copy(palette, palette + 16, FixedColors);
    } else {
        count = ChoosePalette(st, source, 255);
        std::copy(st.colors.begin(), st.colors.begin() + count, palette);
    }

    const bool dither = (flags & DIB_DITHER) != 0;
    const uint8_t* alphaPlane = source.AlphaPlane();
    std::vector<uint8_t> indices(size_t(w) * size_t(h), 0);
    std::vector<uint8_t> alpha5(alphaPlane ? indices.size() : 0, 0);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = source.Pixels() + int64_t(y) * source.Stride();
        for (int32_t x = 0; x < w; ++x, p += 3) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (alphaPlane) {
                // The alpha plane is packed at width bytes per row, unlike the pixel rows, which
                // follow the stride. Pixels whose alpha drops to 0 keep index 0 and are never
                // looked up.
                alpha5[i] = uint8_t(alphaPlane[i] >> 3);
                if (!alpha5[i]) continue;
            }
            uint8_t b = p[0], g = p[1], r = p[2];
            // On every second pixel, in a checkerboard, a channel with bit 2 set is raised by 4:
            // 12 becomes 16, while 10 stays 10. The cap keeps 255 from wrapping round.
            if (dither && ((x + y) & 1) == 0) {
                b = uint8_t(std::min(b + (b & 4), 255));
                g = uint8_t(std::min(g + (g & 4), 255));
                r = uint8_t(std::min(r + (r & 4), 255));
            }
            indices[i] = uint8_t(NearestPaletteIndex(palette, count, st.reserveFirst, PaletteDepthColor(r, g, b, st.depth),
                                                     st.depth));
        }
    }

    bool runCoded;
    if (form == 1) {
        runCoded = false;
    } else if (form == 2) {
        runCoded = true;
    } else {
        uint64_t quads = 0;
        // The signed count keeps n - 5 negative for tiny images, so the loop does not run. The
        // index plane is scanned as one sequence, so a group of four may cross from one row into
        // the next.
        const int64_t n = int64_t(indices.size());
        for (int64_t i = 0; i <= n - 5; ++i)
            if (indices[i] == indices[i + 1] && indices[i] == indices[i + 2] && indices[i] == indices[i + 3]) ++quads;
        // Without alpha or a colour key, run coding must earn its place: a 64 by 64 image needs
        // more than 1024 such positions. Dithered or narrow images stay plain.
        const bool worth = !dither && w >= 16 && quads > uint64_t(n) / 4;
        runCoded = alphaPlane || source.ColorKeyEnabled() || worth;
    }

    std::vector<uint8_t> block = BuildCDHeader(w, h, runCoded, palette, count, int32_t(st.depth));
    if (!runCoded)
        block.insert(block.end(), indices.begin(), indices.end());
    else
        AppendPalettizedRows(block, w, h, source.Pixels(), size_t(source.Stride()),
                             alphaPlane ? alpha5.data() : nullptr, indices.data());
    // The size can be stored only now, when the index bytes or encoded rows are in place, and
    // before the block is moved away.
    StoreU32(&block[CD_OFF_SIZE], uint32_t(block.size()));
    target.AddFlags(DIB_OWNS_DATA);
    if (!target.AdoptBlock(std::move(block))) return 0;
    return 1;
}

}  // namespace

// Both builds are slow batch work: they give way to the rest of the machine while they run.
int BuildPalettizedFromSection(CPalettizedDib& target, CSectionDib& source, int form) {
    int result = 0;
    // The result is read directly after this call, so the work has to be finished when
    // RunAtIdlePriority returns.
    platform::RunAtIdlePriority([&] { result = BuildPalettized(target, source, form); });
    return result;
}

int BuildPalettizedFromSection(CPalettizedDib& target, CSectionDib& source) {
    return BuildPalettizedFromSection(target, source, 0);
}

namespace {

int BuildDirectColor(CDirectColorDib& target, CSectionDib& source) {
    const int32_t d = source.Depth();
    if (d == 8 || !source.Pixels()) return 0;
    const int32_t w = source.Width(), h = source.Height();
    const uint8_t* alphaPlane = source.AlphaPlane();
    // An alpha plane or an enabled colour key forces run coding, because the plain form has room
    // only for the 16-bit colours.
    const bool runCoded = alphaPlane || source.ColorKeyEnabled();
    std::vector<uint8_t> block(C2_HEADER_SIZE, 0);
    block[0] = 'C';
    block[1] = '2';
    StoreU32(&block[C2_OFF_VERSION], 100);
    StoreU32(&block[C2_OFF_WIDTH], uint32_t(w));
    StoreU32(&block[C2_OFF_HEIGHT], uint32_t(h));
    StoreU32(&block[C2_OFF_DEPTH], 16);
    block[C2_OFF_RUNCODED] = runCoded ? 1 : 0;
    std::vector<uint8_t> bgr;
    if (!runCoded) {
        block.reserve(C2_HEADER_SIZE + 2 * size_t(w) * size_t(h));
        for (int32_t y = 0; y < h; ++y) {
            // Source rows are found through the stride, but the output is packed at exactly two
            // bytes per pixel without row padding.
            const uint8_t* p = source.Pixels() + int64_t(y) * source.Stride();
            for (int32_t x = 0; x < w; ++x) {
                uint16_t c;
                if (d == 15) {
                    c = Color15To16(LoadU16(p + 2 * x));
                } else if (d == 16) {
                    c = LoadU16(p + 2 * x);
                } else {
                    const uint8_t* q = p + (d == 32 ? 4 : 3) * size_t(x);
                    c = Rgb24To16(q[2], q[1], q[0]);
                }
                block.push_back(uint8_t(c));
                block.push_back(uint8_t(c >> 8));
            }
        }
    } else {
        const size_t table = block.size();
        block.resize(table + 4 * size_t(h), 0);
        for (int32_t y = 0; y < h; ++y) {
            // Rows are encoded from their 24-bit form whatever the source depth.
            SectionRowToBgr(source, y, bgr);
            // These alphas stay 8-bit, unlike those of the palettised path; EncodeDirectColorRow
            // reduces them itself.
            const uint8_t* aRow = alphaPlane ? alphaPlane + size_t(y) * size_t(w) : nullptr;
            const size_t len = EncodeDirectColorRow(nullptr, bgr.data(), aRow, source.ColorKey(), w);
            const size_t at = block.size();
            StoreU32(&block[table + 4 * size_t(y)], uint32_t(at));
            block.resize(at + len);
            EncodeDirectColorRow(&block[at], bgr.data(), aRow, source.ColorKey(), w);
        }
    }
    StoreU32(&block[C2_OFF_SIZE], uint32_t(block.size()));
    if (!target.AdoptBlock(std::move(block))) return 0;
    return 1;
}

}  // namespace

int BuildDirectColorFromSection(CDirectColorDib& target, CSectionDib& source) {
    int result = 0;
    platform::RunAtIdlePriority([&] { result = BuildDirectColor(target, source); });
    return result;
}
