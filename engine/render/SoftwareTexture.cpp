/*
 * Turns true-colour texture pixels into 8-bit images over one shared 256-colour palette and keeps
 * those images for the software rasterizer. The lookup tables come first, built or read from a
 * file: their inverse map picks the index when an image is made, and their shade tables turn an
 * index back into a 15-bit colour. A texture request goes from file key to a search of the store
 * and, on a miss, through loading and quantising to a new entry. The store owns what it holds, and
 * its generation counter tells users of a selected image when to choose again.
 */
#include "engine/render/SoftwareTexture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/core/DebugPrintf.h"
#include "engine/render/SpanFillers.h"
#include "engine/scene/PixelFormat.h"
#include "engine/scene/Texture.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

namespace {

// Lets an image's destructor reach the store without calling SoftwareTextures(), which would
// construct one if none existed yet.
SoftwareTextureStore* g_liveStore = nullptr;

// Keeps the top five bits of each component, red highest: 255, 128, 8 gives 31 << 10 | 16 << 5 | 1
// = 32257.
uint16_t Pack555(uint32_t red8, uint32_t green8, uint32_t blue8) {
    return uint16_t((red8 & 0xF8) << 7 | (green8 & 0xF8) << 2 | (blue8 & 0xFF) >> 3);
}

// Row shift of a side: the index of its highest set bit.
uint32_t TopBit(uint32_t v) {
    uint32_t shift = 0;
    while (v >>= 1) ++shift;
    return shift;
}

// Truncation toward zero that stays defined for NaN and out-of-range values.
int32_t TruncToInt(float f) {
    // The range test is negated so that NaN, which fails both comparisons, also ends at 0.
    if (!(f > -2147483520.0f && f < 2147483520.0f)) return 0;
    return int32_t(f);
}

constexpr size_t kFileHeaderBytes = 8;

}  // namespace

const int32_t* SquaresTable() {
    static const auto table = [] {
        std::vector<int32_t> t(256);
        for (int k = 0; k < 256; ++k) t[size_t(k)] = (k - 128) * (k - 128);
        return t;
    }();
    return table.data();
}

void BuildShadeLookupTables(ShadeLookupTables& t) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t p;
        // The ramps run grey, blue, green, red, then blue, green and red again with the other two
        // components held at 8, then multiples of 5. At i = 192 the sum 0x30108 is cut to 0x0108
        // by the 16-bit store, so red starts at 0 and reaches 31 at i = 223.
        if (i < 32) p = i << 10 | i << 5 | i;
        else if (i < 64) p = i - 32;
        else if (i < 96) p = (i - 64) << 5;
        else if (i < 128) p = (i - 96) << 10;
        else if (i < 160) p = i + 0x2080;
        else if (i < 192) p = (i << 5) + 0x0C08;
        else if (i < 224) p = (i << 10) + 0x0108;
        else p = 5 * (i - 224);
        t.palette[i] = uint16_t(p);
    }
    t.colorCount = 256;
    FillShadeLookupTables(t);
}

void FillShadeLookupTables(ShadeLookupTables& t) {
    // At least 2 so the search has entry 1 to compare, at most 256 so it stays inside the palette.
    t.colorCount = std::clamp<uint32_t>(t.colorCount, 2, 256);
    const int32_t* sq = SquaresTable() + 128;
    for (uint32_t c = 0; c < 32768; ++c) {
        const int r = int(c >> 10) & 31, g = int(c >> 5) & 31, b = int(c) & 31;
        int32_t best = INT32_MAX;
        uint8_t index = 1;
        // Starting at 1 keeps the transparent index out of the map: with the built palette, black
        // goes to entry 32, the first other entry that is 0. The strict comparison below gives
        // ties to the lowest index.
        for (uint32_t j = 1; j < t.colorCount; ++j) {
            const uint16_t p = t.palette[j];
            const int32_t d = sq[r - ((p >> 10) & 31)] + sq[g - ((p >> 5) & 31)] + sq[b - (p & 31)];
            if (d < best) {
                best = d;
                index = uint8_t(j);
                if (d == 0) break;
            }
        }
        t.inverse[c] = index;
    }

    for (int level = 31; level >= 0; --level) {
        // Level 31 scales by 1 and level 0 by 1/32. At level 15 a red of 31 becomes 248 * 0.5 =
        // 124, which packs to 15.
        const float scale = float(level + 1) * 0.03125f;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint16_t p = t.palette[i];
            auto shade = [&](uint32_t c8) {
                return uint32_t(std::clamp(int(float(c8) * scale), 0, 255));
            };
            t.shade[level][i] = Pack555(shade((p >> 7) & 0xF8), shade((p >> 2) & 0xF8), shade((p & 0x1F) << 3));
        }
    }
}

