/*
 * Implements an image that works directly on one "C2" memory block: a header, then either packed
 * 16-bit rows or a table of row offsets followed by run codes. AttachC2 checks the header and sets
 * the size, depth and pointers that the other methods rely on. Drawing finds a row's codes through
 * GetRow and hands them to a decoder chosen once for the processor. Depth and gamma changes
 * rewrite the stored colours in place, so they also show in later clones and saved files.
 */
#include "engine/ui/DirectColorDib.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "engine/ui/DibBlendTables.h"
#include "engine/ui/DibRunWalk.h"
#include "engine/ui/PaletteBuilder.h"
#include "engine/ui/SectionDib.h"
#include "platform/FileSystem.h"

namespace {

// One decoded run: data points at its payload and next just past it. Both point into the block, so
// a Run is valid only while the block is.
struct Run {
    uint8_t code;
    int32_t count;
    const uint8_t* data;
    const uint8_t* next;
};

// Reads the run at p; false at the end of the row, on an unknown code or a run past the block.
bool ReadRun(const uint8_t* p, const uint8_t* end, Run& r) {
    if (!p || end - p < 3) return false;
    const uint8_t c = *p;
    if (c < RUN_SKIP || c > RUN_OPAQUE) return false;
    r.code = c;
    r.count = LoadU16(p + 1);
    r.data = p + 3;
    // A translucent pixel takes three bytes (colour, alpha), an opaque one two, a skipped one
    // none: five pixels take 15, 10 or 0 bytes.
    const size_t payload = c == RUN_TRANSLUCENT ? 3 * size_t(r.count) : c == RUN_OPAQUE ? 2 * size_t(r.count) : 0;
    if (size_t(end - r.data) < payload) return false;
    r.next = r.data + payload;
    return true;
}

// Limits width x height so that the plain form, at two bytes a pixel, stays within 2^29 bytes.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

// Stored (colour, alpha) triplets. Eight of them are 24 bytes, taken as two overlapping 16-byte
// loads and sorted into colour and alpha lanes by byte shuffles (one instruction each with SSSE3;
// the plain SSE2 form shuffles word by word, so it reads the triplets one at a time instead).
struct Triplets {
    const uint8_t* s;
    const uint8_t* end;
    std::pair<uint16_t, uint8_t> operator()(int32_t k) const {
        return {LoadU16(s + 3 * size_t(k)), s[3 * size_t(k) + 2]};
    }
    std::pair<DibU16x8, DibU16x8> group(int32_t at) const {
        typedef uint8_t U8x16 __attribute__((vector_size(16)));
        U8x16 lo, hi;
        std::memcpy(&lo, s + 3 * size_t(at), 16);
        // Starting 8 bytes later, this load ends at byte 23, exactly the end of the eighth
        // triplet, so nothing beyond the group is read.
        std::memcpy(&hi, s + 3 * size_t(at) + 8, 16);
        // Selectors from 16 up pick from hi, where selector n is stream byte n - 8: 23 and 24 are
        // bytes 15 and 16, the colour of the sixth triplet.
        const U8x16 c = __builtin_shufflevector(lo, hi, 0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 23, 24, 26, 27, 29, 30);
        // Each alpha byte is doubled to fill a 16-bit lane, and the mask then keeps one copy: 20
        // becomes 0x1414, and & 31 gives 20 again.
        const U8x16 a = __builtin_shufflevector(lo, hi, 2, 2, 5, 5, 8, 8, 11, 11, 14, 14, 25, 25, 28, 28, 31, 31);
        return {DibU16x8(c), DibU16x8(a) & 31};
    }
    bool groupReadable() const { return end - s >= 24; }
};

// n stored triplets blended over n pixels of the image's own depth.
template <bool Wide, bool Shuffle>
[[gnu::always_inline]] inline void BlendColors(uint8_t* d, const uint8_t* s, const uint8_t* end, int32_t n,
                                               int32_t room) {
    if constexpr (Shuffle) {
        dibrow::BlendRun<Wide>(d, n, room, Triplets{s, end});
    } else {
        const Triplets t{s, end};
        // The lambda hides group(), so BlendRun can only fetch the triplets one by one.
        dibrow::BlendRun<Wide>(d, n, room, [&](int32_t k) { return t(k); });
    }
}

// Run-coded rows; from the row's start each code is read and drawn in one step, with ReadRun's
// checks.
template <bool Wide, bool Shuffle>
[[gnu::always_inline]] inline void DecodeRuns(uint8_t* dst, const uint8_t* p, const uint8_t* end, int32_t x,
                                              int32_t count) {
    // A span starting inside the row needs the general walk, which can enter a run part way. With
    // an opaque run of 10 at column 4 and x = 6, inside is 2 and copying starts 4 bytes into its
    // payload.
    if (x > 0) {
        WalkRowSpan<Run, ReadRun>(p, end, x, count, [&](const Run& r, int32_t inside, int32_t take, int32_t done) {
            uint8_t* d = dst + 2 * int64_t(done);
            if (r.code == RUN_TRANSLUCENT)
                BlendColors<Wide, false>(d, r.data + 3 * size_t(inside), end, take, count - done);
            else if (r.code == RUN_OPAQUE)
                std::memcpy(d, r.data + 2 * size_t(inside), 2 * size_t(take));
        });
        return;
    }
    if (!p) return;
    for (int32_t done = 0; done < count && end - p >= 3;) {
        const uint8_t c = *p;
        // Only take pixels are drawn, but the payload check and the step to the next run use the
        // full n. A run whose payload would pass the block's end is therefore not drawn at all.
        const int32_t n = LoadU16(p + 1), take = std::min(n, count - done);
        const uint8_t* data = p + 3;
        uint8_t* d = dst + 2 * int64_t(done);
        // Skipped pixels leave dst as it was, so the background shows through. A run of zero
        // pixels still moves p by three bytes, which keeps the loop finite.
        if (c == RUN_SKIP) {
            p = data;
        } else if (c == RUN_OPAQUE) {
            if (size_t(end - data) < 2 * size_t(n)) return;
            std::memcpy(d, data, 2 * size_t(take));
            p = data + 2 * size_t(n);
        } else if (c == RUN_TRANSLUCENT) {
            if (size_t(end - data) < 3 * size_t(n)) return;
            BlendColors<Wide, Shuffle>(d, data, end, take, count - done);
            p = data + 3 * size_t(n);
        } else {
            // Any other code ends the row; the rest of the span keeps its old contents.
            return;
        }
        done += take;
    }
}

template <bool Wide>
void DecodeRunsPlain(uint8_t* dst, const uint8_t* p, const uint8_t* end, int32_t x, int32_t count) {
    DecodeRuns<Wide, false>(dst, p, end, x, count);
}
#if defined(__x86_64__) || defined(__i386__)
// The target attribute covers this wrapper, and DecodeRuns is forced inline so that its shuffles
// are compiled for SSSE3 as well. Call it only after the processor check in ChooseRunDecoder.
template <bool Wide>
[[gnu::target("ssse3")]] void DecodeRunsSsse3(uint8_t* dst, const uint8_t* p, const uint8_t* end, int32_t x,
                                              int32_t count) {
    DecodeRuns<Wide, true>(dst, p, end, x, count);
}
#endif
using RunDecoder = void (*)(uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t);
template <bool Wide>
RunDecoder ChooseRunDecoder() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("ssse3")) return DecodeRunsSsse3<Wide>;
#endif
    return DecodeRunsPlain<Wide>;
}

}  // namespace

