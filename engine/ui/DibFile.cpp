/*
 * Turns the bytes of an image file into an image object, choosing the reader by the first bytes of
 * the data. BMP, TIFF and Targa pixels are copied into a new section with the top row first, while
 * the two formats starting with "CD" and "C2" are attached to the caller's block. LoadDibFromFile
 * therefore settles who owns the buffer only after it has seen which of the two happened. The
 * section readers check sizes against the data before they create the section, and set
 * DIB_PIXELS_VALID as their last step.
 */
#include "engine/ui/DibFile.h"

#include <algorithm>
#include <new>

#include "engine/core/DebugPrintf.h"
#include "engine/ui/DirectColorDib.h"
#include "engine/ui/PalettizedDib.h"
#include "engine/ui/SectionDib.h"
#include "platform/FileSystem.h"

namespace {

// Bounds-checked field access over a block, little- or big-endian; a read outside the block
// gives 0 and marks the reader failed.
class FieldReader {
public:
    FieldReader(const uint8_t* data, size_t size, bool bigEndian) : m_data(data), m_size(size), m_be(bigEndian) {}
    bool Ok() const { return m_ok; }
    // Comparing n with what is left after offset, instead of adding the two, keeps huge offsets
    // from wrapping round.
    bool Has(uint64_t offset, uint64_t n) const { return offset <= m_size && n <= m_size - offset; }
    uint32_t U8(uint64_t off) {
        if (!Has(off, 1)) return Fail();
        return m_data[off];
    }
    uint32_t U16(uint64_t off) {
        if (!Has(off, 2)) return Fail();
        const uint8_t* p = m_data + off;
        return m_be ? uint32_t((p[0] << 8) | p[1]) : uint32_t(p[0] | (p[1] << 8));
    }
    uint32_t U32(uint64_t off) {
        if (!Has(off, 4)) return Fail();
        const uint8_t* p = m_data + off;
        return m_be ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                    : LoadU32(p);
    }

private:
    // The failure sticks, so a caller can read several fields in a row and test Ok() once before
    // using them.
    uint32_t Fail() {
        m_ok = false;
        return 0;
    }
    const uint8_t* m_data;
    size_t m_size;
    bool m_be;
    bool m_ok = true;
};

// The image goes into ref at once, so the readers can return ref at any point and use the raw
// pointer only while ref holds the image. On a failed allocation ref is left as it was and the
// result is null.
CSectionDib* NewSection(uint16_t kindFlag, CDibRef& ref) {
    auto* dib = new (std::nothrow) CSectionDib();
    if (!dib) return nullptr;
    dib->AddFlags(kindFlag);
    ref = CDibRef(dib);
    return dib;
}

}  // namespace

// Targa has no signature, so it is tested last, by its first three bytes: no ID field, no colour
// map, then type 2 or 10. A Targa file with an ID field is reported as Unknown.
DibFileKind GetDibFileKind(const uint8_t* d, size_t size) {
    if (!d || size < 2) return DibFileKind::Unknown;
    if (d[0] == 'B' && d[1] == 'M') return DibFileKind::Bmp;
    if (d[0] == 'C' && d[1] == 'D') return DibFileKind::Palettized;
    if ((d[0] == 'M' && d[1] == 'M') || (d[0] == 'I' && d[1] == 'I')) return DibFileKind::Tiff;
    if (d[0] == 'C' && d[1] == '2') return DibFileKind::DirectColor;
    if (size >= 3 && d[0] == 0 && d[1] == 0) {
        if (d[2] == 2) return DibFileKind::TargaRaw;
        if (d[2] == 10) return DibFileKind::TargaRle;
    }
    return DibFileKind::Unknown;
}

