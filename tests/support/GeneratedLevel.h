// A generated level started in the real program without a screen, the way the level chooser
// starts one: the park with every layer closed, then the level loaded on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"

class CSkatePark;

namespace testsupport {

// The started park, or nullptr when the game or the level did not come up.
CSkatePark* StartGeneratedLevel(HeadlessGame& game, int32_t terrainIndex);

// A generated level started in a game of its own on a copy of its folder (a level writes its
// caches beside its files), for as long as the object lives.
struct CopiedGeneratedLevel {
    explicit CopiedGeneratedLevel(int32_t terrainIndex);
    std::string folder;  // the level's folder name under "terrain/"
    TempFolder copy;
    std::unique_ptr<HeadlessGame> game;
    CSkatePark* park = nullptr;  // null when the level did not come up
};

}  // namespace testsupport
