/*
 * Holds 8-bit indexed images in one byte block (header, palette, pixel data) and decodes them row
 * by row into the installed pixel format. AttachData checks a block, unpacks it if compressed and
 * points the image into it; the other methods work from those pointers and from m_palette. Plain
 * rows are found by stride, run-coded rows through GetRow's offset table, after which ReadRun
 * steps from code to code. The fast path for 15- and 16-bit rows reads the codes itself and must
 * agree with ReadRun. Later palette edits go through SetPaletteEntry, and BuildBlockBytes writes
 * the state back out in the same layout.
 */
#include "engine/ui/PalettizedDib.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string>

#include "engine/ui/DibBlendTables.h"
#include "engine/ui/DibCompression.h"
#include "engine/ui/DibRunWalk.h"
#include "engine/ui/PaletteBuilder.h"
#include "engine/ui/SectionDib.h"
#include "platform/FileSystem.h"

namespace {

// One run of a run-coded palettised row.
struct Run {
    uint8_t code;        // 1..5, 128 (fill) or 192 (literal)
    // 0 to 65535 for the low codes, 0 to 63 for the high ones. A count of 0 is accepted and covers
    // no pixel.
    int32_t count;
    const uint8_t* data; // payload
    const uint8_t* next; // the code after this run
};

// Reads the run at p; false at the end of the row (code 0, a code from 6 to 127, or a run that
// would reach past the block).
[[gnu::always_inline]] inline bool ReadRun(const uint8_t* p, const uint8_t* end, Run& r) {
    // GetRow returns null for a row it cannot locate, and callers pass that straight in, so null
    // has to read as an empty row.
    if (!p || p >= end) return false;
    const uint8_t c = *p;
    if (c == RUN_END) return false;
    size_t payload = 0;
    if (c < 128) {
        // A low code takes three bytes before its payload: the code and a 16-bit count. They must
        // all be there before LoadU16 may read.
        if (c > CD_SHADOW_RUN || end - p < 3) return false;
        r.count = LoadU16(p + 1);
        r.data = p + 3;
        switch (c) {
            case RUN_SKIP: payload = 0; break;
            // Translucent pixels are stored as (index, alpha) pairs, hence two bytes a pixel; the
            // opaque and per-pixel shadow runs take one.
            case RUN_TRANSLUCENT: payload = size_t(r.count) * 2; break;
            case RUN_OPAQUE:
            case CD_SHADOW_EACH: payload = size_t(r.count); break;
            default: payload = 1; break;  // CD_SHADOW_RUN
        }
        r.code = c;
    } else {
        // The low six bits are the count and bit 64 tells literal from fill. Code 195 is 128 + 64
        // + 3, a literal of three index bytes, so next is p + 4; code 131 is a fill of three
        // pixels from one byte, so next is p + 2.
        r.count = c & 63;
        r.data = p + 1;
        if (c & 64) {
            r.code = CD_LITERAL;
            payload = size_t(r.count);
        } else {
            r.code = CD_FILL;
            payload = 1;
        }
    }
    // Compares the bytes that remain instead of forming r.data + payload first, which could point
    // beyond the block. r.data is at most end here, so the difference is not negative.
    if (size_t(end - r.data) < payload) return false;
    r.next = r.data + payload;
    return true;
}

// Width and height can each be up to 32767, whose product is about four times this limit, so
// AttachData has to test the area as well as the sides.
constexpr int64_t kMaxPixels = int64_t(1) << 28;
constexpr size_t kMaxUnpacked = size_t(1) << 28;
// A drawing of at least as many pixels as the pair table has entries (re)builds the table when
// the palette has changed; smaller ones draw through the palette.
constexpr int64_t kPairTableMinPixels = 65536;

// The row loop's cases by code byte: the codes a drawing from a row's start takes without a
// call, the others through the checked step (kLow, kOtherHigh).
enum CodeKind : uint8_t { kEnd, kSkip, kTranslucent, kLow, kFill8, kFill17, kLiteral1, kOtherHigh };
// Built at compile time. The tests run from special to general, so their order matters: 193 must
// be caught before the general literal case. Fills of 8 to 16 (codes 136 to 144) and of 17 to 32
// (145 to 160) get fast cases; shorter and longer fills, and an empty literal (192), take the
// checked step.
constexpr auto kCodeKind = [] {
    std::array<uint8_t, 256> kind{};
    for (int c = 0; c < 256; ++c) {
        const int n = c & 63;
        kind[c] = c == RUN_SKIP                  ? kSkip
                  : c == RUN_TRANSLUCENT         ? kTranslucent
                  : c >= RUN_OPAQUE && c <= CD_SHADOW_RUN ? kLow
                  : c < 128                     ? kEnd
                  : c == CD_LITERAL + 1         ? kLiteral1
                  : c >= CD_LITERAL             ? kOtherHigh
                  : n >= 8 && n <= 16           ? kFill8
                  : n >= 17 && n <= 32          ? kFill17
                                                : kOtherHigh;
    }
    return kind;
}();

// Where a row's drawing from its start stands: the next code and the next pixel.
struct RowAt {
    const uint8_t* p;
    uint8_t* d;
};

// pair[0] is the palette index and pair[1] the alpha. The mix is done by BlendColor555 for both
// depths, so the Wide form narrows the destination and the palette colour first and widens the
// result.
template <bool Wide>
inline void BlendOne(uint8_t* d, const uint8_t* pair, const uint16_t* pal) {
    StoreU16(d, dibrow::Widen<Wide>(BlendColor555(dibrow::Narrow<Wide>(LoadU16(d)), dibrow::Narrow<Wide>(pal[pair[0]]), pair[1])));
}

// pairs may be null, when no pair table matches the current palette; the indices then go through
// pal alone.
inline void CopyCodes(uint8_t* d, const uint8_t* indices, int32_t n, const uint16_t* pal, const uint32_t* pairs) {
    if (pairs) dibrow::CopyIndexedPairs(d, indices, n, pairs, pal);
    else dibrow::CopyIndexed(d, indices, n, pal);
}

// One code at p drawn at d with all of ReadRun's checks (a run whose payload would reach past
// the block ends the row before any of it is drawn), left pixels (at least one) still to draw:
// where the row goes on, p null at its end.
template <bool Wide>
[[gnu::noinline]] RowAt DrawCheckedCode(const uint8_t* p, const uint8_t* end, uint8_t* d, int32_t left,
                                        const uint16_t* pal, const uint32_t* pairs) {
    if (p >= end) return {nullptr, d};
    const uint8_t c = *p;
    if (c >= 128) {
        // n is what the block stores and take what still fits in the row. Checks and the returned
        // p use n, drawing uses take: with n = 63 and left = 10, ten pixels are drawn but p still
        // moves past all 63 bytes.
        const int32_t n = c & 63, take = std::min(n, left);
        if (c & 64) {
            if (end - p - 1 < n) return {nullptr, d};
            CopyCodes(d, p + 1, take, pal, pairs);
            return {p + 1 + n, d + 2 * take};
        }
        if (end - p < 2) return {nullptr, d};
        dibrow::Fill(d, pal[p[1]], take);
        return {p + 2, d + 2 * take};
    }
    // Refuses the same codes as ReadRun. The two must change together, or a row would end at a
    // different place depending on which path decodes it.
    if (c == RUN_END || c > CD_SHADOW_RUN || end - p < 3) return {nullptr, d};
    const int32_t n = LoadU16(p + 1), take = std::min(n, left);
    const uint8_t* data = p + 3;
    const size_t room = size_t(end - data);
    switch (c) {
        // A skip leaves the destination as it is and has no payload, so the next code follows the
        // count directly.
        case RUN_SKIP: return {data, d + 2 * take};
        case RUN_TRANSLUCENT:
            // The whole run has to be present even if only part of it is drawn, which keeps a
            // cut-off run from being shown in part.
            if (room < 2 * size_t(n)) return {nullptr, d};
            if (take == 1)
                BlendOne<Wide>(d, data, pal);
            else
                dibrow::BlendIndexed<Wide>(d, data, take, left, pal, end);
            return {data + 2 * size_t(n), d + 2 * take};
        case RUN_OPAQUE:
            if (room < size_t(n)) return {nullptr, d};
            CopyCodes(d, data, take, pal, pairs);
            return {data + n, d + 2 * take};
        case CD_SHADOW_EACH:
            if (room < size_t(n)) return {nullptr, d};
            dibrow::ShadowEach<Wide>(d, data, take);
            return {data + n, d + 2 * take};
        default:  // CD_SHADOW_RUN
            if (room < 1) return {nullptr, d};
            dibrow::ShadowRun<Wide>(d, data[0], take);
            return {data + 1, d + 2 * take};
    }
}

// Row decoding into 15- or 16-bit pixels with the converter set's operations called directly.
template <bool Wide>
void DecodeRow2(uint8_t* dst, const uint8_t* p, const uint8_t* end, int32_t x, int32_t count,
                const uint16_t* pal, const uint32_t* pairs) {
    // A start inside the row means passing over earlier runs and perhaps entering one midway,
    // which the general walker handles. The loop further down can then assume that the row's first
    // code matches the first destination pixel.
    if (x > 0) {
        // inside is how far into the run the drawing starts, take how many of its pixels to draw,
        // done how many pixels of the request came before.
        WalkRowSpan<Run, ReadRun>(p, end, x, count, [&](const Run& r, int32_t inside, int32_t take, int32_t done) {
            uint8_t* d = dst + 2 * int64_t(done);
            switch (r.code) {
                // The offset is doubled because each pixel is a pair of bytes. Fill and shadow
                // runs ignore inside, as their one payload byte serves the whole run.
                case RUN_TRANSLUCENT: dibrow::BlendIndexed<Wide>(d, r.data + 2 * inside, take, count - done, pal, end); break;
                case RUN_OPAQUE:
                case CD_LITERAL: CopyCodes(d, r.data + inside, take, pal, pairs); break;
                case CD_SHADOW_EACH: dibrow::ShadowEach<Wide>(d, r.data + inside, take); break;
                case CD_SHADOW_RUN: dibrow::ShadowRun<Wide>(d, r.data[0], take); break;
                case CD_FILL: dibrow::Fill(d, pal[r.data[0]], take); break;
                default: break;  // skip
            }
        });
        return;
    }
    // From the row's start: each code read and drawn in one step.
    if (!p) return;
    // While a whole high code (a literal of 63 is 64 bytes) or a translucent run of up to eight
    // pixels with the eight pairs one load reads (19 bytes) cannot reach the block's end, the
    // common codes are drawn without checking it. The code byte picks its case through one
    // table, fills by their length, so a row's mix of codes costs one jump a code.
    constexpr ptrdiff_t kSafe = 68;
    // A row with 68 bytes or fewer up to the block's end gets safeEnd = p, so each of its codes
    // goes through the checked step; subtracting regardless could give a pointer before the block.
    const uint8_t* const safeEnd = end - p > kSafe ? end - kSafe : p;
    uint8_t* d = dst;
    uint8_t* const dEnd = dst + 2 * int64_t(count);
    // The cases by kind, in CodeKind's order; each goes on to the next code on its own.
    static const void* const kCase[] = {&&end, &&skip, &&translucent, &&checked, &&fill8, &&fill17, &&literal1, &&checked};
next:
    // Both limits are tested before each code, so the cases below may rely on room for at least
    // one pixel and on kSafe bytes of input. At the checked label a full row returns, and a code
    // near the block's end gets the full checks.
    if (p >= safeEnd || d >= dEnd) goto checked;
    goto* kCase[kCodeKind[*p]];
literal1:
    StoreU16(d, pal[p[1]]);
    p += 2;
    d += 2;
    goto next;
// Two stores of eight pixels cover any length from 8 to 16 by overlapping. For n = 11 the first
// writes pixels 0 to 7 and the second 3 to 10, so nothing past the run is touched.
fill8: {
    const int32_t n = *p & 63;
    // A fill that would run over the right edge goes to the checked step, which clips it; the
    // stores here always write the whole run.
    if (!dibrow::kLittle || 2 * n > dEnd - d) goto checked;
    const DibU16x8 v = DibU16x8{} + pal[p[1]];
    StoreU16x8(d, v);
    StoreU16x8(d + 2 * n - 16, v);
    p += 2;
    d += 2 * n;
    goto next;
}
// The same idea with four stores for 17 to 32 pixels. For n = 17 they start at pixels 0, 8, 1 and
// 9 and end exactly at pixel 16; for n = 32 they lie side by side.
fill17: {
    const int32_t n = *p & 63;
    if (!dibrow::kLittle || 2 * n > dEnd - d) goto checked;
    const DibU16x8 v = DibU16x8{} + pal[p[1]];
    StoreU16x8(d, v);
    StoreU16x8(d + 16, v);
    StoreU16x8(d + 2 * n - 32, v);
    StoreU16x8(d + 2 * n - 16, v);
    p += 2;
    d += 2 * n;
    goto next;
}
skip:
    // Clipped to the pixels left, since a skip can be as long as 65535 and d must not go beyond
    // dEnd.
    d += 2 * std::min<ptrdiff_t>(LoadU16(p + 1), (dEnd - d) >> 1);
    p += 3;
    goto next;
translucent: {
    const int32_t run = LoadU16(p + 1);
    if (run == 1) {
        BlendOne<Wide>(d, p + 3, pal);
        // Three bytes of code and count, then one pair.
        p += 5;
        d += 2;
        goto next;
    }
    // Asks for eight free pixels even when the run is shorter, as up to eight are handled at once.
    // Only the run's own length is then stepped over: three pixels move p by 9 bytes and d by 6.
    if (dibrow::kLittle && run <= 8 && dEnd - d >= 16) {
        dibrow::BlendShort<Wide>(d, p + 3, run, pal);
        p += 3 + 2 * run;
        d += 2 * run;
        goto next;
    }
    goto checked;
}
checked:
    if (d >= dEnd) return;
    {
        // The test above leaves at least one pixel to draw, as DrawCheckedCode requires. After its
        // one code the loop goes back to the fast cases if enough input remains.
        const RowAt at = DrawCheckedCode<Wide>(p, end, d, int32_t((dEnd - d) >> 1), pal, pairs);
        if (!at.p) return;
        p = at.p;
        d = at.d;
    }
    goto next;
end:
    return;
}

}  // namespace