namespace {

// One colour channel of a bit-field pixel widened (or narrowed) to 8 bits; 0 without a mask.
struct BitField {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t max = 0;
    // Finds the lowest set bit and the largest value of the field: mask 0x7E0 gives shift 5 and
    // max 63. The early return matters, because the loop would never end on a zero mask.
    explicit BitField(uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        max = m >> shift;
    }
    uint8_t Get(uint32_t px) const {
        if (!max) return 0;
        const uint64_t v = (px & mask) >> shift;
        // Scales to 0..255 and rounds to nearest: in a 5-bit field 31 becomes 255 and 16 becomes
        // (16 * 255 + 15) / 31 = 132. The product needs 64 bits when the mask is wide.
        return uint8_t((v * 255 + max / 2) / max);
    }
};

}  // namespace

// A rejected file still gives a non-null reference, to an image without DIB_PIXELS_VALID; the
// reference is empty only when the object could not be allocated. Field offsets count from the
// start of the file, with the info header at 14.
CDibRef ReadBmpSection(const uint8_t* data, size_t size) {
    CDibRef ref;
    CSectionDib* dib = NewSection(DIB_FROM_BMP, ref);
    if (!dib) return ref;
    FieldReader f(data, size, false);
    const uint32_t fileOffset = f.U32(10);
    const uint32_t infoSize = f.U32(14);
    const int32_t width = int32_t(f.U32(18));
    const int32_t rawHeight = int32_t(f.U32(22));
    const uint32_t depth = f.U16(28);
    const uint32_t compression = f.U32(30);
    // INT32_MIN is refused because it has no positive counterpart, so the negation below would
    // overflow.
    if (!f.Ok() || infoSize < 40 || rawHeight == INT32_MIN) return ref;
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    // Uncompressed rows only, plain or with bit-field masks.
    const bool bitFields = compression == 3;
    if (compression != 0 && !(bitFields && (depth == 16 || depth == 32))) return ref;
    if (width <= 0 || depth == 0 || depth > 32) return ref;
    // Without masks 16-bit pixels are 5-5-5 and 32-bit ones blue in the low byte. The masks follow
    // a 40-byte info header and sit inside the longer ones at the same place; alpha only there.
    uint32_t red = depth == 16 ? 0x7C00 : 0xFF0000, green = depth == 16 ? 0x3E0 : 0xFF00, blue = depth == 16 ? 0x1F : 0xFF;
    uint32_t alphaMask = 0;
    if (bitFields) {
        red = f.U32(54);
        green = f.U32(58);
        blue = f.U32(62);
        // The alpha mask takes bytes 52 to 55 of the info header, so it exists only from a length
        // of 56 on. After a 40-byte header, offset 66 is already past the three colour masks.
        if (infoSize >= 56) alphaMask = f.U32(66);
        if (!f.Ok()) return ref;
    }
    // The bits start where the file header says; a missing or impossible offset falls back to
    // directly after the info header (and its masks, or a full colour table for 8-bit images).
    uint64_t bitsAt = uint64_t(fileOffset);
    // For an 8-bit image with a 40-byte header the fallback is 14 + 40 + 1024 = 1078; for a
    // bit-field image with that header it is 14 + 40 + 12 = 66.
    if (bitsAt < 14 + uint64_t(infoSize) || bitsAt >= size)
        bitsAt = 14 + uint64_t(infoSize) + (depth == 8 ? 1024 : 0) + (bitFields && infoSize == 40 ? 12 : 0);
    // File rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which take 12 bytes. With
    // depth at most 32 and both sides below 2^31, the product with the height still fits in 64
    // bits.
    const uint64_t fileRow = ((uint64_t(width) * depth + 31) / 32) * 4;
    // The rows must all be in the file before any memory is taken for them.
    if (!f.Has(bitsAt, fileRow * uint64_t(height))) return ref;
    // Pixels whose layout is one of the section's own are copied; any other masks are decoded.
    int32_t sectionDepth = int32_t(depth);
    bool decode = false;
    if (depth == 16) {
        // Depth 15 stands for 5-5-5 in the section and 16 for 5-6-5. Any other 16-bit layout is
        // widened to 24 bits, which leaves no room for alpha.
        if (red == 0x7C00 && green == 0x3E0 && blue == 0x1F) sectionDepth = 15;
        else if (!(red == 0xF800 && green == 0x7E0 && blue == 0x1F)) sectionDepth = 24, decode = true;
    } else if (depth == 32) {
        decode = !(red == 0xFF0000 && green == 0xFF00 && blue == 0xFF && (alphaMask == 0 || alphaMask == 0xFF000000u));
    }
    if (!dib->CreateSection(width, height, sectionDepth)) return ref;
    const size_t copy = std::min<size_t>(size_t(fileRow), size_t(dib->Stride()));
    const BitField r(red), g(green), b(blue), a(alphaMask);
    for (int32_t y = 0; y < height; ++y) {
        // A positive height means the file stores the bottom row first, so in an image 4 rows high
        // section row 0 comes from file row 3.
        const int32_t fileY = topDown ? y : height - 1 - y;
        const uint8_t* s = data + bitsAt + uint64_t(fileY) * fileRow;
        uint8_t* d = dib->Pixels() + size_t(y) * size_t(dib->Stride());
        if (!decode) {
            std::memcpy(d, s, copy);
            continue;
        }
        // Bytes per decoded pixel: 3 for widened 16-bit pixels, 4 for 32-bit ones, which keep
        // their alpha.
        const int32_t out = sectionDepth / 8;
        for (int32_t x = 0; x < width; ++x, d += out) {
            const uint32_t px = depth == 16 ? LoadU16(s + 2 * size_t(x)) : LoadU32(s + 4 * size_t(x));
            d[0] = b.Get(px);
            d[1] = g.Get(px);
            d[2] = r.Get(px);
            if (out == 4) d[3] = a.Get(px);
        }
    }
    dib->AddFlags(DIB_PIXELS_VALID);
    return ref;
}

