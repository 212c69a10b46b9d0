// A level's grid from its terrain: the extent markers, probing for flags, heights and links,
// the named boxes, and "grid_data.bin".
#include "game/park/LevelGrid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/WorldServices.h"
#include "game/park/Grid.h"
#include "game/park/SkatePark.h"
#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/engine/physics/CollisionTestWorld.h"
#include "tests/support/TempFolder.h"

namespace {

// Builds small terrains out of marked meshes and checks the grid that comes from them. Markers go
// in as attach points, which the first and last tests read straight back as a grid or as boxes.
// Between those, Level lays a hand-made floor and opens a park on it, BuildLevelGrid probes that
// park and writes grid_data.bin into a temporary folder, and reopening the park over the same
// folder lets a second build meet the stored or altered file. BuildLevelGrid takes no arguments
// and works on the current world, so Open has to come before it.
MeshAttachPoint NamedBox(const char* name, CVector3 lo, CVector3 hi, CVector3 at = {}) {
    // Six floats, low corner then high, come first and the name follows. The last byte stays zero
    // and ends the string, so "box_string,grid" takes 24 + 15 + 1 = 40 bytes.
    std::vector<uint8_t> blob(24 + std::strlen(name) + 1, 0);
    const float f[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    std::memcpy(blob.data(), f, 24);
    std::memcpy(blob.data() + 24, name, std::strlen(name));
    MeshAttachPoint p;
    p.id = 50003;
    p.xform.translation = at;
    p.SetBlob(blob.data(), uint32_t(blob.size()));
    return p;
}

MeshAttachPoint NamedPoint(const char* name, CVector3 at) {
    MeshAttachPoint p;
    p.id = 50000;
    p.xform.translation = at;
    p.SetBlob(name, uint32_t(std::strlen(name) + 1));
    return p;
}

std::unique_ptr<ShadedMesh> MeshWith(std::vector<MeshAttachPoint> points) {
    auto m = std::make_unique<ShadedMesh>();
    for (MeshAttachPoint& p : points) m->attachPoints.push_back(p);
    return m;
}

}  // namespace

TEST(LevelGrid, ExtentFromTheTerrainsMarkers) {
    platform::DebugCapture capture;
    struct Case {
        const char* name;
        std::vector<MeshAttachPoint> points;
        int32_t width, height;
        CVector3 origin;
    };
    // A box's size is cut down to whole squares, 40.7 by 30.2 giving 40 by 30. For a point,
    // gridorigin has to be a value, under whatever key, and the next two values are width and
    // height: b=12,c=8 gives 12 by 8. With no fitting marker the grid is 100 by 100 at zero.
    const std::vector<Case> cases = {
        {"grid box", {NamedBox("box_string,grid", {0, 0, 0}, {40.7f, 30.2f, 5}, {1000, 1000, 1000})}, 40, 30,
         {1000, 1000, 1000}},
        {"named point", {NamedPoint("key=gridorigin,w=64,h=48", {1010, 1020, 1000})}, 64, 48, {1010, 1020, 1000}},
        {"a box in other letters is not the grid",
         {NamedBox("Box_String,Grid", {0, 0, 0}, {10, 10, 1}), NamedPoint("a=gridorigin,b=12,c=8", {5, 6, 7})}, 12, 8,
         {5, 6, 7}},
        {"a name that starts with gridorigin is not one", {NamedPoint("gridorigin,w=64,h=48", {1, 1, 1})}, 100, 100, {}},
        {"nothing", {}, 100, 100, {}},
    };
    for (const Case& c : cases) {
        capture.Clear();
        auto mesh = MeshWith(c.points);
        std::unique_ptr<CGrid> grid(CreateGridForTerrain(mesh.get()));
        EXPECT_EQ(grid->width, c.width) << c.name;
        EXPECT_EQ(grid->height, c.height) << c.name;
        EXPECT_EQ(grid->origin, c.origin) << c.name;
        // Width 100 stands for the fallback here, so a new case with a real marker must not be 100
        // wide.
        EXPECT_EQ(capture.Text().find("No GRID ORIGIN") != std::string::npos, c.width == 100) << c.name;
    }
}

namespace {

// A level of 8 x 6 squares at (100, 100, 50): flat ground with a 0.3 step up at x = 103.45,
// a puddle under the centre of square (1, 1), water at the corner of square (6, 4), lava under
// the centre of (2, 3), and an entrance box over column 1, rows 2 and 3.
struct Level {
    testsupport::TempFolder folder;
    std::unique_ptr<ShadedMesh> mesh;
    std::vector<std::unique_ptr<CTexture>> textures;
    std::unique_ptr<CSkatePark> park;

