// The DIB image library: the abstract image, its reference handle, rectangles, pixel depths and
// the helpers every kind shares. Three kinds exist: direct-colour "C2" images (DirectColorDib.h),
// palettised "CD" images (PalettizedDib.h) and true-colour sections in plain memory (SectionDib.h).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

class CDib;
struct CImageView;

// Inclusive rectangle: right and bottom belong to it.
struct DibRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct DibSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Image flags.
enum : uint16_t {
    DIB_PIXELS_VALID = 0x0001,
    DIB_HAS_ALPHA = 0x0002,
    DIB_FROM_BMP = 0x0008,
    DIB_FROM_TIFF = 0x0010,
    DIB_FROM_TARGA = 0x0020,
    DIB_BLOCK_ATTACHED = 0x0040,
    DIB_OWNS_DATA = 0x0080,
    DIB_DITHER = 0x0100,
    DIB_MATTE = 0x0200,
    DIB_KEEP_FIXED_COLORS = 0x0400,
    DIB_MAKE_FIXED_COLORS = 0x0800,
    DIB_COMPRESS = 0x1000,
};

// The row codes that run-coded "C2" and "CD" rows share; the palettised kind adds its own.
enum : uint8_t {
    RUN_END = 0,
    RUN_SKIP = 1,
    RUN_TRANSLUCENT = 2,
    RUN_OPAQUE = 3,
};

// A device context of the memory drawing layer: a view of some pixel memory that sections can be
// blitted to (the presentation surface, another section).
struct DibDC {
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    int32_t depth = 0;  // 8, 15, 16, 24 or 32
};

// Reference-counted handle through which images are created, passed and returned.
class CDibRef {
public:
    CDibRef() = default;
    // Takes over one reference the caller already holds (a new image starts with count 1).
    explicit CDibRef(CDib* adopt) : m_dib(adopt) {}
    CDibRef(const CDibRef& o);
    CDibRef(CDibRef&& o) noexcept : m_dib(o.m_dib), m_reserved(o.m_reserved) { o.m_dib = nullptr; }
    CDibRef& operator=(const CDibRef& o);
    CDibRef& operator=(CDibRef&& o) noexcept;
    ~CDibRef() { Release(); }

    CDib* Get() const { return m_dib; }
    CDib* operator->() const { return m_dib; }
    explicit operator bool() const { return m_dib != nullptr; }
    // Drops this handle's reference; the image is deleted with its last one.
    void Release();

private:
    CDib* m_dib = nullptr;
    uint16_t m_reserved = 0;
};

// The abstract image. The virtual operations keep the library's fixed slot order.
class CDib {
public:
    CDib() = default;
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    virtual int AttachData(uint8_t* block, size_t size);
    virtual ~CDib();
    // Receiving side of the double dispatch: this image is the target.
    virtual int ReceiveDirectColor(CDib* source, const DibRect* src, const DibRect* dst);
    virtual int ReceivePalettized(CDib* source, const DibRect* src, const DibRect* dst);
    virtual int ReceiveTrueColor(CDib* source, const DibRect* src, const DibRect* dst);
    virtual int ReceiveOther(CDib* source, const DibRect* src, const DibRect* dst);
    virtual int ReceiveStretched(CDib* source, const DibRect* src, const DibRect* dst);
    virtual int ReceiveDithered(CDib* source, const DibRect* src, const DibRect* dst);
    // Row decoding into destination pixels through the installed converter set.
    virtual void DecodeRow(uint8_t* dst, int32_t y, int32_t x, int32_t count);
    virtual void DecodeRowDoubled(uint8_t* dst, int32_t y, int32_t x, int32_t count, int32_t pitch);
    virtual int BlitToDC(DibDC* dc, int32_t x, int32_t y);
    virtual int StretchBlitToDC(DibDC* dc, const DibRect& src, const DibRect& dst);
    // Source side of the double dispatch: draws this image into target.
    virtual int DrawInto(CDibRef target, int32_t x, int32_t y);
    virtual int DrawRectInto(CDibRef target, const DibRect& src, const DibRect& dst);
    virtual int StretchDrawInto(CDibRef target, const DibRect& src, const DibRect& dst);
    virtual int DrawToView(const CImageView& view, const DibRect& dst);
    virtual int DrawRectToView(const CImageView& view, const DibRect& src, const DibRect& dst);
    virtual int DrawSpans(uint8_t* bits, DibRect src, DibRect dst, int32_t dstWidth,
                          int32_t dstHeight, int32_t dstPitch, int32_t dstDepth);
    virtual int ConvertToDepth(int32_t depth);
    virtual int ApplyGamma(float exponent);
    virtual void SetMaxColors(int32_t n);
    // Palette entries (aligned host copy, read only); null for kinds without one.
    virtual const uint16_t* GetPalette(int32_t* outCount);
    virtual int DitherDrawInto(CDibRef target, const DibRect& src, const DibRect& dst);
    virtual DibSize GetSize();
    virtual void SetColorKey(uint32_t key);
    virtual void Reserved(int32_t value);
    virtual int32_t GetPixel(int32_t x, int32_t y);
    virtual int SetPixel(int32_t x, int32_t y, uint32_t colorref);
    virtual void GetBounds(DibRect* out);
    virtual int32_t FindTopRow(int32_t x);
    virtual void BuildPairTable();
    virtual CDibRef Clone();
    virtual void FlipVertical();
    virtual void FlipHorizontal();
    virtual int SaveToFile(const char* name);
    // Writes the block into buffer (when not null) and returns its size; -1 for kinds without one.
    virtual int32_t Serialize(uint8_t* buffer);
    virtual void Validate();
    virtual int GetDC(DibDC** out);
    virtual const void* GetBitmap();
    virtual void ReleaseDC();
    // The image frees its block when destroyed: only for blocks allocated with new uint8_t[].
    virtual void SetOwnsData();

