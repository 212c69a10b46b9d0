// The mesh file: round trips of every block, the upgrade and write-back, damaged files, child
// files and the texture archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/ResourceCreators.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/MeshFile.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/MobFile.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/engine/scene/TextureTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using testsupport::TempFolder;

// Serialize gets only a bare pointer, so the buffer is sized by GetSerializedSize first; the two
// must agree to the byte or the write runs past the end. Most comparisons below rest on this
// image.
std::vector<uint8_t> ImageOf(ShadedMesh& mesh) {
    std::vector<uint8_t> image(mesh.GetSerializedSize());
    mesh.Serialize(image.data());
    return image;
}

// Copies the bytes instead of casting the pointer, so the offset need not be aligned. The caller
// keeps at + 4 within the image.
uint32_t WordAt(const std::vector<uint8_t>& image, size_t at) {
    uint32_t v;
    std::memcpy(&v, &image[at], 4);
    return v;
}

// Overwrites four bytes in place and never grows the image, so the offsets of everything behind
// them stay valid.
void PutWord(std::vector<uint8_t>& image, size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); }

// A square of side 2 in the z = 0 plane, two faces, texture coordinates 0..1 on its corners.
void MakeSquare(ShadedMesh& m) {
    m.name = "ramp";
    m.flags = MeshFlags::Ordinary;
    m.vertices = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    // Both faces share the diagonal from vertex 0 to vertex 2, so those two vertices have two
    // corners each and the other two have one.
    m.faceIndices = {0, 1, 2, 0, 2, 3};
    m.textureCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    m.faces.resize(2);
    const uint32_t tex[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f) {
        // Each face gets its own material slot, which is why slotCount is 2 and the mesh falls
        // into two sections.
        m.faces[size_t(f)].materialSlot = uint32_t(f);
        for (int k = 0; k < 3; ++k) {
            m.faces[size_t(f)].corners[k].textureCoord = tex[f][k];
            // The colour tells face and corner apart: corner 2 of face 1 gets (80, 200, 30), the
            // value looked for after loading.
            m.faces[size_t(f)].corners[k].colour = CColor(uint8_t(40 * k), 200, uint8_t(30 * f), 255);
        }
    }
    m.slotCount = 2;
    m.bounds = CBoundingBox({0, 0, 0}, {2, 2, 0});
    m.centre = {1, 1, 0};
    // Measured from the origin to the far corner (2, 2, 0), the square root of 8; centreRadius is
    // measured from the centre (1, 1, 0), the square root of 2.
    m.boundingRadius = 2.8284271f;
    m.centreRadius = 1.4142135f;
    MeshAttachPoint hip;
    hip.id = AttachPointIds::Named;
    // The length counts the terminating zero as well as the three letters.
    hip.SetBlob("Hip", 4);
    hip.xform.translation = {1, 0, 0.5f};
    m.attachPoints.push_back(hip);
    // One entry per attach point, here bound to no bone. MakeSquare leaves the BoneBinding flag
    // off, and a test that wants the entry in the file has to set it.
    m.boneBinding = {0xFFFFFFFFu};
}

// The square with every optional block: two frames, face normals, light normals, strips,
// smoothing groups, animated attach points, bone binding, vertex normals, coverage, patch,
// animation, skeleton and vertex-buffer sections.
// The square's section table, so that loading it builds none: a section per face, as the two
// faces have different slots.
void GiveOneSectionPerFace(ShadedMesh& m) {
    m.sections = std::make_unique<VertexBufferSectionTable>();
    // The start lists have one entry more than there are sections, so section s runs from entry s
    // up to entry s + 1: face 0 with vertices 0 to 2, then face 1 with vertices 3 to 5. The
    // corners on the shared diagonal are held once per section.
    m.sections->faceStarts = {0, 1, 2};
    m.sections->vertexStarts = {0, 3, 6};
    m.sections->vertices = {0, 1, 2, 3, 4, 5};
    m.sections->indices = {0, 1, 2, 3, 4, 5};
}