    Level() {
        // The surface kind sits in the top byte, 16 for water and 17 for lava. The last argument
        // of Floor below is an index into this list, so the order matters.
        textures.push_back(MakeTexture(0));
        textures.push_back(MakeTexture(16u << 24));
        textures.push_back(MakeTexture(17u << 24));
        std::vector<Tri> tris = Floor(99, 99, 103.45f, 107, 50, 0);
        for (const Tri& t : Floor(103.45f, 99, 109, 107, 50.3f, 0)) tris.push_back(t);
        // This patch holds the centre (101.5, 101.5) but no corner of its square; the next holds
        // the corner (106, 104) but no centre. Both lie 0.05 over the ground beneath them, which
        // is 50 here and 50.3 past the step.
        for (const Tri& t : Floor(101.2f, 101.2f, 101.8f, 101.8f, 50.05f, 1)) tris.push_back(t);
        for (const Tri& t : Floor(105.8f, 103.8f, 106.2f, 104.2f, 50.35f, 1)) tris.push_back(t);
        for (const Tri& t : Floor(102.3f, 103.3f, 102.7f, 103.7f, 50.05f, 2)) tris.push_back(t);
        mesh = MakeMesh(tris);
        for (auto& t : textures) mesh->textures.push_back(t.get());
        mesh->attachPoints.push_back(NamedBox("box_string,grid", {100, 100, 50}, {108, 106, 51}));
        // Holds the centres (101.5, 102.5) and (101.5, 103.5) and no others, and is tall enough to
        // take in the ground at 50.
        mesh->attachPoints.push_back(NamedBox("Box_String,Entrance", {101.2f, 102.2f, 0}, {101.8f, 103.8f, 60}));
        MeshAttachPoint id;
        id.id = 50002;
        // These bytes are the terrain's signature, which the grid file repeats as its first 16
        // bytes.
        const uint8_t identity[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        id.SetBlob(identity, 16);
        mesh->attachPoints.push_back(id);
        Open();
    }
    // Puts a fresh park, with no grid yet, over the same mesh and folder, so a grid_data.bin left
    // by an earlier build is still there to be found. The octree needs its bounds before the
    // terrain's collision goes into it.
    void Open() {
        park = std::make_unique<CSkatePark>(nullptr, nullptr);
        SetCurrentWorld(park.get());
        park->octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(640, 640, 640)));
        park->LocateTerrainFolder(folder.Path());
        auto* instance = new CMeshInstance;  // the world deletes its terrain
        instance->mesh = mesh.get();
        BuildTerrainCollision(&park->octree, instance, nullptr, 6, nullptr, false, true);
        park->terrainMeshes.push_back(instance);
    }
    // The world pointer is cleared once the park is gone, so that the next test does not start
    // with a dangling one.
    ~Level() {
        park.reset();
        SetCurrentWorld(nullptr);
    }
    CGridSquare& At(int32_t c, int32_t r) { return *park->grid->GetSquare(c, r); }
};

}  // namespace

