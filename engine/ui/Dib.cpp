/*
 * Counts references to images, supplies do-nothing fallbacks for image operations, and drives
 * row-by-row drawing into raw pixel memory. A view drawing call goes to DrawSpans, which clips
 * both rectangles, puts the converter set for the destination depth into a process-wide slot, and
 * then has the image kind decode one source row at a time. Drawing into another image goes through
 * DrawRectInto instead, which draws nothing until a kind overrides it. Handles share the count
 * kept in the image, and the last release deletes the image with any block it owns.
 */
#include "engine/ui/Dib.h"

#include <algorithm>
#include <utility>

#include "engine/core/DebugPrintf.h"
#include "engine/ui/DibBlendTables.h"
#include "engine/ui/ImageView.h"
#include "platform/Window.h"

// ---- CDibRef ----

CDibRef::CDibRef(const CDibRef& o) : m_dib(o.m_dib), m_reserved(o.m_reserved) {
    if (m_dib) m_dib->AddRef();
}

CDibRef& CDibRef::operator=(const CDibRef& o) {
    if (this != &o) {
        // The new reference is taken before the old one is dropped, so the count of an image both
        // handles name cannot pass through zero.
        if (o.m_dib) o.m_dib->AddRef();
        Release();
        m_dib = o.m_dib;
    }
    return *this;
}

CDibRef& CDibRef::operator=(CDibRef&& o) noexcept {
    // Without this test a self-move would release the image and leave the handle empty.
    if (this != &o) {
        Release();
        m_dib = o.m_dib;
        o.m_dib = nullptr;
    }
    return *this;
}

void CDibRef::Release() {
    // The handle is emptied before the count drops, so a second Release does nothing.
    CDib* d = m_dib;
    m_dib = nullptr;
    if (d) d->ReleaseRef();
}

// ---- CDib defaults: operations a kind does not support do nothing and return 0 ----

CDib::~CDib() { FreeOwnedBlock(); }

// Deletes the image at count zero, so it must come from new, and a caller that gets true must not
// touch it again.
bool CDib::ReleaseRef() {
    if (m_refCount > 0) --m_refCount;
    if (m_refCount == 0) {
        delete this;
        return true;
    }
    return false;
}

void CDib::FreeOwnedBlock() {
    // A block without DIB_OWNS_DATA belongs to someone else and is merely forgotten.
    if (m_block && (m_flags & DIB_OWNS_DATA)) delete[] m_block;
    m_block = nullptr;
    m_blockSize = 0;
    m_flags = uint16_t(m_flags & ~DIB_OWNS_DATA);
}

// Returning 0 also makes AdoptOwnedCopy treat the attachment as failed and free its copy.
int CDib::AttachData(uint8_t*, size_t) { return 0; }
int CDib::ReceiveDirectColor(CDib*, const DibRect*, const DibRect*) { return 0; }
int CDib::ReceivePalettized(CDib*, const DibRect*, const DibRect*) { return 0; }
int CDib::ReceiveTrueColor(CDib*, const DibRect*, const DibRect*) { return 0; }
int CDib::ReceiveOther(CDib*, const DibRect*, const DibRect*) { return 0; }
int CDib::ReceiveStretched(CDib*, const DibRect*, const DibRect*) { return 0; }
int CDib::ReceiveDithered(CDib*, const DibRect*, const DibRect*) { return 0; }
void CDib::DecodeRow(uint8_t*, int32_t, int32_t, int32_t) {}
void CDib::DecodeRowDoubled(uint8_t*, int32_t, int32_t, int32_t, int32_t) {}
int CDib::BlitToDC(DibDC*, int32_t, int32_t) { return 0; }
int CDib::StretchBlitToDC(DibDC*, const DibRect&, const DibRect&) { return 0; }

int CDib::DrawInto(CDibRef target, int32_t x, int32_t y) {
    // Both rectangles reach one pixel past the image; the clipping trims them.
    DibRect src{0, 0, m_width, m_height};
    // Near the top of the range the sum sticks at INT32_MAX instead of overflowing.
    DibRect dst{x, y, SaturatingAdd(x, m_width), SaturatingAdd(y, m_height)};
    return DrawRectInto(std::move(target), src, dst);
}

int CDib::DrawRectInto(CDibRef, const DibRect&, const DibRect&) { return 0; }
int CDib::StretchDrawInto(CDibRef, const DibRect&, const DibRect&) { return 0; }

int CDib::DrawToView(const CImageView& view, const DibRect& dst) {
    DibRect src{0, 0, m_width, m_height};
    return DrawSpans(view.bits, src, dst, view.width, view.height, view.pitch, view.bitsPerPixel);
}