std::vector<uint8_t> ShadeLookupTablesFile(const ShadeLookupTables& t) {
    platform::ByteWriter out;
    // LoadLookupTables skips these bytes and then reads the fields in the order written here, so
    // both must change together.
    out.Zeros(kFileHeaderBytes);
    for (uint16_t p : t.palette) out.U16(p);
    out.U32(t.colorCount);
    for (const auto& table : t.shade)
        for (uint16_t s : table) out.U16(s);
    out.Bytes(t.inverse, sizeof t.inverse);
    return out.Take();
}

uint32_t TextureKey(const char* path, int32_t entryIndex) {
    if (!path) return 0;
    const uint32_t n = uint32_t(std::strlen(path));
    uint32_t h = 7;
    // Upper-casing gives paths that differ only in case one key, and the position factor separates
    // "ab" from "ba". For "ab" with entry 0, h = 7 + 65 + 132 = 204 and the key is (204 << 8 | 2)
    // * 3 = 156678.
    for (uint32_t i = 1; i <= n; ++i) h += uint32_t(std::toupper(static_cast<unsigned char>(path[i - 1]))) * i;
    return ((h << 8) | n) * uint32_t(entryIndex + 3);
}

// ---- CSoftwareTexture ----

CSoftwareTexture::~CSoftwareTexture() {
    if (g_liveStore) g_liveStore->Forget(this);
}

CColor& CSoftwareTexture::GetTexelColor(CColor& out, float u, float v, uint32_t) {
    if (image.bits.empty()) return out = CColor(0, 0, 0, 0);
    // The mask wraps coordinates outside the image: at width 64, u = -0.1 truncates to -6, and -6
    // & 63 is column 58.
    const uint32_t column = uint32_t(TruncToInt(float(image.width + 1) * u)) & image.widthMask;
    const uint32_t row = uint32_t(TruncToInt(float(image.height + 1) * v)) & image.heightMask;
    const uint8_t index = image.bits[size_t(row) * image.width + column];
    if (!index) return out = CColor(0, 0, 0, 0);
    const uint16_t c = SoftwareTextures().Tables().shade[31][index];
    return out = CColor(uint8_t(((c >> 10) & 31) << 3), uint8_t(((c >> 5) & 31) << 3), uint8_t((c & 31) << 3), 255);
}