TEST(LevelGrid, ProbingGivesFlagsHeightsAndLinks) {
    Level level;
    platform::DebugCapture capture;
    BuildLevelGrid();
    ASSERT_NE(level.park->grid, nullptr);
    const std::string& log = capture.Text();
    EXPECT_NE(log.find("No valid grid_data file found -- re-calculating...\n"), std::string::npos);
    EXPECT_NE(log.find("Grid Initialized: 8 by 6\n"), std::string::npos);
    EXPECT_NE(log.find("Entrance Box Found\n"), std::string::npos);
    // Entrances are counted in squares, not boxes: the one box covers two rows.
    EXPECT_NE(log.find("2 entrances\n"), std::string::npos);
    EXPECT_TRUE(level.park->grid->IsComputingGroups());

    // Flat ground: planar, flat, links every way.
    CGridSquare& open = level.At(5, 2);
    EXPECT_EQ(open.buildFlags & (GridBuildFlags::Planar | GridBuildFlags::Flat), GridBuildFlags::Planar | GridBuildFlags::Flat);
    // The eight bits from 0x2 to 0x100 are the walking links, one for each neighbour.
    EXPECT_EQ(open.moveFlags & 0x1FE, 0x1FEu);
    EXPECT_FLOAT_EQ(open.position.z, 50.3f);
    EXPECT_FLOAT_EQ(open.centreGround.z, 50.3f);
    EXPECT_EQ(open.centreGround.x, 105.5f);

    // The step between columns 3 and 4: a step link along x both ways, no walk, no diagonal.
    CGridSquare& below = level.At(3, 2);
    // A square's position is its low corner, here x = 103, short of the step at 103.45. The next
    // square's corner at x = 104 is already on the raised ground, and that 0.3 between them
    // decides the link.
    EXPECT_FLOAT_EQ(below.position.z, 50.0f);
    EXPECT_FALSE(below.moveFlags & 0x2);
    EXPECT_TRUE(below.moveFlags & 0x1000);
    EXPECT_FALSE(below.moveFlags & 0x4);  // north-east
    EXPECT_TRUE(below.moveFlags & 0x8);   // north stays a walk
    // The way back west has bits of its own, 0x4000 for the step and 0x20 for the walk.
    EXPECT_TRUE(level.At(4, 2).moveFlags & 0x4000);
    EXPECT_FALSE(level.At(4, 2).moveFlags & 0x20);
    // The cell the step crosses is neither flat nor planar.
    EXPECT_FALSE(below.buildFlags & GridBuildFlags::Planar);

    // Water under a centre forbids building, at a corner makes the square unusable; lava only
    // forbids building.
    EXPECT_TRUE(level.At(1, 1).buildFlags & GridBuildFlags::NoBuild);
    EXPECT_FALSE(level.At(1, 1).moveFlags & GridMoveFlags::Unusable);
    EXPECT_TRUE(level.At(6, 4).moveFlags & GridMoveFlags::Unusable);
    EXPECT_TRUE(level.At(2, 3).buildFlags & GridBuildFlags::NoBuild);
    EXPECT_FALSE(level.At(2, 3).moveFlags & GridMoveFlags::Unusable);

    // The entrance box, matched without regard to case, and the no-build ring around it.
    EXPECT_TRUE(level.At(1, 2).moveFlags & GridMoveFlags::Entrance);
    EXPECT_TRUE(level.At(1, 3).moveFlags & GridMoveFlags::Entrance);
    EXPECT_FALSE(level.At(1, 4).moveFlags & GridMoveFlags::Entrance);
    EXPECT_TRUE(level.At(3, 2).buildFlags & GridBuildFlags::NoBuild);   // 2 away
    EXPECT_FALSE(level.At(4, 2).buildFlags & GridBuildFlags::NoBuild);  // 3 across, 0.3 up: 3.075

    // The cache: the terrain's identity, then the records.
    ASSERT_TRUE(level.folder.Has("grid_data.bin"));
    const std::string file = level.folder.Get("grid_data.bin");
    // A signature of 16 bytes, a header of 12 and 40 bytes for each of the 8 x 6 squares make
    // 1948.
    ASSERT_EQ(file.size(), 16u + 12u + 40u * 48u);
    EXPECT_EQ(file[15], 16);
    EXPECT_EQ(file[16], 3);
}

