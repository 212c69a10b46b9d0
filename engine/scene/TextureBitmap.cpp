/*
 * Stores a texture's pixels as a header of 13 words, a table of level offsets and one block
 * holding the mip levels. Data enters through ReadRecord, which checks the header and unpacks raw
 * or JPEG data, or through SetPixels, which classifies alpha, picks the final size, resamples and
 * builds the smaller levels. ConvertFormat goes back through SetPixels, so the two call each
 * other. WriteRecord is the inverse of ReadRecord and computes a new content key on the way. The
 * header fields, the offset table and the pixel block describe each other and have to change
 * together, since the mip accessors use them without checks.
 */
#include "engine/scene/TextureBitmap.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Crc32.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/FileLoader.h"
#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/DDTexture.h"
#include "engine/scene/PixelFormat.h"
#include "platform/ByteStream.h"
#include "platform/Jpeg.h"

namespace {

// Level 0 of anything this program builds stays below this many bytes.
constexpr uint64_t kMaxLevel0Bytes = uint64_t(CTextureBitmap::kMaxSide) * CTextureBitmap::kMaxSide * 4;

// Where a channel byte sits in a pixel of the packed layouts.
uint32_t ByteShift(uint32_t mask) {
    // Works for masks that cover one whole byte. 0xFF gives 0, and so does a mask not listed here,
    // including an absent alpha mask of 0.
    switch (mask) {
        case 0xFF00: return 8;
        case 0xFF0000: return 16;
        case 0xFF000000: return 24;
        default: return 0;
    }
}

// Zero is not a power of two; without the first test it would pass, because 0 & (0 - 1) is 0.
bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

// Rounds up by doubling: 100 gives 128, 128 stays 128 and 0 gives 1. The second loop condition
// stops at the highest bit, where another shift would turn p into 0 and the loop would not end.
uint32_t NextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

// Alpha plane runs: (value, count) pairs with counts 1 to 255.
std::vector<uint8_t> PackRuns(const std::vector<uint8_t>& plane) {
    std::vector<uint8_t> runs;
    // The count has to fit in one byte, so a longer run is split: 300 equal values become (v, 255)
    // and (v, 45). A plane without repeats doubles in size, which is why PackJpeg compares the two
    // sizes.
    for (size_t i = 0; i < plane.size();) {
        size_t n = 1;
        while (i + n < plane.size() && n < 255 && plane[i + n] == plane[i]) ++n;
        runs.push_back(plane[i]);
        runs.push_back(uint8_t(n));
        i += n;
    }
    return runs;
}

bool ExpandRuns(const uint8_t* runs, size_t size, std::vector<uint8_t>& plane, size_t count) {
    plane.clear();
    plane.reserve(count);
    for (size_t i = 0; i + 1 < size; i += 2) {
        // Tested before the insert, so damaged runs cannot grow the plane past the size the header
        // promised.
        if (plane.size() + runs[i + 1] > count) return false;
        plane.insert(plane.end(), runs[i + 1], runs[i]);
    }
    // Runs that end early are refused as well, and so is an odd byte left over after the last
    // pair.
    return plane.size() == count && size % 2 == 0;
}

void ReportJpeg(const std::string& libraryMessage, const char* context) {
    DebugPrintf("%s.\n", libraryMessage.c_str());
    DebugPrintf("%s.\n", context);
}

}  // namespace

// Counts the shifts needed to reach 1, so it rounds down: 5 gives 2 and 8 gives 3. Both 0 and 1
// give 0.
uint32_t FloorLog2(uint32_t v) {
    uint32_t l = 0;
    while (v > 1) {
        v >>= 1;
        ++l;
    }
    return l;
}

void CTextureBitmap::HeaderWords(uint32_t w[13]) const {
    // This order is the record layout: ReadRecord reads the fields back in the same sequence, and
    // the key is computed over them, so a reordering here breaks both.
    const uint32_t words[13] = {width,    height,     bytesPerPixel, redMask,  greenMask,   blueMask,  alphaMask,
                                flags,    log2Width,  log2Height,    mipCount, level0Bytes, totalBytes};
    std::memcpy(w, words, sizeof(words));
}

