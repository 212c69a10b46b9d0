// The house level's lawn mounds as the data kit writes them: curved tiles on one lattice of
// control vertices, cut into the ordinary lawn so that the two meet level, and solid to rays and
// spheres where the tiles' surface lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "engine/physics/BeamInfo.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/physics/TerrainTriangleTree.h"
#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "platform/FileSystem.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kGrass = 7;

class CurvedLawn : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path folder = fs::path(testsupport::GeneratedDataFolder()) / "terrain/new_house";
        if (!fs::exists(folder / "terrain.mesh")) GTEST_SKIP() << "the data is not built";
        // Loaded with its textures from a copy, so that nothing the loader writes lands in the build's data.
        for (const char* name : {"terrain.mesh", "terrain-a.mesh", "terrain_materials.mob"}) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(platform::ReadWholeFile((folder / name).string(), bytes)) << name;
            copy.Put(name, bytes);
        }
        ASSERT_TRUE(terrain.Load((copy / "terrain.mesh").c_str(), nullptr, 0, true, false));
        ASSERT_NE(terrain.patch, nullptr);
        patch = terrain.patch;
    }
    void TearDown() override {
        if (instance) ReleaseTerrainCollision(instance.get(), &octree);
        instance.reset();
        TerrainTriangleTree::ResetCache();
        ClearBitmapDatabase();
    }
    // The terrain bound as the world binds it, its faces and tiles filed for queries.
    void BuildCollision() {
        instance = std::make_unique<CMeshInstance>();
        instance->SetMesh(&terrain, false, false, false, 1e6f, 1e6f, nullptr, true, nullptr);
        ASSERT_NE(instance->patch, nullptr);
        octree.Create(terrain.ComputeBounds());
        BuildTerrainCollision(&octree, instance.get(), nullptr, 6, nullptr, false, false);
    }
    // What a ray straight down at (x, y) meets first, from above everything.
    CBoundedObject* Down(float x, float y, CIntersectionResult& result, float from = 1e4f) {
        RayInfo ray(CVector3(x, y, std::min(from, terrain.bounds.maximum.z + 1.0f)),
                    CVector3(x, y, terrain.bounds.minimum.z - 1.0f));
        CBoundedObject* hit = nullptr;
        if (!octree.CastRay(ray, &hit, CollisionFlags::Terrain, true, 0)) return nullptr;
        result = ray.result;
        return hit;
    }
    CBoundingBox PatchArea() const { return patch->box; }
    CVector3 Surface(uint32_t tile, float u, float v) const { return patch->EvaluateTile(tile, u, v); }

    testsupport::TempFolder copy;
    ShadedMesh terrain;
    const MeshPatch* patch = nullptr;
    COctree octree;
    std::unique_ptr<CMeshInstance> instance;
};

// The control vertices along edge k of a tile, in the order of their parameter.
std::vector<const MeshPatchVertex*> EdgeVertices(const MeshPatch& p, uint32_t tile, int k) {
    std::vector<const MeshPatchVertex*> out;
    for (int s = 0; s < 4; ++s) {
        const int x = k == 0 || k == 2 ? s : (k == 1 ? 3 : 0);
        const int y = k == 1 || k == 3 ? s : (k == 0 ? 0 : 3);
        out.push_back(p.GetControlVertex(tile, x, y));
    }
    return out;
}

bool IsFlat(const MeshPatch& p, uint32_t tile) {
    const float z = p.GetControlVertex(tile, 0, 0)->position.z;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if (p.GetControlVertex(tile, x, y)->position.z != z) return false;
    return true;
}

TEST_F(CurvedLawn, TilesShareTheirEdgesWithTheirNeighboursAndKeepTheSeamToTheLawn) {
    const uint32_t T = uint32_t(patch->tiles.size());
    ASSERT_GE(T, 4u);
    int flat = 0, curved = 0;
    for (uint32_t t = 0; t < T; ++t) {
        SCOPED_TRACE(t);
        const MeshPatchTile& tile = patch->tiles[t];
        EXPECT_EQ(tile.flags, 0u);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) ASSERT_NE(patch->GetControlVertex(t, x, y), nullptr);
        for (int k = 0; k < 4; ++k) {
            const uint16_t n = tile.neighbours[k];
            if (n == kPatchFixedEdge) {
                // The seam to the lawn keeps the lattice's corners: two segments a 4 m edge.
                EXPECT_EQ(tile.levels[k], 1u) << "edge " << k;
                for (const MeshPatchVertex* v : EdgeVertices(*patch, t, k))
                    EXPECT_EQ(v->position.z, patch->GetControlVertex(t, k == 1 ? 3 : 0, k == 2 ? 3 : 0)->position.z);
                continue;
            }
            ASSERT_LT(n, T) << "edge " << k;
            const int j = (tile.neighbourEdges >> (2 * k)) & 3;
            EXPECT_EQ(tile.levels[k], 0u) << "edge " << k;
            EXPECT_EQ(patch->tiles[n].neighbours[j], t) << "edge " << k;
            EXPECT_EQ((patch->tiles[n].neighbourEdges >> (2 * j)) & 3, k) << "edge " << k;
            // The very same control vertices, not copies.
            EXPECT_EQ(EdgeVertices(*patch, t, k), EdgeVertices(*patch, n, j)) << "edge " << k;
        }
        const bool isFlat = IsFlat(*patch, t);
        flat += isFlat;
        curved += !isFlat;
        const uint8_t bend = std::max({tile.bendAngles[0], tile.bendAngles[1], tile.bendAngles[2], tile.bendAngles[3]});
        if (isFlat)
            EXPECT_EQ(bend, 0u);
        else
            EXPECT_GT(std::max(tile.bendAngles[0], tile.bendAngles[1]), 0u);
    }
    EXPECT_GT(flat, 0);
    EXPECT_GT(curved, 0);
}