    // Reference counting (through CDibRef).
    void AddRef() { ++m_refCount; }
    // Returns true when the image was deleted.
    bool ReleaseRef();

    uint32_t RefCount() const { return m_refCount; }
    uint16_t Flags() const { return m_flags; }
    void SetFlags(uint16_t f) { m_flags = f; }
    void AddFlags(uint16_t f) { m_flags = uint16_t(m_flags | f); }
    void ClearFlags(uint16_t f) { m_flags = uint16_t(m_flags & ~f); }
    int32_t Depth() const { return m_depth; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t Stride() const { return m_stride; }
    uint8_t* Pixels() const { return m_pixels; }
    uint8_t* DataBlock() const { return m_block; }
    size_t DataBlockSize() const { return m_blockSize; }

    // Which kind this is, for callers that must pick an operation by kind.
    enum class Kind { DirectColor, Palettized, Section };
    virtual Kind GetKind() const = 0;

    // Convenience: Serialize into a vector (empty on failure).
    bool SerializeTo(std::vector<uint8_t>& out);

protected:
    // Frees the data block when it is owned, and forgets it.
    void FreeOwnedBlock();
    // Attaches the image to an owned copy of block through attach(bytes, size).
    template <class Attach>
    bool AdoptOwnedCopy(std::vector<uint8_t>&& block, Attach attach) {
        uint8_t* copy = new (std::nothrow) uint8_t[block.empty() ? 1 : block.size()];
        if (!copy) return false;
        if (!block.empty()) std::memcpy(copy, block.data(), block.size());
        const size_t size = block.size();
        block.clear();
        if (!attach(copy, size)) {
            delete[] copy;
            return false;
        }
        AddFlags(DIB_OWNS_DATA);
        return true;
    }

    uint32_t m_refCount = 1;
    uint16_t m_flags = 0;
    int32_t m_depth = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    uint8_t* m_pixels = nullptr;
    uint8_t* m_block = nullptr;
    size_t m_blockSize = 0;
};

// Equal-size clipping of a source rectangle against a source of sw x sh and a destination
// rectangle against a destination of dw x dh (both inclusive); the copy covers src from dst's
// top-left corner.
void ClipBlitRects(DibRect& src, DibRect& dst, int32_t sw, int32_t sh, int32_t dw, int32_t dh);

inline int32_t SaturatingAdd(int32_t a, int32_t b) {
    const int64_t v = int64_t(a) + b;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// Brings far-out coordinates into +-2^28, so clipping arithmetic cannot overflow; anything beyond
// lies outside every image and buffer anyway.
void ClampDibRect(DibRect& r);

// Clipping for double-size drawing of src into dst (inclusive rectangles); twiceWidth and
// twiceHeight are the doubled source size. Leaves src in source pixels, each covering 2 x 2
// destination pixels from dst's top-left corner.
void ClipDoubledRects(DibRect& src, DibRect& dst, int32_t twiceWidth, int32_t twiceHeight, int32_t dw,
                      int32_t dh);

// 5-bit per channel blend of two 15-bit colours, alpha 0..31.
inline uint16_t Blend555(uint16_t t, uint16_t s, int32_t a) {
    uint16_t out = 0;
    for (int shift = 0; shift <= 10; shift += 5) {
        const int32_t tc = (t >> shift) & 31, sc = (s >> shift) & 31;
        const int32_t v = std::clamp(tc + ((sc * a) >> 5) - ((tc * a) >> 5), 0, 31);
        out = uint16_t(out | (v << shift));
    }
    return out;
}

// Depth conversions of 16-bit colour words.
inline uint16_t Color15To16(uint16_t v) { return uint16_t(((v & 0xFFE0) << 1) | (v & 0x1F)); }
inline uint16_t Color16To15(uint16_t v) { return uint16_t(((v >> 1) & 0x7FE0) | (v & 0x1F)); }
inline uint16_t Rgb24To15(uint8_t r, uint8_t g, uint8_t b) {
    return uint16_t(((r & 0xF8) << 7) | ((g & 0xF8) << 2) | (b >> 3));
}
inline uint16_t Rgb24To16(uint8_t r, uint8_t g, uint8_t b) {
    return uint16_t(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// floor(M x (c / M)^g) per channel of maximum M (31, or 63 for the green of a 16-bit colour).
uint16_t ApplyGammaToColor(uint16_t v, int32_t depth, float exponent);

// Unaligned little-endian access to block and pixel memory. On a little-endian machine one load
// or store each: byte by byte, the compiler cannot merge them in pixel loops, where the
// destination might overlap the palette it reads.
inline uint16_t LoadU16(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    return uint16_t(p[0] | (p[1] << 8));
}
inline void StoreU16(uint8_t* p, uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 2);
        return;
    }
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline uint32_t LoadU32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
        return;
    }
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The library's modal messages ("Unsupported blt", "Compressed Files Not Supproted", "Failed To
// Write File"). By default they are the platform's modal message box; tests install a handler.
using DibMessageHandler = std::function<void(const char* text, const char* caption)>;
void SetDibMessageHandler(DibMessageHandler handler);  // empty: back to the default
void DibMessageBox(const char* text, const char* caption);

// Creation of empty images (the readers are in DibFile.h).
CDibRef CreateSectionDib(DibSize size, int32_t depth);
CDibRef CreatePalettizedDib();
