#include "tests/support/GeneratedLevel.h"

#include <filesystem>

#include "game/park/LevelLoader.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "tests/support/HeadlessGame.h"

namespace testsupport {

CSkatePark* StartGeneratedLevel(HeadlessGame& game, int32_t terrainIndex) {
    if (!game.Run(3)) return nullptr;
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
    CopyGeneratedData(copy.Path(), {folder.c_str()});
    game = std::make_unique<HeadlessGame>("", copy.Path());
    park = StartGeneratedLevel(*game, terrainIndex);
}

}  // namespace testsupport
