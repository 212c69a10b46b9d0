// The generated level folders as the level loader and the grid build read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Tokenizer.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/FogState.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "engine/ui/SpriteBank.h"
#include "game/park/Grid.h"
#include "game/park/LevelGrid.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/GeneratedTerrain.h"

namespace {

std::string Data(const std::string& path) { return std::string(QUARBY_BINARY_DIR) + "/bin/" + path; }

class DatakitLevels : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::FileExists(Data("data/.stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    }
    void TearDown() override { ClearBitmapDatabase(); }
};

struct LevelCase {
    int width, height;
    bool lights;     // carries lights of its own (else the engine's default lights)
    bool path;       // has an intro camera path
    bool water;      // some texture is water
};

// In the order of the terrain-folder table.
const LevelCase kLevels[kTerrainFolderCount] = {
    {40, 40, true, true, false},   {48, 44, true, true, false}, {64, 56, true, true, true},
    {80, 60, true, false, true},   {70, 70, true, false, false}, {60, 60, true, true, false},
    {72, 64, true, true, false},   {84, 76, false, false, true}, {90, 80, true, false, true},
    {100, 100, true, false, false},
};

// Copies a level folder, so that whatever the loader writes stays out of the build's data.
void CopyLevel(const std::string& folder, const testsupport::TempFolder& to) {
    for (const char* name : {"terrain.mesh", "terrain-a.mesh", "terrain_materials.mob", "sky.mesh",
                             "sky_materials.mob", "terrain.ini"}) {
        std::vector<uint8_t> bytes;
        if (platform::ReadWholeFile(Data(folder + "/" + name), bytes)) to.Put(name, bytes);
    }
}

bool LoadsWithoutUpgrade(ShadedMesh& mesh, const std::string& path, std::string& log) {
    platform::DebugCapture capture;
    const bool ok = mesh.Load(path.c_str(), nullptr, 0, true, false);
    log = capture.Text();
    return ok && log.find("Updating Mesh") == std::string::npos;
}

TEST_F(DatakitLevels, EveryLevelFolderHasItsFilesAndLoadsAsShipped) {
    for (int i = 0; i < kTerrainFolderCount; ++i) {
        const std::string folder = GetTerrainFolder(i);
        SCOPED_TRACE(folder);
        for (const char* name : {"terrain.mesh", "terrain_materials.mob", "sky.mesh", "terrain.ini"})
            EXPECT_TRUE(platform::FileExists(Data(folder + "/" + name))) << name;
        testsupport::TempFolder temp;
        CopyLevel(folder, temp);
        std::string log;
        ShadedMesh terrain, sky;
        ASSERT_TRUE(LoadsWithoutUpgrade(terrain, temp / "terrain.mesh", log)) << log;
        ASSERT_TRUE(LoadsWithoutUpgrade(sky, temp / "sky.mesh", log)) << log;
        // Collision comes from the terrain's faces: enough for ground and structures, few enough
        // to load fast.
        EXPECT_GT(terrain.GetFaceCount(), 1000u);
        EXPECT_LT(terrain.GetFaceCount(), 8000u);
        EXPECT_GE(terrain.bounds.minimum.x, 2.0f);
        EXPECT_GE(terrain.bounds.minimum.y, 2.0f);
        EXPECT_GT(terrain.bounds.minimum.z, 0.0f);
        // The light factory takes every record; a park without any gets the three default lights.
        {
            CMeshInstance instance;
            instance.SetMesh(&terrain, false, true, false, 0, 0, nullptr, true, nullptr);
            CLightList lights(nullptr);
            AddLevelLights(lights, {&instance});
            std::vector<uint32_t> records;
            terrain.CollectAttachPoints(10000, records);
            EXPECT_EQ(lights.GetCount(), kLevels[i].lights ? records.size() : 3u);
        }
        ASSERT_FALSE(sky.textureObjects.empty());
        EXPECT_TRUE(sky.textureObjects[0]->flags & TextureFlags::Sky);
        // The sky surrounds the whole park, in positive space as well.
        EXPECT_LT(sky.bounds.minimum.x, terrain.bounds.minimum.x + 10.0f);
        EXPECT_GT(sky.bounds.maximum.z, terrain.bounds.maximum.z);
        EXPECT_GT(sky.bounds.minimum.x, 0.0f);
        EXPECT_GT(sky.bounds.minimum.z, 0.0f);
        bool water = false;
        for (CTexture* t : terrain.textureObjects) water |= t->GetSurfaceMaterial() == 16;
        EXPECT_EQ(water, kLevels[i].water);
    }
}

TEST_F(DatakitLevels, MarkersGiveTheGridWithEntrancesAndExitsBesideItsEdge) {
    for (int i = 0; i < kTerrainFolderCount; ++i) {
        const std::string folder = GetTerrainFolder(i);
        SCOPED_TRACE(folder);
        ShadedMesh terrain;
        ASSERT_TRUE(ReadGeneratedTerrain(Data(folder + "/terrain.mesh"), terrain));

        platform::DebugCapture capture;
        std::unique_ptr<CGrid> grid(CreateGridForTerrain(&terrain));
        EXPECT_EQ(capture.Text().find("No GRID ORIGIN"), std::string::npos);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->width, kLevels[i].width);
        EXPECT_EQ(grid->height, kLevels[i].height);
        const CVector3 lo = grid->origin, hi = lo + CVector3(float(grid->width), float(grid->height), 0.0f);

        std::set<std::string> names;
        for (const MeshAttachPoint& p : terrain.attachPoints) {
            CBoundingBox box;
            std::string name;
            if (p.id != 50003 || !ReadMarkerBox(p, box, name)) continue;
            names.insert(name);
            EXPECT_GE(box.minimum.x, 2.0f) << name;
            EXPECT_GE(box.minimum.y, 2.0f) << name;
            EXPECT_GT(box.minimum.z, 0.0f) << name;
            EXPECT_LT(box.minimum.x, box.maximum.x) << name;
            if (name == "box_string,grid") continue;
            // Every other box marks squares of the grid.
            EXPECT_GE(box.minimum.x, lo.x - 4.0f) << name;
            EXPECT_LE(box.maximum.x, hi.x + 4.0f) << name;
        }
        for (const char* wanted : {"box_string,grid", "box_string,no_build"}) EXPECT_TRUE(names.count(wanted)) << wanted;
        for (const char* gate : {"box_string,entrance", "box_string,exit"}) {
            const std::vector<CBoundingBox> boxes = CollectMarkerBoxes(&terrain, gate);
            ASSERT_FALSE(boxes.empty()) << gate;
            for (const CBoundingBox& b : boxes) {
                const float area = (b.maximum.x - b.minimum.x) * (b.maximum.y - b.minimum.y);
                EXPECT_GE(area, 4.0f) << gate;
                // Beside an edge, but off the edge squares themselves, which have no moves.
                const bool besideEdge = b.minimum.x <= lo.x + 1.0f || b.minimum.y <= lo.y + 1.0f ||
                                        b.maximum.x >= hi.x - 1.0f || b.maximum.y >= hi.y - 1.0f;
                EXPECT_TRUE(besideEdge) << gate;
                EXPECT_GE(b.minimum.x, lo.x + 1.0f) << gate;
                EXPECT_GE(b.minimum.y, lo.y + 1.0f) << gate;
                EXPECT_LE(b.maximum.x, hi.x - 1.0f) << gate;
                EXPECT_LE(b.maximum.y, hi.y - 1.0f) << gate;
            }
        }

        // The build camera's placement, and the lights as records the light factory takes.
        std::vector<uint32_t> cameras, lights;
        terrain.CollectAttachPoints(107, cameras);
        ASSERT_FALSE(cameras.empty());
        uint32_t kind = 0;
        std::memcpy(&kind, terrain.attachPoints[cameras[0]].data.data(), 4);
        EXPECT_EQ(kind, 1u);
        EXPECT_LT(terrain.attachPoints[cameras[0]].xform.row[0].z, -0.2f);  // looking down on the park
        terrain.CollectAttachPoints(10000, lights);
        EXPECT_EQ(!lights.empty(), kLevels[i].lights);
        EXPECT_LE(lights.size(), 6u);  // a sun, the sky's fill and its strips, and lamps
        // A park opens in the morning: an outdoor level (one with a directional light) has a sun
        // and a sky to build by, not a moon (the brightest directional light's channels and the
        // sky fill's together).
        float sun = 0.0f, sky = 0.0f;
        for (uint32_t l : lights) {
            const std::vector<uint8_t>& blob = terrain.attachPoints[l].data;
            ASSERT_EQ(blob.size(), 120u);
            uint32_t lightKind = 0;
            std::memcpy(&lightKind, blob.data(), 4);
            EXPECT_TRUE(lightKind >= 1 && lightKind <= 3) << lightKind;
            float colour[3];
            std::memcpy(colour, blob.data() + 8, 12);
            if (lightKind == 2) sun = std::max(sun, colour[0] + colour[1] + colour[2]);
            if (lightKind == 1) sky += colour[0] + colour[1] + colour[2];
        }
        if (sun > 0.0f) {
            EXPECT_GT(sun + sky, 1.2f);
        }
    }
}

// The grid build probing every park's terrain with rays, as a level start does.
TEST_F(DatakitLevels, ProbedGridsHaveFlatGatesAndRoomToBuild) {
    for (int i = 0; i < kTerrainFolderCount; ++i) {
        const std::string folder = GetTerrainFolder(i);
        SCOPED_TRACE(folder);
        ShadedMesh terrain;
        ASSERT_TRUE(ReadGeneratedTerrain(Data(folder + "/terrain.mesh"), terrain));
        testsupport::TempFolder cache;
        auto park = std::make_unique<CSkatePark>(nullptr, nullptr);
        SetCurrentWorld(park.get());
        park->octree.Create(terrain.ComputeBounds());
        park->LocateTerrainFolder(cache.Path());
        auto* instance = new CMeshInstance;  // the world deletes its terrain
        instance->mesh = &terrain;
        BuildTerrainCollision(&park->octree, instance, nullptr, 6, nullptr, false, true);
        park->terrainMeshes.push_back(instance);

        platform::DebugCapture capture;
        BuildLevelGrid();
        const CGrid* grid = park->grid;
        ASSERT_NE(grid, nullptr);
        EXPECT_NE(capture.Text().find("Grid Initialized: " + std::to_string(kLevels[i].width) + " by " +
                                      std::to_string(kLevels[i].height)),
                  std::string::npos);
        EXPECT_EQ(grid->entrances.size(), 8u);
        EXPECT_EQ(grid->exits.size(), 8u);
        for (const std::vector<CGridSquare*>* gates : {&grid->entrances, &grid->exits})
            for (const CGridSquare* s : *gates) {
                EXPECT_TRUE(s->buildFlags & GridBuildFlags::Flat) << s->centreGround.x << "," << s->centreGround.y << " " << s->centreGround.z;
                EXPECT_EQ(s->moveFlags & GridMoveFlags::Unusable, 0u);
                EXPECT_NE(s->moveFlags & 0x1FE, 0u);  // walkable from its neighbours
            }
        int open = 0;
        for (int32_t r = 0; r < grid->height; ++r)
            for (int32_t c = 0; c < grid->width; ++c) {
                const CGridSquare* s = const_cast<CGrid*>(grid)->GetSquare(c, r);
                open += (s->buildFlags & (GridBuildFlags::Flat | GridBuildFlags::NoBuild)) == GridBuildFlags::Flat;
            }
        EXPECT_GT(open, grid->width * grid->height / 2);
        EXPECT_FALSE(CollectMarkerBoxes(&terrain, "box_string,vert").empty());
        park.reset();
        SetCurrentWorld(nullptr);
    }
}

// Rays at a rider's height from the land around the grid out toward the terrain's edge: the land
// ends in a sheer wall higher than a jump, or in water, never in the void that a skater would fall
// through. The wall stands on a level shelf, so far from a skater's up there that the skater
// cannot ride up it.
TEST_F(DatakitLevels, TheLandEndsInARimOrInWater) {
    for (int i = 0; i < kTerrainFolderCount; ++i) {
        const std::string folder = GetTerrainFolder(i);
        SCOPED_TRACE(folder);
        ShadedMesh terrain;
        ASSERT_TRUE(ReadGeneratedTerrain(Data(folder + "/terrain.mesh"), terrain));
        std::unique_ptr<CGrid> grid(CreateGridForTerrain(&terrain));
        ASSERT_NE(grid, nullptr);
        auto park = std::make_unique<CSkatePark>(nullptr, nullptr);
        SetCurrentWorld(park.get());
        park->octree.Create(terrain.ComputeBounds());
        auto* instance = new CMeshInstance;  // the world deletes its terrain
        instance->mesh = &terrain;
        BuildTerrainCollision(&park->octree, instance, nullptr, 6, nullptr, false, true);
        park->terrainMeshes.push_back(instance);
        auto cast = [&](const CVector3& from, const CVector3& to, CTerrainPolygon*& polygon) {
            RayInfo ray(from, to);
            CBoundedObject* hit = nullptr;
            polygon = park->octree.CastRay(ray, &hit, CollisionFlags::Terrain, true, 0) ? dynamic_cast<CTerrainPolygon*>(hit) : nullptr;
            return ray.result;
        };
        // The faces straight down from the sky at a place, the highest first.
        auto facesAt = [&](const CVector3& at) {
            std::vector<CIntersectionResult> found;
            for (float z = terrain.bounds.maximum.z + 1.0f;;) {
                CTerrainPolygon* face = nullptr;
                const CIntersectionResult r =
                    cast(CVector3(at.x, at.y, z), CVector3(at.x, at.y, terrain.bounds.minimum.z - 1.0f), face);
                if (!face) return found;
                found.push_back(r);
                z = r.point.z - 0.01f;
            }
        };
        // 9 m out from the grid, 3 m in from the terrain's edge, on every side.
        const CVector3 lo = grid->origin - CVector3(9.0f, 9.0f, 0.0f);
        const CVector3 hi = grid->origin + CVector3(float(grid->width) + 9.0f, float(grid->height) + 9.0f, 0.0f);
        int walls = 0;
        for (int side = 0; side < 4; ++side) {
            const bool alongX = side < 2;
            const float from = alongX ? lo.x : lo.y, to = alongX ? hi.x : hi.y;
            // Off the lattice lines, where a ray could slip between two faces.
            for (float t = from + 0.37f; t <= to; t += 5.0f) {
                const CVector3 at = alongX ? CVector3(t, side == 0 ? lo.y : hi.y, 0.0f) : CVector3(side == 2 ? lo.x : hi.x, t, 0.0f);
                const CVector3 out = alongX ? CVector3(0.0f, side == 0 ? -1.0f : 1.0f, 0.0f) : CVector3(side == 2 ? -1.0f : 1.0f, 0.0f, 0.0f);
                // Only open land: where something stands on it or the sea lies over it, there is
                // more than one face.
                const std::vector<CIntersectionResult> below = facesAt(at);
                ASSERT_FALSE(below.empty()) << at.x << "," << at.y;
                if (below.size() > 1) continue;
                for (float rise : {1.0f, 4.5f}) {
                    const CVector3 eye = below[0].point + CVector3(0.0f, 0.0f, rise);
                    CTerrainPolygon* face = nullptr;
                    const CIntersectionResult wall = cast(eye, eye + out * 4.0f, face);
                    ASSERT_NE(face, nullptr) << at.x << "," << at.y << " at " << rise << " m";
                    EXPECT_LT(std::fabs(wall.normal.z), 0.1f) << at.x << "," << at.y;
                    EXPECT_LT(wall.normal.Dot(below[0].normal), 0.26f) << at.x << "," << at.y;
                }
                ++walls;
            }
        }
        EXPECT_GT(walls, 20);
        park.reset();
        SetCurrentWorld(nullptr);
    }
}

TEST_F(DatakitLevels, IntroPathsPlayAnAnimatedCameraNode) {
    int paths = 0;
    for (int i = 0; i < kTerrainFolderCount; ++i) {
        const std::string folder = GetTerrainFolder(i);
        SCOPED_TRACE(folder);
        testsupport::TempFolder temp;
        CopyLevel(folder, temp);
        std::string log;
        ShadedMesh terrain;
        ASSERT_TRUE(LoadsWithoutUpgrade(terrain, temp / "terrain.mesh", log)) << log;
        const ShadedMesh* node = nullptr;
        for (const ShadedMesh* child : terrain.children)
            if (child && std::string(child->GetName()).find("CameraPath") != std::string::npos) node = child;
        EXPECT_EQ(node != nullptr, kLevels[i].path);
        EXPECT_EQ(terrain.FindAttachPoint(63) >= 0, kLevels[i].path);
        std::vector<uint32_t> cameras;
        terrain.CollectAttachPoints(107, cameras);
        int pathPlacements = 0;
        for (uint32_t c : cameras) {
            const std::vector<uint8_t>& blob = terrain.attachPoints[c].data;
            ASSERT_GE(blob.size(), 8u);
            uint32_t kind = 0;
            std::memcpy(&kind, blob.data(), 4);
            pathPlacements += kind == 3;
        }
        EXPECT_EQ(pathPlacements, kLevels[i].path ? 1 : 0);
        if (!node) continue;
        ++paths;
        ASSERT_NE(node->animation, nullptr);
        ASSERT_FALSE(node->animation->controllers.empty());
        const CKeyframeController& keys = node->animation->controllers[0];
        ASSERT_GE(keys.positionKeys.size(), 2u);
        // Along the way the camera moves and keeps looking down into the park.
        const CBoundingBox& level = terrain.bounds;
        const CVector3 middle = (level.minimum + level.maximum) * 0.5f;
        for (float t : {0.0f, keys.positionKeys.back().time * 0.5f, keys.positionKeys.back().time}) {
            CXForm pose;
            keys.EvaluateTransform(t, pose);
            EXPECT_GT(pose.translation.z, level.minimum.z + 5.0f) << t;
            const CVector3 toMiddle = (middle - pose.translation).Normalized();
            EXPECT_GT(pose.row[0].Dot(toMiddle), 0.8f) << t;
        }
        CXForm start, end;
        keys.EvaluateTransform(0.0f, start);
        keys.EvaluateTransform(keys.positionKeys.back().time, end);
        EXPECT_GT((end.translation - start.translation).Length(), 10.0f);

        // The level's path camera finds the node, flies along it as the terrain's clock runs and
        // finishes when the intro track has played once.
        CMeshInstance root;
        root.SetMesh(&terrain, false, true, false, 0, 0, nullptr, true, nullptr);
        CMeshAnimatedCam camera;
        camera.SetPath(&root, "CameraPath", 1.0f);
        ASSERT_NE(camera.cameraNode, nullptr);
        camera.Update(0.0f);
        const CVector3 first = camera.view->translation;
        EXPECT_LT((first - start.translation).Length(), 0.01f);
        const float seconds = keys.positionKeys.back().time;
        root.AdvanceTime(seconds * 0.5f);
        root.CopyAnimTime(&root);
        camera.Update(0.1f);
        EXPECT_GT((camera.view->translation - first).Length(), 5.0f);
        EXPECT_FALSE(camera.IsFinished());
        root.AdvanceTime(seconds);
        EXPECT_TRUE(camera.IsFinished());
    }
    EXPECT_GE(paths, 2);
}

TEST_F(DatakitLevels, FogBlocksPerDetailSettingDiffer) {
    std::set<float> distances;
    for (int i = 0; i < kTerrainFolderCount; ++i) {
        const std::string folder = GetTerrainFolder(i);
        SCOPED_TRACE(folder);
        std::vector<uint8_t> ini;
        ASSERT_TRUE(platform::ReadWholeFile(Data(folder + "/terrain.ini"), ini));
        ini.push_back(0);
        const char* text = reinterpret_cast<const char*>(ini.data());
        float previous = 0.0f;
        for (const char* block : {"lowfog", "medfog", "fog"}) {
            std::string body;
            ASSERT_TRUE(ReadTextBlock(text, block, body)) << block;
            for (const char* key : {"constantFog", "fogStartElevation", "fogEndElevation", "zeroVisibilityDistance",
                                    "offsetCoefficient", "offsetCoefficientBG", "insideFogColor", "outsideFogColor"})
                EXPECT_TRUE(HasTextKey(body.c_str(), key)) << block << " " << key;
        }
        // Each detail setting takes its own block, seeing farther the higher the detail.
        for (float detail : {0.0f, 0.5f, 1.0f}) {
            CFogState fog;
            ApplyLevelFog(fog, text, detail, 0.0f);
            ASSERT_TRUE(fog.enabled) << detail;
            EXPECT_FALSE(fog.settings.constantFog);
            EXPECT_LT(fog.settings.fogStartElevation, fog.settings.fogEndElevation);
            EXPECT_GT(fog.settings.zeroVisibilityDistance, previous) << detail;
            EXPECT_EQ(fog.settings.insideFogColor.alpha, 255);
            previous = fog.settings.zeroVisibilityDistance;
        }
        distances.insert(previous);
    }
    EXPECT_GE(distances.size(), 8u);  // the levels differ
}

TEST_F(DatakitLevels, LoadingPicturesAreFramesOfTheBackground) {
    CSpriteBank bank;
    ASSERT_NE(bank.Load(Data("data/ui/loadingscreenart/loadingscreenart.bin").c_str()), 0);
    CSprite* sprite = bank.CreateSprite("Background");
    ASSERT_NE(sprite, nullptr);
    EXPECT_GT(sprite->GetFrameCount(), 1);
    for (int f = 0; f < sprite->GetFrameCount(); ++f) {
        sprite->SetFrame(f);
        EXPECT_EQ(sprite->GetWidth(), 640) << f;
        EXPECT_EQ(sprite->GetHeight(), 480) << f;
    }
}

}  // namespace