TEST(LevelGrid, TheCacheIsReadBackOrRebuiltWhenItDoesNotFit) {
    Level level;
    {
        platform::DebugCapture quiet;
        BuildLevelGrid();
    }
    std::vector<uint8_t> built;
    level.park->grid->WriteGridData(built);
    const std::string good = level.folder.Get("grid_data.bin");

    // Read back: the same squares, no probing.
    level.Open();
    {
        platform::DebugCapture capture;
        BuildLevelGrid();
        EXPECT_NE(capture.Text().find("Grid initialized from grid_data.bin with 2 entrances.\n"), std::string::npos);
        EXPECT_EQ(capture.Text().find("re-calculating"), std::string::npos);
        std::vector<uint8_t> again;
        level.park->grid->WriteGridData(again);
        // Comparing the written records covers what the file keeps of every square, which spares a
        // check field by field.
        EXPECT_EQ(again, built);
        EXPECT_EQ(level.park->grid->entrances.size(), 2u);
    }

    // Another signature warns and rebuilds, and so do another version, another width, a record
    // cut short or too long, or a height that is not a number; the file is written anew.
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
        bool rebuilt;
    };
    // Offsets into the file: the version is at 16, the width at 20 and the records start at 28.
    // The last case, 28 + 200 + 36 = 264, is the final float of the sixth record.
    const Case cases[] = {{"signature", 0, 99, true}, {"version 2", 16, 2, true}, {"width", 20, 9, true},
                          {"not a number", 28 + 40 * 5 + 36, 0xFF, true}};
    for (const Case& c : cases) {
        std::string bytes = good;
        bytes[c.at] = char(c.value);
        // One changed byte would not surely make a NaN, so all four are replaced; stored low byte
        // first they read 0x7FFFFFFF.
        if (c.at == 28 + 40 * 5 + 36) bytes.replace(c.at, 4, "\xFF\xFF\xFF\x7F", 4);  // a NaN height
        level.folder.Put("grid_data.bin", bytes);
        level.Open();
        platform::DebugCapture capture;
        BuildLevelGrid();
        EXPECT_EQ(capture.Text().find("re-calculating") != std::string::npos, c.rebuilt) << c.name;
        // Only a foreign signature means another terrain, so the other faults rebuild without this
        // warning.
        EXPECT_EQ(capture.Text().find("older than terrain mesh") != std::string::npos, c.at == 0) << c.name;
        if (c.rebuilt) {
            // Probing the same terrain must give the same bytes each time, or this comparison
            // fails.
            EXPECT_EQ(level.folder.Get("grid_data.bin"), good) << c.name;
        }
    }
    // The length has to fit exactly: 1941 bytes break off inside the last record, and 1951 leave
    // three over.
    for (int extra : {-7, 3}) {
        std::string other = good;
        other.resize(size_t(int(other.size()) + extra), '\0');
        level.folder.Put("grid_data.bin", other);
        level.Open();
        platform::DebugCapture capture;
        BuildLevelGrid();
        EXPECT_NE(capture.Text().find("re-calculating"), std::string::npos) << extra;
        EXPECT_EQ(level.folder.Get("grid_data.bin"), good) << extra;
    }
}

TEST(LevelGrid, MarkerBoxesByName) {
    auto mesh = MeshWith({NamedBox("box_string,vert", {0, 0, 0}, {2, 3, 4}, {10, 10, 10}),
                          NamedBox("box_string,grid", {0, 0, 0}, {1, 1, 1}),
                          NamedBox("BOX_STRING,VERT", {1, 1, 1}, {2, 2, 2})});
    // Letter case does not count here, unlike for the grid's own box, so the first and third
    // markers match.
    const std::vector<CBoundingBox> boxes = CollectMarkerBoxes(mesh.get(), "box_string,vert");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].minimum, CVector3(10, 10, 10));
    EXPECT_EQ(boxes[0].maximum, CVector3(12, 13, 14));
    MeshAttachPoint shortBlob;
    shortBlob.id = 50003;
    // The id is right, but four bytes cannot hold the six floats, so the reader has to refuse the
    // marker by its length.
    shortBlob.SetBlob("abc", 4);
    CBoundingBox box;
    std::string name;
    EXPECT_FALSE(ReadMarkerBox(shortBlob, box, name));
}