CPalettizedDib::CPalettizedDib() { m_depth = 15; }

CPalettizedDib::~CPalettizedDib() { Detach(); }

// Brings the image back to having no pixels or palette. m_pixels and m_paletteBytes point into the
// block, so they must not outlive it and are cleared together with it. Width, height and depth are
// left to the caller.
void CPalettizedDib::Detach() {
    m_pairTable.reset();
    m_pairTableCurrent = false;
    FreeOwnedBlock();
    m_pixels = nullptr;
    m_paletteBytes = nullptr;
    m_paletteCount = 0;
    std::fill(std::begin(m_palette), std::end(m_palette), uint16_t(0));
    ClearFlags(DIB_PIXELS_VALID | DIB_BLOCK_ATTACHED);
}

// The palette starts at byte 33 of the block, an odd offset, so the entries are loaded one by one
// into an aligned array. Clearing the rest first gives index bytes past the count the colour 0,
// which lets the decoders use any 8-bit index without a range check.
void CPalettizedDib::ReloadPalette() {
    m_pairTableCurrent = false;
    std::fill(std::begin(m_palette), std::end(m_palette), uint16_t(0));
    for (int32_t i = 0; i < m_paletteCount; ++i) m_palette[i] = LoadU16(m_paletteBytes + 2 * i);
}