void CSoftwareTexture::BuildFromPixels(const SoftwareSourcePixels& src, bool keyedImage, uint32_t textureKey,
                                       const ShadeLookupTables& tables) {
    image = SoftwareImage();
    keyed = keyedImage ? 1 : 0;
    built = 1;
    key = textureKey;
    image.width = src.width;
    image.height = src.height;
    // Side minus one works as a wrap mask for powers of two, such as 64 and 63. A zero side gets 0
    // instead of wrapping round to all ones.
    image.widthMask = src.width ? src.width - 1 : 0;
    image.heightMask = src.height ? src.height - 1 : 0;
    image.rowShift = TopBit(src.width);
    const size_t count = size_t(src.width) * src.height;
    image.bits.assign(count, 0);
    // The pixel size is tested first, so the division is never by zero, and dividing the size
    // avoids a product that could overflow. Unusable pixels leave a full-sized image of index 0.
    if (!src.pixels || (src.bytesPerPixel != 3 && src.bytesPerPixel != 4) ||
        src.size / src.bytesPerPixel < count)
        return;
    const uint8_t* p = src.pixels;
    for (size_t i = 0; i < count; ++i, p += src.bytesPerPixel) {
        uint32_t r, g, b;
        if (src.bytesPerPixel == 3) {
            if (keyedImage) continue;  // a key needs a fourth byte
            r = p[0], g = p[1], b = p[2];
        } else {
            const uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            if (keyedImage && !(word & 0x80000000u)) continue;
            r = ExtractColorChannel(word, src.redMask);
            g = ExtractColorChannel(word, src.greenMask);
            b = ExtractColorChannel(word, src.blueMask);
        }
        image.bits[i] = tables.inverse[Pack555(r, g, b)];
    }
}

bool CSoftwareTexture::Build(CTexture* texture, const ShadeLookupTables& tables, uint32_t level) {
    const CTextureBitmap* bitmap = texture ? texture->bitmap : nullptr;
    if (!bitmap || !bitmap->HasPixels() || !bitmap->mipOffsets || bitmap->mipCount == 0) return false;
    level = std::min(level, bitmap->mipCount - 1);
    SoftwareSourcePixels src;
    src.width = bitmap->width >> level;
    src.height = bitmap->height >> level;
    src.bytesPerPixel = bitmap->bytesPerPixel;
    src.redMask = bitmap->redMask;
    src.greenMask = bitmap->greenMask;
    src.blueMask = bitmap->blueMask;
    const uint32_t offset = bitmap->mipOffsets[level];
    // An offset past the data leaves src.pixels null, which BuildFromPixels answers with index 0
    // throughout.
    if (offset <= bitmap->totalBytes) {
        src.pixels = bitmap->pixels.get() + offset;
        src.size = bitmap->totalBytes - offset;
    }
    const bool keyedImage = (texture->flags & TextureFlags::AnyAlpha) != 0;
    BuildFromPixels(src, keyedImage,
                    TextureKey(texture->fileRef.GetFileName().c_str(), texture->fileRef.GetEntryIndex()), tables);
    return true;
}

// ---- SoftwareTextureStore ----

SoftwareTextureStore::SoftwareTextureStore() : m_tables(new ShadeLookupTables()) {
    std::memset(m_tables, 0, sizeof *m_tables);
    g_liveStore = this;
}

SoftwareTextureStore::~SoftwareTextureStore() {
    // Cleared before the deletes, so the images' destructors do not call Forget while the lists
    // are being walked.
    if (g_liveStore == this) g_liveStore = nullptr;
    m_deleting = true;
    for (CSoftwareTexture* t : m_textures) delete t;
    for (CSoftwareTexture* t : m_retired) delete t;
    delete m_tables;
}

SoftwareTextureStore& SoftwareTextures() {
    static SoftwareTextureStore store;
    return store;
}

CSoftwareTexture* SoftwareTextureStore::Find(uint32_t key) const {
    for (CSoftwareTexture* t : m_textures)
        if (t->key == key) return t;
    return nullptr;
}

CSoftwareTexture* SoftwareTextureStore::Add(CSoftwareTexture* texture) {
    if (!texture) return nullptr;
    // Ownership passes to the store even on refusal: the image is deleted here, so a caller may go
    // on only with the returned pointer.
    if (m_textures.size() >= kCapacity) {
        delete texture;
        return nullptr;
    }
    m_textures.push_back(texture);
    return texture;
}

