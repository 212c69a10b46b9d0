// The sprite sets and the spatial grid a mesh file may carry beside it.
#include <gtest/gtest.h>

#include "engine/effects/MeshSpriteSet.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/VoxelGrid.h"
#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"
#include "tests/support/RecordingRasterizer.h"
#include "tests/support/TempFolder.h"

namespace {

using platform::ByteWriter;

// A sprite set with the given palette colours (one palette), entries and block values.
std::vector<uint8_t> SpriteSetBytes(const std::vector<uint16_t>& colours, const std::vector<uint32_t>& entryValues,
                                    const std::vector<uint32_t>& blockValues) {
    ByteWriter w;
    w.U32(7);
    w.I32(1);
    w.I32(int32_t(entryValues.size()));
    // The block starts after the 16-byte header, one palette of 256 two-byte colours and the
    // entries: with two entries, 16 + 512 + 8 = 536.
    w.U32(uint32_t(16 + 512 + 4 * entryValues.size()));
    // A palette takes its full 256 colours in the file, so the ones not given are filled with 0.
    for (size_t i = 0; i < 256; ++i) w.U16(i < colours.size() ? colours[i] : 0);
    for (uint32_t e : entryValues) w.U32(e);
    // The fifth of the six leading block words is the count of values that follow. Three values
    // give 100, 101, 102, 103, 3, 105 and then the values.
    for (uint32_t k = 0; k < 6; ++k) w.U32(k == 4 ? uint32_t(blockValues.size()) : 100 + k);
    for (uint32_t v : blockValues) w.U32(v);
    return w.Take();
}

void PatchWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    // Writes the low byte first, the order in which the reader expects its words.
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

TEST(MeshSpriteSetTest, CompanionIsLookedForBesideTheMeshThenInHighDetail) {
    testsupport::TempFolder folder;
    folder.MakeFolder("objects/highdetail");
    folder.MakeFolder("a.mesh");
    // Each companion exists in one place only, so the two lookups below show the fallback folder
    // and the mesh's own folder separately.
    folder.Put("objects/highdetail/Ramp.spr", "x");
    folder.Put("objects/Ramp.shad", "x");
    folder.Put("a.spr", "x");

    // The extension matches whatever its case. A path found through the fallback is joined with
    // backslashes, while one found beside the mesh keeps the separators it was given.
    EXPECT_EQ(FindMeshCompanion(folder / "objects/Ramp.MESH", ".spr"), folder / "objects\\highdetail\\Ramp.spr");
    EXPECT_EQ(FindMeshCompanion(folder / "objects/Ramp.MESH", ".shad"), folder / "objects/Ramp.shad");
    // The first ".mesh" of the path is cut, even in a folder name.
    EXPECT_EQ(FindMeshCompanion(folder / "a.mesh/b.mesh", ".spr"), folder / "a.spr");
    EXPECT_EQ(FindMeshCompanion(folder / "objects/Ramp.obj", ".spr"), "");
    EXPECT_EQ(FindMeshCompanion("Ramp.mesh", ".spr"), "");  // no folder to fall back into
}

TEST(MeshSpriteSetTest, PalettesAreWidenedForA565DisplayOnly) {
    testsupport::TempFolder folder;
    folder.Put("Ramp.spr", SpriteSetBytes({0x7FFF, 0x001F, 0x03E0}, {11, 12}, {1, 2, 3}));
    CMeshSpriteSet wide, kept;
    // At depth 16 red and green move up one bit and blue stays: 0x7FFF gives 0xFFC0 + 0x001F =
    // 0xFFDF, which leaves the lowest green bit 0. At depth 15 the colours are kept as stored.
    ASSERT_TRUE(wide.ReadFile((folder / "Ramp.spr").c_str(), 16));
    ASSERT_TRUE(kept.ReadFile((folder / "Ramp.spr").c_str(), 15));
    ASSERT_EQ(wide.palettes.size(), 1u);
    EXPECT_EQ(wide.palettes[0][0], 0xFFDF);
    EXPECT_EQ(wide.palettes[0][1], 0x001F);
    EXPECT_EQ(wide.palettes[0][2], 0x07C0);
    EXPECT_EQ(kept.palettes[0][0], 0x7FFF);
    EXPECT_EQ(kept.entries, (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(kept.block, (std::vector<uint32_t>{100, 101, 102, 103, 3, 105, 1, 2, 3}));
    // Reading fills the palettes, entries and block but creates no instance, and the two entries
    // do not count as sprites.
    EXPECT_EQ(kept.GetMeshInstance(), nullptr);
    EXPECT_EQ(kept.GetSpriteCount(), 0u);
}

TEST(MeshSpriteSetTest, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = SpriteSetBytes({1}, {5}, {9});
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    // The large values are chosen to wrap in 32-bit sums. 0x40000000 entries of 4 bytes come to 0,
    // and 0xFFFFFFF0 plus the 24 bytes of leading block words comes to 8. A bounds check done in
    // 32 bits would let both through. Three palettes need 1536 bytes, more than the whole 560-byte
    // file.
    const Case cases[] = {
        {"negative palette count", 4, 0xFFFFFFFF},
        {"palettes past the end", 4, 3},
        {"huge entry count", 8, 0x40000000},
        {"block offset past the end", 12, 0xFFFFFFF0},
        {"block values past the end", 16 + 512 + 4 + 16, 0x3FFFFFFF},
    };
    testsupport::TempFolder folder;
    for (const Case& c : cases) {
        // Starting again from the good bytes means that exactly one word is wrong in each case.
        std::vector<uint8_t> bytes = good;
        PatchWord(bytes, c.at, c.value);
        folder.Put("bad.spr", bytes);
        platform::DebugCapture capture;
        CMeshSpriteSet set;
        EXPECT_FALSE(set.ReadFile((folder / "bad.spr").c_str(), 16)) << c.name;
        EXPECT_NE(capture.Text().find("Sprite Set Damaged"), std::string::npos) << c.name;
        // A refused file must leave nothing half read in the set.
        EXPECT_TRUE(set.palettes.empty() && set.entries.empty()) << c.name;
    }
    // Ten bytes end inside the 16-byte header, before the block offset.
    folder.Put("short.spr", std::vector<uint8_t>(good.begin(), good.begin() + 10));
    CMeshSpriteSet set;
    EXPECT_FALSE(set.ReadFile((folder / "short.spr").c_str(), 16));
}

TEST(MeshSpriteSetTest, MeshLoaderHelpersGiveNullWithoutAReadableFile) {
    testsupport::TempFolder folder;
    folder.Put("Ramp.spr", SpriteSetBytes({}, {}, {}));
    folder.Put("Ramp.shad", "bad");
    ShadedMesh mesh;
    // The mesh file itself is not in the folder; its name is enough to find the companions.
    mesh.fileName = folder / "Ramp.mesh";
    std::unique_ptr<CMeshSpriteSet> sprites = LoadMeshSpriteSet(&mesh);
    // A set with no entries and no block values is still a valid file, while the three-byte shadow
    // file is refused and gives null.
    ASSERT_NE(sprites, nullptr);
    EXPECT_EQ(sprites->mesh, &mesh);
    EXPECT_EQ(LoadMeshShadowSet(&mesh), nullptr);
}

// The loaded mesh keeps its sets through the installed loader and deletes them by their
// bounded-object part.
TEST(MeshSpriteSetTest, TheInstalledLoaderGivesTheMeshItsSets) {
    testsupport::TempFolder folder;
    folder.Put("Ramp.spr", SpriteSetBytes({0x7FFF}, {5}, {9}));
    ShadedMesh mesh;
    mesh.fileName = folder / "Ramp.mesh";
    InstallMeshSpriteSetLoader();
    auto set = LoadMeshSpriteSet(&mesh);
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set->CBoundedObject::flags & CollisionFlags::Drawable, 0u);
    // Ownership passes to a pointer of the base type, so the set is destroyed through that base.
    // The cast back shows that the object is still the full set.
    std::unique_ptr<CBoundedObject> held(set.release());
    auto* back = dynamic_cast<CMeshSpriteSet*>(held.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->entries, std::vector<uint32_t>{5});
    back->meshInstance = new CMeshInstance;  // deleted with the set
    // The installed loader outlives this test's objects, so it is taken out again before other
    // tests run.
    SetMeshCompanionLoader(nullptr);
}

// An attached effect that draws nothing and instead notes how many primitives the device held when
// it was rendered. It writes through a pointer, so the number can be read from outside the set.
class RecordedEffect : public CAttachObject {
public:
    RecordedEffect(const testsupport::RecordingRasterizer& device, size_t* primitivesBefore)
        : device(device), primitivesBefore(primitivesBefore) {}
    void Render(CRenderer*) override { *primitivesBefore = device.primitives.size(); }
    uint32_t ParseDescription(uint8_t*, const char*, const ShadedMesh*, const CXForm*) override { return 0; }
    const testsupport::RecordingRasterizer& device;
    size_t* primitivesBefore;
};

TEST(MeshSpriteSetTest, DrawingASetDrawsItsInstanceThenItsAttachedEffects) {
    testsupport::RecordingRasterizer device(640, 480, 32);
    CCameraView view;
    view.SetFieldOfView(1.5707964f);
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
    renderer.AttachDevice(&device, &view, &fog, &lights, 0x1F);
    ASSERT_TRUE(renderer.BeginScene(nullptr, nullptr, true));
    ShadedMesh mesh;
    mesh.CreateProcedural("tri", 3, 1, 0, 0, 0, 1);
    // A triangle 5 units along x and at most 1 unit off that axis, well within the 90 degree field
    // of view set above.
    mesh.vertices = {{5, -1, -1}, {5, 1, -1}, {5, 0, 1}};
    mesh.faceIndices = {0, 1, 2};
    mesh.ComputeFaceNormals();
    mesh.UpdateBounds();

    // A value that no draw here can produce, so 99 afterwards means that the effect was not
    // rendered at all.
    size_t before = 99;
    CMeshSpriteSet set;
    set.attachObjects.push_back(new RecordedEffect(device, &before));
    set.Draw(&renderer);  // no instance: nothing at all
    EXPECT_EQ(before, 99u);
    set.meshInstance = new CMeshInstance;
    set.meshInstance->SetMesh(&mesh, false, true, false, 0, 0, nullptr, false, nullptr);
    set.Draw(&renderer);
    EXPECT_EQ(before, 1u);  // the mesh went to the device first
    EXPECT_EQ(device.primitives.size(), 1u);
}

// A grid header and one cell in the current layout.
struct GridBytes {
    ByteWriter w;
    // The header is seven words: the version, the two grid dimensions and four words, 40 to 43,
    // that the parser keeps in order.
    explicit GridBytes(uint32_t version, uint32_t x = 1, uint32_t y = 1) {
        w.U32(version);
        w.U32(x);
        w.U32(y);
        for (uint32_t k = 0; k < 4; ++k) w.U32(40 + k);
    }
    // Three plain words, then the number of range records, of 32-byte records and of list records.
    // The records follow in that order.
    void CellHeader(uint32_t nA, uint32_t nB, uint32_t nC) {
        w.U32(1);
        w.U32(2);
        w.U32(3);
        w.U32(nA);
        w.U32(nB);
        w.U32(nC);
    }
    // Parses exactly the bytes written so far, so a test shortens a file simply by writing less.
    bool Parse(VoxelGrid& grid) { return ParseVoxelGrid(grid, w.Buffer().data(), w.Size(), nullptr); }
};

TEST(VoxelGridTest, OldRangeRecordsHoldTheirLength) {
    GridBytes g(1);
    g.CellHeader(1, 0, 0);
    // Version 1 stores the last pair as start and end. The parser keeps the start and turns the
    // end into a length: 130 - 100 = 30.
    for (uint16_t v : {5, 7, 100, 130}) g.w.U16(v);
    VoxelGrid grid;
    ASSERT_TRUE(g.Parse(grid));
    ASSERT_EQ(grid.cells.size(), 1u);
    const VoxelCell::RangeRecord& r = grid.cells[0]->ranges.at(0);
    EXPECT_EQ(r.a0, 5);
    EXPECT_EQ(r.a1, 7u);
    EXPECT_EQ(r.first, 100u);
    EXPECT_EQ(r.length, 30);
    EXPECT_EQ(grid.words[3], 43u);
}

TEST(VoxelGridTest, ListsAreReadAndLinkedToTheirRecords) {
    GridBytes g(2);
    g.CellHeader(0, 1, 3);
    g.w.Zeros(32);
    // first list 1; two lists of three; an empty record; first list 0 with one list of one
    for (uint32_t v : {1u, 2u, 3u, 9u, 0u, 5u, 0u, 1u, 1u}) g.w.U32(v);
    // The six words fill the first record's two lists, 10 to 12 and 13 to 15. The 77 after them is
    // the single list of the third record, which makes it list 2 of the cell.
    for (uint32_t v = 10; v < 16; ++v) g.w.U32(v);
    g.w.U32(77);
    // One byte for each list, so list 1 goes with 0xB.
    for (uint8_t b : {0xA, 0xB, 0xC}) g.w.U8(b);
    VoxelGrid grid;
    ASSERT_TRUE(g.Parse(grid));
    const VoxelCell& cell = *grid.cells.at(0);
    ASSERT_EQ(cell.lists.size(), 3u);
    EXPECT_EQ(cell.lists[1], (std::vector<uint32_t>{13, 14, 15}));
    EXPECT_EQ(cell.lists[2], (std::vector<uint32_t>{77}));
    // A record names its first list by an index over the whole cell, not among the lists it
    // brought itself: the third record points at list 0. Since these are pointers into the vector,
    // they must be set after the last list is added, as growth could move the lists.
    EXPECT_EQ(cell.listRecords[0].values, &cell.lists[1]);
    EXPECT_EQ(cell.listRecords[0].listByte, 0xB);
    // The first-list value 9 of this record is out of range but does no harm, because with no
    // lists it is not followed.
    EXPECT_EQ(cell.listRecords[1].values, nullptr);  // list count 0 adds no list
    EXPECT_EQ(cell.listRecords[2].values, &cell.lists[0]);
}

TEST(VoxelGridTest, EmptyAndDamagedGrids) {
    GridBytes empty(2, 0, 5);
    empty.w.U32(0xDEAD);  // nothing past the header is read
    VoxelGrid grid;
    EXPECT_TRUE(empty.Parse(grid));
    EXPECT_TRUE(grid.cells.empty());

    // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits and would then pass for an empty
    // grid.
    GridBytes tooMany(2, 0x10000, 0x10000);
    EXPECT_FALSE(tooMany.Parse(grid));

    GridBytes badList(2);
    badList.CellHeader(0, 0, 1);
    for (uint32_t v : {4u, 1u, 0u}) badList.w.U32(v);
    // The list's byte is present, so the data is complete and the index 4 is the one thing wrong.
    badList.w.U8(0);
    EXPECT_FALSE(badList.Parse(grid));  // first list beyond the cell's lists
    EXPECT_TRUE(grid.cells.empty());

    GridBytes longLists(2);
    longLists.CellHeader(0, 0, 1);
    // Again the product of list count and list length wraps to 0 in 32 bits, so the size has to be
    // checked in a wider type or by division.
    for (uint32_t v : {0u, 0x10000u, 0x10000u}) longLists.w.U32(v);
    EXPECT_FALSE(longLists.Parse(grid));

    GridBytes shortRanges(2);
    shortRanges.CellHeader(3, 0, 0);
    // Sixteen bytes cannot hold three range records; even the 8-byte ones of version 1 would take
    // 24.
    shortRanges.w.Zeros(16);
    EXPECT_FALSE(shortRanges.Parse(grid));
}

TEST(VoxelGridTest, LoadedBesideTheMeshAndDroppedWhenDamaged) {
    testsupport::TempFolder folder;
    // A grid of 0 by 0 is just its header and loads as a grid without cells, not as a missing one.
    GridBytes g(2, 0, 0);
    folder.Put("a.vxl", g.w.Buffer());
    folder.Put("b.vxl", "short");
    ShadedMesh a, b, c;
    a.fileName = folder / "a.mesh";
    b.fileName = folder / "b.mesh";
    c.fileName = folder / "c.mesh";
    LoadVoxelGrid(&a);
    platform::DebugCapture capture;
    LoadVoxelGrid(&b);
    LoadVoxelGrid(&c);
    ASSERT_NE(a.voxelGrid, nullptr);
    EXPECT_EQ(a.voxelGrid->words[0], 40u);
    EXPECT_EQ(b.voxelGrid, nullptr);
    EXPECT_EQ(c.voxelGrid, nullptr);
    // The text names b alone: a mesh with no grid file beside it is normal and goes unreported.
    EXPECT_EQ(capture.Text(), "Grid File Damaged: '" + (folder / "b.vxl") + "'\n");
}

}  // namespace
