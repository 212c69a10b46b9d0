// The generated daylight levels light what moves in them on every side: a pick-up (whose corners
// carry no light of their own) or a skater standing in the park is lit at least half as bright
// as its colour on the side turned from the sun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/runtime/GameWorld.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "game/park/Grid.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The darkest corner of a generated mesh, as a share of full white.
float DarkestCorner(const std::string& path) {
    ShadedMesh mesh;
    if (!mesh.Load(path.c_str(), nullptr, 0, false, false)) return 0.0f;
    float darkest = 1.0f;
    for (const MeshFace& f : mesh.faces)
        for (const MeshCorner& c : f.corners) darkest = std::min(darkest, float(c.colour.red + c.colour.green + c.colour.blue) / 765.0f);
    mesh.Unload();
    return darkest;
}

TEST(LevelLight, WhatMovesInTheParkIsLitOnEverySide) {
    const std::string data = testsupport::GeneratedDataFolder();
    if (!fs::exists(fs::path(data) / "terrain/California/terrain.mesh")) GTEST_SKIP() << "the data is not built";
    const float coin = DarkestCorner(data + "/objects/coin.mesh");
    EXPECT_GT(coin, 0.95f) << "a pick-up's corners darken it before the lights do";
    // The beach (the sun high in the south-west), the winter square (a low sun) and the forum.
    for (const int32_t level : {3, 6, 2}) {
        testsupport::CopiedGeneratedLevel started(level);
        SCOPED_TRACE(started.folder);
        CSkatePark* park = started.park;
        ASSERT_NE(park, nullptr);
        ASSERT_NE(park->lights, nullptr);
        const CBoundingBox& box = park->terrainMeshes.at(0)->mesh->bounds;
        const CVector3 middle = (box.minimum + box.maximum) * 0.5f;
        // Low over the middle of the level, where the park lies.
        const CVector3 point(middle.x, middle.y, box.minimum.z + 2.0f);
        CLightSet set;
        set.fadeRate = 0.0f;
        park->lights->UpdateLightSet(set, point, 1.0f, 0xFFFFFFFFu);
        park->lights->GatherFromLightSet(set);
        float darkest = 10.0f;
        for (const CVector3& normal : {CVector3(1, 0, 0), CVector3(-1, 0, 0), CVector3(0, 1, 0), CVector3(0, -1, 0)}) {
            CVector3 light;
            park->lights->SumLightColor(light, normal, point);
            darkest = std::min(darkest, (light.x + light.y + light.z) / 3.0f);
        }
        EXPECT_GT(darkest * coin, 0.5f);
    }
}

}  // namespace

namespace {

// The rooftop opens at ten in the morning under the same daylight as the parking lot and the big
// skatepark; its floor must draw about as bright as theirs from the build camera, or the pieces
// and the grid on it are hard to make out.
TEST(LevelLight, TheRooftopFloorDrawsAsBrightAsTheOtherDaylightParks) {
    const std::string data = testsupport::GeneratedDataFolder();
    if (!fs::exists(fs::path(data) / "terrain/new_york/terrain.mesh")) GTEST_SKIP() << "the data is not built";
    // The middle of the park's floor, lit as the level's static lights left it.
    auto floor = [](int32_t level) {
        const std::string folder = fs::path(GetTerrainFolder(level)).filename().string();
        testsupport::TempFolder copy;
        testsupport::CopyGeneratedData(copy.Path(), {folder.c_str()});
        testsupport::HeadlessGame game("", copy.Path());
        CSkatePark* park = testsupport::StartGeneratedLevel(game, level);
        if (!park || !park->grid) return -1.0f;
        CMeshInstance* terrain = park->terrainMeshes.at(0);
        const CVector3 middle = park->grid->GetSquare(park->grid->width / 2, park->grid->height / 2)->position;
        return testsupport::MeanFaceBrightness(*terrain->mesh, terrain->cornerColours, [&](const CVector3& c) {
            return std::fabs(c.x - middle.x) < 15.0f && std::fabs(c.y - middle.y) < 15.0f && std::fabs(c.z - middle.z) < 0.5f;
        });
    };
    const float parkingLot = floor(0), bigSkatepark = floor(2), rooftop = floor(9);
    ASSERT_GT(parkingLot, 0.0f);
    ASSERT_GT(bigSkatepark, 0.0f);
    ASSERT_GT(rooftop, 0.0f);
    EXPECT_GT(rooftop, 0.8f * (parkingLot + bigSkatepark) * 0.5f) << parkingLot << " " << bigSkatepark;
}

}  // namespace