// Size, masks and key stay in place, so the header still describes the bitmap; GetTexelColor then
// falls back to the rasterizer's copy if there is one.
void CTextureBitmap::FreePixels() {
    pixels.reset();
    mipOffsets.reset();
    flags |= BitmapFlags::Released;
}

bool CTextureBitmap::HeaderIsSane() const {
    if (bytesPerPixel < 1 || bytesPerPixel > 4) return false;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
    // GetMipWidth and GetMipHeight shift by these logarithms rather than using the sides, so a
    // mismatch would give level sizes that do not belong to the image.
    if (log2Width != FloorLog2(width) || log2Height != FloorLog2(height)) return false;
    // Keeps log2 minus level from going below zero in the mip accessors. A 256 x 64 image has
    // logarithms 8 and 6, so it may have at most 7 levels.
    if (mipCount < 1 || mipCount > std::min(log2Width, log2Height) + 1) return false;
    // The product is taken in 64 bits. With the limits above it is at most 4096 x 4096 x 4 =
    // 67108864, so a header that passes has a level 0 size that fits its word.
    if (uint64_t(width) * height * bytesPerPixel != level0Bytes) return false;
    return true;
}

// The total may exceed level 0 but not fall short of it. Both arrays start zeroed, and nothing is
// allocated when the check fails.
bool CTextureBitmap::AllocateFromHeader() {
    if (!HeaderIsSane() || totalBytes < level0Bytes) return false;
    pixels.reset(new uint8_t[size_t(totalBytes) + 3]());
    mipOffsets.reset(new uint32_t[mipCount]());
    return true;
}

// Needs both logarithms and the level count to be at least 1; the callers ensure it by dropping
// only from sane headers with 4 or more levels. A 256 x 256 image of 4 bytes with 9 levels goes
// from 349524 bytes in total to 128 x 128, 8 levels and 87380 bytes, which is the old total less
// the old level 0 of 262144.
void CTextureBitmap::DropHeaderLevel() {
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
    log2Width -= 1;
    log2Height -= 1;
    mipCount -= 1;
    level0Bytes = width * height * bytesPerPixel;
    uint32_t offset = 0;
    for (uint32_t k = 0; k < mipCount; ++k) {
        // The table is optional here but must have room for the reduced level count; a table made
        // for the old count has one entry to spare.
        if (mipOffsets) mipOffsets[k] = offset;
        offset += level0Bytes >> (2 * k);
    }
    totalBytes = offset;
}

// --- writing ---

