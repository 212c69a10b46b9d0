// Light maps: packing texel rectangles into pages, baking a small tree, and loading the files
// back onto the same or a changed mesh.
#include "engine/scene/LightMaps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/scene/Light.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/PartialRenderGroups.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"
#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"

namespace {

// Both corners are inclusive: Rect(0, 0, 9, 3) covers 10 by 4 texels.
LightMapRect Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    LightMapRect r;
    r.x0 = x0, r.y0 = y0, r.x1 = x1, r.y1 = y1;
    return r;
}

TEST(LightMapPackingTest, FirstFitPlacesRectanglesEdgeToEdgeAndRowByRow) {
    struct Case {
        const char* name;
        std::vector<LightMapRect> placed;
        uint32_t w, h;
        bool fits;
        int32_t x0, y0;
    };
    // A new row starts one below the lowest bottom edge. In the third case the bottoms are 3 and
    // 7, so the row starts at y = 4, although the second rectangle still occupies columns 250 to
    // 255 there. In the fourth, 201 + 56 = 257 columns exceed the page. In the sixth, six rows
    // from y = 251 would end at 256, past the last row 255.
    const Case cases[] = {
        {"empty page", {}, 10, 4, true, 0, 0},
        {"right of the first", {Rect(0, 0, 9, 3)}, 5, 5, true, 10, 0},
        {"next row under the lowest bottom", {Rect(0, 0, 249, 3), Rect(250, 0, 255, 7)}, 10, 2, true, 0, 4},
        {"too wide for the row", {Rect(0, 0, 200, 9)}, 56, 2, true, 0, 10},
        {"fits exactly at the right edge", {Rect(0, 0, 199, 9)}, 55, 2, true, 200, 0},
        {"no room below", {Rect(0, 0, 255, 250)}, 2, 6, false, 0, 0},
        {"too large for any page", {}, 257, 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        LightMapRect out;
        ASSERT_EQ(FindFreeRect(c.placed, c.w, c.h, 256, 256, out), c.fits) << c.name;
        if (!c.fits) continue;
        EXPECT_EQ(out.x0, c.x0) << c.name;
        EXPECT_EQ(out.y0, c.y0) << c.name;
        EXPECT_EQ(out.x1, c.x0 + int32_t(c.w) - 1) << c.name;
        // With inclusive corners a shared column or row is already an overlap, hence <= and >= in
        // the test.
        for (const LightMapRect& p : c.placed)
            EXPECT_FALSE(p.x0 <= out.x1 && p.x1 >= out.x0 && p.y0 <= out.y1 && p.y1 >= out.y0) << c.name;
    }
}

TEST(LightMapPackingTest, ARectangleThatFitsNowhereStartsAPageAndEarlierPagesAreNotSearched) {
    LightMapPageSet set;
    std::vector<LightMapFaceMapping> mappings(3);
    // The second placement reads the first 100 rows of the same buffer, so one array serves both
    // large rectangles.
    std::vector<uint32_t> big(256 * 200, 0xFF102030u), small(4, 0xFF405060u);
    EXPECT_EQ(PlaceLightMapRect(set, &mappings[0], 256, 200, big.data()), 0);
    // Page 0 has 256 - 200 = 56 rows left, too few for 100, so a second page is opened.
    EXPECT_EQ(PlaceLightMapRect(set, &mappings[1], 256, 100, big.data()), 1);
    EXPECT_EQ(PlaceLightMapRect(set, &mappings[2], 2, 2, small.data()), 1);  // page 0 has room, but is done
    ASSERT_EQ(set.pages.size(), 2u);
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(set.pages[1]->texture->bitmap->GetMipData(0));
    // Row 100 is the first one below the 256 by 100 rectangle; texels are stored row by row, 256
    // to a row.
    EXPECT_EQ(pixels[100 * 256 + 0], 0xFF405060u);  // under the first rectangle, at its left
    EXPECT_EQ(pixels[102 * 256 + 0], 0xFFFFFFFFu);   // below it the page is still white
    // Corners go in as texel offsets within the rectangle and come out as fractions of the page:
    // (0 + 100) / 256.
    EXPECT_FLOAT_EQ(mappings[2].corners[1], 100.0f / 256.0f);
    // Destroying the page set does not free the textures, so they are deleted here by hand.
    for (auto& page : set.pages) delete page->texture;
}

// Places square rectangles of the given sides in one page and re-packs it.
uint32_t RepackedSide(const std::vector<uint32_t>& sides, std::vector<LightMapFaceMapping>& mappings) {
    // Each side must leave room for all rectangles on one page, because just the last page is
    // re-packed and measured.
    LightMapPageSet set;
    mappings.assign(sides.size(), LightMapFaceMapping());
    for (size_t i = 0; i < sides.size(); ++i) {
        std::vector<uint32_t> texels(size_t(sides[i]) * sides[i], 0xFF000000u + uint32_t(i));
        // Half a texel is the centre of the rectangle's first texel, so after packing a corner
        // reads (offset + 0.5) / side and reveals where the rectangle went.
        for (int c = 0; c < 6; ++c) mappings[i].corners[c] = 0.5f;
        PlaceLightMapRect(set, &mappings[i], sides[i], sides[i], texels.data());
    }
    // Re-packing also rewrites the corners through the mapping pointers handed over at placement,
    // so the mappings must not move in memory before this call.
    OptimizePage(*set.pages.back());
    const uint32_t side = set.pages.back()->texture->bitmap->GetMipWidth(0);
    for (auto& page : set.pages) delete page->texture;
    return side;
}

TEST(LightMapPackingTest, TheLastPageShrinksToItsPackedExtents) {
    std::vector<LightMapFaceMapping> m;
    // Extents are inclusive: an edge at 62 uses 63 texels and fits a side of 64, while an edge at
    // 64 uses 65 and needs 128.
    EXPECT_EQ(RepackedSide({32, 31, 31, 31}, m), 64u);  // reaches x = 62 and y = 62
    // The largest goes first, to the corner, and its coordinates follow it onto the smaller page.
    EXPECT_FLOAT_EQ(m[0].corners[0], 0.5f / 64.0f);
    EXPECT_FLOAT_EQ(m[2].corners[1], 32.5f / 64.0f);  // the second 31 goes below the first
    EXPECT_EQ(RepackedSide({33, 32, 32, 32}, m), 128u);  // reaches x = 64
    EXPECT_EQ(RepackedSide({100, 100}, m), 256u);         // too wide to halve
    // The second square starts at x = 100 and ends at 199, beyond the 128 a halved page would
    // offer.
    EXPECT_FLOAT_EQ(m[1].corners[0], 100.5f / 256.0f);
}

// Two quads of ground and a post, a light over the first quad; the mesh's file name lies in a
// temporary folder, so that the light-map files go there.
struct LitTree {
    LitTree() {
        mesh.CreateProcedural("yard", 8, 4, 2, 2, 4, 1);
        mesh.vertices = {{10, 10, 0}, {14, 10, 0}, {14, 14, 0}, {10, 14, 0},
                         {20, 10, 0}, {24, 10, 0}, {24, 14, 0}, {20, 14, 0}};
        // Two triangles per quad: faces 0 and 1 form the first, faces 2 and 3 the second. The
        // tests below rely on this numbering.
        mesh.faceIndices = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6};
        for (MeshFace& f : mesh.faces) f.materialSlot = 0;
        lit.flags = 0;
        // Faces switched to material slot 1 use this texture; its flag makes the bake leave them
        // without a light map.
        unlit.flags = 0x200;
        mesh.textures = {&lit, &unlit};
        mesh.textureObjects = {nullptr, nullptr};
        mesh.ComputeFaceNormals();
        mesh.ComputeLightNormals(1.0f);
        mesh.ComputeVertexNormals();
        mesh.UpdateBounds();
        mesh.fileName = folder / "yard.mesh";
        instance.mesh = &mesh;
        // The lamp hangs 2 above the centre of the first quad. The nearest corner of the second
        // quad is about 8.5 away, outside the range of 6, so no light of the lamp reaches that
        // quad.
        lamp.Setup({0.3f, 0.2f, 0.1f}, {12, 12, 2}, LightFlags::Enabled | LightFlags::ExplicitRanges, 6.0f, 1.0f, 1);
        lights.Reset();
        lights.AddLight(&lamp);
        renderer.lights = &lights;
        // All four faces share one strip group, so a bake that puts them on different pages has to
        // split it.
        mesh.strips = std::make_unique<PartialRenderGroups>();
        mesh.strips->faceCount = 4;
        mesh.strips->faceGroup = {0, 0, 0, 0};
        mesh.strips->groupFaces = {{0, 1, 2, 3}};
        mesh.strips->groupSizes = {4};
    }
    // The mesh is declared before the two textures and therefore destroyed after them. Clearing
    // the list first keeps the mesh from holding pointers to dead objects.
    ~LitTree() { mesh.textures.clear(); }

    // Declared first, so the folder exists before the mesh gets its file name and outlives
    // everything that refers to it.
    testsupport::TempFolder folder;
    ShadedMesh mesh;
    CTexture lit, unlit;
    CMeshInstance instance;
    CPointLight lamp;
    CLightList lights{nullptr};
    CRenderer renderer;
};

