// A generated level stands in its surroundings: drawn ground reaches far out round the terrain on
// every side (the build camera sees no void past the terrain's edge), lies no higher than the
// park's floor, and nobody collides with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/BoundedObject.h"
#include "engine/spatial/RayInfo.h"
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

namespace {

// The warehouse's two doors are shut: a skater rolling across a doorway a metre over the floor
// meets the terrain before the strip outside the hall.
TEST(LevelSurroundings, TheWarehouseDoorsKeepARiderInTheHall) {
    const std::string data = testsupport::GeneratedDataFolder();
    if (!fs::exists(fs::path(data) / "terrain/warehouse/terrain.mesh")) GTEST_SKIP() << "the data is not built";
    testsupport::TempFolder copy;
    testsupport::CopyGeneratedData(copy.Path(), {"warehouse"});
    testsupport::HeadlessGame game("", copy.Path());
    CSkatePark* park = testsupport::StartGeneratedLevel(game, 0);
    ASSERT_NE(park, nullptr);
    // The terrain reaches 12 m past the grid on every side; the doors are in the middle of the
    // south and the east wall, 3 m out from the grid.
    const CBoundingBox terrain = park->terrainMeshes.at(0)->mesh->bounds;
    const float x0 = terrain.minimum.x + 12.0f, y0 = terrain.minimum.y + 12.0f, z = terrain.minimum.z + 1.0f;
    const float w = terrain.maximum.x - terrain.minimum.x - 24.0f, h = terrain.maximum.y - terrain.minimum.y - 24.0f;
    const struct {
        const char* door;
        CVector3 from, to;
    } crossings[] = {
        {"entrance", {x0 + w * 0.5f, y0 + 1.0f, z}, {x0 + w * 0.5f, y0 - 6.0f, z}},
        {"exit", {x0 + w - 1.0f, y0 + h * 0.5f, z}, {x0 + w + 6.0f, y0 + h * 0.5f, z}},
    };
    for (const auto& c : crossings) {
        SCOPED_TRACE(c.door);
        RayInfo ray(c.from, c.to);
        CBoundedObject* hit = nullptr;
        EXPECT_TRUE(park->octree.CastRay(ray, &hit, CollisionFlags::Terrain, true, 0));
    }
}

}  // namespace

namespace {

// Snow falls over the whole of the winter square's view, also past the terrain's edge: the land
// round it lies under snow as pale as the square's, not in a dark ground that reads as a void.
TEST(LevelSurroundings, TheWinterSquareStandsInSnow) {
    const std::string data = testsupport::GeneratedDataFolder();
    if (!fs::exists(fs::path(data) / "terrain/Russia/terrain.mesh")) GTEST_SKIP() << "the data is not built";
    testsupport::TempFolder copy;
    testsupport::CopyGeneratedData(copy.Path(), {"Russia"});
    testsupport::HeadlessGame game("", copy.Path());
    CSkatePark* park = testsupport::StartGeneratedLevel(game, 6);
    ASSERT_NE(park, nullptr);
    std::string path = "data/terrain/Russia/surroundings.mesh";
    auto* land = static_cast<ShadedMesh*>(park->resources->GetByName(path));
    ASSERT_NE(land, nullptr);
    const float brightness = testsupport::MeanFaceBrightness(*land, {}, [](const CVector3&) { return true; });
    // Cobbles or bare earth there would draw under half as bright.
    EXPECT_GT(brightness, 0.6f);
}

}  // namespace
