// Patch tiles drawn at their levels of detail: shared edges that meet exactly, triangle counts
// that follow the camera, and pictures on the software rasterizer.
#include "engine/scene/PatchDrawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

#include "engine/render/SoftwareRasterizer.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshSections.h"
#include "engine/scene/Renderer.h"
#include "platform/Time.h"
#include "tests/engine/render/SoftwareTestSupport.h"
#include "tests/engine/scene/PatchGroundFixture.h"
#include "tests/support/EngineState.h"
#include "tests/support/RecordingRasterizer.h"

namespace {

using patchtest::PatchGround;

struct DrawnTile {
    const ShadedMesh* mesh = nullptr;
    const CPatchDrawing::TileRange* range = nullptr;
};

DrawnTile FindTile(const CPatchDrawing& drawing, uint32_t tile) {
    for (const CPatchDrawing::Chunk& chunk : drawing.Chunks())
        for (const CPatchDrawing::TileRange& range : chunk.tiles)
            if (range.tile == tile) return {chunk.mesh.get(), &range};
    return {};
}

bool Less(const CVector3& a, const CVector3& b) { return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z); }

// The drawn points of a tile on one of its edges, sorted.
std::vector<CVector3> EdgePoints(const CPatchDrawing& drawing, uint32_t tile, int edge) {
    const DrawnTile t = FindTile(drawing, tile);
    std::vector<CVector3> out;
    if (!t.mesh) return out;
    for (uint32_t k = 0; k < t.range->vertexCount; ++k) {
        const float u = t.range->parameters[2 * k], v = t.range->parameters[2 * k + 1];
        if ((edge == 0 && v == 0.0f) || (edge == 1 && u == 1.0f) || (edge == 2 && v == 1.0f) || (edge == 3 && u == 0.0f))
            out.push_back(t.mesh->vertices[t.range->firstVertex + k]);
    }
    std::sort(out.begin(), out.end(), Less);
    return out;
}

// Every shared edge, seen from both tiles, carries the same points bit for bit.
void ExpectSharedEdgesMeet(CMeshPatchInstance& patch) {
    const MeshPatch& data = *patch.patch;
    for (uint32_t t = 0; t < data.tiles.size(); ++t)
        for (int k = 0; k < 4; ++k) {
            const uint16_t n = data.tiles[t].neighbours[k];
            if (n >= data.tiles.size()) continue;
            const int j = (data.tiles[t].neighbourEdges >> (2 * k)) & 3;
            const std::vector<CVector3> mine = EdgePoints(*patch.drawing, t, k);
            EXPECT_EQ(mine.size(), size_t(patch.tileStates[t].segments[k]) + 1) << "tile " << t << " edge " << k;
            EXPECT_EQ(mine, EdgePoints(*patch.drawing, n, j)) << "tile " << t << " edge " << k;
        }
}

// The camera of the view moved to an eye, the levels updated and the drawing brought in step.
void LookFrom(CMeshPatchInstance& patch, CCameraView& view, const CVector3& eye) {
    patchtest::Aim(view, eye);
    patch.UpdatePatchLod(view);
    if (!patch.drawing) patch.drawing = std::make_unique<CPatchDrawing>(&patch);
    patch.drawing->Update();
}

TEST(PatchDrawingTest, SharedEdgesMeetAtEveryDistance) {
    PatchGround ground;
    CMeshPatchInstance& patch = ground.Patch();
    CCameraView view;
    // Far, over the middle, then low over one corner: each a move of more than 32 units.
    const CVector3 eyes[] = {{54, -300, 180}, {54, 54, 90}, {0, 0, 15}};
    std::set<uint16_t> levels;
    for (const CVector3& eye : eyes) {
        SCOPED_TRACE(testing::Message() << "eye " << eye.x << "," << eye.y << "," << eye.z);
        LookFrom(patch, view, eye);
        ExpectSharedEdgesMeet(patch);
        for (const PatchTileState& s : patch.tileStates) levels.insert(s.level);
    }
    // The tiles did not all sit at one level, so edges between unequal levels were met.
    EXPECT_GT(levels.size(), 2u);
}