// Builds on MakeSquare, so the sizes of the added arrays must match its four vertices, two faces
// and one attach point. Per-frame arrays hold all of frame 0 first, then all of frame 1.
void MakeFullMesh(ShadedMesh& m) {
    MakeSquare(m);
    m.frameCount = 2;
    m.framePositions = m.vertices;
    // The second frame is the square lifted by 1. Entry 5 is thus frame 1, vertex 1: (2, 0, 1).
    for (CVector3 v : m.vertices) m.framePositions.push_back(v + CVector3(0, 0, 1));
    m.faceNormals = {{0, 0, 1}, {0, 0, 1}};
    // Two frames of two faces; the odd normal at index 2 belongs to face 0 in frame 1.
    m.frameFaceNormals = {{0, 0, 1}, {0, 0, 1}, {0, 0.5f, 0.5f}, {0, 0, 1}};
    // Each light normal names a vertex and the range of cornerList that uses it, end exclusive.
    // {2, 3, 5} is vertex 2 with entries 3 and 4, which are corners 2 and 4, a corner's number
    // being face x 3 + corner. The table ln further down says the same from the corners' side, so
    // the three must be changed together.
    m.lightNormals = {{0, 0, 2}, {1, 2, 3}, {2, 3, 5}, {3, 5, 6}};
    m.cornerList = {0, 3, 1, 2, 4, 5};
    // Four light normals in each of two frames make eight indices; vertexNormalIndices has eight
    // for its four vertices likewise.
    m.lightNormalIndices = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t ln[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 3; ++k) m.faces[size_t(f)].corners[k].lightNormal = ln[f][k];
    m.strips = std::make_unique<PartialRenderGroups>();
    m.strips->faceCount = 2;
    m.strips->faceGroup = {0, 0};
    m.strips->groupSizes = {2};
    // The single group lists its faces in reverse, so a reader that put them back in face order
    // would show up in the byte comparison.
    m.strips->groupFaces = {{1, 0}};
    m.smoothingGroups = {1, 3};
    MeshAttachPoint box;
    box.id = 1019;
    const float extent[6] = {0, 0, 0, 2, 2, 1};
    box.SetBlob(extent, sizeof extent);
    // An animated attach point carries one placement per frame, so this list must be as long as
    // frameCount.
    box.frameXForms = {CXForm({0, 0, 1}), CXForm({0, 0, 2})};
    m.attachPoints.push_back(box);
    // The first attach point hangs on bone 1, which needs the skeleton of two bones added below; a
    // binding without a skeleton is refused by the reader.
    m.boneBinding = {1, 0xFFFFFFFFu};
    m.flags |= MeshFlags::BoneBinding | MeshFlags::VertexNormals | MeshFlags::TextureCoverage;
    m.vertexNormalIndices = {10, 11, 12, 13, 14, 15, 16, 17};
    // The texture runs from 0 to 1 over a side of 2, hence 2 units per texture in each direction,
    // the same value the loader computes for an old file.
    m.coverage = {2.0f, 2.0f};

    m.patch = new MeshPatch;
    m.patch->firstWord = 3;
    m.patch->box = CBoundingBox({0, 0, 0}, {1, 1, 1});
    m.patch->vertices.resize(16);
    // Sixteen control vertices form the 4 x 4 net of the one tile, row by row: i = 6 lies at (2,
    // 1).
    for (size_t i = 0; i < 16; ++i) m.patch->vertices[i].position = CVector3(float(i % 4), float(i / 4), 0);
    m.patch->tiles.resize(1);
    m.patch->tiles[0].materialSet = 0;
    m.patch->tiles[0].levels[2] = 7;
    m.patch->materialSets.resize(1);
    m.patch->materialSets[0].textureSlots[0] = 1;
    m.patchRecords.resize(1);
    m.patchRecords[0].head.assign(52, 9);
    // The run of 72 equal bytes also serves as a landmark: the test of the cut patch record
    // searches the image for it.
    m.patchRecords[0].entries.assign(72, 5);

    m.animation = std::make_unique<MeshAnimationData>();
    m.animation->controllers.resize(1);
    std::strcpy(m.animation->controllers[0].name, "idle");
    m.animation->controllers[0].positionKeys.resize(2);
    m.animation->controllers[0].positionKeys[1].time = 1.0f;
    m.animation->controllers[0].positionKeys[1].value = {0, 1, 0};

    m.skeleton = std::make_unique<CSkeletonData>();
    m.skeleton->paletteCuttingCount = 4;
    m.skeleton->vertexCount = 4;
    m.skeleton->bones.resize(2);
    m.skeleton->bones[0].rest.translation = {0, 0.5f, 0};
    std::strcpy(m.skeleton->bones[0].name, "idle");
    // The two rows make a quarter turn about z, so swapped rows or columns would not go unnoticed
    // as they would with an identity.
    m.skeleton->bones[1].rest.row[0] = {0, 1, 0};
    m.skeleton->bones[1].rest.row[1] = {-1, 0, 0};
    m.skeleton->bones[1].parent = 0;
    std::strcpy(m.skeleton->bones[1].name, "knee");
    m.skeleton->bones[1].name[63] = 7;  // the bytes after the terminator are kept too
    // One offset more than there are vertices: vertex v owns the influences from entry v up to
    // entry v + 1, here exactly one, whose weight is therefore the full 1.
    m.skeleton->influenceOffsets = {0, 1, 2, 3, 4};
    m.skeleton->influences.resize(4);
    for (uint16_t i = 0; i < 4; ++i) {
        SkinInfluence& k = m.skeleton->influences[i];
        k.bone = i % 2;
        // Filled with non-zero values so that the byte comparison also covers a field the name
        // calls unused.
        k.unused = uint16_t(0x100 + i);
        k.normal = {0, 0, 1};
        k.position = {float(i), 1, 2};
        k.weight = 1.0f;
    }

    // Without a section table the loader would build one and mark the mesh as changed, and the
    // load could not stay silent.
    GiveOneSectionPerFace(m);
}

class MeshFileTest : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture anew for each test, so the guard and the folder start
    // afresh every time.
    scene_test::DatabaseGuard textures;
    TempFolder folder;
};

