/*
 * Loads, saves and releases textures, whose pixels live in reference-counted bitmaps that several
 * textures can share. Load fetches the file data and hands it to ReadRecord, which reads the
 * current layout itself and passes older ones to ReadLegacyRecord. For current records,
 * ReadBitmapPart refills the bitmap already held, shares one found in the database by key, or
 * reads a new one and registers it. The settings source and load step are global hooks used by all
 * textures, and either may be null.
 */
#include "engine/scene/Texture.h"

#include <algorithm>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/core/FileLoader.h"
#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/DDTexture.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/RasterizerInterface.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"

namespace {
TextureSettingsSource g_settingsSource = nullptr;
TextureLoadStep g_loadStep = nullptr;

TextureLoadSettings CurrentLoadSettings() {
    // The source is asked on each call, so a changed setting takes effect at the next load;
    // without a source the defaults apply.
    return g_settingsSource ? g_settingsSource() : TextureLoadSettings();
}
}  // namespace

void SetTextureSettingsSource(TextureSettingsSource source) { g_settingsSource = source; }
void SetTextureLoadStep(TextureLoadStep step) { g_loadStep = step; }

float GetTextureDetail() { return CurrentLoadSettings().detail; }

CTexture::CTexture() = default;

CTexture::~CTexture() {
    if (bitmap && bitmap->deviceTexture) {
        // The rasterizer is given the texture while its bitmap is still attached, so this must
        // come before ReleaseBitmap.
        if (CRasterizerInterface* rasterizer = GetCurrentRasterizer()) rasterizer->ReleaseTexture(this, false);
        // A copy the rasterizer did not take back goes with the texture.
        if (bitmap->deviceTexture) {
            delete bitmap->deviceTexture;
            bitmap->deviceTexture = nullptr;
        }
    }
    animation.reset();
    flags |= TextureFlags::Released;
    // The pixels go with the bitmap's last texture; others sharing it keep theirs.
    ReleaseBitmap();
}

void CTexture::SetName(std::string_view text) {
    // WriteRecord stores the whole field, so the bytes after the text are zeroed. Longer text is
    // cut, leaving the last byte as terminator.
    std::memset(name, 0, sizeof(name));
    std::memcpy(name, text.data(), std::min(text.size(), sizeof(name) - 1));
}

bool CTexture::HasPixels() const {
    // A copy on the device counts as pixels even when the bitmap holds none in memory.
    return hasPixels || (bitmap && (bitmap->HasPixels() || bitmap->deviceTexture));
}

// --- records ---

bool CTexture::WriteRecord(platform::ByteWriter& out, bool packJpeg) {
    if (!bitmap) return false;
    version = kVersion;
    // The record is built apart and appended only once complete, so a bitmap that fails to write
    // leaves nothing half-written in out.
    platform::ByteWriter record;
    record.U16(version);
    record.Bytes(name, sizeof(name));
    record.U32(flags);
    record.U32(mode);
    record.F32(lodBias);
    record.U32(blendValue);
    record.F32(extra0);
    record.U32(extra1);
    // This word tells the reader whether a controller follows.
    record.U32(animation ? 1 : 0);
    if (animation) animation->Write(record);
    if (!bitmap->WriteRecord(record, packJpeg)) return false;
    out.Bytes(record.Buffer().data(), record.Size());
    return true;
}

bool CTexture::SaveToFile(std::string_view path, bool packJpeg) {
    platform::ByteWriter out;
    if (!WriteRecord(out, packJpeg)) return false;
    if (!platform::WriteWholeFile(path, out.Buffer())) {
        DebugPrintf("Error Creating File: '%.*s' - Check Path and File Attributes!\n", int(path.size()), path.data());
        return false;
    }
    return true;
}