// Returns 1 on success. On failure it returns 0 and the image is left empty, because the old block
// is dropped before the new one is looked at. An uncompressed block is used in place: it must
// outlive the image's use of it, and palette edits and a few header fields are written into it. A
// compressed block is only read, and the image owns the unpacked copy.
int CPalettizedDib::AttachData(uint8_t* block, size_t size) {
    Detach();
    m_width = m_height = m_stride = 0;
    if (!block || size < CD_HEADER_SIZE) return 0;
    // The sizes are signed 16-bit values, so 0x8000 and above come out negative and are refused
    // below.
    const int32_t width = int16_t(LoadU16(block + CD_OFF_WIDTH));
    const int32_t height = int16_t(LoadU16(block + CD_OFF_HEIGHT));
    const int32_t count = int16_t(LoadU16(block + CD_OFF_COUNT));
    if (width < 0 || height < 0 || count < 0 || count > 256) return 0;
    // Header plus two bytes a colour: 33 + 512 = 545 for a full palette of 256.
    const size_t pixelOffset = CD_HEADER_SIZE + 2 * size_t(count);
    if (pixelOffset > size) return 0;
    const bool runCoded = block[CD_OFF_RUNCODED] == 1;
    const int64_t pixels = int64_t(width) * height;

    uint8_t* data = block;
    size_t dataSize = size;
    bool owned = false;
    if (block[CD_OFF_COMPRESSED] == 1) {
        // Unpack into a block of its own: header and palette, then the decoded pixel data.
        const size_t unpacked = LoadU32(block + CD_OFF_SIZE);
        if (size - pixelOffset < 4) return 0;
        // The compressed pixel data begins with its length in bits, followed by the stream itself.
        const uint32_t bits = LoadU32(block + pixelOffset);
        // Plain data has a known size; run-coded data no more than the stream can produce (a
        // repeat token of 14 bits makes at most 273 bytes).
        const size_t limit = runCoded ? pixelOffset + 1 + 20 * size_t(bits) : pixelOffset + size_t(pixels);
        if (unpacked < pixelOffset || unpacked > limit || unpacked > kMaxUnpacked) return 0;
        // Rounded up to whole bytes: 17 bits need 3.
        const size_t streamBytes = (size_t(bits) + 7) / 8;
        if (streamBytes > size - pixelOffset - 4) return 0;
        const size_t capacity = unpacked + 512;
        uint8_t* copy = new (std::nothrow) uint8_t[capacity]();
        if (!copy) return 0;
        std::memcpy(copy, block, pixelOffset);
        int64_t produced = DecodeContextCoded(block + pixelOffset + 4, streamBytes, bits,
                                              copy + pixelOffset, capacity - pixelOffset);
        if (produced < 0) {
            delete[] copy;
            return 0;
        }
        // The copy now holds plain data, so its header must say so; otherwise attaching these
        // bytes again would try to unpack them a second time.
        copy[CD_OFF_COMPRESSED] = 0;
        data = copy;
        // Uses the length the decoder reports and not the header's size field, so the checks that
        // follow test the bytes that were really produced.
        dataSize = pixelOffset + size_t(produced);
        owned = true;
    }

    // The pixel data must be there: plain rows whole, run-coded rows at least their table.
    const size_t have = dataSize - pixelOffset;
    // Only the table of 4-byte row offsets is tested for run-coded data. The offsets themselves
    // are checked in GetRow and the runs as they are read.
    const bool fits = runCoded ? 4 * uint64_t(height) <= have : uint64_t(pixels) <= have;
    if (!fits || pixels > kMaxPixels) {
        // Until m_block is set nothing else knows about the copy, so it has to be freed here.
        if (owned) delete[] data;
        return 0;
    }
    // A depth of 0 counts as 15 and is written into the block, so the header and m_depth agree.
    if (data[CD_OFF_DEPTH] == 0) data[CD_OFF_DEPTH] = 15;
    m_block = data;
    m_blockSize = dataSize;
    if (owned) AddFlags(DIB_OWNS_DATA);
    m_width = width;
    m_height = height;
    m_stride = width;
    m_depth = data[CD_OFF_DEPTH];
    m_paletteCount = count;
    m_paletteBytes = data + CD_HEADER_SIZE;
    m_pixels = data + pixelOffset;
    ReloadPalette();
    AddFlags(DIB_PIXELS_VALID | DIB_BLOCK_ATTACHED);
    return 1;
}

