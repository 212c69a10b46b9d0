/*
 * Finds, checks and loads the sprite and shadow files that lie beside a mesh. The installed loader
 * picks the extension, the companion's path is derived from the mesh's own, and ReadFile fills a
 * new set from it. Every count and offset in the file is checked against its length before any
 * table is sized, and the palettes are adapted to the display's colour format as they are read.
 */
#include "engine/effects/MeshSpriteSet.h"

#include <cctype>

#include "engine/core/DebugPrintf.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

namespace {

// Four 32-bit words, matching the header array of the set.
constexpr size_t kHeaderBytes = 16;
// 256 colours of two bytes, so 512 bytes a palette.
constexpr size_t kPaletteBytes = CMeshSpriteSet::kPaletteColours * 2;

// Only the text is lowered, so word must be given in lower case. Adding w.size() to i, rather than
// subtracting it from the text size, keeps a text shorter than the word from wrapping around.
size_t FindNoCase(const std::string& text, const char* word) {
    const std::string_view w(word);
    for (size_t i = 0; i + w.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < w.size() && std::tolower(static_cast<unsigned char>(text[i + k])) == w[k]) ++k;
        if (k == w.size()) return i;
    }
    return std::string::npos;
}

// Returns false so that ReadFile can report and fail in one statement.
bool Refuse(const char* path, const char* why) {
    DebugPrintf("Sprite Set Damaged: '%s' - %s\n", path, why);
    return false;
}

std::unique_ptr<CMeshSpriteSet> LoadCompanionSet(ShadedMesh* mesh, const char* extension) {
    if (!mesh) return nullptr;
    const std::string path = FindMeshCompanion(mesh->fileName, extension);
    if (path.empty()) return nullptr;
    auto set = std::make_unique<CMeshSpriteSet>();
    set->mesh = mesh;
    if (!set->ReadFile(path.c_str(), CurrentDisplayBits())) return nullptr;
    return set;
}

}  // namespace

CMeshSpriteSet::CMeshSpriteSet() { CBoundedObject::flags |= CollisionFlags::Drawable; }

CMeshSpriteSet::~CMeshSpriteSet() { delete meshInstance; }

bool CMeshSpriteSet::ReadFile(const char* path, uint32_t displayBits) {
    fileName = path ? path : "";
    entries.clear();
    palettes.clear();
    // Six zero words stand in for the block header, so a refused file still leaves a block whose
    // value count reads as 0.
    block.assign(kBlockHeaderBytes / 4, 0);
    std::vector<uint8_t> bytes;
    if (!path || !platform::ReadWholeFile(path, bytes)) return false;

    platform::ByteReader in(bytes);
    for (uint32_t& w : header) w = in.U32();
    if (!in.Ok()) return Refuse(path, "header cut short");
    // Taken as signed, so a count word of 0xFFFFFFFF becomes -1 and is refused below.
    const int32_t paletteCount = int32_t(header[1]), entryCount = int32_t(header[2]);
    const uint64_t blockAt = header[3];
    if (paletteCount < 0 || entryCount < 0) return Refuse(path, "negative count");
    // Summed in 64 bits so that large counts cannot wrap. One palette and three entries need 16 +
    // 512 + 12 = 540 bytes.
    if (kHeaderBytes + uint64_t(paletteCount) * kPaletteBytes + uint64_t(entryCount) * 4 > bytes.size())
        return Refuse(path, "palettes or entries run past the end");
    if (blockAt + kBlockHeaderBytes > bytes.size()) return Refuse(path, "block lies past the end");
    // A second reader covers the block, so the first one stays just after the header, where the
    // palettes begin.
    platform::ByteReader blockIn(bytes.data() + blockAt, bytes.size() - blockAt);
    // Passes four words to reach the fifth, which holds the number of values.
    blockIn.Skip(16);
    const uint64_t values = blockIn.U32();
    if (blockAt + kBlockHeaderBytes + values * 4 > bytes.size()) return Refuse(path, "block runs past the end");

    palettes.resize(size_t(paletteCount));
    for (auto& palette : palettes)
        for (uint16_t& c : palette) {
            // White, 0x7FFF, becomes 0xFFDF: the new lowest green bit stays 0, and the unused top
            // bit is shifted out.
            c = in.U16();
            // A 5-6-5 display: red and green move up one bit, blue stays.
            if (displayBits == 16) c = uint16_t(((c & 0xFFE0) << 1) | (c & 0x1F));
        }
    entries.resize(size_t(entryCount));
    for (uint32_t& e : entries) e = in.U32();
    // Back to the start, because block keeps its six header words in front of the values.
    blockIn.Seek(0);
    block.resize(kBlockHeaderBytes / 4 + size_t(values));
    for (uint32_t& w : block) w = blockIn.U32();
    return in.Ok() && blockIn.Ok();
}

void CMeshSpriteSet::Draw(CRenderer* renderer) {
    if (!meshInstance || !renderer) return;
    renderer->DrawMesh(meshInstance);
    RenderAttachObjects(renderer);
}

std::string FindMeshCompanion(const std::string& meshPath, const char* extension) {
    const size_t at = FindNoCase(meshPath, ".mesh");
    if (at == std::string::npos) return {};
    // Whatever follows ".mesh" is dropped too. For "a\rock.mesh" and ".spr" this tries
    // "a\rock.spr", then "a\highdetail\rock.spr".
    const std::string path = meshPath.substr(0, at) + extension;
    if (platform::FileExists(path)) return path;
    size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos) slash = path.find_last_of('/');
    // A bare file name has no folder to look under, so there is no second try.
    if (slash == std::string::npos) return {};
    const std::string fallback = path.substr(0, slash) + "\\highdetail\\" + path.substr(slash + 1);
    return platform::FileExists(fallback) ? fallback : std::string();
}

std::unique_ptr<CMeshSpriteSet> LoadMeshSpriteSet(ShadedMesh* mesh) { return LoadCompanionSet(mesh, ".spr"); }
std::unique_ptr<CMeshSpriteSet> LoadMeshShadowSet(ShadedMesh* mesh) { return LoadCompanionSet(mesh, ".shad"); }

uint32_t CurrentDisplayBits() {
    CRasterizerInterface* rasterizer = GetCurrentRasterizer();
    const CSurfaceDesc* d = rasterizer ? rasterizer->GetBackBufferDesc() : nullptr;
    // With no back buffer to ask, 16 is assumed and the palettes are widened.
    if (!d) return 16;
    // Both 16-bit layouts take two bytes a pixel, so the green mask tells them apart: 0x3E0 has
    // five bits, the mark of 5-5-5.
    return d->greenMask == 0x3E0 ? 15 : d->bytesPerPixel * 8;
}

void InstallMeshSpriteSetLoader() {
    SetMeshCompanionLoader([](ShadedMesh* mesh, bool shadow) -> std::unique_ptr<CBoundedObject> {
        return shadow ? LoadMeshShadowSet(mesh) : LoadMeshSpriteSet(mesh);
    });
}