bool CTexture::ReadRecord(const CFileLoader* file, const uint8_t* record, size_t size, bool drop, bool readPixels) {
    // The old pixels and animation go before anything is checked, so a failed read does not bring
    // them back.
    flags |= TextureFlags::Released;
    if (bitmap) bitmap->FreePixels();
    animation.reset();
    if (!record) return false;
    platform::ByteReader in(record, size);
    const uint16_t stored = in.U16();
    if (!in.Ok()) return false;
    if (stored > kVersion) {
        // Every build has numbered its textures 0x1001 and up, one step at a time: a word past that
        // run is no version at all but a damaged (or foreign) file.
        if (stored <= kLastPossibleVersion) {
            platform::MessageBox("Texture Version is too new for this build!", "Version Waring", platform::MB_OK);
        } else {
            const std::string where = file ? " '" + file->GetFileName() + "'" : std::string();
            DebugPrintf("CTexture: Texture file%s is damaged: its version word %u is none a build writes.\n",
                        where.c_str(), unsigned(stored));
            platform::MessageBox("Texture file" + where + " is damaged and cannot be read.", "Damaged Texture",
                                 platform::MB_OK);
        }
        return false;
    }
    // The older reader gets the record from its start and reads the version word again.
    if (stored < kVersion) return ReadLegacyRecord(file, record, size, drop, readPixels);
    char text[68];
    in.ReadBytes(text, sizeof(text));
    // The fields are read into locals and stored only after the header and controller have been
    // read in full, so a short record leaves the old name, flags and mode in place.
    const uint32_t newFlags = in.U32();
    const uint32_t newMode = in.U32();
    const float newBias = in.F32();
    const uint32_t newValue = in.U32();
    const float newExtra0 = in.F32();
    const uint32_t newExtra1 = in.U32();
    const uint32_t animated = in.U32();
    if (!in.Ok()) return false;
    std::unique_ptr<CKeyframeController> controller;
    if (animated) {
        controller = std::make_unique<CKeyframeController>();
        if (!controller->Read(in)) return false;
    }
    text[sizeof(text) - 1] = 0;
    std::memcpy(name, text, sizeof(name));
    // Replaces all flags, including the Released mark set on entry.
    flags = newFlags;
    mode = newMode;
    lodBias = newBias;
    blendValue = newValue;
    extra0 = newExtra0;
    extra1 = newExtra1;
    animation = std::move(controller);
    version = kVersion;
    const bool read = ReadBitmapPart(file, record, size, in.Position(), drop, readPixels);
    // Long loads read many records; the cursor keeps moving meanwhile.
    if (g_loadStep) g_loadStep();
    return read;
}

bool CTexture::ReadBitmapPart(const CFileLoader* file, const uint8_t* record, size_t size, size_t offset, bool drop,
                              bool readPixels) {
    if (bitmap) {
        // A bitmap already held is refilled in place, so other textures sharing it see the new
        // content as well.
        if (bitmap->ReadRecord(file, record, size, offset, drop, readPixels)) return true;
        bitmap->FreePixels();
        return false;
    }
    // A separate reader peeks at the key; ReadRecord below starts again from the same offset.
    platform::ByteReader keyReader(record + offset, size - offset);
    const uint32_t key = keyReader.U32();
    if (!keyReader.Ok()) return false;
    // On a hit the rest of the stored bitmap is not read; the texture just takes another
    // reference.
    if (CTextureBitmap* shared = FindBitmapInDatabase(key)) {
        ++shared->refCount;
        bitmap = shared;
        return true;
    }
    auto* fresh = new CTextureBitmap;
    fresh->refCount = 1;
    if (!fresh->ReadRecord(file, record, size, offset, drop, readPixels)) {
        // A malformed bitmap is neither kept nor shared.
        delete fresh;
        return false;
    }
    bitmap = fresh;
    // Registered only after a successful read, so a lookup cannot find a half-read bitmap.
    AddBitmapToDatabase(fresh);
    return true;
}

bool CTexture::ReadLegacyRecord(const CFileLoader* file, const uint8_t* record, size_t size, bool drop,
                                bool readPixels) {
    if (!record) return false;
    platform::ByteReader in(record, size);
    const uint16_t stored = in.U16();
    uint16_t compression = in.U16();
    if (!in.Ok()) return false;
    // Accepts version 0 and 4097 to 4101. The layout grows with the version: 4098 adds the extras
    // and a string, 4100 the mode, bias and blend value, 4101 an optional controller.
    if (stored != 0 && (stored < 4097 || stored > 4101)) {
        DebugPrintf("CTexture: Unknown Texture Data Format!\n");
        return false;
    }
    // The compression word is present in each version, but below 4099 its value is replaced.
    if (stored < 4099) compression = TextureCompression::JpegAbsolute;
    std::unique_ptr<CKeyframeController> controller;
    // The order of the test matters: the animation word is consumed only for version 4101.
    if (stored == 4101 && in.U32()) {
        controller = std::make_unique<CKeyframeController>();
        if (!controller->Read(in)) return false;
    }
    // Fields that the stored version lacks keep the texture's present values.
    uint32_t newMode = mode, newValue = blendValue, newExtra1 = extra1;
    float newBias = lodBias, newExtra0 = extra0;
    if (stored == 4100 || stored == 4101) {
        newMode = in.U32();
        newBias = in.F32();
        newValue = in.U32();
    }
    if (stored >= 4098) {
        newExtra0 = in.F32();
        newExtra1 = in.U32();
        // Read only to step over the string; its text is not kept.
        in.CString();
    }
    char text[68];
    in.ReadBytes(text, sizeof(text));
    // All 18 words must be consumed to reach the payload, though some are not used below.
    uint32_t body[18];
    for (uint32_t& w : body) w = in.U32();
    if (!in.Ok()) return false;

    if (bitmap) bitmap->FreePixels();
    else {
        // A bitmap made here is not entered in the database, so later loads do not find it by key.
        bitmap = new CTextureBitmap;
        bitmap->refCount = 1;
    }
    text[sizeof(text) - 1] = 0;
    std::memcpy(name, text, sizeof(name));
    animation = std::move(controller);
    mode = newMode;
    lodBias = newBias;
    blendValue = newValue;
    extra0 = newExtra0;
    extra1 = newExtra1;
    CTextureBitmap& b = *bitmap;
    b.key = 0;
    b.key2 = 0;
    b.kind = 1;
    b.compression = compression;
    b.width = body[0];
    b.height = body[1];
    b.bytesPerPixel = body[2];
    b.redMask = body[4];
    b.greenMask = body[5];
    b.blueMask = body[6];
    b.alphaMask = body[7];
    flags = body[8];
    b.log2Width = body[11];
    b.log2Height = body[12];
    b.mipCount = body[13];
    b.level0Bytes = body[14];
    b.totalBytes = body[15];
    b.flags = flags & TextureFlags::FromBitmapMask;
    // Bits 8 to 10 hold the blend kind, and zero means none was stored. The default sets kind
    // 0x100 and makes the low byte 0x1E whatever it was: mode 0x2080 becomes 0x211E.
    if (((mode >> 8) & 7) == 0) {
        mode = (mode & ~0xE1u) | 0x11Eu;
        if (flags & TextureFlags::AnyAlpha) flags |= TextureFlags::TwoSided;
    }
    version = kVersion;
    // Without pixels the texture still has its size, masks and flags from the header.
    if (!readPixels) return true;
    if (!b.ReadPayload(file, record, size, in.Position(), drop)) {
        b.FreePixels();
        return false;
    }
    return true;
}