CSoftwareTexture* SoftwareTextureStore::GetSoftwareTexture(CTexture* texture) {
    if (!texture || !texture->fileRef.IsSet()) return nullptr;
    const uint32_t key = TextureKey(texture->fileRef.GetFileName().c_str(), texture->fileRef.GetEntryIndex());
    if (CSoftwareTexture* held = Find(key)) return held;
    // Tested before the load, so a full store costs no file read.
    if (m_textures.size() >= kCapacity) return nullptr;
    // Pixels already in memory are the file's; otherwise they are read again, and kept.
    if (!texture->bitmap || !texture->bitmap->HasPixels()) texture->Load(nullptr, true);
    auto made = std::make_unique<CSoftwareTexture>();
    if (!made->Build(texture, *m_tables, 0)) return nullptr;
    return Add(made.release());
}

void SoftwareTextureStore::Forget(CSoftwareTexture* texture) {
    // Set while the store itself deletes its images; erasing from a list then would break the loop
    // that walks it.
    if (m_deleting) return;
    for (auto* list : {&m_textures, &m_retired}) {
        auto it = std::find(list->begin(), list->end(), texture);
        if (it != list->end()) list->erase(it);
    }
    ++m_generation;
}

void SoftwareTextureStore::RetireAll() {
    // Retired images stay alive because a bitmap's deviceTexture may still point at them. Find
    // searches m_textures alone, so the next request by key makes a new image.
    m_retired.insert(m_retired.end(), m_textures.begin(), m_textures.end());
    m_textures.clear();
    ++m_generation;
}

void SoftwareTextureStore::BuildLookupTables() { BuildShadeLookupTables(*m_tables); }

bool SoftwareTextureStore::LoadLookupTables(const std::string& prefix, uint32_t index) {
    index = std::min<uint32_t>(index, 2);
    const std::string path = prefix + "texture" + std::to_string(index) + ".bin";
    std::vector<uint8_t> data;
    if (!platform::ReadWholeFile(path, data)) {
        ReportMissingFile(path);
        BuildLookupTables();
        return false;
    }
    if (data.size() < kFileHeaderBytes + ShadeLookupTables::kBytes) {
        DebugPrintf("ShadeLookupTables: '%s' holds %u bytes, too few; building the tables.\n", path.c_str(),
                    unsigned(data.size()));
        BuildLookupTables();
        return false;
    }
    // Read beside the current tables, so the two can be compared before anything is overwritten.
    auto read = std::make_unique<ShadeLookupTables>();
    platform::ByteReader in(data);
    in.Skip(kFileHeaderBytes);
    for (uint16_t& p : read->palette) p = in.U16();
    read->colorCount = std::min<uint32_t>(in.U32(), 256);
    for (auto& table : read->shade)
        for (uint16_t& s : table) s = in.U16();
    in.ReadBytes(read->inverse, sizeof read->inverse);
    // The same tables again keep the images made with them.
    if (std::memcmp(read.get(), m_tables, sizeof *m_tables) != 0) {
        *m_tables = *read;
        RetireAll();
    }
    return true;
}

void SoftwareTextureStore::Reset() {
    // Unlike in the destructor, g_liveStore still points here, so each deleted image does call
    // Forget and the flag must hold it off.
    m_deleting = true;
    for (CSoftwareTexture* t : m_textures) delete t;
    for (CSoftwareTexture* t : m_retired) delete t;
    m_deleting = false;
    m_textures.clear();
    m_retired.clear();
    std::memset(m_tables, 0, sizeof *m_tables);
    ++m_generation;
}

void SelectTexture(const CSoftwareTexture& texture) {
    SoftwareFillState& f = SoftwareFill();
    const SoftwareImage& image = texture.image;
    // The fill state borrows this pointer: it holds only while the image lives and its bits are
    // not rebuilt.
    f.texels = image.bits.empty() ? nullptr : image.bits.data();
    f.textureWidth = image.width;
    f.widthMask = image.widthMask;
    f.heightMask = image.heightMask;
    f.rowShift = image.rowShift;
}