TEST(PatchDrawingTest, ARotatedNeighbourMeetsItsEdgeExactly) {
    // Tile 1 is the right-hand neighbour of tile 0 turned half round: its edge 1 runs back along
    // tile 0's edge 1, so the two walk the shared curve in opposite directions.
    PatchGround ground;
    MeshPatch& data = *ground.mesh.patch;
    const MeshPatch grid = data;
    data.vertices.clear();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) data.vertices.push_back(*grid.GetControlVertex(0, x, y));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) data.vertices.push_back(*grid.GetControlVertex(1, 3 - x, 3 - y));
    data.tiles.resize(2);
    for (uint32_t t = 0; t < 2; ++t) {
        MeshPatchTile& tile = data.tiles[t];
        tile.firstVertex = 16 * t;
        tile.rowWidth = 4;
        std::fill(tile.neighbours, tile.neighbours + 4, kPatchNoNeighbour);
        tile.neighbours[1] = uint16_t(1 - t);
        tile.neighbourEdges = 1 << 2;  // edge 1 touches the other's edge 1
    }
    ground.Bind();
    CMeshPatchInstance& patch = ground.Patch();
    CCameraView view;
    for (const CVector3& eye : {CVector3(0, 90, 12), CVector3(24, 90, 180)}) {
        LookFrom(patch, view, eye);
        ExpectSharedEdgesMeet(patch);
    }
}

TEST(PatchDrawingTest, TriangleCountsFollowTheLevels) {
    PatchGround ground;
    CMeshPatchInstance& patch = ground.Patch();
    CCameraView view;
    auto drawnFaces = [&] {
        uint32_t faces = 0, expected = 0;
        for (uint32_t t = 0; t < patch.tileStates.size(); ++t) {
            const DrawnTile d = FindTile(*patch.drawing, t);
            EXPECT_NE(d.mesh, nullptr);
            if (!d.mesh) continue;
            EXPECT_EQ(d.range->vertexCount, patch.tileStates[t].vertexCount) << t;
            EXPECT_EQ(d.range->faceCount, patch.tileStates[t].triangleCount) << t;
            expected += patch.tileStates[t].triangleCount;
        }
        for (const CPatchDrawing::Chunk& chunk : patch.drawing->Chunks()) {
            faces += chunk.mesh->GetFaceCount();
            for (uint16_t i : chunk.mesh->faceIndices) EXPECT_LT(i, chunk.mesh->GetVertexCount());
        }
        EXPECT_EQ(faces, expected);
        return faces;
    };
    LookFrom(patch, view, {54, -300, 180});
    const uint32_t far = drawnFaces();
    LookFrom(patch, view, {54, 54, 36});
    const uint32_t near = drawnFaces();
    EXPECT_GT(near, 2 * far);
    // Unchanged levels rebuild nothing.
    EXPECT_EQ(patch.drawing->Update(), 0u);
}

