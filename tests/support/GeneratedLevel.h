// A generated level started in the real program without a screen, the way the level chooser
// starts one: the park with every layer closed, then the level loaded on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Vector3.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"

class CSkatePark;
class ShadedMesh;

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

// How bright a mesh draws, 0 (black) to 1 (white): the mean over its faces whose centre keep
// accepts of their corners' colour times their texture's mean colour. corners, when not empty,
// stand for the faces' own colours (three per face, as a statically lit instance holds them).
// Light only: fog is left out. -1 when no face is kept.
float MeanFaceBrightness(ShadedMesh& mesh, const std::vector<CColor>& corners,
                         const std::function<bool(const CVector3&)>& keep);

}  // namespace testsupport