TEST_F(CurvedLawn, TilesAreGrassOfTheLawnsOwnTextureAndSectionsHoldEveryTileOnce) {
    // Each section's box holds its row of tiles whole; its face range is empty, since the tiles
    // are drawn by themselves.
    std::vector<int> inSections(patch->tiles.size(), 0);
    for (const MeshPatchRecord& r : terrain.patchRecords) {
        ASSERT_EQ(r.head.size(), 52u);
        EXPECT_TRUE(r.entries.empty());
        float b[6];
        uint32_t first, end;
        std::memcpy(b, r.head.data(), sizeof b);
        std::memcpy(&first, r.head.data() + 24, 4);
        std::memcpy(&end, r.head.data() + 28, 4);
        EXPECT_EQ(first, end);
        for (uint32_t t = 0; t < patch->tiles.size(); ++t) {
            bool inside = true;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const CVector3 c = patch->GetControlVertex(t, x, y)->position;
                    inside = inside && c.x >= b[0] && c.y >= b[1] && c.z >= b[2] && c.x <= b[3] && c.y <= b[4] && c.z <= b[5];
                }
            inSections[t] += inside;
        }
    }
    EXPECT_GT(terrain.patchRecords.size(), 1u);
    for (size_t t = 0; t < inSections.size(); ++t) EXPECT_EQ(inSections[t], 1) << "tile " << t;

    // The tiles' texture is the one the lawn's faces around them are drawn with.
    std::set<uint32_t> lawnSlots;
    for (const MeshFace& f : terrain.faces) {
        CTexture* t = terrain.GetTexture(f.materialSlot);
        if (t && t->GetSurfaceMaterial() == kGrass) lawnSlots.insert(f.materialSlot);
    }
    ASSERT_FALSE(lawnSlots.empty());
    for (const MeshPatchTile& tile : patch->tiles) {
        ASSERT_GE(tile.materialSet, 0);
        ASSERT_LT(size_t(tile.materialSet), patch->materialSets.size());
        const MeshPatchMaterialSet& set = patch->materialSets[size_t(tile.materialSet)];
        EXPECT_TRUE(lawnSlots.count(set.textureSlots[0]));
        CTexture* texture = terrain.GetTexture(set.textureSlots[0]);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetSurfaceMaterial(), kGrass);
        EXPECT_FALSE(texture->HasAlpha());
    }
}

// Straight down through the mounds only tiles are met, and nothing lies under them; just
// outside them the lawn stands at the height of the tiles' outer edges.
TEST_F(CurvedLawn, TheLawnIsCutAwayUnderTheTilesAndMeetsThemLevel) {
    ASSERT_NO_FATAL_FAILURE(BuildCollision());
    const CBoundingBox area = PatchArea();
    for (float y = area.minimum.y + 0.13f; y < area.maximum.y; y += 0.71f)
        for (float x = area.minimum.x + 0.17f; x < area.maximum.x; x += 0.73f) {
            CIntersectionResult top, below;
            CBoundedObject* hit = Down(x, y, top);
            ASSERT_NE(dynamic_cast<CTerrainPatch*>(hit), nullptr) << x << "," << y;
            EXPECT_EQ(Down(x, y, below, top.point.z - 0.01f), nullptr) << x << "," << y;
        }
    // Round the border, 2 cm in and 2 cm out.
    const float lo[2] = {area.minimum.x, area.minimum.y}, hi[2] = {area.maximum.x, area.maximum.y};
    int seams = 0;
    for (int axis = 0; axis < 2; ++axis)
        for (int side = 0; side < 2; ++side)
            for (float t = lo[1 - axis] + 0.29f; t < hi[1 - axis]; t += 0.61f) {
                const float edge = side ? hi[axis] : lo[axis], out = side ? 0.02f : -0.02f;
                auto point = [&](float d) { return axis == 0 ? std::pair(edge + d, t) : std::pair(t, edge + d); };
                CIntersectionResult in, beyond;
                const auto [ix, iy] = point(-out);
                const auto [ox, oy] = point(out);
                CBoundedObject* inner = Down(ix, iy, in);
                CBoundedObject* outer = Down(ox, oy, beyond);
                ASSERT_NE(dynamic_cast<CTerrainPatch*>(inner), nullptr) << ix << "," << iy;
                ASSERT_NE(outer, nullptr) << ox << "," << oy;
                EXPECT_EQ(dynamic_cast<CTerrainPatch*>(outer), nullptr) << ox << "," << oy;
                EXPECT_NEAR(in.point.z, beyond.point.z, 1e-3f) << ix << "," << iy;
                EXPECT_GT(in.normal.z, 0.999f);
                ++seams;
            }
    EXPECT_GT(seams, 40);
}