// Where the tiles meet ordinary faces a lip, seen from both sides, runs out from the seam just
// under them; shared edges and open edges carry none.
TEST(PatchDrawingTest, SeamsToOrdinaryFacesCarryASkirtSeenBothWays) {
    PatchGround ground;
    for (MeshPatchTile& tile : ground.mesh.patch->tiles)
        for (int k = 0; k < 3; ++k)
            if (tile.neighbours[k] == kPatchNoNeighbour) tile.neighbours[k] = kPatchFixedEdge, tile.levels[k] = 1;
    ground.Bind();
    CMeshPatchInstance& patch = ground.Patch();
    CCameraView view;
    LookFrom(patch, view, {54, 54, 36});
    uint32_t expected = 0;
    for (uint32_t t = 0; t < patch.tileStates.size(); ++t)
        for (int k = 0; k < 4; ++k)
            if (ground.mesh.patch->tiles[t].neighbours[k] == kPatchFixedEdge) {
                expected += 4u * patch.tileStates[t].segments[k];
                // A corner between two seams is closed by one triangle, seen both ways.
                if (ground.mesh.patch->tiles[t].neighbours[(k + 1) % 4] == kPatchFixedEdge) expected += 2u;
            }
    ASSERT_GT(expected, 0u);
    uint32_t skirtFaces = 0;
    for (const CPatchDrawing::Chunk& chunk : patch.drawing->Chunks()) {
        const ShadedMesh& mesh = *chunk.mesh;
        std::vector<bool> onTile(mesh.GetVertexCount(), false);
        std::set<std::tuple<uint16_t, uint16_t, uint16_t>> faces;
        uint32_t tileFaces = 0;
        for (const CPatchDrawing::TileRange& range : chunk.tiles) {
            std::fill(onTile.begin() + range.firstVertex, onTile.begin() + range.firstVertex + range.vertexCount, true);
            tileFaces += range.faceCount;
        }
        for (uint32_t f = 0; f < mesh.GetFaceCount(); ++f) {
            const uint16_t* i = &mesh.faceIndices[size_t(f) * 3];
            faces.insert({i[0], i[1], i[2]});
        }
        skirtFaces += mesh.GetFaceCount() - tileFaces;
        for (uint32_t f = 0; f < mesh.GetFaceCount(); ++f) {
            const uint16_t* i = &mesh.faceIndices[size_t(f) * 3];
            if (onTile[i[0]] && onTile[i[1]] && onTile[i[2]]) continue;
            EXPECT_TRUE(faces.count({i[0], i[2], i[1]})) << "face " << f << " is seen from one side only";
        }
        // Each lip point lies 50 cm out and 1 cm down from a point of the tile's edge.
        for (uint32_t v = 0; v < mesh.GetVertexCount(); ++v) {
            if (onTile[v]) continue;
            float nearest = 1e9f;
            for (uint32_t w = 0; w < mesh.GetVertexCount(); ++w)
                if (onTile[w]) nearest = std::min(nearest, (mesh.vertices[w] - mesh.vertices[v]).Length());
            EXPECT_NEAR(nearest, std::hypot(0.5f, 0.01f), 2e-3f) << "vertex " << v;
        }
    }
    EXPECT_EQ(skirtFaces, expected);
}

TEST(PatchDrawingTest, AMeshOfTilesAloneStillChangesLevelWithDistance) {
    // No ordinary points: the mesh's own radius is zero, the tiles' reach stands in for it.
    PatchGround ground;
    ground.mesh.boundingRadius = 0.0f;
    CMeshPatchInstance& patch = ground.Patch();
    CCameraView view;
    LookFrom(patch, view, {54, -300, 180});
    const uint16_t far = patch.tileStates[6].level;
    LookFrom(patch, view, {0, 0, 15});
    EXPECT_GT(patch.tileStates[6].level, far);
    EXPECT_LT(far, 3);
}