// Checks the rule that drawing relies on: one texture page per section and per strip group. A
// failing ASSERT leaves just this helper, and the calling test continues.
void ExpectNoSectionOrGroupMixesPages(CMeshInstance& instance) {
    const ShadedMesh& mesh = *instance.mesh;
    ASSERT_NE(mesh.sections, nullptr);
    // faceStarts has one entry more than there are sections, so section s covers the faces from
    // faceStarts[s] up to, but not including, faceStarts[s + 1].
    for (uint32_t s = 0; s < mesh.sections->SectionCount(); ++s) {
        std::set<int32_t> pages;
        for (uint32_t f = mesh.sections->faceStarts[s]; f < mesh.sections->faceStarts[s + 1]; ++f)
            pages.insert(instance.lightMapFaces[f].page);
        EXPECT_EQ(pages.size(), 1u) << "section " << s;
    }
    ASSERT_NE(mesh.strips, nullptr);
    for (const std::vector<uint32_t>& g : mesh.strips->groupFaces) {
        std::set<int32_t> pages;
        for (uint32_t f : g) pages.insert(instance.lightMapFaces[f].page);
        // Unlike a section, a group may be empty, so zero pages are accepted here.
        EXPECT_LE(pages.size(), 1u);
    }
    // Each face corner has its own light-map coordinate, so corners are not shared and the indices
    // simply count up.
    for (uint32_t f = 0; f < mesh.GetFaceCount() * 3; ++f) EXPECT_EQ(mesh.sections->indices[f], f);
}