// Walks the first directory for the tags it needs, then copies the strips into a 24-bit section.
// As with BMP, a failure returns the image without DIB_PIXELS_VALID, even if some rows have been
// written by then.
CDibRef ReadTiffSection(const uint8_t* data, size_t size) {
    CDibRef ref;
    CSectionDib* dib = NewSection(DIB_FROM_TIFF, ref);
    if (!dib || size < 8) return ref;
    FieldReader f(data, size, data[0] == 'M');
    const uint64_t ifd = f.U32(4);
    const uint32_t entries = f.U16(ifd);
    if (!f.Ok()) return ref;
    uint32_t width = 0, height = 0, compression = 1, samples = 1, stripValue = 0, stripCount = 0, stripType = 4;
    // Without the tag this default exceeds any accepted height, so the whole image counts as one
    // strip.
    uint32_t rowsPerStrip = UINT32_MAX;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t e = ifd + 2 + 12 * uint64_t(i);
        const uint32_t tag = f.U16(e), type = f.U16(e + 2), count = f.U32(e + 4);
        if (!f.Ok()) return ref;
        const bool isShort = type == 3 || type == 8;
        // A 16-bit value sits in the first two bytes of the 4-byte field. Read as 32 bits from a
        // big-endian file, a width of 640 would come out as 640 * 65536.
        const uint32_t value = isShort ? f.U16(e + 8) : f.U32(e + 8);
        switch (tag) {
            case 256: width = value; break;
            case 257: height = value; break;
            case 259: compression = value; break;
            case 273:
                stripValue = value;
                stripCount = count;
                stripType = type;
                break;
            case 277: samples = value; break;
            case 278: rowsPerStrip = value; break;
            default: break;
        }
    }
    if (compression != 1) {
        // Compressed strips cannot be read as pixels; the image stays empty.
        DibMessageBox("Compressed Files Not Supproted", "TIFF");
        return ref;
    }
    // The limit on both sides keeps the size products below within 64 bits, and a zero
    // rowsPerStrip would divide by zero in the strip count.
    if (width > 65535 || height > 65535 || rowsPerStrip == 0) return ref;
    if (uint64_t(width) * height * (samples == 3 ? 3 : 4) > size) return ref;  // more pixels than the file holds
    if (!dib->CreateSection(int32_t(width), int32_t(height), 24)) return ref;
    const bool single = rowsPerStrip >= height || stripCount <= 1;
    const bool shortTable = stripType == 3 || stripType == 8;
    auto stripOffset = [&](uint32_t k) -> uint64_t {
        if (single) return stripValue;
        return shortTable ? f.U16(uint64_t(stripValue) + 2 * uint64_t(k)) : f.U32(uint64_t(stripValue) + 4 * uint64_t(k));
    };
    uint8_t* pixels = dib->Pixels();
    const size_t stride = size_t(dib->Stride());
    if (samples == 3) {
        // Rounded up, so the last strip may be short: 100 rows at 32 per strip make 4 strips, the
        // last with 4 rows.
        const uint32_t strips = single ? 1 : (height + rowsPerStrip - 1) / rowsPerStrip;
        const uint32_t perStrip = single ? height : rowsPerStrip;
        for (uint32_t k = 0; k < strips; ++k) {
            const uint64_t at = stripOffset(k);
            const uint32_t first = k * perStrip;
            const uint32_t rows = std::min(perStrip, height - first);
            // A failed table read yields offset 0, which Has() alone could accept, so Ok() must be
            // tested too.
            if (!f.Ok() || !f.Has(at, uint64_t(rows) * width * 3)) return ref;
            for (uint32_t r = 0; r < rows; ++r) {
                const uint8_t* s = data + at + uint64_t(r) * width * 3;
                uint8_t* d = pixels + size_t(first + r) * stride;
                for (uint32_t x = 0; x < width; ++x) {
                    // The file holds red, green, blue; the section wants blue first.
                    d[3 * x] = s[3 * x + 2];
                    d[3 * x + 1] = s[3 * x + 1];
                    d[3 * x + 2] = s[3 * x];
                }
            }
        }
    } else {
        const uint64_t at = stripOffset(0);
        if (!f.Ok() || !f.Has(at, uint64_t(width) * height * 4)) return ref;
        uint8_t* alpha = dib->CreateAlphaPlane();
        if (!alpha) return ref;
        const uint8_t* s = data + at;
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* d = pixels + size_t(y) * stride;
            for (uint32_t x = 0; x < width; ++x, s += 4) {
                d[3 * x] = s[2];
                d[3 * x + 1] = s[1];
                d[3 * x + 2] = s[0];
                // The alpha plane has exactly width bytes per row, whereas the pixel rows are
                // stride bytes apart.
                alpha[size_t(y) * width + x] = s[3];
            }
        }
    }
    dib->AddFlags(DIB_PIXELS_VALID);
    return ref;
}