bool CTextureBitmap::WriteRecord(platform::ByteWriter& out, bool packJpeg) {
    kind = 1;
    // JPEG packing handles 4-byte pixels only, so other layouts are written raw even when packing
    // was asked for.
    compression = (packJpeg && bytesPerPixel == 4) ? TextureCompression::JpegRelative : TextureCompression::Raw;
    // The database files the bitmap by its key: it moves with the new one.
    const bool filed = RemoveBitmapFromDatabase(this);
    key = 0;
    key2 = 0;
    uint32_t words[13];
    HeaderWords(words);
    const bool withPixels = pixels && mipOffsets;
    // The key is a running CRC over the header, the offsets and the pixels, so equal content gets
    // an equal key. Words are fed in as little-endian bytes to keep the result independent of the
    // host. Without pixels the key stays 0.
    if (withPixels) {
        uint8_t bytes[13 * 4];
        for (int i = 0; i < 13; ++i)
            for (int b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(words[i] >> (8 * b));
        key = Crc32(0, bytes, sizeof(bytes));
        std::vector<uint8_t> offsets;
        for (uint32_t k = 0; k < mipCount; ++k)
            for (int b = 0; b < 4; ++b) offsets.push_back(uint8_t(mipOffsets[k] >> (8 * b)));
        key = Crc32(key, offsets.data(), std::ptrdiff_t(offsets.size()));
        key = Crc32(key, pixels.get(), std::ptrdiff_t(totalBytes));
    }
    if (filed) AddBitmapToDatabase(this);
    // The record is built in a local buffer because PackJpeg may fail after writing part of its
    // data; out is touched only at the end. The new key and compression stay set even after a
    // failure.
    platform::ByteWriter record;
    record.U32(key);
    record.U32(key2);
    record.U32(0);
    record.U16(kind);
    record.U16(compression);
    for (uint32_t w : words) record.U32(w);
    if (withPixels) {
        if (compression == TextureCompression::JpegRelative) {
            if (!PackJpeg(record)) return false;
        } else {
            for (uint32_t k = 0; k < mipCount; ++k) record.U32(mipOffsets[k]);
            record.Bytes(pixels.get(), totalBytes);
        }
    }
    std::vector<uint8_t>& bytes = record.Buffer();
    // The length word counts what follows it, leaving out the 12 bytes of the two keys and the
    // word itself. A record without pixels is 68 bytes long and stores 56.
    const uint32_t rest = uint32_t(bytes.size() - 12);
    for (int b = 0; b < 4; ++b) bytes[8 + b] = uint8_t(rest >> (8 * b));
    out.Bytes(bytes.data(), bytes.size());
    return true;
}

// Writes the level offsets, the alpha block if there is alpha, the stream starts and then the JPEG
// streams. UnpackJpeg computes stream positions from this layout, so the two must change together.
// On failure out may already hold part of the data.
bool CTextureBitmap::PackJpeg(platform::ByteWriter& out) {
    if (!pixels || !mipOffsets || bytesPerPixel != 4) return false;
    for (uint32_t k = 0; k < mipCount; ++k) out.U32(mipOffsets[k]);
    const size_t count = totalBytes / 4;
    std::vector<uint8_t> rgb(count * 3);
    std::vector<uint8_t> alpha;
    // JPEG carries only the three colours, so alpha travels in a plane of its own, one byte per
    // pixel over all levels.
    const bool withAlpha = (flags & BitmapFlags::AnyAlpha) != 0;
    if (withAlpha) alpha.resize(count);
    const uint32_t rs = ByteShift(redMask), gs = ByteShift(greenMask), bs = ByteShift(blueMask),
                   as = ByteShift(alphaMask);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = ReadPixelValue(pixels.get() + 4 * i, 4);
        rgb[3 * i] = uint8_t(p >> rs);
        rgb[3 * i + 1] = uint8_t(p >> gs);
        rgb[3 * i + 2] = uint8_t(p >> bs);
        if (withAlpha) alpha[i] = uint8_t(p >> as);
    }
    if (withAlpha) {
        std::vector<uint8_t> runs = PackRuns(alpha);
        // The reader tells the two forms apart by size alone: a block as long as the pixel count
        // is the plain plane. Runs are therefore kept only when strictly shorter, and a tie goes
        // to the plain plane.
        const std::vector<uint8_t>& kept = runs.size() < alpha.size() ? runs : alpha;
        out.U32(uint32_t(kept.size()));
        out.Bytes(kept.data(), kept.size());
    }
    std::vector<uint8_t> streams;
    std::vector<uint32_t> starts(mipCount);
    for (uint32_t k = 0; k < mipCount; ++k) {
        // Starts count from the first byte of the first stream, not from the record, so the packed
        // data can be moved as a whole.
        starts[k] = uint32_t(streams.size());
        const uint32_t w = GetMipWidth(k), h = GetMipHeight(k);
        const size_t first = mipOffsets[k] / 4;
        if (first + size_t(w) * h > count) return false;
        std::string error;
        if (!platform::JpegCompressRgb(rgb.data() + first * 3, w, h, 90, streams, &error)) {
            DebugPrintf("%s.\n", error.c_str());
            DebugPrintf("Previous error pertains to: JPEG Compression failed%s on image %s.\n", "",
                        "texture_jpg_data");
            return false;
        }
    }
    for (uint32_t s : starts) out.U32(s);
    out.Bytes(streams.data(), streams.size());
    return true;
}