int CDib::DrawRectToView(const CImageView& view, const DibRect& src, const DibRect& dst) {
    return DrawSpans(view.bits, src, dst, view.width, view.height, view.pitch, view.bitsPerPixel);
}

// The span driver shared by the kinds: clip, pick the converter set of the destination depth
// once, then decode row by row straight into the destination.
int CDib::DrawSpans(uint8_t* bits, DibRect s, DibRect d, int32_t dstWidth, int32_t dstHeight,
                    int32_t dstPitch, int32_t dstDepth) {
    if (!bits) return 0;
    if (!BlendTablesBuilt()) BuildBlendTables();
    // Measured before clamping and clipping, which would spoil the ratio. Halving rounds down: a
    // source of 0..9 matches a destination of 0..19 or 0..20, and both axes must agree.
    const bool doubled = (int64_t(s.right) - s.left + 1) == (int64_t(d.right) - d.left + 1) / 2 &&
                         (int64_t(s.bottom) - s.top + 1) == (int64_t(d.bottom) - d.top + 1) / 2;
    ClampDibRect(s);
    ClampDibRect(d);
    if (doubled)
        ClipDoubledRects(s, d, 2 * m_width, 2 * m_height, dstWidth, dstHeight);
    else
        ClipBlitRects(s, d, m_width, m_height, dstWidth, dstHeight);
    // A rectangle with right == left - 1 is empty but passes, so row decoders must accept a count
    // of 0 and the call still returns 1.
    if (s.right < s.left - 1 || s.bottom < s.top - 1) return 0;
    const DibConverterSet* set = GetConverterSet(dstDepth);
    if (!set) return 0;  // no 8-bit destinations
    // Must precede the loop, since DecodeRow receives no depth or converter set of its own.
    InstallConverterSet(set);
    const int64_t bpp = set->bytesPerPixel;
    const int32_t count = s.right - s.left + 1;
    // Signed 64-bit offsets keep large surfaces from overflowing and let dstPitch be negative.
    uint8_t* origin = bits + int64_t(d.top) * dstPitch + int64_t(d.left) * bpp;
    for (int32_t y = s.top; y <= s.bottom; ++y) {
        // In doubled mode source row s.top + 3 starts at destination row d.top + 6.
        if (doubled)
            DecodeRowDoubled(origin + 2 * int64_t(y - s.top) * dstPitch, y, s.left, count, dstPitch);
        else
            DecodeRow(origin + int64_t(y - s.top) * dstPitch, y, s.left, count);
    }
    return 1;
}
int CDib::ConvertToDepth(int32_t) { return 0; }
int CDib::ApplyGamma(float) { return 0; }
void CDib::SetMaxColors(int32_t) {}
const uint16_t* CDib::GetPalette(int32_t* outCount) {
    if (outCount) *outCount = 0;
    return nullptr;
}
int CDib::DitherDrawInto(CDibRef, const DibRect&, const DibRect&) { return 0; }
DibSize CDib::GetSize() { return DibSize{m_width, m_height}; }
void CDib::SetColorKey(uint32_t) {}
void CDib::Reserved(int32_t) {}
int32_t CDib::GetPixel(int32_t, int32_t) { return -1; }
int CDib::SetPixel(int32_t, int32_t, uint32_t) { return 0; }
void CDib::GetBounds(DibRect* out) {
    if (out) *out = DibRect{0, 0, m_width - 1, m_height - 1};
}
int32_t CDib::FindTopRow(int32_t) { return 0; }
void CDib::BuildPairTable() {}
CDibRef CDib::Clone() { return CDibRef(); }
void CDib::FlipVertical() {}
void CDib::FlipHorizontal() {}
int CDib::SaveToFile(const char*) { return 0; }
// Negative rather than 0, because SerializeTo takes 0 as a valid empty block.
int32_t CDib::Serialize(uint8_t*) { return -1; }

void CDib::Validate() {
    if (!(m_flags & (DIB_FROM_BMP | DIB_FROM_TIFF | DIB_BLOCK_ATTACHED))) DebugPrintf("Invalid DIB");
}

int CDib::GetDC(DibDC** out) {
    if (out) *out = nullptr;
    return 0;
}
const void* CDib::GetBitmap() { return nullptr; }
void CDib::ReleaseDC() {}
void CDib::SetOwnsData() { AddFlags(DIB_OWNS_DATA); }

bool CDib::SerializeTo(std::vector<uint8_t>& out) {
    out.clear();
    // The first pass measures and the second writes; if their sizes differ, the vector is emptied
    // rather than left half valid.
    int32_t size = Serialize(nullptr);
    if (size < 0) return false;
    out.resize(size_t(size));
    int32_t written = Serialize(out.data());
    if (written != size) {
        out.clear();
        return false;
    }
    return true;
}