// --- life cycle ---

bool CTexture::Load(const CFileLoader* file, bool readPixels) {
    // Any detail setting other than exactly 1.0 asks the bitmap reader to drop.
    const bool drop = GetTextureDetail() != 1.0f;
    if (flags & TextureFlags::FromTarga) return LoadTarga(file, flags & ~TextureFlags::Released);
    if (flags & TextureFlags::FromBmp) return LoadBitmap(file, flags & ~TextureFlags::Released);
    FreePixels();
    CFileLoader reference;
    // A file passed in wins over the remembered one. The rasterizer setting suppresses pixels only
    // here, so a reload through fileRef still honours readPixels.
    if (file && file->IsSet()) {
        reference = *file;
        if (CurrentLoadSettings().rasterizer == 1) readPixels = false;
    } else if (fileRef.IsSet()) {
        reference = fileRef;
    } else {
        return false;
    }
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data = reference.Load(&size);
    if (!data) return false;
    ReadRecord(&reference, data.get(), size, drop, readPixels);
    // Remembered so that a later Load(nullptr, ...) can fetch the same entry again.
    fileRef.SetFile(reference.GetFileName(), reference.GetEntryIndex());
    // The flags just read may carry these marks; left set, they would send the next Load to the
    // Targa or BMP loader.
    flags &= ~(TextureFlags::FromTarga | TextureFlags::FromBmp);
    return true;
}

void CTexture::FreePixels() {
    flags |= TextureFlags::Released;
    // The bitmap object stays attached for a reload, but textures sharing it lose their pixels
    // too.
    if (bitmap) bitmap->FreePixels();
}

void CTexture::ReleaseBitmap() {
    if (!bitmap) return;
    CTextureBitmap* b = bitmap;
    bitmap = nullptr;
    // The guard keeps a count of 0 from wrapping; such a bitmap goes straight on to deletion.
    if (b->refCount > 0) --b->refCount;
    if (b->refCount > 0) return;
    // Taken out of the database before deletion, so that no lookup returns a dead pointer.
    RemoveBitmapFromDatabase(b);
    b->FreePixels();
    delete b;
}

CColor& CTexture::GetTexelColor(CColor& out, float u, float v, uint32_t level) {
    // Missing pixels are reloaded on demand from the remembered file. If there is still no bitmap,
    // the answer is opaque white.
    if (!bitmap || (!bitmap->HasPixels() && !bitmap->deviceTexture)) Load(nullptr, true);
    if (!bitmap) {
        out = CColor(255, 255, 255, 255);
        return out;
    }
    return bitmap->GetTexelColor(out, u, v, level);
}

void CTexture::SetBlendMode(uint32_t blendKind, uint8_t alphaReference, uint8_t blendValueByte, bool twoSided) {
    blendValue = blendValueByte;
    // The low byte takes the alpha reference and the blend field is emptied. Mode 0x11E with
    // reference 0x80 becomes 0x80, then 0x280 with kind 0x200.
    mode = ((mode & ~0xFFu) | alphaReference) & ~0x700u;
    // Kinds other than 0x200 need a texture with alpha; without it the blend field stays zero.
    if ((flags & TextureFlags::AnyAlpha) || blendKind == 0x200) mode |= blendKind;
    if (twoSided) flags |= TextureFlags::TwoSided;
    else flags &= ~TextureFlags::TwoSided;
}

void CTexture::ConvertFormat(uint32_t bytesPerPixel, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    // Only pixels held in memory are converted, and the change reaches each texture sharing the
    // bitmap.
    if (bitmap && bitmap->HasPixels()) bitmap->ConvertFormat(bytesPerPixel, red, green, blue, alpha);
}
