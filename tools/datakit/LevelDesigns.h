// The ten parks: what each level's terrain holds and how its sky and fog look.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Vector3.h"
#include "tools/datakit/LevelTerrain.h"

namespace datakit {

// Where a park lies in its terrain mesh: the grid's corner, its size in squares and the height
// of its flat ground. The terrain reaches kParkMargin beyond the grid on every side.
struct ParkPlace {
    float x0, y0;
    int width, height;
    float ground;
};
constexpr float kParkMargin = 12.0f;

enum class SkyKind { Day, Haze, Dusk, Overcast, Snow, Night };

struct FogValues {
    float start, end, distance;
    Rgb8 inside, outside;
};

struct LevelDesign {
    const char* folder;  // under "terrain/"
    const char* title;   // named in its terrain.ini
    int width, height;
    float ground;
    SkyKind sky;
    FogValues fog;
    float room;  // extra distance of the park from the axes, for what stands around it
    // Fills the terrain: ground, structures, markers, cameras and lights.
    void (*build)(LevelMesh& mesh, const ParkPlace& park);
};

// The levels in the order of the terrain-folder table.
const LevelDesign* LevelDesigns();
constexpr int kLevelCount = 10;

// Where the level's park lies in its terrain.
ParkPlace LevelParkPlace(const LevelDesign& design);

}  // namespace datakit