TEST_F(MeshFileTest, EveryBlockSurvivesSaveAndLoadWithoutWriteBack) {
    ShadedMesh original;
    MakeFullMesh(original);
    const std::string path = folder / "ramp.mesh";
    ASSERT_TRUE(original.Save(path.c_str(), nullptr));
    // The image is taken after Save, because saving can alter the mesh: the loaded copy carries
    // the TextureArchive flag, which MakeFullMesh does not set.
    const std::vector<uint8_t> saved = ImageOf(original);
    EXPECT_EQ(folder.Get("ramp.mesh"), std::string(saved.begin(), saved.end()));

    // Capturing begins only after the save, so an empty text proves that the load neither upgraded
    // nor rewrote anything.
    platform::DebugCapture capture;
    ShadedMesh loaded;
    ASSERT_TRUE(loaded.Load(path.c_str(), nullptr, 0, true, false));
    EXPECT_EQ(capture.Text(), "");
    // Serializing the loaded mesh again compares each stored field at once; the checks after it
    // only spot single values at known indices.
    EXPECT_EQ(ImageOf(loaded), saved);
    EXPECT_EQ(loaded.framePositions[5], CVector3(2, 0, 1));
    EXPECT_EQ(loaded.vertices[1], CVector3(2, 0, 0));
    EXPECT_EQ(loaded.attachPoints[1].frameXForms[1].translation, CVector3(0, 0, 2));
    EXPECT_EQ(loaded.faces[1].corners[2].colour, CColor(80, 200, 30, 255));
    EXPECT_EQ(loaded.skeleton->BoneCount(), 2u);
    EXPECT_EQ(loaded.patchRecords[0].entries.size(), 72u);
    EXPECT_EQ(loaded.archiveName, "ramp_materials.mob");
    EXPECT_TRUE(loaded.flags & MeshFlags::TextureArchive);
    // The pointer slots of the header are stored as 0.
    for (size_t at : {12, 16, 20, 24, 28, 112, 120, 128, 132, 136, 152, 180, 188, 192, 200, 204, 212, 224, 236})
        EXPECT_EQ(WordAt(saved, at), 0u) << at;
}

