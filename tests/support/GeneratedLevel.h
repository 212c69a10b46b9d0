// A generated level started in the real program without a screen, the way the level chooser
// starts one: the park with every layer closed, then the level loaded on it.
#pragma once

#include <cstdint>

class CSkatePark;

namespace testsupport {

class HeadlessGame;

// The started park, or nullptr when the game or the level did not come up.
CSkatePark* StartGeneratedLevel(HeadlessGame& game, int32_t terrainIndex);

}  // namespace testsupport
