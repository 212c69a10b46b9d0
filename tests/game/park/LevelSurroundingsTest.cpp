// A generated level stands in its surroundings: drawn ground reaches far out round the terrain on
// every side (the build camera sees no void past the terrain's edge), lies no higher than the
// park's floor, and nobody collides with it. Land that rises toward the rim is closed on its
// outside, lit like the rest, so the build camera sees no void beneath it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/BoundedObject.h"
#include "engine/spatial/RayInfo.h"
#include "game/park/Grid.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"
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
        testsupport::CopiedGeneratedLevel started(level);
        SCOPED_TRACE(started.folder);
        CSkatePark* park = started.park;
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

// Which pixels of the picture the recorded triangles cover, row by row.
std::vector<uint8_t> CoveredPixels(const testsupport::RecordingRasterizer& r) {
    const int w = r.width, h = r.height;
    std::vector<uint8_t> covered(size_t(w) * size_t(h), 0);
    for (const auto& p : r.primitives)
        for (size_t t = 0; t + 2 < p.indices.size(); t += 3) {
            const TLVertex& a = p.vertices[p.indices[t]];
            const TLVertex& b = p.vertices[p.indices[t + 1]];
            const TLVertex& c = p.vertices[p.indices[t + 2]];
            const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
            if (area == 0.0f) continue;
            const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
            const int x1 = std::min(w - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
            const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
            const int y1 = std::min(h - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
            auto side = [area](const TLVertex& p0, const TLVertex& p1, float x, float y) {
                return ((p1.x - p0.x) * (y - p0.y) - (x - p0.x) * (p1.y - p0.y)) / area;
            };
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                    if (side(b, c, px, py) >= 0.0f && side(c, a, px, py) >= 0.0f && side(a, b, px, py) >= 0.0f)
                        covered[size_t(y) * size_t(w) + size_t(x)] = 1;
                }
        }
    return covered;
}

// Pixels of the picture that nothing drawn covers, though something is drawn both above and below
// them in their column: holes through the scene rather than its edge against the screen's.
int HolesIn(const testsupport::RecordingRasterizer& r) {
    const int w = r.width, h = r.height;
    const std::vector<uint8_t> covered = CoveredPixels(r);
    int holes = 0;
    for (int x = 0; x < w; ++x) {
        int first = h, last = -1;
        for (int y = 0; y < h; ++y)
            if (covered[size_t(y) * size_t(w) + size_t(x)]) first = std::min(first, y), last = y;
        for (int y = first + 1; y < last; ++y) holes += !covered[size_t(y) * size_t(w) + size_t(x)];
    }
    return holes;
}

// What the scene leaves undrawn between the toolbars (a tenth of the picture's height at either
// end): the pixels, and the rows mostly undrawn, bands of the clear colour across the view (sparse
// particles over a band do not fill it).
struct Undrawn {
    int pixels = 0, rows = 0;
};
Undrawn UndrawnIn(const testsupport::RecordingRasterizer& r) {
    const int w = r.width, h = r.height;
    const std::vector<uint8_t> covered = CoveredPixels(r);
    Undrawn out;
    for (int y = h / 10; y < h - h / 10; ++y) {
        int drawn = 0;
        for (int x = 0; x < w; ++x) drawn += covered[size_t(y) * size_t(w) + size_t(x)];
        out.pixels += w - drawn;
        out.rows += drawn * 2 < w;
    }
    return out;
}

// One frame of the build view drawn at each quarter the camera turns to, checked, then the camera
// turned on.
void DrawEachQuarter(testsupport::HeadlessGame& game, CSkatePark& park,
                     const std::function<void(const testsupport::RecordingRasterizer&)>& check) {
    for (int quarter = 0; quarter < 4; ++quarter) {
        SCOPED_TRACE(quarter);
        game.Run(2);
        game.ForgetRecords();
        ASSERT_TRUE(game.Run(1));
        check(*game.Rasterizer());
        park.gameLogic->TurnCamera(1.5707963f);
    }
}

// The mansion's yard, the forum's earth banks and the jungle rise toward the rim, and the rooftop
// stands high over its street. Seen from beyond the rim (the build camera's near sides, from every
// quarter it turns to), the land stands on a closed side instead of showing the void beneath it,
// and that side is lit as the land is: the sky's fill reaches it on every side.
TEST(LevelSurroundings, RaisedLandIsClosedAndLitOnItsOutside) {
    const std::string data = testsupport::GeneratedDataFolder();
    if (!fs::exists(fs::path(data) / "terrain/new_york/terrain.mesh")) GTEST_SKIP() << "the data is not built";
    for (const int32_t level : {1, 2, 4, 9}) {
        testsupport::CopiedGeneratedLevel started(level);
        SCOPED_TRACE(started.folder);
        CSkatePark* park = started.park;
        ASSERT_NE(park, nullptr);
        testsupport::HeadlessGame& game = *started.game;
        park->SetActiveCamera(2);
        DrawEachQuarter(game, *park, [](const testsupport::RecordingRasterizer& frame) {
            // A few pixels may fall between triangles that meet edge to edge.
            EXPECT_LE(HolesIn(frame), 16);
        });
        // The faces on the terrain's outer edge (12 m past the grid) that look out from it, side
        // by side: the darkest corner of each side as a share of full white.
        const CMeshInstance* terrain = park->terrainMeshes.at(0);
        const ShadedMesh& mesh = *terrain->mesh;
        const CGrid& grid = *park->grid;
        const CVector3 out[4] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
        const float edge[4] = {grid.origin.x - 12.0f, grid.origin.x + float(grid.width) + 12.0f, grid.origin.y - 12.0f,
                               grid.origin.y + float(grid.height) + 12.0f};
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            int faces = 0;
            float darkest = 1.0f;
            for (size_t f = 0; f < mesh.faces.size() && f < mesh.faceNormals.size(); ++f) {
                const CVector3 p = mesh.vertices[mesh.faceIndices[f * 3]];
                const float at = s < 2 ? p.x : p.y;
                if (mesh.faceNormals[f].Dot(out[s]) < 0.99f || std::fabs(at - edge[s]) > 0.01f) continue;
                ++faces;
                for (size_t k = 0; k < 3; ++k) {
                    const CColor& c = terrain->cornerColours.at(f * 3 + k);
                    darkest = std::min(darkest, float(c.red + c.green + c.blue) / 765.0f);
                }
            }
            EXPECT_GT(faces, 10);
            EXPECT_GT(darkest, 0.2f);
        }
    }
}