// --- reading ---

bool CTextureBitmap::ReadRecord(const CFileLoader* file, const uint8_t* block, size_t blockSize, size_t offset,
                                bool drop, bool readPixels) {
    // The offset is checked first because the subtraction below is unsigned and would wrap to a
    // huge size.
    if (!block || offset > blockSize) return false;
    platform::ByteReader in(block + offset, blockSize - offset);
    key = in.U32();
    key2 = in.U32();
    in.U32();  // the length of the rest; the header says it all
    kind = in.U16();
    compression = in.U16();
    if (!in.Ok()) return false;
    if (kind == 1) {
        width = in.U32();
        height = in.U32();
        bytesPerPixel = in.U32();
        redMask = in.U32();
        greenMask = in.U32();
        blueMask = in.U32();
        alphaMask = in.U32();
        flags = in.U32();
        log2Width = in.U32();
        log2Height = in.U32();
        mipCount = in.U32();
        level0Bytes = in.U32();
        totalBytes = in.U32();
        if (!in.Ok()) return false;
    }
    if (!readPixels) return true;
    // The fixed part takes 68 bytes: two keys, the length, two 16-bit words and 13 header words,
    // or 12 + 4 + 52.
    return ReadPayload(file, block, blockSize, offset + 68, drop);
}

bool CTextureBitmap::ReadPayload(const CFileLoader* file, const uint8_t* block, size_t blockSize, size_t offset,
                                 bool drop) {
    // The old storage goes first, so a payload that is refused leaves the bitmap without pixels
    // rather than with pixels of another header.
    pixels.reset();
    mipOffsets.reset();
    if (compression == TextureCompression::Raw) {
        // A record written without pixels has a total of 0 and ends after the header, which is a
        // valid result and not an error.
        if (totalBytes == 0) return true;
        return ReadRawPayload(block, blockSize, offset, drop);
    }
    if (compression == TextureCompression::JpegAbsolute || compression == TextureCompression::JpegRelative)
        return UnpackJpeg(block, blockSize, offset, file ? file->GetEntryOffset() : 0, drop);
    DebugPrintf("CTexture: Unknown Texture Compression Format!\n");
    return false;
}

bool CTextureBitmap::ReadRawPayload(const uint8_t* block, size_t blockSize, size_t offset, bool drop) {
    if (!block || offset > blockSize || !HeaderIsSane()) return false;
    platform::ByteReader in(block + offset, blockSize - offset);
    std::vector<uint32_t> stored(mipCount);
    for (uint32_t& o : stored) o = in.U32();
    // The whole pixel block must be present before anything is allocated or copied.
    if (!in.Ok() || in.Remaining() < totalBytes || totalBytes < level0Bytes) return false;
    // Each stored offset must leave room for its level inside the block, as GetMipData adds it to
    // the pixel pointer unchecked. The sum is made in 64 bits so a huge offset cannot wrap around.
    for (uint32_t k = 0; k < mipCount; ++k)
        if (uint64_t(stored[k]) + (level0Bytes >> (2 * k)) > totalBytes) return false;
    const uint8_t* data = in.Here();
    // At least 4 levels are required, so 3 or more remain and both sides are at least 8 before
    // they are halved.
    if (drop && mipCount >= 4) {
        const uint32_t oldLevel0 = level0Bytes, oldTotal = totalBytes;
        mipOffsets.reset(new uint32_t[mipCount]());
        DropHeaderLevel();
        if (uint64_t(oldLevel0) + totalBytes > oldTotal) {
            mipOffsets.reset();
            return false;
        }
        pixels.reset(new uint8_t[size_t(totalBytes) + 3]());
        // Skips the old level 0 and copies the rest in one piece. This takes the levels as lying
        // back to back, matching the offsets that DropHeaderLevel has just rebuilt; the stored
        // offsets are not used on this path.
        std::memcpy(pixels.get(), data + oldLevel0, totalBytes);
        flags &= ~BitmapFlags::Released;
        return true;
    }
    if (!AllocateFromHeader()) return false;
    std::copy(stored.begin(), stored.end(), mipOffsets.get());
    std::memcpy(pixels.get(), data, totalBytes);
    flags &= ~BitmapFlags::Released;
    return true;
}