bool CPalettizedDib::AdoptBlock(std::vector<uint8_t>&& block) {
    return AdoptOwnedCopy(std::move(block), [this](uint8_t* b, size_t n) { return AttachData(b, n); });
}

bool CPalettizedDib::IsRunCoded() const { return m_block && m_block[CD_OFF_RUNCODED] == 1; }

const uint8_t* CPalettizedDib::GetRow(int32_t y) {
    if (!IsRunCoded() || y < 0 || y >= m_height) return nullptr;
    const uint32_t off = LoadU32(m_pixels + 4 * size_t(y));
    // Offsets count from the start of the block, not of the pixel data, and must lie behind the
    // offset table. With 256 colours and 10 rows the table starts at 545, so the smallest valid
    // offset is 585.
    if (off >= m_blockSize || off < size_t(m_pixels - m_block) + 4 * size_t(m_height)) return nullptr;
    return m_block + off;
}

// Draws count pixels of row y from column x into dst, in the format of the installed converter
// set; without a set nothing is drawn. The request is clipped to the row, and skipped pixels keep
// what dst held.
void CPalettizedDib::DecodeRow(uint8_t* dst, int32_t y, int32_t x, int32_t count) {
    const DibConverterSet* set = InstalledConverterSet();
    if (!set || !dst || !m_pixels || y < 0 || y >= m_height) return;
    if (x < 0) {
        count += x;
        // x is negative, so this moves dst forward: x = -3 with count 10 and 2 bytes a pixel
        // becomes x = 0, count 7 and dst 6 bytes further on.
        dst -= int64_t(x) * set->bytesPerPixel;
        x = 0;
    }
    if (count > m_width - x) count = m_width - x;
    if (count <= 0) return;
    // Looked up once: a row costs little enough for the two calls to show.
    static const DibConverterSet* const set15 = GetConverterSet(15);
    static const DibConverterSet* const set16 = GetConverterSet(16);
    const bool narrow = set == set15, wide = set == set16;
    if (!IsRunCoded()) {
        const uint8_t* src = m_pixels + int64_t(y) * m_stride + x;
        // The pair table holds 16-bit colours, so it serves only the 15- and 16-bit sets, and only
        // while it matches the palette.
        if ((narrow || wide) && CurrentPairTable())
            CopyIndexedPairsRow(dst, src, count, CurrentPairTable(), m_palette);
        else
            set->CopyIndexed(dst, src, count, m_palette);
        return;
    }
    if (narrow) return DecodeRow2<false>(dst, GetRow(y), BlockEnd(), x, count, m_palette, CurrentPairTable());
    if (wide) return DecodeRow2<true>(dst, GetRow(y), BlockEnd(), x, count, m_palette, CurrentPairTable());
    const int32_t bpp = set->bytesPerPixel;
    // Other pixel sizes go through the set's own operations. The cases mirror those in DecodeRow2,
    // so a new run code has to be added in both, and in DecodeRowDoubled.
    WalkRowSpan<Run, ReadRun>(GetRow(y), BlockEnd(), x, count, [&](const Run& r, int32_t inside, int32_t take, int32_t done) {
        uint8_t* d = dst + int64_t(done) * bpp;
        switch (r.code) {
            case RUN_TRANSLUCENT: set->BlendIndexed(d, r.data + 2 * inside, take, m_palette); break;
            case RUN_OPAQUE:
            case CD_LITERAL: set->CopyIndexed(d, r.data + inside, take, m_palette); break;
            case CD_SHADOW_EACH: set->ShadowEach(d, r.data + inside, take); break;
            case CD_SHADOW_RUN: set->ShadowRun(d, r.data[0], take); break;
            case CD_FILL: set->FillIndexed(d, m_palette[r.data[0]], take); break;
            default: break;  // skip
        }
    });
}