CDirectColorDib::~CDirectColorDib() = default;

// Old state is dropped before the new block is looked at, so a refused block leaves an empty
// image. Returns 1 when attached, else 0.
int CDirectColorDib::AttachC2(uint8_t* block, size_t size) {
    FreeOwnedBlock();
    m_pixels = nullptr;
    m_width = m_height = m_stride = 0;
    ClearFlags(DIB_PIXELS_VALID | DIB_BLOCK_ATTACHED);
    if (!block || size < C2_HEADER_SIZE) return 0;
    // Held in 64 bits so that the products below cannot overflow before they are compared.
    const int64_t width = LoadU32(block + C2_OFF_WIDTH);
    const int64_t height = LoadU32(block + C2_OFF_HEIGHT);
    if (width > INT32_MAX / 2 || height > INT32_MAX || width * height > kMaxPixels) return 0;
    const size_t have = size - C2_HEADER_SIZE;
    const bool runCoded = block[C2_OFF_RUNCODED] == 1;
    // The run-coded form must at least hold its table of 4 bytes a row; the offsets in it are
    // checked later by GetRow. A plain 100 x 50 image needs 10000 bytes after the header.
    if (runCoded ? uint64_t(4 * height) > have : uint64_t(2 * width * height) > have) return 0;
    m_block = block;
    m_blockSize = size;
    m_width = int32_t(width);
    m_height = int32_t(height);
    m_depth = int32_t(LoadU32(block + C2_OFF_DEPTH));
    m_stride = m_width * 2;
    // Points at the pixels of a plain block but at the row table of a run-coded one, so check
    // IsRunCoded before using it.
    m_pixels = block + C2_HEADER_SIZE;
    AddFlags(DIB_PIXELS_VALID | DIB_BLOCK_ATTACHED);
    return 1;
}

