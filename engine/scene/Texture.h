// A texture: its record's header and drawing settings, an optional texture animation and a
// shared pixel store. Mesh, sprite, shadow, light-map and interface code hold these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Color.h"
#include "engine/core/FileLoader.h"
#include "engine/scene/TextureBitmap.h"

class CKeyframeController;
namespace platform {
class ByteWriter;
}

// The top byte of the flags names the texture's surface material for terrain collision.
namespace TextureFlags {
using BitmapFlags::Square, BitmapFlags::PowerOfTwo, BitmapFlags::AlphaZero, BitmapFlags::AlphaPartial,
    BitmapFlags::AnyAlpha, BitmapFlags::MipChain, BitmapFlags::Colour, BitmapFlags::Empty, BitmapFlags::Released,
    BitmapFlags::AllAlphaZero;
constexpr uint32_t Sky = 0x200;
constexpr uint32_t TwoSided = 0x800;
constexpr uint32_t NoDepthWrite = 0x1000;
constexpr uint32_t FromTarga = 0x8000;
constexpr uint32_t ClampU = 0x10000;
constexpr uint32_t ClampV = 0x20000;
constexpr uint32_t MirrorU = 0x40000;
constexpr uint32_t MirrorV = 0x80000;
constexpr uint32_t BlendPreset = 0x300000;
constexpr uint32_t FromBmp = 0x800000;
constexpr uint32_t FromBitmapMask = 0x5FF;  // the bits copied from the bitmap's flags
}  // namespace TextureFlags

class CTexture {
public:
    static constexpr uint16_t kVersion = 4102;
    // The last version word a later build could have written (the 0x10xx run); above: damage.
    static constexpr uint16_t kLastPossibleVersion = 0x10FF;

    CTexture();
    ~CTexture();
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    // Records (texture header, animation, bitmap record).
    // Appends the record; false (and nothing appended) when JPEG packing fails. Needs a bitmap.
    bool WriteRecord(platform::ByteWriter& out, bool packJpeg);
    bool SaveToFile(std::string_view path, bool packJpeg);
    // Fills the texture from a record in memory; the file reference names where it came from.
    // False when the record was rejected (too new, unknown or malformed).
    bool ReadRecord(const CFileLoader* file, const uint8_t* record, size_t size, bool drop, bool readPixels);
    bool ReadLegacyRecord(const CFileLoader* file, const uint8_t* record, size_t size, bool drop, bool readPixels);

    // Life cycle.
    bool Load(const CFileLoader* file, bool readPixels);
    void FreePixels();
    void ReleaseBitmap();
    CColor& GetTexelColor(CColor& out, float u, float v, uint32_t level);
    void SetBlendMode(uint32_t blendKind, uint8_t alphaReference, uint8_t blendValueByte, bool twoSided);
    void ConvertFormat(uint32_t bytesPerPixel, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);

    // Import and export.
    void CreateFromPixels(const uint8_t* pixels, uint32_t bytesPerPixel, uint32_t width, uint32_t height,
                          uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha, uint32_t request,
                          const char* name, bool copy);
    bool LoadTarga(const CFileLoader* file, uint32_t request);
    bool LoadBitmap(const CFileLoader* file, uint32_t request);
    // The same from a file already in memory; the path gives the name.
    bool ImportTarga(const uint8_t* data, size_t size, const std::string& path, uint32_t request);
    bool ImportBitmap(const uint8_t* data, size_t size, const std::string& path, uint32_t request);
    bool SaveTarga(std::string_view path, bool flip);
    void SetPixelsAndBuildMips(const uint8_t* pixels);

    // The bitmap has pixels or the rasterizer holds a copy (or a fixture said so).
    bool HasPixels() const;
    bool HasAlpha() const { return (flags & TextureFlags::AnyAlpha) != 0; }
    uint8_t GetSurfaceMaterial() const { return uint8_t(flags >> 24); }
    uint32_t GetBlendKind() const { return (mode >> 8) & 7; }
    void SetName(std::string_view text);

    uint16_t version = kVersion;
    char name[68] = {};
    uint32_t flags = TextureFlags::Empty;
    uint32_t mode = 0;  // bits 0-7 alpha reference, bits 8-10 blend kind
    float lodBias = 0.0f;
    uint32_t blendValue = 0;
    float extra0 = 0.0f;  // environment-reflection strength
    uint32_t extra1 = 0;
    std::unique_ptr<CKeyframeController> animation;
    CFileLoader fileRef;
    CTextureBitmap* bitmap = nullptr;  // one reference held
    // Lets code that builds textures without a pixel store mark them as loaded.
    bool hasPixels = false;

private:
    // Reads the bitmap record at offset, sharing a stored bitmap with the same key.
    bool ReadBitmapPart(const CFileLoader* file, const uint8_t* record, size_t size, size_t offset, bool drop,
                        bool readPixels);
    bool ImportFailed();
};

// The texture-detail setting (1.0 at full detail).
float GetTextureDetail();

// What loading takes from the program above: the detail level and rasterizer kind of its settings,
// and a step that keeps the mouse cursor moving while many records load. The settings and the
// world install them; without them the detail is 0, the kind hardware and there is no step.
struct TextureLoadSettings {
    float detail = 0.0f;
    uint32_t rasterizer = 0;
};
using TextureSettingsSource = TextureLoadSettings (*)();
using TextureLoadStep = void (*)();
void SetTextureSettingsSource(TextureSettingsSource source);
void SetTextureLoadStep(TextureLoadStep step);