TEST_F(MeshFileTest, OldFileGainsDerivedDataAndIsWrittenBackOnce) {
    ShadedMesh square;
    MakeSquare(square);
    square.lightNormals = {{0, 0, 2}, {1, 2, 3}, {2, 3, 5}, {3, 5, 6}};
    square.cornerList = {0, 3, 1, 2, 4, 5};
    // Four 16-bit indices, one per light normal, serve as an eight-byte placeholder that is cut
    // out below and replaced by vectors.
    square.lightNormalIndices.assign(4, 0);
    std::vector<uint8_t> image = ImageOf(square);
    // Version 51, no coverage or vertex normals, light normals as 12-byte vectors.
    PutWord(image, 0, 51);
    PutWord(image, 76, MeshFlags::Ordinary);
    // The sum walks the blocks in file order: header 240, face indices 6 x 2, positions 4 x 12,
    // face records 80, texture coordinates 4 x 8, light normals 4 x 12 and corner list 6 x 4. That
    // puts the indices at 484.
    const size_t indicesAt = 240 + 12 + 48 + 80 + 32 + 48 + 24;
    std::vector<uint8_t> vectors;
    const float v[4][3] = {{0, 0, 1}, {0, 0, 3}, {1, 0, 0}, {0, -2, 0}};
    for (const auto& n : v) vectors.insert(vectors.end(), reinterpret_cast<const uint8_t*>(n),
                                           reinterpret_cast<const uint8_t*>(n) + 12);
    // Eight bytes go out and 48 come in, so all that follows moves back by 40. The header was
    // patched before this, and its offsets lie ahead of the change.
    image.erase(image.begin() + std::ptrdiff_t(indicesAt), image.begin() + std::ptrdiff_t(indicesAt + 8));
    image.insert(image.begin() + std::ptrdiff_t(indicesAt), vectors.begin(), vectors.end());
    folder.Put("old.mesh", image);

    platform::DebugCapture capture;
    ShadedMesh loaded;
    const std::string path = folder / "old.mesh";
    ASSERT_TRUE(loaded.Load(path.c_str(), nullptr, 0, true, false));
    const std::string& log = capture.Text();
    // The messages are searched for one by one, so their order in the log is not tested.
    for (const char* line : {"Updating Mesh Version from 51 to 52\n", "Updating Mesh: Computing Texture Coverage...\n",
                             "Updating Mesh: Computing Vertex Normals...\n",
                             "Updating Mesh: Computing Light Normals...\n", "Optimizing Mesh: ", "2 Mesh Sections.\n",
                             "Updating Mesh File: "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The square's side of 2 divided by its texture span of 1.
    EXPECT_FLOAT_EQ(loaded.coverage[0], 2.0f);
    EXPECT_FLOAT_EQ(loaded.coverage[1], 2.0f);
    // Faces run clockwise seen from their front, so the square faces down; the old vectors are
    // dropped and each corner of the flat square gets its vertex's light normal.
    EXPECT_EQ(loaded.vertexNormalIndices[0], NearestNormalIndex({0, 0, -1}));
    ASSERT_EQ(loaded.lightNormals.size(), 4u);
    EXPECT_EQ(loaded.lightNormalIndices, std::vector<uint16_t>(4, NearestNormalIndex({0, 0, -1})));

    const std::string rewritten = folder.Get("old.mesh");
    const std::vector<uint8_t> file(rewritten.begin(), rewritten.end());
    EXPECT_EQ(WordAt(file, 0), 52u);
    const uint32_t flags = WordAt(file, 76);
    // Modified is part of the mask but not of the expected value: the flag must have been cleared
    // before the file was written, or the next load would see a changed mesh.
    EXPECT_EQ(flags & (MeshFlags::TextureCoverage | MeshFlags::VertexNormals | MeshFlags::IndexedLightNormals |
                       MeshFlags::TextureArchive | MeshFlags::VertexBufferSections | MeshFlags::Modified),
              MeshFlags::TextureCoverage | MeshFlags::VertexNormals | MeshFlags::IndexedLightNormals |
                  MeshFlags::TextureArchive | MeshFlags::VertexBufferSections);

    capture.Clear();
    ShadedMesh again;
    ASSERT_TRUE(again.Load(path.c_str(), nullptr, 0, true, false));
    // A silent second load shows that the first left nothing to upgrade; the images then show that
    // file and memory agree.
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(ImageOf(again), ImageOf(loaded));
}

TEST_F(MeshFileTest, TextureCoordinatesAreRepaired) {
    ShadedMesh square;
    MakeSquare(square);
    // The square has eight floats, that is four pairs, so 3 is the last valid index. The bad
    // corner falls back to 0 and its neighbours keep theirs.
    square.faces[0].corners[1].textureCoord = 4;  // equal to the count
    std::vector<uint8_t> image = ImageOf(square);
    ShadedMesh loaded;
    ASSERT_TRUE(loaded.ParseFileImage(image.data(), image.size()));
    EXPECT_EQ(loaded.faces[0].corners[1].textureCoord, 0u);
    EXPECT_EQ(loaded.faces[0].corners[2].textureCoord, 2u);

    // With no coordinates at all the reader supplies one pair (0, 0) and points the corners at it,
    // so that their indices stay in range. The same mesh object is parsed into again, so the
    // earlier contents must be replaced, not added to.
    square.textureCoords.clear();
    image = ImageOf(square);
    ASSERT_TRUE(loaded.ParseFileImage(image.data(), image.size()));
    EXPECT_EQ(loaded.textureCoords, (std::vector<float>{0.0f, 0.0f}));
    for (const MeshFace& f : loaded.faces)
        for (const MeshCorner& c : f.corners) EXPECT_EQ(c.textureCoord, 0u);
}

TEST_F(MeshFileTest, NamedAttachPointNotFoundIsKeptApartFromIndexZero) {
    ShadedMesh mesh;
    MakeSquare(mesh);
    MeshAttachPoint hand;
    hand.id = AttachPointIds::Named;
    hand.SetBlob("LeftHand", 9);
    mesh.attachPoints.push_back(hand);
    EXPECT_EQ(mesh.FindNamedAttachPoint("hip"), 0u);
    // The plain lookup answers 0 both for the point at index 0 and for a name it cannot find; only
    // the OrNone form tells the two apart.
    EXPECT_EQ(mesh.FindNamedAttachPoint("nose"), 0u);
    EXPECT_EQ(mesh.FindNamedAttachPoint("LEFTHAND"), 1u);
    EXPECT_EQ(mesh.FindNamedAttachPointOrNone("hip"), 0u);
    EXPECT_EQ(mesh.FindNamedAttachPointOrNone("nose"), ShadedMesh::kNotFound);
    // Names match regardless of case but only in full: the start of "LeftHand" is not enough.
    EXPECT_EQ(mesh.FindNamedAttachPointOrNone("Left"), ShadedMesh::kNotFound);
    // A named point without a blob names nothing.
    MeshAttachPoint blank;
    blank.id = AttachPointIds::Named;
    mesh.attachPoints.insert(mesh.attachPoints.begin(), blank);
    // The blank point was put in front, which moves "Hip" from 0 to 1; the search must step over
    // the blank one to reach it.
    EXPECT_EQ(mesh.FindNamedAttachPointOrNone("hip"), 1u);
    mesh.attachPoints.erase(mesh.attachPoints.begin());
    // Only id 50000 carries names.
    mesh.attachPoints[0].id = 4;
    EXPECT_EQ(mesh.FindNamedAttachPointOrNone("hip"), ShadedMesh::kNotFound);
}

TEST_F(MeshFileTest, DamagedFilesFailCleanly) {
    ShadedMesh square;
    MakeSquare(square);
    // Adds the four-byte binding at the very end of the image, so that it too can be damaged and
    // cut.
    square.flags |= MeshFlags::BoneBinding;
    const std::vector<uint8_t> good = ImageOf(square);
    // Faces at 240, positions at 252, face records at 300, texture coordinates at 380, the attach
    // point at 412 (id at 460, blob length at 464), its animation word at 472, bone binding at 476.
    ASSERT_EQ(good.size(), 480u);
    // A single 32-bit word is overwritten per case; what names the damage in a failure message.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Many of the values sit just past a limit: vertex index 4 of four vertices, slot 2 of two.
    // The big counts catch sizes worked out in 32 bits: 0x20000000 coordinate pairs of 8 bytes
    // come to 2 to the power 32, which wraps to 0 and would seem to fit. Likewise the blob length
    // 0xFFFFFFF0 added to its start at 468 would wrap to 452.
    const Case cases[] = {
        {"face count past the end", 4, 0x40000000},
        {"vertex index out of range", 240, 4},
        {"more vertices than 16 bits reach", 8, 70000},
        {"no frames", 196, 0},
        {"huge frame count", 196, 0xFFFFFFFF},
        {"material slot out of range", 300, 2},
        {"texture-coordinate count past the end", 116, 0x20000000},
        {"light normals past the end", 124, 1000},
        {"attach points past the end", 148, 0x10000000},
        {"blob past the end", 464, 0xFFFFFFF0},
        {"too many children", 176, 27},
        {"child placed outside the attach points", 176, 1},
        {"bone binding without a skeleton", 476, 0},
        {"strip set past the end", 140, 1},
        {"skeleton past the end", 76, MeshFlags::Ordinary | MeshFlags::BoneBinding | MeshFlags::Skeleton},
        {"patch past the end", 76, MeshFlags::Ordinary | MeshFlags::BoneBinding | MeshFlags::Patch},
        {"texture count absurd", 220, 0xFFFFFFFF},
        // Numbers that are none: the header's bounds (centre at 32, box at 44, radius at 68), a
        // position, the attach point's placement.
        {"bounds not a number", 44, 0x7FC00000},
        {"centre not a number", 40, 0xFFC00000},
        {"radius infinite", 68, 0x7F800000},
        {"position not a number", 252 + 4, 0x7FC00000},
        {"attach point placed at no number", 412 + 36, 0x7F800000},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so only one word is wrong at a time and the failure
        // belongs to it.
        std::vector<uint8_t> image = good;
        PutWord(image, c.at, c.value);
        platform::DebugCapture capture;
        ShadedMesh mesh;
        // ParseFileImage is given no path, so the error message takes the name from this field.
        mesh.fileName = "bad.mesh";
        EXPECT_FALSE(mesh.ParseFileImage(image.data(), image.size())) << c.what;
        EXPECT_NE(capture.Text().find("Error Loading File: \"bad.mesh\""), std::string::npos) << c.what;
        // A refused file must leave the mesh empty, whichever block the reader had reached, so
        // that no caller meets half-read data.
        EXPECT_TRUE(mesh.faces.empty() && mesh.vertices.empty() && mesh.attachPoints.empty() &&
                    mesh.children.empty() && !mesh.skeleton && !mesh.patch)
            << c.what;
    }
    // Cut anywhere, the file is refused.
    for (size_t size = 0; size < good.size(); ++size) {
        platform::DebugCapture capture;
        ShadedMesh mesh;
        // The sizes run from 0, without even a header, up to 479, one byte short of the whole.
        EXPECT_FALSE(mesh.ParseFileImage(good.data(), size)) << size;
        EXPECT_TRUE(mesh.faces.empty() && mesh.attachPoints.empty()) << size;
    }

    // 100 bytes end inside the 240-byte header.
    folder.Put("bad.mesh", std::vector<uint8_t>(good.begin(), good.begin() + 100));
    platform::DebugCapture capture;
    uint32_t kind = 0;
    // A damaged file and a missing one look alike to the caller, both a null result; the log tells
    // more.
    EXPECT_EQ(CreateMeshResource((folder / "bad.mesh").c_str(), kind), nullptr);
    EXPECT_EQ(CreateMeshResource((folder / "none.mesh").c_str(), kind), nullptr);
    EXPECT_NE(capture.Text().find("- Check path and file name!\n\t\t\t\tCurrent Working Directory: "),
              std::string::npos);
}

// The count of patch records fits the bytes left, but the entries of the first use up the room
// of the second's head: a file cut inside that head is refused.
TEST_F(MeshFileTest, APatchRecordCutShortByTheEntriesBeforeItIsRefused) {
    ShadedMesh full;
    MakeFullMesh(full);
    full.patchRecords.resize(2);
    full.patchRecords[1].head.assign(52, 8);
    full.patchRecords[1].entries.assign(36, 6);
    const std::vector<uint8_t> image = ImageOf(full);
    const std::vector<uint8_t> entries(72, 5);
    // The 72 bytes of value 5 mark the first record's entries, so the second record's head begins
    // right behind the match and no offset has to be counted by hand.
    const auto at = std::search(image.begin(), image.end(), entries.begin(), entries.end());
    ASSERT_NE(at, image.end());
    const size_t secondHead = size_t(at - image.begin()) + entries.size();
    // The cuts leave 0, 20 and 51 of the head's 52 bytes, so the last is short by a single byte.
    for (size_t cut : {secondHead, secondHead + 20, secondHead + 51}) {
        platform::DebugCapture capture;
        ShadedMesh mesh;
        mesh.fileName = "cut.mesh";
        EXPECT_FALSE(mesh.ParseFileImage(image.data(), cut)) << cut;
        EXPECT_FALSE(mesh.patch) << cut;
    }
}

TEST_F(MeshFileTest, OlderSkeletonOfExactlyHundredBonesIsWidened) {
    ShadedMesh square;
    MakeSquare(square);
    std::vector<uint8_t> image = ImageOf(square);
    // The flag announces a skeleton, which is appended as the last block of the image below.
    PutWord(image, 76, WordAt(image, 76) | MeshFlags::Skeleton);
    platform::ByteWriter old;
    // With 100 bones the first word alone cannot tell the older layout from the current one, which
    // makes this the ambiguous count to test.
    old.U32(100);  // the bone count, which is also the current layout's mark
    old.U32(6);
    old.U32(1);  // vertices
    old.U32(2);  // influences
    for (uint32_t b = 0; b < 100; ++b) {
        // Values 0, 4 and 8 of the nine are the diagonal of the 3 x 3 rotation.
        for (int i = 0; i < 9; ++i) old.F32(i % 4 == 0 ? 1.0f : 0.0f);  // identity rows
        for (float t : {float(b), 0.0f, 0.0f}) old.F32(t);
        // The bones form one chain, each hanging on the one before it: bone 99 has parent 98, and
        // bone 0 has none.
        old.U32(b == 0 ? 0xFFFFFFFFu : b - 1);
        old.FixedString(std::to_string(b), 64);
    }
    // Two offsets for the one vertex: its influences run from 0 up to 2.
    old.U16(0);
    old.U16(2);
    for (uint16_t bone : {5, 99}) {  // bone, table normal, position, weight
        old.U16(bone);
        // The older layout stores a normal as an index into the table, so bone 99 refers to entry
        // 101, which the loaded influence must hold as a full vector.
        old.U16(uint16_t(bone + 2));
        old.F32(1.0f);
        old.F32(2.0f);
        old.F32(float(bone));
        old.F32(0.5f);
    }
    image.insert(image.end(), old.Buffer().begin(), old.Buffer().end());

    ShadedMesh loaded;
    ASSERT_TRUE(loaded.ParseFileImage(image.data(), image.size()));
    ASSERT_TRUE(loaded.skeleton);
    const CSkeletonData& s = *loaded.skeleton;
    EXPECT_EQ(s.BoneCount(), 100u);
    EXPECT_EQ(s.bones[99].parent, 98u);
    EXPECT_STREQ(s.bones[42].name, "42");
    EXPECT_EQ(s.paletteCuttingCount, 6u);
    ASSERT_EQ(s.influences.size(), 2u);
    // The second influence, widened: the table normal looked up, position and weight in place.
    EXPECT_EQ(s.influences[1].bone, 99u);
    EXPECT_EQ(s.influences[1].normal, NormalTable::Get(101));
    EXPECT_EQ(s.influences[1].position, CVector3(1, 2, 99));
    EXPECT_EQ(s.influences[1].weight, 0.5f);
    // The conversion marks the mesh as changed, which is what asks for a write-back.
    EXPECT_TRUE(loaded.flags & MeshFlags::Modified);

    // Written back, it is the current layout and reads as such.
    loaded.flags &= ~MeshFlags::Modified;
    std::vector<uint8_t> current = ImageOf(loaded);
    // The current layout has a four-byte marker in front, and each of the two influences grows
    // from 20 to 32 bytes because a 12-byte normal replaces the 16-bit index and 16 bits of
    // padding take its place: 28 bytes more in all.
    EXPECT_EQ(loaded.skeleton->SerializedSize(), old.Size() + 4 + 2 * 12);
    ShadedMesh again;
    ASSERT_TRUE(again.ParseFileImage(current.data(), current.size()));
    EXPECT_EQ(again.skeleton->formatMarker, CSkeletonData::kCurrentFormat);
    EXPECT_EQ(ImageOf(again), current);
    EXPECT_EQ(again.skeleton->influences[1].position, CVector3(1, 2, 99));
    // Read in the current layout, the skeleton needs no conversion, so the mesh must not be marked
    // again.
    EXPECT_FALSE(again.flags & MeshFlags::Modified);
}

TEST_F(MeshFileTest, ChildFilesLoadOnlyWithTheirParentAndShareItsTextures) {
    ShadedMesh kart;
    MakeSquare(kart);
    // There is one texture for two slots, so the second entry of textures stays null.
    kart.textureCount = 1;
    kart.textureObjects = {scene_test::MakeTexture(scene_test::RampPixels(8, 8, [](uint32_t, uint32_t) {
                                                       return uint8_t(255);
                                                   }),
                                                   8, 8, 0, "paint")
                               .release()};
    kart.textures = {kart.textureObjects[0], nullptr};
    kart.texturesLoaded = true;
    auto* wheel = new ShadedMesh;
    MakeSquare(*wheel);
    wheel->name = "front_wheel_LOD";
    wheel->parent = &kart;
    // The child refers to its parent's textures rather than holding any, which is why no archive
    // is expected for it.
    wheel->materialOwner = &kart;
    wheel->slotCount = 2;
    kart.children = {wheel};
    // One entry per child, the index of the parent's attach point it hangs on; after loading it
    // comes back as the child's parentPlacement.
    kart.childAttachPoints = {0};
    const std::string path = folder / "kart.mesh";
    ASSERT_TRUE(kart.Save(path.c_str(), nullptr));
    // Saving the parent writes the child too, under the parent's base name with "-a" added.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"kart-a.mesh", "kart.mesh", "kart_materials.mob"}));

    ShadedMesh alone;
    // The child's file is present and intact, yet it is refused when asked for by itself, by Load
    // and by the resource creator alike.
    EXPECT_FALSE(alone.Load((folder / "kart-a.mesh").c_str(), nullptr, 0, true, false));
    uint32_t kind = 0;
    EXPECT_EQ(CreateMeshResource((folder / "kart-a.mesh").c_str(), kind), nullptr);

    // Static, so that the lambda needs no capture. The assignment after it resets the count when
    // the test runs more than once in one process.
    static int steps = 0;
    steps = 0;
    SetMeshLoadStep([] { ++steps; });
    void* made = CreateMeshResource(path.c_str(), kind);
    // The hook is taken out at once, so that later loads do not count into this test.
    SetMeshLoadStep(nullptr);
    EXPECT_EQ(steps, 3);  // before the textures, for the one texture and for the child
    ASSERT_NE(made, nullptr);
    auto* loaded = static_cast<ShadedMesh*>(made);
    ASSERT_EQ(loaded->children.size(), 1u);
    ShadedMesh* child = loaded->children[0];
    EXPECT_EQ(child->parent, loaded);
    EXPECT_EQ(child->MaterialOwner(), loaded);
    EXPECT_EQ(child->parentPlacement, 0);
    EXPECT_EQ(child->name, "front_wheel_LOD");
    // The child finds the texture through its material owner, so it is the very same object and
    // not a second copy.
    EXPECT_EQ(child->GetTexture(0), loaded->textureObjects[0]);
    ASSERT_NE(loaded->textureObjects[0], nullptr);
    EXPECT_EQ(child->faces.size(), 2u);
    // The child was upgraded with its parent and written back with it.
    EXPECT_TRUE(child->flags & MeshFlags::TextureCoverage);
    // The cleared flag shows that the child's changes have reached its file.
    EXPECT_FALSE(child->flags & MeshFlags::Modified);
    // The mesh came from CreateMeshResource, so it goes back through the matching release and not
    // through a plain delete.
    ReleaseMeshResource(made);
}

TEST_F(MeshFileTest, ArchiveKeepsMissingTexturesAsEmptyEntries) {
    auto pixels = scene_test::RampPixels(8, 8, [](uint32_t x, uint32_t) { return uint8_t(x < 4 ? 255 : 0); });
    ShadedMesh mesh;
    MakeSquare(mesh);
    mesh.textureCount = 3;
    mesh.slotCount = 3;
    // The gap is in the middle, so a writer that skipped it would move "grip" from slot 2 to slot
    // 1.
    mesh.textureObjects = {scene_test::MakeTexture(pixels, 8, 8, 0, "deck").release(), nullptr,
                           scene_test::MakeTexture(pixels, 8, 8, 0, "grip").release()};
    mesh.texturesLoaded = true;
    GiveOneSectionPerFace(mesh);
    const std::string path = folder / "board.mesh";
    ASSERT_TRUE(mesh.Save(path.c_str(), nullptr));
    const std::string archive = folder.Get("board_materials.mob");
    std::vector<MobFile::Entry> entries;
    ASSERT_TRUE(MobFile::ReadDirectory(reinterpret_cast<const uint8_t*>(archive.data()), archive.size(), entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "Texture0.map");
    // The data begins right behind the directory, which has room for all three entries, the empty
    // one included.
    EXPECT_EQ(entries[0].offset, MobFile::kHeadBytes + 3 * MobFile::kEntryBytes);
    EXPECT_EQ(entries[1].length, 0u);
    EXPECT_EQ(entries[1].offset, entries[0].offset + entries[0].length);
    // The empty entry takes no bytes, so the third starts at the same offset as the second.
    EXPECT_EQ(entries[2].offset, entries[1].offset);
    EXPECT_EQ(entries[2].index, 2u);
    EXPECT_EQ(entries[2].offset + entries[2].length, archive.size());

    ShadedMesh loaded;
    ASSERT_TRUE(loaded.Load(path.c_str(), nullptr, 0, true, false));
    ASSERT_EQ(loaded.textureObjects.size(), 3u);
    EXPECT_NE(loaded.textureObjects[0], nullptr);
    // The empty entry loads as a null texture, and the one behind it keeps its number.
    EXPECT_EQ(loaded.textureObjects[1], nullptr);
    ASSERT_NE(loaded.textureObjects[2], nullptr);
    EXPECT_STREQ(loaded.textureObjects[2]->name, "grip");
    EXPECT_EQ(loaded.GetTexture(2), loaded.textureObjects[2]);
}

TEST_F(MeshFileTest, LegacyTextureNamesMoveIntoTheArchive) {
    auto pixels = scene_test::RampPixels(4, 4, [](uint32_t, uint32_t) { return uint8_t(255); });
    // The texture is written beside the mesh file, since the names stored in an old mesh are
    // looked up in that folder.
    ASSERT_TRUE(scene_test::MakeTexture(pixels, 4, 4, 0, "rail")->SaveToFile(folder / "rail.tex", false));
    ShadedMesh mesh;
    MakeSquare(mesh);
    mesh.textureCount = 2;
    mesh.legacyTextureNames = {"rail.tex", "../outside.tex"};
    // Vertex normals, coverage and sections are supplied ready-made, so that moving the textures
    // is the upgrade under test.
    mesh.flags |= MeshFlags::VertexNormals | MeshFlags::TextureCoverage;
    mesh.vertexNormalIndices.assign(4, 0);
    mesh.coverage = {2, 2};
    GiveOneSectionPerFace(mesh);
    const std::vector<uint8_t> image = ImageOf(mesh);
    folder.Put("rail.mesh", image);

    platform::DebugCapture capture;
    ShadedMesh loaded;
    const std::string path = folder / "rail.mesh";
    ASSERT_TRUE(loaded.Load(path.c_str(), nullptr, 0, true, false));
    EXPECT_NE(capture.Text().find("Updating Mesh: Putting Textures into Mobfiles...\n"), std::string::npos);
    EXPECT_NE(capture.Text().find("ShadedMesh: Writing Textures To File...\n"), std::string::npos);
    ASSERT_NE(loaded.textureObjects[0], nullptr);
    EXPECT_EQ(loaded.textureObjects[1], nullptr);  // a name outside the folder is not followed
    EXPECT_TRUE(folder.Has("rail_materials.mob"));
    const std::string rewritten = folder.Get("rail.mesh");
    // The word at 76 holds the mesh flags. With the archive flag written to the file, later loads
    // go to the archive instead of the texture names.
    EXPECT_TRUE(WordAt(std::vector<uint8_t>(rewritten.begin(), rewritten.end()), 76) & MeshFlags::TextureArchive);

    folder.Put("rail.tex", "");  // the archive is read from now on
    ShadedMesh again;
    ASSERT_TRUE(again.Load(path.c_str(), nullptr, 0, true, false));
    // The loose file is now empty, so the texture can only have come from the archive.
    ASSERT_NE(again.textureObjects[0], nullptr);
    EXPECT_STREQ(again.textureObjects[0]->name, "rail");
}

TEST_F(MeshFileTest, FailedWritesAreReported) {
    ShadedMesh mesh;
    MakeSquare(mesh);
    platform::DebugCapture capture;
    // Two folder levels are missing; Save reports this and does not create them.
    const std::string path = folder / "missing-folder/x/ramp.mesh";
    EXPECT_FALSE(mesh.Save(path.c_str(), nullptr));
    EXPECT_NE(capture.Text().find("Error Creating File: '" + path + "' - Check Path and File Attributes!\n"),
              std::string::npos);

    // What the reader would refuse is not written.
    ShadedMesh big;
    MakeSquare(big);
    // One vertex above the limit. The check has to come before the file is created, as no file may
    // be left behind.
    big.vertices.resize(MeshFile::kMaxVertices + 1);
    capture.Clear();
    EXPECT_FALSE(big.Save((folder / "big.mesh").c_str(), nullptr));
    EXPECT_NE(capture.Text().find("More Vertices Than 16-bit Indices Reach"), std::string::npos);
    EXPECT_FALSE(folder.Has("big.mesh"));

    // A write-back whose archive cannot be written keeps the old file, which still names its
    // texture files.
    auto pixels = scene_test::RampPixels(4, 4, [](uint32_t, uint32_t) { return uint8_t(255); });
    ASSERT_TRUE(scene_test::MakeTexture(pixels, 4, 4, 0, "rail")->SaveToFile(folder / "rail.tex", false));
    ShadedMesh old;
    MakeSquare(old);
    old.textureCount = 1;
    old.legacyTextureNames = {"rail.tex"};
    // Kept for comparison: after the failed write-back the file must still hold exactly these
    // bytes.
    const std::vector<uint8_t> image = ImageOf(old);
    folder.Put("rail.mesh", image);
    // A folder that already bears the archive's name makes creating the file fail.
    folder.MakeFolder("rail_materials.mob");
    capture.Clear();
    ShadedMesh loaded;
    // The failed write-back does not fail the load: the texture was read from rail.tex and the
    // mesh can be used. Had the mesh file been rewritten all the same, it would point to an
    // archive that does not exist.
    ASSERT_TRUE(loaded.Load((folder / "rail.mesh").c_str(), nullptr, 0, true, false));
    EXPECT_NE(capture.Text().find("Error Creating File: '" + (folder / "rail_materials.mob")), std::string::npos);
    EXPECT_EQ(folder.Get("rail.mesh"), std::string(image.begin(), image.end()));
    EXPECT_NE(loaded.textureObjects[0], nullptr);
}

}  // namespace
