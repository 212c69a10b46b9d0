// The sprite set (".spr") and shadow sprite set (".shad") a mesh may carry beside it: 15-bit
// palettes, a table of entries and one data block, kept as read. The mesh holds them by their
// bounded-object part; none is put into the world, so nothing draws them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/XForm.h"
#include "engine/effects/AttachObject.h"
#include "engine/runtime/GameObject.h"
#include "engine/spatial/BoundedObject.h"

class ShadedMesh;
class CMeshInstance;
class CRenderer;

class CMeshSpriteSet : public CGameObject, public CBoundedObject, public CAttachObjectCarrier {
public:
    static constexpr size_t kPaletteColours = 256;
    static constexpr size_t kBlockHeaderBytes = 24;

    CMeshSpriteSet();
    ~CMeshSpriteSet() override;
    CMeshSpriteSet(const CMeshSpriteSet&) = delete;
    CMeshSpriteSet& operator=(const CMeshSpriteSet&) = delete;

    // Reads the file; the palettes are widened to 5-6-5 when displayBits is 16. A file whose
    // counts or offset reach past its end is refused with a diagnostic and leaves the set empty.
    bool ReadFile(const char* path, uint32_t displayBits);
    // Draws the set's mesh instance and then its attach effects; nothing while it has no
    // instance, as a loaded set has none.
    void Draw(CRenderer* renderer) override;
    CMeshInstance* GetMeshInstance() const { return meshInstance; }
    uint32_t GetSpriteCount() const { return spriteCount; }

    ShadedMesh* mesh = nullptr;
    std::vector<uint32_t> entries;
    std::vector<std::array<uint16_t, kPaletteColours>> palettes;
    std::vector<uint32_t> block;  // six header words, then N values (N the fifth header word)
    uint32_t header[4] = {};      // first word, palette count, entry count, block offset
    CMeshInstance* meshInstance = nullptr;  // owned
    uint32_t spriteCount = 0;
    CXForm transform;
    std::string fileName;
};

// The companion named like the mesh with the first ".mesh" (any case) replaced by extension,
// else the same name in the mesh folder's "highdetail" sub-folder; empty when neither exists.
std::string FindMeshCompanion(const std::string& meshPath, const char* extension);
// Null when the mesh has no such companion or it cannot be read.
std::unique_ptr<CMeshSpriteSet> LoadMeshSpriteSet(ShadedMesh* mesh);
std::unique_ptr<CMeshSpriteSet> LoadMeshShadowSet(ShadedMesh* mesh);
// The display's bits per pixel as the palettes are adapted to it: 15 for a 5-5-5 back buffer.
uint32_t CurrentDisplayBits();
// Makes meshes load their companion sets through LoadMeshSpriteSet and LoadMeshShadowSet.
void InstallMeshSpriteSetLoader();