// Draws each source pixel as a 2 x 2 block, so dst needs room for 2 * count pixels on each of two
// rows that lie pitch bytes apart. Unlike DecodeRow, a negative x draws nothing instead of being
// clipped.
void CPalettizedDib::DecodeRowDoubled(uint8_t* dst, int32_t y, int32_t x, int32_t count, int32_t pitch) {
    const DibConverterSet* set = InstalledConverterSet();
    if (!set || !dst || !m_pixels || y < 0 || y >= m_height || x < 0) return;
    if (count > m_width - x) count = m_width - x;
    if (count <= 0) return;
    const int32_t bpp = set->bytesPerPixel;
    // One source pixel onto its 2 x 2 destination block.
    auto opaque = [&](uint8_t* d, uint16_t color) {
        set->FillIndexed(d, color, 2);
        set->FillIndexed(d + pitch, color, 2);
    };
    auto blend = [&](uint8_t* d, uint8_t index, uint8_t alpha) {
        const uint8_t pairs[4] = {index, alpha, index, alpha};
        set->BlendIndexed(d, pairs, 2, m_palette);
        set->BlendIndexed(d + pitch, pairs, 2, m_palette);
    };
    // Darkens the top left pixel once and copies the result to the other three, so the block ends
    // up in one colour taken from that pixel's background. The blend above works on all four
    // destination pixels instead.
    auto shadow = [&](uint8_t* d, uint8_t alpha) {
        set->ShadowRun(d, alpha, 1);
        std::memcpy(d + bpp, d, size_t(bpp));
        std::memcpy(d + pitch, d, size_t(bpp));
        std::memcpy(d + pitch + bpp, d, size_t(bpp));
    };
    if (!IsRunCoded()) {
        const uint8_t* src = m_pixels + int64_t(y) * m_stride + x;
        for (int32_t i = 0; i < count; ++i) opaque(dst + int64_t(2 * i) * bpp, m_palette[src[i]]);
        return;
    }
    WalkRowSpan<Run, ReadRun>(GetRow(y), BlockEnd(), x, count, [&](const Run& r, int32_t inside, int32_t take, int32_t done) {
        for (int32_t i = 0; i < take; ++i) {
            uint8_t* d = dst + int64_t(2 * (done + i)) * bpp;
            // k counts within the run's payload, while done + i counts within the output; they
            // differ when the drawing starts inside a run.
            const int32_t k = inside + i;
            switch (r.code) {
                case RUN_TRANSLUCENT: blend(d, r.data[2 * k], r.data[2 * k + 1]); break;
                case RUN_OPAQUE:
                case CD_LITERAL: opaque(d, m_palette[r.data[k]]); break;
                case CD_SHADOW_EACH: shadow(d, r.data[k]); break;
                case CD_SHADOW_RUN: shadow(d, r.data[0]); break;
                case CD_FILL: opaque(d, m_palette[r.data[0]]); break;
                default: break;
            }
        }
    });
}

// Lets the target decide how to draw a palettised source, since the steps depend on the target's
// kind.
int CPalettizedDib::DrawRectInto(CDibRef target, const DibRect& src, const DibRect& dst) {
    if (!target) return 0;
    return target->ReceivePalettized(this, &src, &dst);
}

// Builds the pair table before a large 15- or 16-bit drawing, then leaves the drawing to the base
// class, which gets its arguments unchanged.
int CPalettizedDib::DrawSpans(uint8_t* bits, DibRect src, DibRect dst, int32_t dstWidth, int32_t dstHeight,
                              int32_t dstPitch, int32_t dstDepth) {
    if (bits && !CurrentPairTable() && (dstDepth == 15 || dstDepth == 16)) {
        auto extent = [](int32_t lo, int32_t hi, int32_t limit) {
            // Rectangle edges are inclusive, hence the + 1, and 64-bit arithmetic keeps extreme
            // edges from overflowing. The limit is raised to at least 0 because std::clamp needs
            // its lower bound not to exceed its upper one.
            return std::clamp<int64_t>(int64_t(hi) - lo + 1, 0, std::max(limit, 0));
        };
        const int64_t w = std::min({extent(src.left, src.right, m_width), extent(dst.left, dst.right, dstWidth)});
        const int64_t h = std::min({extent(src.top, src.bottom, m_height), extent(dst.top, dst.bottom, dstHeight)});
        // The area is the smaller of the source and destination extents: 256 x 256 gives 65536 and
        // builds the table, 320 x 200 gives 64000 and does not.
        if (w * h >= kPairTableMinPixels) BuildPairTable();
    }
    return CDib::DrawSpans(bits, src, dst, dstWidth, dstHeight, dstPitch, dstDepth);
}

// Takes only 24-bit section images and returns 0 for others; the kind test is what makes the
// static_cast below valid. Both rectangles are ignored, so the whole source is converted.
int CPalettizedDib::ReceiveTrueColor(CDib* source, const DibRect*, const DibRect*) {
    if (!source || source->GetKind() != Kind::Section || source->Depth() != 24) return 0;
    return BuildPalettizedFromSection(*this, static_cast<CSectionDib&>(*source));
}

int CPalettizedDib::ReceiveDithered(CDib* source, const DibRect* src, const DibRect* dst) {
    // Set before the build and not cleared here. Clone copies the flag too.
    AddFlags(DIB_DITHER);
    return ReceiveTrueColor(source, src, dst);
}

// Keeps the three forms of the palette together: the bytes in the block, which are what gets
// saved, the aligned copy used for drawing, and the pair table, which is only marked stale and
// rebuilt when next wanted. An index outside the palette is ignored.
void CPalettizedDib::SetPaletteEntry(int32_t i, uint16_t v) {
    if (i < 0 || i >= m_paletteCount) return;
    StoreU16(m_paletteBytes + 2 * i, v);
    m_palette[i] = v;
    m_pairTableCurrent = false;
}