// At the corners of the tiles' triangles a ray meets the evaluated surface itself, between them
// it lies within a few millimetres of it; a ball dropped on a mound top or a level tile comes to
// rest a radius above the surface.
TEST_F(CurvedLawn, RaysAndASphereMeetTheTilesAtTheirEvaluatedHeights) {
    ASSERT_NO_FATAL_FAILURE(BuildCollision());
    const uint32_t T = uint32_t(patch->tiles.size());
    float highest = -1e9f;
    uint32_t peakTile = 0, flatTile = T;
    for (uint32_t t = 0; t < T; ++t) {
        const uint8_t segments = instance->patch->tileStates[t].segments[0];
        ASSERT_GE(segments, 2u);
        for (int j = 0; j <= 8; ++j)
            for (int i = 0; i <= 8; ++i) {
                // Every eighth is a corner at the tiles' starting level; the sixteenths are not.
                for (float shift : {0.0f, 0.5f}) {
                    // A hair off the corner, so that the ray cannot slip between two triangles,
                    // and inside the tile.
                    const float u = (float(i) + shift) / 8.0f + 0.0013f, v = (float(j) + shift) / 8.0f + 0.0011f;
                    const float su = std::clamp(u, 0.002f, 0.998f), sv = std::clamp(v, 0.002f, 0.998f);
                    const CVector3 s = Surface(t, su, sv);
                    CIntersectionResult r;
                    CBoundedObject* hit = Down(s.x, s.y, r);
                    ASSERT_NE(dynamic_cast<CTerrainPatch*>(hit), nullptr) << t << " " << su << "," << sv;
                    EXPECT_NEAR(r.point.z, s.z, shift == 0.0f ? 2e-3f : 1.5e-2f) << t << " " << su << "," << sv;
                    if (s.z > highest) highest = s.z, peakTile = t;
                }
            }
        if (IsFlat(*patch, t)) flatTile = t;
    }
    ASSERT_LT(flatTile, T);
    EXPECT_GT(highest, Surface(flatTile, 0.5f, 0.5f).z + 0.4f);
    for (uint32_t t : {peakTile, flatTile}) {
        // The highest point of the peak tile, or the middle of the level one.
        CVector3 top = Surface(t, 0.5f, 0.5f);
        for (int j = 1; j < 16; ++j)
            for (int i = 1; i < 16; ++i) {
                const CVector3 s = Surface(t, float(i) / 16.0f, float(j) / 16.0f);
                if (s.z > top.z) top = s;
            }
        const float radius = 0.3f;
        BeamInfo ball(top + CVector3(0, 0, 3.0f), top - CVector3(0, 0, 1.0f), radius);
        CBoundedObject* hit = nullptr;
        ASSERT_TRUE(octree.Intersect(ball, &hit, CollisionFlags::Terrain)) << t;
        EXPECT_NE(dynamic_cast<CTerrainPatch*>(hit), nullptr) << t;
        // It touches at the top, with its centre a radius above.
        EXPECT_NEAR(ball.result.point.z, top.z, 1.5e-2f) << t;
        EXPECT_NEAR(ball.start.z + (ball.end.z - ball.start.z) * ball.result.fraction, top.z + radius, 1.5e-2f) << t;
    }
}

// A camera right over the mounds: the level tiles stay at the coarsest level, curved ones are
// finer, and tiles that share an edge agree on its count.
TEST_F(CurvedLawn, NearTheCameraOnlyCurvedTilesGetFinerAndSharedEdgesAgree) {
    ASSERT_NO_FATAL_FAILURE(BuildCollision());
    CMeshPatchInstance& state = *instance->patch;
    CCameraView camera;
    camera.SetFieldOfView(0.6f);
    const CBoundingBox area = PatchArea();
    camera.translation = (area.minimum + area.maximum) * 0.5f + CVector3(0, 0, 2.0f);
    state.UpdatePatchLod(camera);
    int finer = 0;
    for (uint32_t t = 0; t < patch->tiles.size(); ++t) {
        const MeshPatchTile& tile = patch->tiles[t];
        if (IsFlat(*patch, t)) {
            EXPECT_EQ(state.tileStates[t].level, 0u) << t;
        }
        finer += state.tileStates[t].level > 0;
        for (int k = 0; k < 4; ++k) {
            const uint16_t n = tile.neighbours[k];
            if (n == kPatchFixedEdge) {
                EXPECT_GE(state.tileStates[t].segments[k], 2u) << t;
                continue;
            }
            const int j = (tile.neighbourEdges >> (2 * k)) & 3;
            EXPECT_EQ(state.tileStates[t].segments[k], state.tileStates[n].segments[j]) << t << " edge " << k;
        }
    }
    EXPECT_GT(finer, 0);
}

}  // namespace