bool CTextureBitmap::UnpackJpeg(const uint8_t* block, size_t blockSize, size_t offset, uint32_t entryOffset,
                                bool drop) {
    pixels.reset();
    mipOffsets.reset();
    // The packed form always unpacks into 4-byte pixels.
    if (!block || offset > blockSize || !HeaderIsSane() || bytesPerPixel != 4 || totalBytes < level0Bytes ||
        totalBytes % 4)
        return false;
    platform::ByteReader in(block + offset, blockSize - offset);
    std::vector<uint32_t> stored(mipCount);
    for (uint32_t& o : stored) o = in.U32();
    const bool dropping = drop && mipCount >= 4;
    const uint32_t firstLevel = dropping ? 1 : 0;
    // Offsets must be multiples of 4 because they are turned into pixel indices below.
    for (uint32_t k = 0; k < mipCount; ++k)
        if (uint64_t(stored[k]) + (level0Bytes >> (2 * k)) > totalBytes || stored[k] % 4) return false;
    // Without level 0 the kept levels are placed relative to its end, so none may start inside it.
    for (uint32_t k = firstLevel; dropping && k < mipCount; ++k)
        if (stored[k] < level0Bytes) return false;
    const size_t count = totalBytes / 4;
    std::vector<uint8_t> alpha;
    size_t alphaBlock = 0;
    const bool withAlpha = (flags & BitmapFlags::AnyAlpha) != 0;
    if (withAlpha) {
        const uint32_t a = in.U32();
        const uint8_t* bytes = in.Take(a);
        if (!in.Ok()) return false;
        // A block of exactly one byte per pixel is the plain plane; any other size is read as
        // runs, which must fill the plane exactly.
        if (a == count) alpha.assign(bytes, bytes + a);
        else if (!ExpandRuns(bytes, a, alpha, count)) return false;
        alphaBlock = 4 + size_t(a);
    }
    std::vector<uint32_t> starts(mipCount);
    for (uint32_t& s : starts) s = in.U32();
    if (!in.Ok()) return false;

    // Counted in pixels. When level 0 is dropped it is neither decoded nor given memory, but the
    // alpha plane covers the full chain and is still expanded whole.
    const size_t skipped = dropping ? level0Bytes / 4 : 0;
    const size_t kept = count - skipped;
    // Even a flat image takes well over a byte of JPEG data per 1024 pixels; a header that
    // promises far more pixels than the data could hold is refused before taking the memory.
    if (kept / 1024 > blockSize - std::min(blockSize, offset)) return false;
    std::vector<uint8_t> rgb(kept * 3);
    for (uint32_t k = firstLevel; k < mipCount; ++k) {
        uint64_t at = starts[k];
        // Relative starts count from the first stream, which lies behind two tables of 4 bytes per
        // level and the alpha block with its size word. With 9 levels and no alpha that is 72
        // bytes after the payload offset.
        if (compression == TextureCompression::JpegRelative) at += offset + 8ull * mipCount + alphaBlock;
        else if (at >= entryOffset) at -= entryOffset;
        else at = blockSize;
        const uint32_t w = GetMipWidth(k), h = GetMipHeight(k);
        // Index of the level's first pixel in the reduced buffer. For a 256 x 256 chain without
        // level 0, level 1 is stored at 262144 and lands at 65536 - 65536 = 0.
        const size_t first = stored[k] / 4 - skipped;
        std::string error;
        if (at >= blockSize || first + size_t(w) * h > kept ||
            !platform::JpegDecompressRgb(block + at, blockSize - size_t(at), w, h, rgb.data() + first * 3, &error)) {
            // The level stays black; the rest of the chain is still usable.
            if (first + size_t(w) * h <= kept) std::fill_n(rgb.data() + first * 3, size_t(w) * h * 3, uint8_t(0));
            ReportJpeg(error.empty() ? std::string("JPEG stream lies outside the record") : error,
                       "Previous error pertains to: JPEG Decompression failed");
        }
    }
    mipOffsets.reset(new uint32_t[mipCount]());
    std::copy(stored.begin(), stored.end(), mipOffsets.get());
    // Must follow the decoding loop, which needs the original logarithms and level numbers for its
    // sizes. It also replaces the copied offsets with those of the shorter chain.
    if (dropping) DropHeaderLevel();
    pixels.reset(new uint8_t[size_t(totalBytes) + 3]());
    const uint32_t rs = ByteShift(redMask), gs = ByteShift(greenMask), bs = ByteShift(blueMask),
                   as = ByteShift(alphaMask);
    // The rebuilt total can differ from the stored one less level 0, so the copy is limited to the
    // smaller; pixels beyond it stay zero.
    const size_t n = std::min(kept, size_t(totalBytes) / 4);
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = (uint32_t(rgb[3 * i]) << rs) | (uint32_t(rgb[3 * i + 1]) << gs) | (uint32_t(rgb[3 * i + 2]) << bs);
        // The colour buffer starts at level 1 when dropping, while the alpha plane starts at level
        // 0, hence the shift by the skipped pixels.
        if (withAlpha) p |= uint32_t(alpha[skipped + i]) << as;
        WritePixelValue(pixels.get() + 4 * i, 4, p);
    }
    flags &= ~BitmapFlags::Released;
    return true;
}