int CPalettizedDib::ConvertToDepth(int32_t depth) {
    // The palette is converted only when its form changes, so preparing an image twice (or a block
    // already stored at the display's depth) keeps its colours.
    if (depth == 16 || depth == 15) {
        if (m_depth != depth && (m_depth == 15 || m_depth == 16)) {
            // Goes through SetPaletteEntry so the block's own palette is converted as well;
            // otherwise its colours would not match the depth byte written below.
            for (int32_t i = 0; i < m_paletteCount; ++i)
                SetPaletteEntry(i, depth == 16 ? Color15To16(m_palette[i]) : Color16To15(m_palette[i]));
        }
        if (m_block) m_block[CD_OFF_DEPTH] = uint8_t(depth);
    }
    m_depth = depth;
    return 1;
}

namespace {
// Scales the channel to 0..1, raises it to g and scales back, rounding down. With c = 16, maxValue
// = 31 and g = 2 that is 31 * 0.266 = 8.26, so 8. Exponents above 1 darken, those between 0 and 1
// brighten.
uint32_t GammaChannel(uint32_t c, uint32_t maxValue, float g) {
    double v = std::floor(double(maxValue) * std::pow(double(c) / double(maxValue), double(g)));
    // Written as a negated test so that a NaN also becomes 0. An infinite result, as from 0 raised
    // to a negative power, is caught by the upper limit.
    if (!(v >= 0)) v = 0;
    if (v > maxValue) v = maxValue;
    return uint32_t(v);
}
}  // namespace

// Depth 16 has six bits of green and so a maximum of 63 there; any other depth is taken as 5-5-5,
// and the top bit of the result is then 0.
uint16_t ApplyGammaToColor(uint16_t v, int32_t depth, float g) {
    if (depth == 16) {
        return uint16_t((GammaChannel(v >> 11, 31, g) << 11) | (GammaChannel((v >> 5) & 63, 63, g) << 5) |
                        GammaChannel(v & 31, 31, g));
    }
    return uint16_t((GammaChannel((v >> 10) & 31, 31, g) << 10) | (GammaChannel((v >> 5) & 31, 31, g) << 5) |
                    GammaChannel(v & 31, 31, g));
}

// Works on the current colours and keeps no original, so repeated calls add up and rounding losses
// stay.
int CPalettizedDib::ApplyGamma(float exponent) {
    for (int32_t i = 0; i < m_paletteCount; ++i)
        SetPaletteEntry(i, ApplyGammaToColor(m_palette[i], m_depth, exponent));
    return 1;
}

void CPalettizedDib::SetMaxColors(int32_t n) { m_maxColors = n; }

const uint16_t* CPalettizedDib::GetPalette(int32_t* outCount) {
    if (outCount) *outCount = m_paletteCount;
    return m_paletteBytes ? m_palette : nullptr;
}

// Returns -1 outside the image and for transparent pixels. A plain image has no transparency and
// gives the constant 768 for each pixel inside it, without reading the index.
int32_t CPalettizedDib::GetPixel(int32_t x, int32_t y) {
    if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height) return -1;
    if (!IsRunCoded()) return 768;
    // Transparency comes from the run covering x, so an opaque white pixel is not mistaken for
    // the empty background.
    const uint8_t* end = BlockEnd();
    Run r;
    int32_t pos = 0;
    bool visible = false;
    for (const uint8_t* p = GetRow(y); ReadRun(p, end, r); p = r.next) {
        pos += r.count;
        // pos is the column just after the run, so the first run to pass x covers it. After a skip
        // of 4 and an opaque run of 3, x = 5 is found in the second, where pos becomes 7.
        if (pos > x) {
            visible = r.code != RUN_SKIP;
            break;
        }
    }
    if (!visible) return -1;
    if (!BlendTablesBuilt()) BuildBlendTables();
    // DecodeRow draws with the installed set, so the 15-bit one is needed for a two-byte cell. It
    // stays installed after the call.
    InstallConverterSet(GetConverterSet(15));
    // The cell starts with all bits set, so a translucent or shadowed pixel is returned as its mix
    // over white.
    uint8_t cell[2] = {0xFF, 0xFF};
    DecodeRow(cell, y, x, 1);
    return LoadU16(cell);
}

// Gives inclusive edges. A plain image reports its full area; a run-coded one without any drawn
// run reports all zeros.
void CPalettizedDib::GetBounds(DibRect* out) {
    if (!out) return;
    if (!IsRunCoded()) {
        *out = DibRect{0, 0, m_width - 1, m_height - 1};
        return;
    }
    *out = DibRect{0, 0, 0, 0};
    const uint8_t* end = BlockEnd();
    int32_t top = -1;
    for (int32_t y = 0; y < m_height && top < 0; ++y) {
        const uint8_t* p = GetRow(y);
        // Only the row's first code byte is looked at here; the runs themselves are read in the
        // second pass, which starts at this row.
        if (p && *p != RUN_END) top = y;
    }
    if (top < 0) return;
    int32_t left = INT32_MAX, bottom = -1, rowEnd = INT32_MIN;
    for (int32_t y = top; y < m_height; ++y) {
        Run r;
        int32_t x = 0;
        for (const uint8_t* p = GetRow(y); ReadRun(p, end, r); p = r.next) {
            if (r.code != RUN_SKIP) {
                bottom = y;
                left = std::min(left, x);
                // rowEnd is exclusive and turned into an inclusive edge at the end. A skip of 4
                // followed by 3 opaque pixels gives left 4, rowEnd 7 and a right edge of 6.
                rowEnd = std::max(rowEnd, x + r.count);
            }
            x += r.count;
        }
    }
    if (bottom < 0) return;
    *out = DibRect{left, top, rowEnd - 1, bottom};
}

