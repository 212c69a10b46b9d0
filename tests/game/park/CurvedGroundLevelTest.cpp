// The house level with its curved lawn, started as a player starts it: the mounds' tiles come
// with the terrain, the grid's probes find their heights, and a ridden skater rolls over them
// without sinking through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GameWorld.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/RayInfo.h"
#include "game/park/Grid.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"
#include "game/skaters/Skater.h"
#include "platform/Window.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kNewHouse = 1;

class CurvedGroundLevel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fs::path(testsupport::GeneratedDataFolder()) / "terrain/new_house/terrain.mesh"))
            GTEST_SKIP() << "the data is not built";
        level = std::make_unique<testsupport::CopiedGeneratedLevel>(kNewHouse);
        game = level->game.get();
        park = level->park;
        ASSERT_NE(park, nullptr);
        ASSERT_NE(park->gameLogic, nullptr);
        ASSERT_FALSE(park->terrainMeshes.empty());
        terrain = park->terrainMeshes[0];
        ASSERT_NE(terrain->patch, nullptr);
        patch = terrain->patch->patch;
        ASSERT_NE(patch, nullptr);
        terrain->patch->GetWorldBounds(area);
    }
    // The evaluated surface under a world point of the curved ground, or false off it.
    bool SurfaceAt(float x, float y, float& z) const {
        const CXForm& world = terrain->GetWorldTransform();
        for (uint32_t t = 0; t < patch->tiles.size(); ++t) {
            // A tile's u runs east and its v south, both evenly along its control rows.
            const CVector3 a = world.TransformPoint(patch->GetControlVertex(t, 0, 0)->position);
            const CVector3 b = world.TransformPoint(patch->GetControlVertex(t, 3, 3)->position);
            const float u = (x - a.x) / (b.x - a.x), v = (y - a.y) / (b.y - a.y);
            if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f) continue;
            z = world.TransformPoint(patch->EvaluateTile(t, u, v)).z;
            return true;
        }
        return false;
    }
    // The highest terrain straight down from well above a point.
    bool GroundAt(const CVector3& p, float& z, bool& onTile) {
        RayInfo ray(p + CVector3(0, 0, 4.0f), p - CVector3(0, 0, 6.0f));
        CBoundedObject* hit = nullptr;
        if (!park->octree.CastRay(ray, &hit, CollisionFlags::Terrain, true, 0)) return false;
        z = ray.result.point.z;
        onTile = dynamic_cast<CTerrainPatch*>(hit) != nullptr;
        return true;
    }

    std::unique_ptr<testsupport::CopiedGeneratedLevel> level;
    testsupport::HeadlessGame* game = nullptr;
    CSkatePark* park = nullptr;
    CMeshInstance* terrain = nullptr;
    const MeshPatch* patch = nullptr;
    CBoundingBox area;
};