// --- building from pixels ---

void CTextureBitmap::SetPixels(const uint8_t* source, uint32_t bpp, uint32_t w, uint32_t h, uint32_t red,
                               uint32_t green, uint32_t blue, uint32_t alpha, uint32_t request, bool) {
    // The old storage is freed before source is read, so source must not point into this bitmap's
    // own pixels; ConvertFormat works on a separate buffer for that reason.
    bytesPerPixel = bpp;
    redMask = red;
    greenMask = green;
    blueMask = blue;
    alphaMask = alpha;
    pixels.reset();
    mipOffsets.reset();
    totalBytes = 0;
    if (alpha) {
        // Without a source the new pixels stay zero, so their alpha counts as zero throughout.
        if (!source) {
            flags |= BitmapFlags::AlphaZero | BitmapFlags::AllAlphaZero;
        } else if (uint64_t(w) * h == 0) {
            flags |= BitmapFlags::AllAlphaZero;
        } else {
            bool anyNonZero = false;
            const size_t n = size_t(w) * h;
            for (size_t i = 0; i < n; ++i) {
                // The channel is compared in place, without shifting: under mask 0xFF000000 a
                // value of 0x80000000 is neither 0 nor the full mask and marks partial alpha.
                const uint32_t a = ReadPixelValue(source + i * bpp, bpp) & alpha;
                if (a == 0) flags |= BitmapFlags::AlphaZero;
                else {
                    anyNonZero = true;
                    if (a != alpha) flags |= BitmapFlags::AlphaPartial;
                }
            }
            if (!anyNonZero) flags |= BitmapFlags::AllAlphaZero;
        }
    }
    if (red || green || blue) flags |= BitmapFlags::Colour;
    if (IsPowerOfTwo(w) && IsPowerOfTwo(h)) flags |= BitmapFlags::PowerOfTwo;
    if (w == h) flags |= BitmapFlags::Square;
    // The source keeps its own size; w and h may grow below, and ResamplePixels needs both.
    const uint32_t inputWidth = w, inputHeight = h;
    if (request & PixelRequest::Standardise) {
        w = std::max(w, 4u);
        h = std::max(h, 4u);
    }
    // With both requests a 100 x 30 image first becomes 128 x 32 and then 128 x 128. Squaring
    // comes second so that the larger side it takes is already a power of two.
    if ((request & PixelRequest::MakePowerOfTwo) && !(flags & BitmapFlags::PowerOfTwo)) {
        if (!IsPowerOfTwo(w)) w = NextPowerOfTwo(w);
        if (!IsPowerOfTwo(h)) h = NextPowerOfTwo(h);
        flags |= BitmapFlags::PowerOfTwo;
    }
    if ((request & PixelRequest::MakeSquare) && !(flags & BitmapFlags::Square)) {
        w = h = std::max(w, h);
        flags |= BitmapFlags::Square;
    }
    width = w;
    height = h;
    log2Width = FloorLog2(w);
    log2Height = FloorLog2(h);
    // Computed in 64 bits and capped, so an oversized image cannot wrap to a small byte count and
    // slip past the limit below.
    const uint64_t bytes0 = uint64_t(w) * h * bpp;
    level0Bytes = uint32_t(std::min<uint64_t>(bytes0, 0xFFFFFFFFu));
    if (request & PixelRequest::BuildMips) {
        flags |= BitmapFlags::MipChain;
        mipCount = std::min(log2Width, log2Height) + 1;
    } else {
        mipCount = 1;
    }
    // Leaves a complete header with a total of 0 and no pixels, the form ReadPayload accepts as a
    // raw record without data.
    if (request & PixelRequest::NoStorage) return;
    // A size that cannot be held keeps the header but no pixels.
    if (bpp < 1 || bpp > 4 || w == 0 || h == 0 || bytes0 > kMaxLevel0Bytes || w > kMaxSide || h > kMaxSide) {
        flags |= BitmapFlags::Released;
        return;
    }
    mipOffsets.reset(new uint32_t[mipCount]());
    uint32_t offset = 0;
    // Levels lie back to back. An 8 x 8 image of 4 bytes has levels of 256, 64, 16 and 4 bytes at
    // offsets 0, 256, 320 and 336, 340 in total.
    for (uint32_t k = 0; k < mipCount; ++k) {
        mipOffsets[k] = offset;
        offset += level0Bytes >> (2 * k);
    }
    totalBytes = offset;
    pixels.reset(new uint8_t[size_t(totalBytes) + 3]());
    flags &= ~BitmapFlags::Released;
    if (source) ResamplePixels(source, pixels.get(), inputWidth, inputHeight, w, h, bpp);
    // Goes from the largest level down, because each one is the input of the next.
    for (uint32_t k = 0; k + 1 < mipCount; ++k)
        DownsampleMasked(GetMipData(k), GetMipData(k + 1), GetMipWidth(k), GetMipHeight(k), bpp, redMask,
                         greenMask, blueMask, alphaMask);
    // ConvertFormat calls SetPixels again with the flags as the request. The alpha mask is
    // 0xFF000000 by then, so this test fails on the second pass and the recursion ends.
    if ((request & PixelRequest::Standardise) && alphaMask != 0xFF000000) {
        DebugPrintf("CTexture: Converting input into standard 32bit ARGB format.\n");
        ConvertFormat(4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    }
}

void CTextureBitmap::BuildMipsFromLevel0() {
    if (!pixels || !mipOffsets) return;
    for (uint32_t k = 0; k + 1 < mipCount; ++k)
        DownsampleMasked(GetMipData(k), GetMipData(k + 1), GetMipWidth(k), GetMipHeight(k), bytesPerPixel, redMask,
                         greenMask, blueMask, alphaMask);
}

void CTextureBitmap::ConvertFormat(uint32_t bpp, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    if (!pixels || !mipOffsets || bpp < 1 || bpp > 4) return;
    // With no transparency flagged, the alpha bits are filled in first. Otherwise stray values
    // there would be found by the alpha scan in SetPixels and the image would turn transparent.
    if (!(flags & BitmapFlags::AnyAlpha) && alphaMask) {
        const size_t n = totalBytes / bytesPerPixel;
        for (size_t i = 0; i < n; ++i) {
            uint8_t* p = pixels.get() + i * bytesPerPixel;
            WritePixelValue(p, bytesPerPixel, ReadPixelValue(p, bytesPerPixel) | alphaMask);
        }
    }
    // Only level 0 is converted. The smaller levels are built anew by SetPixels, as the MipChain
    // flag has the same bit as the BuildMips request.
    const uint32_t w = width, h = height;
    std::vector<uint8_t> converted(size_t(w) * h * bpp + 3);
    ConvertPixelFormat(pixels.get(), converted.data(), w, h, size_t(w) * bytesPerPixel, size_t(w) * bpp,
                       bytesPerPixel, redMask, greenMask, blueMask, alphaMask, bpp, red, green, blue, alpha);
    // The released bit of the flags word is no request to drop the storage.
    SetPixels(converted.data(), bpp, w, h, red, green, blue, alpha, flags & ~PixelRequest::NoStorage, true);
}

CColor& CTextureBitmap::GetTexelColor(CColor& out, float u, float v, uint32_t level) const {
    // Without an alpha mask or flagged transparency the stored alpha bits are ignored and 255 is
    // returned.
    const bool opaque = !alphaMask || !(flags & BitmapFlags::AnyAlpha);
    if (!pixels || !mipOffsets) {
        // Once the pixels are freed the rasterizer's copy answers instead; with neither, the
        // result is opaque white, as it is for a level outside the chain.
        if (deviceTexture) {
            deviceTexture->GetTexelColor(out, u, v, level);
            if (!(flags & BitmapFlags::AnyAlpha)) out.alpha = 255;
            return out;
        }
        out = CColor(255, 255, 255, 255);
        return out;
    }
    if (level >= mipCount) {
        out = CColor(255, 255, 255, 255);
        return out;
    }
    if (width == 0 || height == 0) {
        out = CColor(0, 0, 0, alphaMask ? 0 : 255);
        return out;
    }
    const uint32_t lw = std::max(1u, width >> level), lh = std::max(1u, height >> level);
    auto wrap = [](float t, uint32_t side, uint32_t levelSide) {
        // The range test is negated so that NaN, which fails both comparisons, is caught before
        // the cast to an integer, where it would be undefined.
        const double scaled = double(t) * side;
        // Out-of-range coordinates wrap like any other; NaN lands on 0.
        if (!(scaled > -2147483648.0 && scaled < 2147483647.0)) return 0u;
        // The remainder takes the sign of the dividend, so negative values need one side added: on
        // level 0 of an 8-wide image, u = -0.25 gives -2 and then column 6.
        long long c = static_cast<long long>(scaled) % static_cast<long long>(levelSide);
        if (c < 0) c += levelSide;
        return uint32_t(c);
    };
    const uint32_t column = wrap(u, width, lw), row = wrap(v, height, lh);
    const uint64_t at = uint64_t(mipOffsets[level]) + (uint64_t(row) * lw + column) * bytesPerPixel;
    // A last guard against reading past the block, whatever the level sizes and offsets say; the
    // position is kept in 64 bits so it cannot wrap.
    if (at + bytesPerPixel > totalBytes) {
        out = CColor(255, 255, 255, 255);
        return out;
    }
    const uint32_t p = ReadPixelValue(pixels.get() + at, bytesPerPixel);
    out.red = ExtractColorChannel(p, redMask);
    out.green = ExtractColorChannel(p, greenMask);
    out.blue = ExtractColorChannel(p, blueMask);
    out.alpha = opaque ? 255 : ExtractColorChannel(p, alphaMask);
    return out;
}