bool CDirectColorDib::AdoptBlock(std::vector<uint8_t>&& block) {
    if (!AdoptOwnedCopy(std::move(block), [this](uint8_t* b, size_t n) { return AttachC2(b, n); })) return false;
    if (IsRunCoded()) m_stride = -1;  // a built run-coded image has no row stride
    return true;
}

bool CDirectColorDib::IsRunCoded() const { return m_block && m_block[C2_OFF_RUNCODED] == 1; }

const uint8_t* CDirectColorDib::GetRow(int32_t y) const {
    if (!IsRunCoded() || y < 0 || y >= m_height) return nullptr;
    // Rows lie after the row table; an offset into the header or the table is no row (colour
    // conversions write into rows in place).
    const uint32_t off = LoadU32(m_pixels + 4 * size_t(y));
    // Offsets count from the start of the block, not from m_pixels. With 10 rows the lowest one
    // accepted is 55 + 40 = 95. The run readers treat the null result as an empty row.
    if (off >= m_blockSize || off < C2_HEADER_SIZE + 4 * size_t(m_height)) return nullptr;
    return m_block + off;
}

void CDirectColorDib::DecodeRow(uint8_t* dst, int32_t y, int32_t x, int32_t count) {
    if (!dst || !m_pixels || y < 0 || y >= m_height) return;
    // Columns left of the image are cut and their pixels in dst stay untouched: x = -3 with count
    // 10 becomes x = 0 with count 7, written 6 bytes further on.
    if (x < 0) {
        count += x;
        dst -= int64_t(x) * 2;
        x = 0;
    }
    if (count > m_width - x) count = m_width - x;
    if (count <= 0) return;
    if (!IsRunCoded()) {
        std::memcpy(dst, m_pixels + int64_t(y) * m_stride + 2 * int64_t(x), 2 * size_t(count));
        return;
    }
    // Translucent runs need the blend tables, which are built on the first run-coded row if they
    // do not exist yet.
    if (!BlendTablesBuilt()) BuildBlendTables();
    static const RunDecoder narrow = ChooseRunDecoder<false>(), wide = ChooseRunDecoder<true>();
    (m_depth == 16 ? wide : narrow)(dst, GetRow(y), BlockEnd(), x, count);
}