// Run-length data is expanded into a plain buffer first, so one loop can then flip the rows and
// split off alpha for both kinds. Failures return the image without DIB_PIXELS_VALID, as in the
// other section readers.
CDibRef ReadTargaSection(const uint8_t* data, size_t size) {
    CDibRef ref;
    CSectionDib* dib = NewSection(DIB_FROM_TARGA, ref);
    if (!dib || size < 18) return ref;
    const uint32_t width = LoadU16(data + 12), height = LoadU16(data + 14);
    const uint32_t bpp = data[16] == 24 ? 3 : 4;
    const bool topDown = (data[17] & 0x20) != 0;
    const bool rle = data[2] == 10;
    // The pixels follow the 18-byte header and the ID field, whose length is in byte 0.
    const size_t start = 18 + size_t(data[0]);
    const size_t total = size_t(width) * height * bpp;
    // A packet of 1 + bpp bytes gives at most 128 pixels: more pixels than that cannot be there.
    if (start > size || (rle ? uint64_t(width) * height > 128 * uint64_t(size - start) : total > size - start))
        return ref;
    if (!dib->CreateSection(int32_t(width), int32_t(height), 24)) return ref;
    std::vector<uint8_t> expanded;
    const uint8_t* src = nullptr;
    if (rle) {
        // Packets may run across row ends; a packet past the last pixel is cut there.
        expanded.resize(total);
        size_t out = 0, in = start;
        while (out < total) {
            if (in >= size) return ref;
            const uint8_t packet = data[in++];
            // The low 7 bits hold the count less one, and the top bit marks a repeat. With 3-byte
            // pixels, 0x83 repeats one pixel 4 times, while 0x03 is followed by 4 pixels of its
            // own, 12 bytes.
            const size_t n = size_t(packet & 0x7F) + 1;
            if (packet & 0x80) {
                if (size - in < bpp) return ref;
                for (size_t k = 0; k < n && out < total; ++k, out += bpp) std::memcpy(&expanded[out], data + in, bpp);
                in += bpp;
            } else {
                const size_t bytes = std::min(n * bpp, total - out);
                // At this point in is never beyond size, so the subtraction cannot wrap. Only a
                // packet cut at the last pixel can move in further, and that one also ends the
                // loop.
                if (size - in < bytes) return ref;
                std::memcpy(&expanded[out], data + in, bytes);
                out += bytes;
                in += n * bpp;
            }
        }
        src = expanded.data();
    } else {
        src = data + start;
    }
    uint8_t* alpha = bpp == 4 ? dib->CreateAlphaPlane() : nullptr;
    if (bpp == 4 && !alpha) return ref;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t fileRow = topDown ? y : height - 1 - y;
        const uint8_t* s = src + size_t(fileRow) * width * bpp;
        uint8_t* d = dib->Pixels() + size_t(y) * size_t(dib->Stride());
        for (uint32_t x = 0; x < width; ++x, s += bpp) {
            // Targa stores blue first, as the section does, so the colour bytes need no swap.
            std::memcpy(d + 3 * x, s, 3);
            if (alpha) alpha[size_t(y) * width + x] = s[3];
        }
    }
    dib->AddFlags(DIB_PIXELS_VALID);
    return ref;
}