TEST_F(CurvedGroundLevel, TheTilesComeWithTheLevelAndTheGridFindsTheirHeights) {
    EXPECT_EQ(terrain->patch->terrainPatches.size(), patch->tiles.size());
    EXPECT_EQ(terrain->patch->tileStates.size(), patch->tiles.size());
    // The sections' boxes moved with the tiles: every tile lies in one of them.
    const ShadedMesh& mesh = *terrain->mesh;
    ASSERT_FALSE(mesh.patchRecords.empty());
    for (uint32_t t = 0; t < patch->tiles.size(); ++t) {
        CBoundingBox tile;
        terrain->patch->GetTileBounds(tile, t);
        int holders = 0;
        for (const MeshPatchRecord& r : mesh.patchRecords) {
            float b[6];
            std::memcpy(b, r.head.data(), sizeof b);
            holders += CBoundingBox(CVector3(b[0], b[1], b[2]), CVector3(b[3], b[4], b[5])).ContainsBox(tile);
        }
        EXPECT_EQ(holders, 1) << "tile " << t;
    }
    // Moved with the rest of the level: on the lawn inside the grid.
    const CGrid* grid = park->grid;
    ASSERT_NE(grid, nullptr);
    EXPECT_GT(area.minimum.x, grid->origin.x);
    EXPECT_GT(area.minimum.y, grid->origin.y);
    EXPECT_LT(area.maximum.x, grid->origin.x + float(grid->width));
    EXPECT_LT(area.maximum.y, grid->origin.y + float(grid->height));
    // Its outer edges lie on the lawn.
    EXPECT_NEAR(area.minimum.z, const_cast<CGrid*>(grid)->GetSquare(2, 2)->position.z, 1e-3f);

    int probed = 0, raised = 0;
    for (int32_t r = 0; r < grid->height; ++r)
        for (int32_t c = 0; c < grid->width; ++c) {
            const CVector3 at = const_cast<CGrid*>(grid)->GetSquare(c, r)->position;
            float z;
            if (at.x <= area.minimum.x || at.x >= area.maximum.x || at.y <= area.minimum.y ||
                at.y >= area.maximum.y || !SurfaceAt(at.x, at.y, z))
                continue;
            ++probed;
            // The tiles' triangles cut the curve's chords a little short.
            EXPECT_NEAR(at.z, z, 0.12f) << c << "," << r;
            raised += z > area.minimum.z + 0.3f && at.z > area.minimum.z + 0.2f;
        }
    EXPECT_GT(probed, 150);
    EXPECT_GT(raised, 10);
}

// Pushed off from the lawn on one side of the mounds, across their middle, and on past the
// other side: the rider stays on the surface all the way.
TEST_F(CurvedGroundLevel, ARiddenSkaterRollsAcrossTheMoundsWithoutSinkingThrough) {
    const float midY = 0.5f * (area.minimum.y + area.maximum.y);
    const struct {
        const char* toward;
        CVector3 from;
        float heading;  // radians from +x
    } rides[] = {
        {"east", {area.minimum.x - 3.0f, midY, area.minimum.z}, 0.0f},
        {"west", {area.maximum.x + 3.0f, midY + 0.8f, area.minimum.z}, 3.1415927f},
    };
    for (const auto& ride : rides) {
        SCOPED_TRACE(ride.toward);
        CXForm start(ride.from + CVector3(0, 0, 0.45f));
        start.RotateLocalZ(ride.heading);
        CSkater* skater = park->gameLogic->SpawnSkaterAtTransform(start, false);
        ASSERT_NE(skater, nullptr);
        ASSERT_TRUE(skater->StartPlayerControl(true));
        const uint32_t id = skater->CGameObject::id;
        game->SetKey(platform::VK_UP, true);
        int onTiles = 0;
        bool across = false;
        float highest = -1e9f;
        for (int tick = 0; tick < 600 && !across; ++tick) {
            ASSERT_TRUE(game->Run(1));
            ASSERT_EQ(park->GetObjectById(id), skater) << "tick " << tick;
            ASSERT_FALSE(skater->IsDestroyPending()) << "tick " << tick;
            const CVector3 p = skater->transform.translation;
            float ground;
            bool onTile = false;
            ASSERT_TRUE(GroundAt(p, ground, onTile)) << "tick " << tick << " at " << p.x << "," << p.y << "," << p.z;
            ASSERT_GT(p.z, ground - 0.3f) << "tick " << tick << " at " << p.x << "," << p.y;
            onTiles += onTile;
            if (onTile) highest = std::max(highest, ground);
            across = ride.heading == 0.0f ? p.x > area.maximum.x + 1.0f : p.x < area.minimum.x - 1.0f;
        }
        game->SetKey(platform::VK_UP, false);
        EXPECT_TRUE(across);
        EXPECT_GT(onTiles, 10);
        // Over the mounds, not round them.
        EXPECT_GT(highest, area.minimum.z + 0.4f);
        park->gameLogic->SetFollowObject(false, true);
        ASSERT_TRUE(game->Run(1));
        park->RemoveObjectById(id);
        ASSERT_TRUE(game->Run(1));
    }
}

}  // namespace
