/*
 * Brings a generated level up inside a HeadlessGame and measures how bright a mesh draws.
 * CopiedGeneratedLevel fills its own data folder, starts a game on it and passes that to
 * StartGeneratedLevel, which gives null as soon as one step fails.
 */
#include "tests/support/GeneratedLevel.h"

#include <filesystem>

#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"
#include "game/park/LevelLoader.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "tests/support/HeadlessGame.h"

namespace testsupport {

CSkatePark* StartGeneratedLevel(HeadlessGame& game, int32_t terrainIndex) {
    if (!game.Run(3)) return nullptr;
    // The cast also gives null when there is no world or it is of another kind.
    auto* park = dynamic_cast<CSkatePark*>(game.World());
    if (!park) return nullptr;
    park->CloseAllLayers();
    if (!game.Run(1)) return nullptr;
    park->terrainIndex = terrainIndex;
    park->LocateTerrainFolder(GetTerrainFolder(terrainIndex));
    if (!StartLevel(terrainIndex) || !game.Run(2)) return nullptr;
    return park;
}

CopiedGeneratedLevel::CopiedGeneratedLevel(int32_t terrainIndex)
    : folder(std::filesystem::path(GetTerrainFolder(terrainIndex)).filename().string()) {
    // The copy is filled before the game starts on it. As game is declared after copy, it is also
    // destroyed first, while the folder still exists.
    CopyGeneratedData(copy.Path(), {folder.c_str()});
    game = std::make_unique<HeadlessGame>("", copy.Path());
    park = StartGeneratedLevel(*game, terrainIndex);
}

float MeanFaceBrightness(ShadedMesh& mesh, const std::vector<CColor>& corners,
                         const std::function<bool(const CVector3&)>& keep) {
    // 765 is 3 * 255, so white gives 1 and pure red a third.
    auto brightness = [](const CColor& c) { return float(c.red + c.green + c.blue) / 765.0f; };
    double sum = 0.0;
    int kept = 0;
    for (uint32_t f = 0; f < mesh.faces.size(); ++f) {
        CVector3 centre(0, 0, 0);
        for (size_t k = 0; k < 3; ++k) centre = centre + mesh.vertices[mesh.faceIndices[f * 3 + k]] * (1.0f / 3.0f);
        if (!keep(centre)) continue;
        float texture = 1.0f;
        // The last level of a texture's chain is its mean colour.
        if (const CTexture* t = mesh.GetFaceTexture(f); t && t->bitmap && t->bitmap->mipCount > 0) {
            CColor mean;
            texture = brightness(t->bitmap->GetTexelColor(mean, 0.5f, 0.5f, t->bitmap->mipCount - 1));
        }
        float light = 0.0f;
        for (size_t k = 0; k < 3; ++k)
            light += brightness(corners.size() >= mesh.faces.size() * 3 ? corners[f * 3 + k] : mesh.faces[f].corners[k].colour) / 3.0f;
        // Faces count equally whatever their area: light 0.5 on a texture of 0.4 adds 0.2.
        sum += double(light * texture);
        ++kept;
    }
    return kept ? float(sum / kept) : -1.0f;
}

}  // namespace testsupport
