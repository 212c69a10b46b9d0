// A generated level stands in its surroundings: drawn ground reaches far out round the terrain on
// every side (the build camera sees no void past the terrain's edge), lies no higher than the
// park's floor, and nobody collides with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/physics/BoundedObject.h"
#include "engine/runtime/GameWorld.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

TEST(LevelSurroundings, GroundReachesFarPastTheTerrainOnEverySide) {
    const std::string data = testsupport::GeneratedDataFolder();
    if (!fs::exists(fs::path(data) / "terrain/warehouse/terrain.mesh")) GTEST_SKIP() << "the data is not built";
    // The hall, the winter square (with snow falling) and the rooftop over its street.
    for (const int32_t level : {0, 6, 9}) {
        const std::string folder = fs::path(GetTerrainFolder(level)).filename().string();
        SCOPED_TRACE(folder);
        testsupport::TempFolder copy;
        testsupport::CopyGeneratedData(copy.Path(), {folder.c_str()});
        testsupport::HeadlessGame game("", copy.Path());
        CSkatePark* park = testsupport::StartGeneratedLevel(game, level);
        ASSERT_NE(park, nullptr);
        const CBoundingBox terrain = park->terrainMeshes.at(0)->mesh->bounds;
        const float width = terrain.maximum.x - terrain.minimum.x, depth = terrain.maximum.y - terrain.minimum.y;
        park->octree.CollectAll(nullptr, CollisionFlags::Drawable);
        const CBoundedObject* around = nullptr;
        for (const CBoundedObject* o : park->octree.results)
            if (o->box.minimum.x < terrain.minimum.x - width && o->box.maximum.x > terrain.maximum.x + width &&
                o->box.minimum.y < terrain.minimum.y - depth && o->box.maximum.y > terrain.maximum.y + depth)
                around = o;
        ASSERT_NE(around, nullptr) << "nothing is drawn round the terrain";
        EXPECT_LE(around->box.maximum.z, terrain.minimum.z);
        EXPECT_EQ(around->flags & CollisionFlags::Collidable, 0u);
    }
}

}  // namespace