// Snow falls over the whole of the winter square's view, also past the terrain's edge: the land
// round it lies under snow as pale as the square's, not in a dark ground that reads as a void.
TEST(LevelSurroundings, TheWinterSquareStandsInSnow) {
    const std::string data = testsupport::GeneratedDataFolder();
    if (!fs::exists(fs::path(data) / "terrain/Russia/terrain.mesh")) GTEST_SKIP() << "the data is not built";
    testsupport::CopiedGeneratedLevel started(6);
    CSkatePark* park = started.park;
    ASSERT_NE(park, nullptr);
    std::string path = "data/terrain/Russia/surroundings.mesh";
    auto* land = static_cast<ShadedMesh*>(park->resources->GetByName(path));
    ASSERT_NE(land, nullptr);
    const float brightness = testsupport::MeanFaceBrightness(*land, {}, [](const CVector3&) { return true; });
    // Cobbles or bare earth there would draw under half as bright.
    EXPECT_GT(brightness, 0.6f);
}

// Zoomed out as far as the build camera goes and turned to each quarter, every level's view is
// drawn from toolbar to toolbar: its land reaches past the view's edges and corners, and neither
// the near nor the far plane cuts it away into a band of black.
TEST(LevelSurroundings, TheWidestBuildViewIsDrawnFromToolbarToToolbar) {
    const std::string data = testsupport::GeneratedDataFolder();
    if (!fs::exists(fs::path(data) / "terrain/Russia/terrain.mesh")) GTEST_SKIP() << "the data is not built";
    for (int32_t level = 0; level < 10; ++level) {
        testsupport::CopiedGeneratedLevel started(level);
        SCOPED_TRACE(started.folder);
        CSkatePark* park = started.park;
        ASSERT_NE(park, nullptr);
        testsupport::HeadlessGame& game = *started.game;
        park->SetActiveCamera(2);
        game.Run(1);
        int zooms = 0;
        while (park->gameLogic->ZoomOut()) ++zooms;
        EXPECT_GE(zooms, 4);
        DrawEachQuarter(game, *park, [](const testsupport::RecordingRasterizer& frame) {
            const Undrawn undrawn = UndrawnIn(frame);
            EXPECT_EQ(undrawn.rows, 0);
            // Nor does the land end in the picture's corners; a few pixels may fall between
            // triangles that meet edge to edge.
            EXPECT_LE(undrawn.pixels, 16);
        });
    }
}

}  // namespace