// Only the "CD" and "C2" images are attached to block; the section readers copy from it. A caller
// must therefore keep block alive until it knows which kind it got, by comparing DataBlock() with
// block as LoadDibFromFile does.
CDibRef CreateDibFromMemory(uint8_t* block, size_t size) {
    switch (GetDibFileKind(block, size)) {
        case DibFileKind::Bmp: return ReadBmpSection(block, size);
        case DibFileKind::Tiff: return ReadTiffSection(block, size);
        case DibFileKind::TargaRaw:
        case DibFileKind::TargaRle: return ReadTargaSection(block, size);
        case DibFileKind::Palettized: {
            auto* dib = new (std::nothrow) CPalettizedDib();
            if (!dib) return CDibRef();
            CDibRef ref(dib);
            // A failed attach returns an empty reference, unlike a failed section reader, so
            // LoadDibFromFile sees no image and frees the buffer itself.
            if (!dib->AttachData(block, size)) return CDibRef();
            return ref;
        }
        case DibFileKind::DirectColor: {
            auto* dib = new (std::nothrow) CDirectColorDib();
            if (!dib) return CDibRef();
            CDibRef ref(dib);
            if (!dib->AttachC2(block, size)) return CDibRef();
            return ref;
        }
        default: return CDibRef();
    }
}

// Gives an empty reference when the name is null, the file cannot be read, memory runs out or the
// kind is unknown. A BMP, TIFF or Targa file with bad contents gives a non-null reference, so test
// DIB_PIXELS_VALID before using its pixels.
CDibRef LoadDibFromFile(const char* name) {
    if (!name) return CDibRef();
    std::vector<uint8_t> file;
    if (!platform::ReadWholeFile(name, file)) {
        DebugPrintf("Failed File Open");
        return CDibRef();
    }
    // The file's bytes followed by 20 zero bytes.
    uint8_t* buffer = new (std::nothrow) uint8_t[file.size() + 20]();
    if (!buffer) return CDibRef();
    if (!file.empty()) std::memcpy(buffer, file.data(), file.size());
    // The size passed on leaves out the 20 extra bytes, so bounds checks still end at the real end
    // of the file.
    CDibRef ref = CreateDibFromMemory(buffer, file.size());
    // If the image points at the buffer, responsibility for it passes to the image and it must not
    // be deleted here. In every other case nothing else will free it.
    if (ref && ref->DataBlock() == buffer)
        ref->SetOwnsData();
    else
        delete[] buffer;  // the image copied what it needs (or there is no image)
    return ref;
}