TEST(PatchDrawingTest, BadTilesDrawWithoutReadingPastTheirData) {
    struct Damage {
        const char* what;
        void (*apply)(MeshPatchTile&);
    };
    const Damage damages[] = {
        {"first vertex past the grid", [](MeshPatchTile& t) { t.firstVertex = 95; }},
        {"row width too small", [](MeshPatchTile& t) { t.rowWidth = 1; }},
        {"material set out of range", [](MeshPatchTile& t) { t.materialSet = 7; }},
        {"neighbour out of range", [](MeshPatchTile& t) { t.neighbours[1] = 300; }},
        {"not a surface", [](MeshPatchTile& t) { t.flags = 1; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        PatchGround ground;
        d.apply(ground.mesh.patch->tiles[4]);
        ground.mesh.patch->materialSets[0].textureSlots[0] = 40;  // and a slot beyond the table
        ground.Bind();
        CCameraView view;
        LookFrom(ground.Patch(), view, {54, 54, 90});
        for (const CPatchDrawing::Chunk& chunk : ground.Patch().drawing->Chunks()) {
            ASSERT_TRUE(chunk.mesh);
            for (uint16_t i : chunk.mesh->faceIndices) ASSERT_LT(i, chunk.mesh->GetVertexCount());
            for (uint32_t f = 0; f < chunk.mesh->GetFaceCount(); ++f) chunk.mesh->GetFaceTexture(f);
        }
        EXPECT_EQ(FindTile(*ground.Patch().drawing, 4).mesh != nullptr, !(ground.mesh.patch->tiles[4].flags & 1));
    }
}

TEST(PatchDrawingTest, TheGroundDrawsInItsTextureOnTheSoftwareRasterizer) {
    testsupport::ResetEngineState();
    swtest::FreshTables();
    platform::ManualClock clock;
    std::unique_ptr<CSoftwareRasterizer> raster = swtest::OpenHeadless(clock, 320, 240);
    ASSERT_NE(raster, nullptr);
    SetCurrentRasterizer(raster.get());
    {
        PatchGround ground(0xFFD02020u);
        patchtest::GroundFrame frame;
        frame.Draw(raster.get(), ground.instance.get());
        raster->Present();
        frame.Draw(raster.get(), ground.instance.get());
        const swtest::Frame picture = swtest::Picture(*raster);
        // 5-5-5 pixels: the ground's red below the horizon, the clear colour where it is not.
        auto red = [](uint16_t p) { return (p >> 10) & 31; };
        auto blue = [](uint16_t p) { return p & 31; };
        const uint16_t middle = picture.At(160, 180);
        EXPECT_GT(red(middle), 8u);
        EXPECT_GT(red(middle), 3 * blue(middle));
        size_t groundPixels = 0;
        for (uint16_t p : picture.pixels) groundPixels += red(p) > 2 * blue(p);
        EXPECT_GT(groundPixels, picture.pixels.size() / 4);
        EXPECT_GT(frame.renderer.statistics.trianglesSubmitted, 100u);
    }
    SetCurrentRasterizer(nullptr);
    raster.reset();
    testsupport::ResetEngineState();
    swtest::FreshTables();
}

TEST(PatchDrawingTest, PatchSectionsShowTheTilesOnlyWhenFoundVisible) {
    testsupport::RecordingRasterizer device(160, 120);
    PatchGround ground;
    MeshPatchRecord record;
    record.head.assign(52, 0);
    const float box[6] = {0, 0, -5, patchtest::kSide, patchtest::kSide, 5};
    std::memcpy(record.head.data(), box, sizeof box);
    ground.mesh.patchRecords.push_back(record);
    CreateMeshSections(ground.instance.get(), nullptr, nullptr, 0, 0.0f, 0.0f);
    ASSERT_EQ(ground.instance->patchSections.size(), 1u);
    patchtest::GroundFrame frame;
    frame.Draw(&device, ground.instance.get());
    EXPECT_TRUE(device.primitives.empty());
    frame.Draw(&device, ground.instance.get(), ground.instance->patchSections[0]);
    EXPECT_FALSE(device.primitives.empty());
}

TEST(PatchDrawingTest, ChunksOutsideTheViewVolumeAreLeftOut) {
    testsupport::RecordingRasterizer device(160, 120);
    PatchGround ground;
    patchtest::GroundFrame frame;
    auto drawnFrom = [&](const CVector3& eye, const CVector3& target) {
        frame.view.translation = eye;
        frame.view.LookAt(target, {0.0f, 0.0f, 1.0f});
        frame.view.BuildViewVolume(false);
        device.primitives.clear();
        frame.Draw(&device, ground.instance.get());
        return !device.primitives.empty();
    };
    EXPECT_TRUE(drawnFrom({54, -18, 78}, {54, 54, 0}));
    // Looking up: the far side of the ground lies in front of the eye, below the picture.
    EXPECT_FALSE(drawnFrom({54, -18, 78}, {54, 54, 150}));
}

}  // namespace