bool Mentions(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

TEST(LightMapsTest, ABakeWritesFilesThatLoadBackToTheSamePages) {
    LitTree t;
    t.mesh.faces[3].materialSlot = 1;  // drawn unlit
    platform::DebugCapture capture;
    // With no base name the files take theirs from the mesh's file name, which points into the
    // temporary folder.
    ASSERT_TRUE(GenerateLightMaps(&t.instance, &t.renderer, 0.5f, nullptr));
    EXPECT_TRUE(t.folder.Has("yard_lightmaps.bin"));
    EXPECT_TRUE(t.folder.Has("yard_LtMap_00.lit"));
    EXPECT_TRUE(t.folder.Has("yard_LtMap_00.tga"));
    EXPECT_NE(capture.Text().find("Optimizing Rects in Texture! \n"), std::string::npos);
    ASSERT_EQ(t.instance.lightMapPages.size(), 1u);
    // The lamp lights the first quad unevenly; the far quad is even and collapses to a texel.
    EXPECT_EQ(t.instance.lightMapFaces[0].page, 0);
    EXPECT_NE(t.instance.lightMapFaces[0].corners[0], t.instance.lightMapFaces[0].corners[2]);
    const float* one = t.instance.lightMapFaces[2].corners;
    // All three corners name the same point, which is how a face with one even colour needs a
    // single texel.
    EXPECT_TRUE(one[0] == one[2] && one[2] == one[4] && one[1] == one[3] && one[3] == one[5]);
    // Page -1 means no light map; the coordinates of such a face stay at zero.
    EXPECT_EQ(t.instance.lightMapFaces[3].page, -1);
    for (float c : t.instance.lightMapFaces[3].corners) EXPECT_EQ(c, 0.0f);
    ExpectNoSectionOrGroupMixesPages(t.instance);

    CTextureBitmap* baked = t.instance.lightMapPages[0]->bitmap;
    const uint32_t side = baked->GetMipWidth(0);
    EXPECT_LT(side, 256u);  // the only page was re-packed smaller

    // The second instance shares the mesh that the bake has already cut, so loading must cope with
    // sections and groups that are split by page.
    CMeshInstance loaded;
    loaded.mesh = &t.mesh;
    capture.Clear();
    ASSERT_TRUE(LoadLightMaps(&loaded, nullptr));
    EXPECT_FALSE(Mentions(capture.Text(), "Invalid lightmap"));  // every record matched its own face
    for (uint32_t f = 0; f < 4; ++f) {
        EXPECT_EQ(loaded.lightMapFaces[f].page, t.instance.lightMapFaces[f].page);
        // Exact comparison is right here: the floats pass through the file as bits, with no
        // conversion.
        for (int c = 0; c < 6; ++c) EXPECT_EQ(loaded.lightMapFaces[f].corners[c], t.instance.lightMapFaces[f].corners[c]);
    }
    ASSERT_EQ(loaded.lightMapPages.size(), 1u);
    CTextureBitmap* read = loaded.lightMapPages[0]->bitmap;
    ASSERT_EQ(read->GetMipWidth(0), side);
    // Four bytes per texel; the page image must survive the file without loss.
    EXPECT_EQ(std::memcmp(read->GetMipData(0), baked->GetMipData(0), size_t(side) * side * 4), 0);
    ExpectNoSectionOrGroupMixesPages(loaded);
}

// Reports its own destruction through a counter that outlives it, since the object cannot be asked
// once it is gone.
struct CountedDeviceData : CInstanceDeviceData {
    explicit CountedDeviceData(int* deleted) : deleted(deleted) {}
    ~CountedDeviceData() override { ++*deleted; }
    int* deleted;
};

// The device's per-instance buffers hold the light-map coordinates and sections of the bake they
// were made for: a second bake drops them, so they are made again from the new ones.
TEST(LightMapsTest, ASecondBakeDropsTheInstancesDeviceData) {
    LitTree t;
    platform::DebugCapture quiet;
    ASSERT_TRUE(GenerateLightMaps(&t.instance, &t.renderer, 0.5f, nullptr));
    int deleted = 0;
    // Planted after the first bake, so the count can come from the second one alone.
    t.instance.deviceData = std::make_unique<CountedDeviceData>(&deleted);
    ASSERT_TRUE(GenerateLightMaps(&t.instance, &t.renderer, 0.5f, nullptr));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(t.instance.deviceData, nullptr);
    EXPECT_NE(t.instance.lightMapFaces, nullptr);
}

// Bound to another mesh, an instance keeps no light map of the old mesh's faces: its face table
// would be sized for the wrong mesh.
TEST(LightMapsTest, BindingAnotherMeshReleasesTheLightMaps) {
    LitTree t;
    platform::DebugCapture quiet;
    ASSERT_TRUE(GenerateLightMaps(&t.instance, &t.renderer, 0.5f, nullptr));
    ASSERT_FALSE(t.instance.lightMapPages.empty());
    // The new mesh has one face against the old mesh's four, so a table left over from the bake
    // would not match it.
    ShadedMesh other;
    other.CreateProcedural("post", 3, 1, 0, 0, 0, 1);
    other.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    other.faceIndices = {0, 1, 2};
    t.instance.SetMesh(&other, false, false, false, 0.0f, 0.0f, nullptr, false, nullptr);
    EXPECT_EQ(t.instance.lightMapFaces, nullptr);
    EXPECT_TRUE(t.instance.lightMapPages.empty());
    // Asking for a face's texture without a face table must give null, not read through the
    // missing table.
    EXPECT_EQ(t.instance.GetFaceLightmapTexture(0), nullptr);
}

TEST(LightMapsTest, RecordsAreMatchedByPositionWhenFacesMoveInTheFile) {
    LitTree t;
    platform::DebugCapture capture;
    ASSERT_TRUE(GenerateLightMaps(&t.instance, &t.renderer, 0.5f, (t.folder / "named").c_str()));
    EXPECT_TRUE(t.folder.Has("named_lightmaps.bin"));  // a given base name is used unchanged
    // Copied before the faces are reordered, to be compared with the place where the record should
    // end up.
    const LightMapFaceMapping first = t.instance.lightMapFaces[0];

    // Faces 0 and 2 swap places: the search path finds them.
    std::swap_ranges(t.mesh.faceIndices.begin(), t.mesh.faceIndices.begin() + 3, t.mesh.faceIndices.begin() + 6);
    // The swap exchanged index triples 0 to 2 and 6 to 8. Records also store corner positions, so
    // the record written for face 0 now belongs to face 2.
    CMeshInstance swapped;
    swapped.mesh = &t.mesh;
    capture.Clear();
    ASSERT_TRUE(LoadLightMaps(&swapped, (t.folder / "named").c_str()));
    EXPECT_FALSE(Mentions(capture.Text(), "Invalid lightmap"));
    EXPECT_EQ(swapped.lightMapFaces[2].corners[0], first.corners[0]);

    // A moved vertex leaves the faces on it unmatched.
    t.mesh.vertices[1].z = 0.5f;
    // After the swap, vertex 1 is used by face 2 alone, so one record loses its match and the
    // others still fit.
    CMeshInstance moved;
    moved.mesh = &t.mesh;
    capture.Clear();
    ASSERT_TRUE(LoadLightMaps(&moved, (t.folder / "named").c_str()));
    const std::string text = capture.Text();
    // Equal first and last positions mean the message appears at most once; the next check rules
    // out that nothing was reported.
    EXPECT_EQ(text.find("Invalid lightmap data. Regenerate.\n"), text.rfind("Invalid lightmap data. Regenerate.\n"));
    EXPECT_TRUE(Mentions(text, "Invalid lightmap"));
    EXPECT_EQ(moved.lightMapFaces[2].page, -1);
}

// Writes a light-map file of one block for the tree's mesh, with its face records as they are.
std::vector<uint8_t> FileOf(ShadedMesh& mesh, int32_t pages, uint32_t records) {
    // The layout is a 12-byte header (version 4.0, record count, page count) followed by records
    // of 64 bytes: six coordinates (24), the page (4) and three corner positions (36).
    platform::ByteWriter w;
    w.F32(4.0f);
    w.I32(int32_t(records));
    w.I32(pages);
    for (uint32_t f = 0; f < records; ++f) {
        for (int c = 0; c < 6; ++c) w.F32(0.25f);
        // Pages run 0, 1, 2, 0 over the four faces, so a file with fewer pages leaves some faces
        // naming a missing one.
        w.I32(int32_t(f % 3));
        for (uint32_t c = 0; c < 3; ++c) {
            const CVector3 p = f < mesh.GetFaceCount() ? mesh.vertices[mesh.faceIndices[f * 3 + c]] : CVector3();
            w.F32(p.x);
            w.F32(p.y);
            w.F32(p.z);
        }
    }
    return w.Take();
}

TEST(LightMapsTest, DamagedOrPartialFilesLoadWhatTheyHold) {
    LitTree t;
    CTexture* page = CreateLightMapPage(64);
    // Two page images are written, but no face file yet. The first load below therefore finds
    // pages without records and has to fail quietly.
    ASSERT_TRUE(page->SaveToFile(t.folder / "yard_LtMap_00.lit", false));
    ASSERT_TRUE(page->SaveToFile(t.folder / "yard_LtMap_01.lit", false));
    delete page;
    platform::DebugCapture capture;

    CMeshInstance none;
    none.mesh = &t.mesh;
    EXPECT_FALSE(LoadLightMaps(&none, nullptr));  // no file: no message
    EXPECT_EQ(capture.Text(), "");

    t.folder.Put("yard_lightmaps.bin", FileOf(t.mesh, 3, 4));
    CMeshInstance two;
    two.mesh = &t.mesh;
    ASSERT_TRUE(LoadLightMaps(&two, nullptr));
    // The header promises three pages and two images exist; the load still succeeds with those
    // two.
    EXPECT_EQ(two.lightMapPages.size(), 2u);  // page 2 has no file
    EXPECT_EQ(two.lightMapFaces[2].page, 2);  // named, and drawn without a light map
    EXPECT_EQ(two.GetFaceLightmapTexture(2), nullptr);
    EXPECT_EQ(two.GetFaceLightmapTexture(1), two.lightMapPages[1]);

    // A block claiming more records than the file holds: the whole ones are used.
    std::vector<uint8_t> cut = FileOf(t.mesh, 2, 4);
    // Header, two whole records and 30 bytes of a third: 12 + 128 + 30 = 170 bytes, while the
    // count still says 4.
    cut.resize(12 + 64 * 2 + 30);
    t.folder.Put("yard_lightmaps.bin", cut);
    CMeshInstance partial;
    partial.mesh = &t.mesh;
    ASSERT_TRUE(LoadLightMaps(&partial, nullptr));
    EXPECT_EQ(partial.lightMapFaces[1].page, 1);
    // The cut record is not used, so its face keeps -1 as if it had never been baked.
    EXPECT_EQ(partial.lightMapFaces[2].page, -1);
    // The capture has not been cleared since it was created, so this covers the earlier loads of
    // this test too.
    EXPECT_FALSE(Mentions(capture.Text(), "Invalid lightmap"));

    // Records for a mesh without faces match nothing.
    ShadedMesh empty;
    // Sharing the file name makes the empty mesh find the same light-map file.
    empty.fileName = t.mesh.fileName;
    t.folder.Put("yard_lightmaps.bin", FileOf(t.mesh, 1, 1));
    CMeshInstance hollow;
    hollow.mesh = &empty;
    capture.Clear();
    // Unmatched records are reported but do not make the load fail.
    EXPECT_TRUE(LoadLightMaps(&hollow, nullptr));
    EXPECT_TRUE(Mentions(capture.Text(), "Invalid lightmap data. Regenerate.\n"));

    capture.Clear();
    std::vector<uint8_t> old = FileOf(t.mesh, 1, 1);
    // 4.0 is stored as 00 00 80 40; changing the last byte to 3F gives 0x3F800000, which is 1.0.
    old[3] = 0x3F;  // 1.0
    t.folder.Put("yard_lightmaps.bin", old);
    CMeshInstance stale;
    stale.mesh = &t.mesh;
    EXPECT_FALSE(LoadLightMaps(&stale, nullptr));
    EXPECT_EQ(capture.Text(), "*****************OLD VERSION OF LIGHTS.BIN***************\n");
}

TEST(LightMapsTest, AFailedWriteIsReportedAndLeavesNoFaceFile) {
    LitTree t;
    platform::DebugCapture capture;
    // The folder "missing" does not exist, so no file can be created under this base name.
    const std::string base = t.folder / "missing/yard";
    EXPECT_FALSE(GenerateLightMaps(&t.instance, &t.renderer, 0.5f, base.c_str()));
    EXPECT_NE(capture.Text().find("Error Creating File"), std::string::npos);
    EXPECT_FALSE(platform::FileExists(base + "_lightmaps.bin"));
}

TEST(LightMapsTest, MeshesTooLargeFor16BitIndicesDrawWithoutLightMaps) {
    ShadedMesh mesh;
    // Each light-mapped face needs three vertices of its own, and 65536 / 3 rounds down to 21845.
    // One face more goes beyond what 16-bit indices can address.
    mesh.CreateProcedural("big", 3, kMaxLightMappedFaces + 1, 0, 0, 0, 1);
    mesh.faceIndices.assign(size_t(mesh.GetFaceCount()) * 3, 0);
    CMeshInstance instance;
    instance.mesh = &mesh;
    // The table is present beforehand so that the test can see it released; without it the mesh
    // draws as if never baked.
    instance.lightMapFaces = std::make_unique<LightMapFaceMapping[]>(mesh.GetFaceCount());
    platform::DebugCapture capture;
    EXPECT_FALSE(CutSectionsByLightMapPage(&instance));
    EXPECT_EQ(instance.lightMapFaces, nullptr);
    EXPECT_NE(capture.Text().find("at most 21845"), std::string::npos);
}

TEST(LightMapsTest, RegroupingSplitsGroupsIntoRunsOfOnePage) {
    LitTree t;
    t.instance.lightMapFaces = std::make_unique<LightMapFaceMapping[]>(4);
    // Face 2 is alone on page 1. The group {3, 0, 2} therefore splits into {3, 0} and {2}, keeping
    // its order, while the empty group stays and later groups move up by one.
    const int32_t pages[4] = {0, 0, 1, 0};
    for (int f = 0; f < 4; ++f) t.instance.lightMapFaces[f].page = pages[f];
    t.mesh.strips->groupFaces = {{3, 0, 2}, {}, {1}};
    t.mesh.strips->groupSizes = {3, 0, 1};
    RegroupFaceGroupsByLightMapPage(&t.instance);
    const std::vector<std::vector<uint32_t>> expected = {{3, 0}, {2}, {}, {1}};
    EXPECT_EQ(t.mesh.strips->groupFaces, expected);
    // Indexed by face: faces 0 and 3 stay in group 0, face 2 goes to the new group 1, and face 1
    // moves from group 2 to 3.
    EXPECT_EQ(t.mesh.strips->faceGroup, (std::vector<uint32_t>{0, 3, 1, 0}));
    EXPECT_EQ(t.mesh.strips->groupSizes, (std::vector<uint32_t>{2, 1, 0, 1}));
}

}  // namespace