// The target picks the drawing code, since it knows its own pixel format; this side only says that
// the source is direct colour.
int CDirectColorDib::DrawRectInto(CDibRef target, const DibRect& src, const DibRect& dst) {
    if (!target) return 0;
    return target->ReceiveDirectColor(this, &src, &dst);
}

int CDirectColorDib::ReceiveTrueColor(CDib* source, const DibRect*, const DibRect*) {
    // The kind check is what makes the cast below valid. Both rectangles are ignored: the whole
    // section replaces this image's content.
    if (!source || source->GetKind() != Kind::Section) return 0;
    return BuildDirectColorFromSection(*this, static_cast<CSectionDib&>(*source));
}

// The pointer passed on may be unaligned, so fn should use LoadU16 and StoreU16. Alpha bytes are
// never handed out.
template <class Fn>
void CDirectColorDib::ForEachColor(Fn fn) {
    if (!m_pixels) return;
    if (!IsRunCoded()) {
        const size_t n = size_t(m_width) * size_t(m_height);
        for (size_t i = 0; i < n; ++i) fn(m_pixels + 2 * i);
        return;
    }
    const uint8_t* end = BlockEnd();
    for (int32_t y = 0; y < m_height; ++y) {
        Run r;
        for (const uint8_t* p = GetRow(y); ReadRun(p, end, r); p = r.next) {
            // Run holds const pointers; going through m_block gives a writable one to the same
            // byte.
            uint8_t* data = m_block + (r.data - m_block);
            if (r.code == RUN_TRANSLUCENT)
                for (int32_t i = 0; i < r.count; ++i) fn(data + 3 * size_t(i));
            else if (r.code == RUN_OPAQUE)
                for (int32_t i = 0; i < r.count; ++i) fn(data + 2 * size_t(i));
        }
    }
}

int CDirectColorDib::ConvertToDepth(int32_t depth) {
    if (depth != 15 && depth != 16) return 0;
    // Colours change only when their form does, so a second call leaves them alone.
    if (m_depth != depth && (m_depth == 15 || m_depth == 16)) {
        ForEachColor([depth](uint8_t* c) {
            const uint16_t v = LoadU16(c);
            StoreU16(c, depth == 16 ? Color15To16(v) : Color16To15(v));
        });
    }
    // The header is kept in step because AttachC2 and BuildBlockBytes take the depth from the
    // block, not from m_depth.
    if (m_block) StoreU32(m_block + C2_OFF_DEPTH, uint32_t(depth));
    m_depth = depth;
    return 1;
}

// Works on the stored colours, so repeated calls add up; there is no untouched copy to return to.
int CDirectColorDib::ApplyGamma(float exponent) {
    const int32_t depth = m_depth;
    ForEachColor([&](uint8_t* c) { StoreU16(c, ApplyGammaToColor(LoadU16(c), depth, exponent)); });
    return 1;
}

int32_t CDirectColorDib::GetPixel(int32_t x, int32_t y) {
    if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height) return -1;
    if (!IsRunCoded()) return 768;
    const uint8_t* end = BlockEnd();
    Run r;
    int32_t pos = 0;
    for (const uint8_t* p = GetRow(y); ReadRun(p, end, r); p = r.next) {
        pos += r.count;
        // pos is the column after the run, so the first run with pos > x holds x. With runs of 4
        // and 6 pixels, column 4 falls in the second.
        if (pos > x) return r.code == RUN_SKIP ? -1 : r.code == RUN_TRANSLUCENT ? 768 : 1792;
    }
    // Columns that the codes do not reach count as skipped.
    return -1;
}

// Reads the header's stored rectangle without scanning the pixels; it is refreshed only when
// BuildBlockBytes runs.
void CDirectColorDib::GetBounds(DibRect* out) {
    if (!out) return;
    *out = DibRect{0, 0, 0, 0};
    if (!m_block) return;
    out->left = int32_t(LoadU32(m_block + C2_OFF_BOUNDS));
    out->top = int32_t(LoadU32(m_block + C2_OFF_BOUNDS + 4));
    out->right = int32_t(LoadU32(m_block + C2_OFF_BOUNDS + 8));
    out->bottom = int32_t(LoadU32(m_block + C2_OFF_BOUNDS + 12));
}