// Finds the first row in which a run other than a skip covers column x, or -1 if there is none.
// Plain images also give -1.
int32_t CPalettizedDib::FindTopRow(int32_t x) {
    if (!IsRunCoded()) return -1;
    const uint8_t* end = BlockEnd();
    int32_t y = 0;
    while (y < m_height) {
        const uint8_t* p = GetRow(y);
        if (p && *p != RUN_END) break;
        ++y;
    }
    for (; y < m_height; ++y) {
        Run r;
        int32_t pos = 0;
        for (const uint8_t* p = GetRow(y); ReadRun(p, end, r); p = r.next) {
            if (r.code != RUN_SKIP && x >= pos && x < pos + r.count) return y;
            pos += r.count;
            // Runs go from left to right, so once pos is past x no later run in this row can cover
            // it.
            if (pos > x) break;
        }
    }
    return -1;
}

// If the allocation fails the table stays absent and drawing goes on through the palette, so
// callers need no error check.
void CPalettizedDib::BuildPairTable() {
    if (!m_pairTable) m_pairTable.reset(new (std::nothrow) uint32_t[65536]);
    if (!m_pairTable) return;
    // Each entry holds two finished pixels. Two index bytes a, b load as (b << 8) | a on a
    // little-endian machine, and the entry keeps m_palette[a] in its low half, which is stored
    // first, so the pixels come out in order.
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t j = 0; j < 256; ++j) m_pairTable[(i << 8) | j] = (uint32_t(m_palette[i]) << 16) | m_palette[j];
    m_pairTableCurrent = true;
}

// Makes a deep copy with its own block. Of the flags only the four conversion and saving options
// are carried over, since those about the block are set by attaching. The pair table is not copied
// and is built again when needed. Returns an empty reference on failure.
CDibRef CPalettizedDib::Clone() {
    auto* copy = new (std::nothrow) CPalettizedDib();
    if (!copy) return CDibRef();
    CDibRef ref(copy);
    copy->m_maxColors = m_maxColors;
    copy->AddFlags(uint16_t(m_flags & (DIB_DITHER | DIB_KEEP_FIXED_COLORS | DIB_MAKE_FIXED_COLORS | DIB_COMPRESS)));
    if (m_block) {
        std::vector<uint8_t> bytes(m_block, m_block + m_blockSize);
        if (!copy->AdoptBlock(std::move(bytes))) return CDibRef();
        // Attaching takes the depth from the block's header byte, which can differ from m_depth,
        // so the value is copied afterwards.
        copy->m_depth = m_depth;
    } else {
        copy->AddFlags(uint16_t(m_flags & (DIB_PIXELS_VALID | DIB_BLOCK_ATTACHED)));
        copy->m_depth = m_depth;
    }
    return ref;
}

// Also brings the image's own header up to date, writing the current depth and bounds into
// m_block. Returns false if there is no block.
bool CPalettizedDib::BuildBlockBytes(std::vector<uint8_t>& out) {
    out.clear();
    if (!m_block) return false;
    m_block[CD_OFF_DEPTH] = uint8_t(m_depth);
    DibRect bounds;
    GetBounds(&bounds);
    const size_t pixelOffset = size_t(m_pixels - m_block);
    out.assign(m_block, m_block + pixelOffset);
    out[CD_OFF_COMPRESSED] = 0;
    StoreU32(&out[CD_OFF_BOUNDS], uint32_t(bounds.left));
    StoreU32(&out[CD_OFF_BOUNDS + 4], uint32_t(bounds.top));
    StoreU32(&out[CD_OFF_BOUNDS + 8], uint32_t(bounds.right));
    StoreU32(&out[CD_OFF_BOUNDS + 12], uint32_t(bounds.bottom));
    std::memcpy(m_block + CD_OFF_BOUNDS, &out[CD_OFF_BOUNDS], 16);
    if (!IsRunCoded()) {
        const size_t n = size_t(m_width) * size_t(m_height);
        out.insert(out.end(), m_pixels, m_pixels + n);
    } else {
        // Rows laid out in order after the table, each ending in its 0.
        const size_t table = out.size();
        // Room for the whole offset table is made first, so the rows follow it and their offsets
        // can be filled in as each one is added. The table is reached through out each time
        // because growing the vector may move it.
        out.resize(table + 4 * size_t(m_height));
        const uint8_t* end = BlockEnd();
        for (int32_t y = 0; y < m_height; ++y) {
            // The current size is the row's offset from the block's start, the form GetRow reads.
            // With the table at 545 and two rows, the first starts at 553; if its codes take 5
            // bytes, the second starts at 559, after the closing 0.
            StoreU32(&out[table + 4 * size_t(y)], uint32_t(out.size()));
            const uint8_t* row = GetRow(y);
            const uint8_t* p = row;
            Run r;
            while (ReadRun(p, end, r)) p = r.next;
            // Copies the row only as far as ReadRun accepts it. A row that GetRow could not find
            // is stored as a lone end code, so the result has a valid offset for each row.
            if (row && p > row) out.insert(out.end(), row, p);
            out.push_back(RUN_END);
        }
    }
    // Serialize leaves this field alone when it compresses, so it then holds the unpacked size
    // that AttachData needs.
    StoreU32(&out[CD_OFF_SIZE], uint32_t(out.size()));
    return true;
}

// Returns the number of bytes, or -1 on failure. With a null buffer it only measures, so a caller
// can ask for the size, allocate and call again; a buffer must hold at least that many bytes.
int32_t CPalettizedDib::Serialize(uint8_t* buffer) {
    std::vector<uint8_t> bytes;
    if (!BuildBlockBytes(bytes)) return -1;
    if (m_flags & DIB_COMPRESS) {
        // Only the pixel data is compressed. Header and palette stay readable, followed by the
        // stream's length in bits and the stream, as AttachData expects.
        const size_t pixelOffset = CD_HEADER_SIZE + 2 * size_t(m_paletteCount);
        std::vector<uint8_t> stream;
        const uint32_t bits =
            EncodeContextCoded(bytes.data() + pixelOffset, bytes.size() - pixelOffset, stream);
        bytes.resize(pixelOffset);
        bytes[CD_OFF_COMPRESSED] = 1;
        bytes.resize(pixelOffset + 4);
        StoreU32(&bytes[pixelOffset], bits);
        bytes.insert(bytes.end(), stream.begin(), stream.end());
    }
    if (bytes.size() > size_t(INT32_MAX)) return -1;
    if (buffer) std::memcpy(buffer, bytes.data(), bytes.size());
    return int32_t(bytes.size());
}