// ---- shared helpers ----

void ClampDibRect(DibRect& r) {
    for (int32_t* v : {&r.left, &r.top, &r.right, &r.bottom}) *v = std::clamp(*v, -(1 << 28), 1 << 28);
}

namespace {
// Left and top edges: whatever lies before either image's edge is cut from both rectangles.
void ClipLeadingEdges(DibRect& s, DibRect& d) {
    // The source goes first, and each later step can only raise the other edge, so both end at 0
    // or more. With s.left = 2 and d.left = -4 the result is 6 and 0; the right edges stay put, so
    // the rectangles shrink.
    if (s.left < 0) {
        d.left -= s.left;
        s.left = 0;
    }
    if (d.left < 0) {
        s.left -= d.left;
        d.left = 0;
    }
    if (s.top < 0) {
        d.top -= s.top;
        s.top = 0;
    }
    if (d.top < 0) {
        s.top -= d.top;
        d.top = 0;
    }
}
}  // namespace

void ClipBlitRects(DibRect& s, DibRect& d, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
    // Leading edges must be settled first, because the size comparison below measures from them.
    ClipLeadingEdges(s, d);
    if (s.right > sw - 1) s.right = sw - 1;
    if (d.right > dw - 1) d.right = dw - 1;
    if (s.bottom > sh - 1) s.bottom = sh - 1;
    if (d.bottom > dh - 1) d.bottom = dh - 1;
    // Trims the source to the destination's extent: source 0..99 drawn at 90..189 on a width of
    // 100 leaves 90..99, so the source becomes 0..9. A destination wholly past the edge gives a
    // negative extent, which DrawSpans rejects.
    if (s.right - s.left > d.right - d.left) s.right = s.left + (d.right - d.left);
    if (s.bottom - s.top > d.bottom - d.top) s.bottom = s.top + (d.bottom - d.top);
}

void ClipDoubledRects(DibRect& s, DibRect& d, int32_t w2, int32_t h2, int32_t dw, int32_t dh) {
    // Work in doubled source coordinates so a source rectangle anywhere in the image draws its own
    // part, and keep whole source pixels: every one covers two columns and two rows.
    DibRect t{2 * s.left, 2 * s.top, 2 * s.right + 1, 2 * s.bottom + 1};
    ClipLeadingEdges(t, d);
    // Where either edge reaches past its image by k, both drop by k.
    auto cut = [](int32_t& a, int32_t& b, int32_t k) {
        if (k > 0) {
            a -= k;
            b -= k;
        }
    };
    cut(t.right, d.right, t.right - (w2 - 1));
    // Uses the edges already lowered by the line above. Source columns 0..9 double to 0..19; drawn
    // at 5..24 on a width of 16, k is 9, leaving 0..10 and 5..15.
    cut(t.right, d.right, d.right - (dw - 1));
    cut(t.bottom, d.bottom, t.bottom - (h2 - 1));
    cut(t.bottom, d.bottom, d.bottom - (dh - 1));
    // An odd left edge is the second half of a source pixel, so that half is skipped. With t.left
    // = 3 and d.left = 0 they become 4 and 1: drawing starts at source column 2, and destination
    // column 0 stays untouched.
    if (t.left & 1) {
        ++t.left;
        ++d.left;
    }
    if (t.top & 1) {
        ++t.top;
        ++d.top;
    }
    // An even right edge is a first half without its partner: 10 drops to 9, so the last source
    // column is 4.
    if (!(t.right & 1)) {
        --t.right;
        --d.right;
    }
    if (!(t.bottom & 1)) {
        --t.bottom;
        --d.bottom;
    }
    // Left is now even and right odd, so 4..9 halves exactly to 2..4.
    s.left = t.left >> 1;
    s.top = t.top >> 1;
    s.right = (t.right - 1) >> 1;
    s.bottom = (t.bottom - 1) >> 1;
}

namespace {
// A function-local static is constructed on first use, so a handler can be installed even during
// static initialisation elsewhere.
DibMessageHandler& MessageHandler() {
    static DibMessageHandler handler;
    return handler;
}
}  // namespace

void SetDibMessageHandler(DibMessageHandler handler) { MessageHandler() = std::move(handler); }

void DibMessageBox(const char* text, const char* caption) {
    DibMessageHandler& h = MessageHandler();
    // An installed handler replaces the platform box entirely; on either path null strings arrive
    // as empty ones.
    if (h) {
        h(text ? text : "", caption ? caption : "");
        return;
    }
    platform::MessageBox(text ? text : "", caption ? caption : "", platform::MB_OK);
}