CDibRef CDirectColorDib::Clone() {
    auto* copy = new (std::nothrow) CDirectColorDib();
    if (!copy) return CDibRef();
    CDibRef ref(copy);
    if (m_block) {
        std::vector<uint8_t> bytes(m_block, m_block + m_blockSize);
        if (!copy->AdoptBlock(std::move(bytes))) return CDibRef();
        // AdoptBlock gives a run-coded copy a stride of -1, while an attached original has twice
        // its width; copying the fields makes both agree.
        copy->m_depth = m_depth;
        copy->m_stride = m_stride;
    }
    return ref;
}

// Bounds are inclusive: a plain 4 x 3 image gives 0, 0, 3, 2, and an image without drawn pixels
// gives four zeros.
bool CDirectColorDib::BuildBlockBytes(std::vector<uint8_t>& out) {
    out.clear();
    if (!m_block) return false;
    out.assign(m_block, m_block + C2_HEADER_SIZE);
    DibRect b{0, 0, 0, 0};
    if (!IsRunCoded()) {
        if (m_width > 0 && m_height > 0) b = DibRect{0, 0, m_width - 1, m_height - 1};
        const size_t n = 2 * size_t(m_width) * size_t(m_height);
        out.insert(out.end(), m_pixels, m_pixels + n);
    } else {
        const uint8_t* end = BlockEnd();
        int32_t top = -1, left = INT32_MAX, bottom = -1, rowEnd = INT32_MIN;
        // Room for the row table comes first; each entry is then filled with the output size at
        // the moment its row begins.
        out.resize(C2_HEADER_SIZE + 4 * size_t(m_height));
        for (int32_t y = 0; y < m_height; ++y) {
            StoreU32(&out[C2_HEADER_SIZE + 4 * size_t(y)], uint32_t(out.size()));
            const uint8_t* row = GetRow(y);
            const uint8_t* p = row;
            Run r;
            int32_t x = 0;
            if (top < 0 && row && *row != RUN_END) top = y;
            while (ReadRun(p, end, r)) {
                // x is the run's first column. Skip 3 then opaque 5 gives left 3 and rowEnd 8,
                // stored as right edge 7.
                if (r.code != RUN_SKIP && top >= 0) {
                    bottom = y;
                    left = std::min(left, x);
                    rowEnd = std::max(rowEnd, x + r.count);
                }
                x += r.count;
                p = r.next;
            }
            // Only codes that read correctly are copied, and the end code is written anew, so a
            // missing or cut-off row still comes out properly ended.
            if (row && p > row) out.insert(out.end(), row, p);
            out.push_back(RUN_END);
        }
        if (bottom >= 0) b = DibRect{left, top, rowEnd - 1, bottom};
    }
    StoreU32(&out[C2_OFF_SIZE], uint32_t(out.size()));
    StoreU32(&out[C2_OFF_BOUNDS], uint32_t(b.left));
    StoreU32(&out[C2_OFF_BOUNDS + 4], uint32_t(b.top));
    StoreU32(&out[C2_OFF_BOUNDS + 8], uint32_t(b.right));
    StoreU32(&out[C2_OFF_BOUNDS + 12], uint32_t(b.bottom));
    // The live block gets the new bounds too, so GetBounds agrees with what was written out.
    std::memcpy(m_block + C2_OFF_BOUNDS, &out[C2_OFF_BOUNDS], 16);
    return true;
}

int CDirectColorDib::SaveToFile(const char* name) {
    if (!name) return 0;
    std::vector<uint8_t> bytes;
    if (!BuildBlockBytes(bytes)) return 0;
    return platform::WriteWholeFile(name, bytes) ? 1 : 0;
}