int CPalettizedDib::SaveToFile(const char* name) {
    if (!name) return 0;
    std::vector<uint8_t> bytes;
    if (!SerializeTo(bytes)) return 0;
    if (!platform::WriteWholeFile(name, bytes)) {
        DibMessageBox("Failed To Write File", name);
        return 0;
    }
    return 1;
}

// Writes the bare indices in lines of 512 bytes whatever the image width: narrower rows are padded
// with 0, wider ones cut off. Run-coded images are refused, as they have no plain rows to copy.
int CPalettizedDib::DumpRaw(const char* name) {
    if (!name || !m_pixels || IsRunCoded()) return 0;
    std::vector<uint8_t> out(size_t(m_height) * 512, 0);
    const size_t n = size_t(std::min(m_width, 512));
    for (int32_t y = 0; y < m_height; ++y)
        std::memcpy(&out[size_t(y) * 512], m_pixels + size_t(y) * size_t(m_stride), n);
    return platform::WriteWholeFile(name, out) ? 1 : 0;
}

// Writes the same 512-byte lines as DumpRaw, split into files of 128 rows. A height of 300 gives
// three files with 128, 128 and 44 rows; an exact multiple of 128 gets one more, empty file. If a
// write fails, the files already written remain.
int CPalettizedDib::DumpRawTiles(const char* name) {
    if (!name || !*name || !m_pixels || IsRunCoded()) return 0;
    const size_t n = size_t(std::min(m_width, 512));
    const int32_t files = m_height / 128 + 1;
    for (int32_t k = 0; k < files; ++k) {
        // The digit replaces the first character of the file's own name, not of its folder.
        std::string fileName(name);
        const size_t slash = fileName.find_last_of("/\\");
        const size_t first = slash == std::string::npos ? 0 : slash + 1;
        // A name that ends in a slash has no character to replace.
        if (first >= fileName.size()) return 0;
        fileName[first] = char('0' + k);
        std::vector<uint8_t> out;
        for (int32_t y = 128 * k; y < std::min(m_height, 128 * k + 128); ++y) {
            const size_t at = out.size();
            out.resize(at + 512, 0);
            std::memcpy(&out[at], m_pixels + size_t(y) * size_t(m_stride), n);
        }
        if (!platform::WriteWholeFile(fileName, out)) return 0;
    }
    return 1;
}

// Repoints pixels from one palette entry to another and returns how many changed; the palette
// itself is untouched. rgb has blue in its low byte, then green, then red, and is reduced to the
// image's depth before comparing, so nearby 24-bit colours can match the same entry.
int32_t CPalettizedDib::ReplaceColor(uint32_t rgb, uint8_t newIndex) {
    if (!m_pixels || IsRunCoded()) return 0;
    const uint8_t b = uint8_t(rgb), g = uint8_t(rgb >> 8), r = uint8_t(rgb >> 16);
    const uint16_t color = m_depth == 16 ? Rgb24To16(r, g, b) : Rgb24To15(r, g, b);
    int32_t old = -1;
    for (int32_t i = 0; i < m_paletteCount; ++i) {
        // Stops at the first match; if the palette holds the colour twice, pixels using the later
        // entry are left alone.
        if (m_palette[i] == color) {
            old = i;
            break;
        }
    }
    if (old < 0) return 0;
    int32_t changed = 0;
    const size_t n = size_t(m_width) * size_t(m_height);
    for (size_t i = 0; i < n; ++i) {
        if (m_pixels[i] == old) {
            m_pixels[i] = newIndex;
            ++changed;
        }
    }
    return changed;
}

namespace {
// Repeats the top three bits at the bottom so the full range is reached: 31 becomes 248 + 7 = 255,
// 16 becomes 128 + 4 = 132 and 0 stays 0.
inline uint8_t Widen5(uint32_t c) { return uint8_t((c << 3) | (c >> 2)); }
}  // namespace

int CPalettizedDib::SavePalette(const char* name) {
    if (!name) return 0;
    // The file has room for 256 triplets whatever the palette count, with zeros after the last
    // colour.
    std::vector<uint8_t> out(768, 0);
    for (int32_t i = 0; i < m_paletteCount; ++i) {
        const uint16_t v = m_palette[i];
        out[3 * i] = Widen5((v >> 10) & 31);
        out[3 * i + 1] = Widen5((v >> 5) & 31);
        out[3 * i + 2] = Widen5(v & 31);
    }
    return platform::WriteWholeFile(name, out) ? 1 : 0;
}

int CPalettizedDib::GetPaletteRGB(uint8_t* out) {
    if (!out) return 0;
    for (int32_t i = 0; i < m_paletteCount; ++i) {
        const uint16_t v = m_palette[i];
        out[3 * i] = Widen5((v >> 10) & 31);
        out[3 * i + 1] = Widen5((v >> 5) & 31);
        out[3 * i + 2] = Widen5(v & 31);
    }
    if (m_block) m_block[CD_OFF_DEPTH] = 15;
    return 1;
}

uint16_t CPalettizedDib::GetPaletteEntry(int32_t i) {
    return (i >= 0 && i < m_paletteCount) ? m_palette[i] : uint16_t(0);
}

CDibRef CreatePalettizedDib() {
    auto* dib = new (std::nothrow) CPalettizedDib();
    if (!dib) return CDibRef();
    // The new image has no block yet, but both flags are set as they would be after an attach.
    // Clone carries them over for an image without a block.
    dib->AddFlags(DIB_PIXELS_VALID | DIB_BLOCK_ATTACHED);
    return CDibRef(dib);
}
