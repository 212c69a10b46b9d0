// A park in memory for the section suites: a flat walkable grid at (100, 100, 50) with an entrance
// near its corner, section meshes made of a floor and skate-path strings, definitions in the
// catalogue's table, and placing as the in-game layer does it.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/WorldServices.h"
#include "game/park/Grid.h"
#include "game/park/LevelGrid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/SectionFootprint.h"
#include "game/park/SkatableFacility.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "tests/engine/physics/CollisionTestWorld.h"

namespace sectiontest {

// One attach point of a section mesh: its place in the mesh's own space and the skate-path string
// it carries.
struct PathPoint {
    CVector3 at;
    std::string text;
};

inline std::unique_ptr<ShadedMesh> SectionMesh(const std::vector<PathPoint>& points, float length = 2.0f) {
    auto mesh = MakeMesh(Floor(0, 0, length, 1, 0.05f), "piece");
    for (const PathPoint& p : points) {
        MeshAttachPoint a;
        a.id = 50000;
        a.xform.translation = p.at;
        // The length includes the closing zero, so the blob can be read as a C string.
        a.SetBlob(p.text.c_str(), uint32_t(p.text.size() + 1));
        mesh->attachPoints.push_back(a);
    }
    mesh->UpdateBounds();
    return mesh;
}

// A ramp two squares long from ground to 1 m and back to the ground, with links both ways.
inline std::vector<PathPoint> RampPath(float startOffset = 0.0f) {
    // The offset shifts the first node alone along x, which lets a test move a ramp's start
    // slightly away from its neighbour's end. The strings give four links: 0 to 1, 1 to 2, 1 to 0
    // and 2 to 1.
    return {{{startOffset, 0, 0}, "skatenode 0 target air link dest 1 type skate"},
            {{1, 0, 1}, "skatenode 1 target air link dest 2 type skate link dest 0 type skate"},
            {{2, 0, 0}, "skatenode 2 link dest 1 type skate"}};
}

// Owns the park, the terrain and the meshes for one test. It also sets the current world and fills
// the shared object catalogue, so two of these must not be alive at the same time.
class TestPark {
public:
    static constexpr int32_t kWidth = 12, kHeight = 8;

    explicit TestPark(int32_t width = kWidth, int32_t height = kHeight) {
        park = std::make_unique<CSkatePark>(nullptr, nullptr);
        park->mode = WorldMode::Local;
        SetCurrentWorld(park.get());
        park->octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(640, 640, 640)));
        park->grid = new CGrid(width, height, CVector3(100, 100, 50), 1.0f, 1.0f);
        for (CGridSquare& s : park->grid->squares) {
            s.moveFlags = 0x1FE;
            s.buildFlags = GridBuildFlags::Planar | GridBuildFlags::Flat;
            // A square's position is its low corner, so the centre lies half a metre further along
            // both axes. Square (3, 2) has its corner at (103, 102) and its centre at (103.5,
            // 102.5).
            s.centreGround = CVector3(s.position.x + 0.5f, s.position.y + 0.5f, 50.0f);
        }
        // The entrance flag has to be set before the entrances are collected, and both before
        // Connect, since reachability is measured from the entrance.
        park->grid->GetSquare(1, 4)->moveFlags |= GridMoveFlags::Entrance;
        park->grid->CollectEntrancesAndExits();
        terrain = MakeMesh(Floor(99, 99, 101.0f + float(width), 101.0f + float(height), 50), "terrain");
        base = CreateTerrainSectionFromMesh(terrain.get(), CXForm());
        Connect();
    }
    ~TestPark() {
        // The park goes first, while it is still the current world and while the meshes and
        // definitions its sections were built from still exist.
        park.reset();
        SetCurrentWorld(nullptr);
        ReleaseObjectCatalogue();
    }

    CGrid& Grid() { return *park->grid; }

    CObjectDefinition* Define(int32_t slot, int32_t width, int32_t depth, uint32_t kind = ObjectKind::StreetRamp,
                              double cost = 1000.0, float operatingCost = 0.0f) {
        auto d = std::make_unique<CObjectDefinition>();
        d->slot = uint16_t(slot);
        d->width = width;
        d->depth = depth;
        for (int32_t x = 0; x < width; ++x)
            for (int32_t y = 0; y < depth; ++y) d->footprint[x][y] = 1;
        d->kind = kind;
        d->cost = cost;
        d->operatingCost = operatingCost;
        d->name = "Test piece";
        // The table owns the definition. The returned pointer holds until the slot is defined
        // again or the catalogue is released, so a test may change fields through it after this
        // call.
        GetObjectCatalogue().definitions[slot] = std::move(d);
        return GetObjectCatalogue().definitions[slot].get();
    }

    ShadedMesh* Mesh(const std::vector<PathPoint>& points, float length = 2.0f) {
        meshes.push_back(SectionMesh(points, length));
        return meshes.back().get();
    }

    // Bought and held: in the world, not placed.
    CSkatableSection* Buy(CObjectDefinition* d, ShadedMesh* mesh, int32_t column, int32_t row) {
        CSkatableSection* s = CreateSectionForKind(d->kind);
        // The piece is set on the square's low corner without a turn, so mesh point (0, 0, 0)
        // falls on a grid corner, where it can join the square's ring.
        s->CreateBodyFromMesh(CXForm(Grid().GetSquare(column, row)->position), mesh, false);
        s->SetDefinition(d, true);
        park->AddObject(s, kNoObjectId);
        return s;
    }

    // Put down as the in-game layer does: listed on its squares, placed, connectivity run to the end.
    CSkatableSection* Place(CSkatableSection* s) {
        // The footprint is looked up by object id, so the section must already be in the world
        // through Buy. Cells outside the grid have no square and are skipped.
        std::vector<GridCell> cells;
        CollectObjectFootprint(cells, s->CGameObject::id);
        for (const GridCell& c : cells)
            if (CGridSquare* square = Grid().GetSquare(c.first, c.second)) square->AddSectionId(int32_t(s->CGameObject::id));
        s->OnPlaced();
        // Placing changes the rings, so connectivity is worked out again before a test asks what
        // can be reached.
        Connect();
        return s;
    }

    CSkatableSection* PlaceNew(CObjectDefinition* d, ShadedMesh* mesh, int32_t column, int32_t row) {
        return Place(Buy(d, mesh, column, row));
    }

    void Connect() {
        // Connectivity is started here and then advanced in slices until a slice reports that it
        // is finished; until then the groups are not final.
        Grid().ComputeStrongConnectivity();
        while (!Grid().ContinueStrongConnectivity(2000)) {
        }
    }

    std::unique_ptr<ShadedMesh> terrain;
    std::unique_ptr<CSkatePark> park;
    CSkatableSection* base = nullptr;
    std::vector<std::unique_ptr<ShadedMesh>> meshes;
};

}  // namespace sectiontest
