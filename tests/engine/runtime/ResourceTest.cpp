/*
 * Follows data files from path to object and back: the path gives a kind, registration gives an
 * index, the first request creates the object through that kind's handler, and release goes to the
 * handler of the kind it ended up with. Fake handlers count these steps, while other tests run the
 * real creators for waves and textures. The rest covers whole-file reading, the sorted folder
 * scan, the detail settings and the wheel spheres of vehicle meshes. The fixture works in a
 * temporary folder made current, so relative paths resolve there, and handlers are global state
 * that it resets around each test.
 */
#include "engine/runtime/ResourceManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/audio/WaveFile.h"
#include "engine/core/DisplayDescription.h"
#include "engine/runtime/DataFolderScan.h"
#include "engine/runtime/ResourceCreators.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "game/park/SkateSettings.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/engine/audio/SoundTestFixtures.h"
#include "tests/support/TempFolder.h"

using testsupport::TempFolder;

namespace {

// Objects made by a fake creator: the path they came from.
struct FakeObject {
    std::string path;
};

// Shared by reference with the installed handlers, so it must outlive their last call. The tests
// declare it before the manager, which makes it the later of the two to be destroyed.
struct FakeHandlers {
    int created = 0;
    int released = 0;
    int failNext = 0;            // creations to fail first
    uint32_t setKindTo = 0;      // when not 0, the creation changes the kind word to this
};

// Installs a creator and a releaser for one kind that count into h. Failed creations use up
// failNext and do not count as created.
void InstallFake(uint32_t kind, FakeHandlers& h) {
    SetResourceHandlers(
        kind,
        [&h](const char* path, uint32_t& kindWord) -> void* {
            if (h.failNext > 0) {
                --h.failNext;
                return nullptr;
            }
            ++h.created;
            // Replaces just the kind bits and keeps the rest of the word, as a creator must when
            // it turns a file into another kind.
            if (h.setKindTo) kindWord = (kindWord & ~RESOURCE_KIND_MASK) | h.setKindTo;
            return new FakeObject{path};
        },
        [&h](void* o) {
            ++h.released;
            // The void pointer has to be cast back to the type that was created, or the string
            // inside would not be destroyed properly.
            delete static_cast<FakeObject*>(o);
        });
}

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.MakeCurrent();
        ResetResourceHandlers();
    }
    void TearDown() override {
        // Handlers installed by a test capture its local variables by reference, so leaving them
        // in place would give the next user dangling references.
        ResetResourceHandlers();
        FreeSharedFileBuffer();
    }
    // Writes a file and registers its path.
    template <typename Content>
    int32_t AddFile(CResourceManager& rm, const std::string& path, const Content& content) {
        // The file has to exist first, because registering a missing path gives -1.
        folder.Put(path, content);
        // Register rewrites the path it is given, so it gets a copy that may be changed.
        std::string p = path;
        return rm.Register(p);
    }

    TempFolder folder;
};

}  // namespace

TEST(ResourceKindTest, ComesFromTheExtensionWithoutRegardToCase) {
    // The last extension decides, so a.tga.bak has no kind, and a dot in a folder name does not
    // count as one.
    const std::map<std::string, uint32_t> cases = {
        {"data/a.mesh", RESOURCE_MESH},      {"data/a.MESH", RESOURCE_MESH},  {"a.tex", RESOURCE_TEXTURE},
        {"data/textures/a.tga", RESOURCE_TARGA}, {"A.TGA", RESOURCE_TARGA},   {"s.wav", RESOURCE_WAVE},
        {"s.Wav", RESOURCE_WAVE},            {"p.psys", RESOURCE_PARTICLES},  {"m.ogg", RESOURCE_OGG},
        {"w.WHEEL", RESOURCE_WHEEL},         {"noextension", RESOURCE_NONE},  {"data/x.dir/file", RESOURCE_NONE},
        {"a.ini", RESOURCE_NONE},            {"a.", RESOURCE_NONE},           {"a.tga.bak", RESOURCE_NONE},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(ResourceKindFromPath(path), kind) << path;
}

TEST_F(ResourceTest, RegisterNormalisesInPlaceAndKeysCompareExactly) {
    folder.Put("data/textures/a.tga", "x");
    CResourceManager rm;
    // An array rather than a literal, since the backslashes are replaced in place.
    char first[] = "data\\textures\\a.tga";
    int32_t i = rm.Register(first);
    EXPECT_EQ(i, 0);
    EXPECT_STREQ(first, "data/textures/a.tga");
    std::string second = "data/textures/a.tga";
    // The normalised spelling equals the key stored by the first call, so the same index comes
    // back and no entry is added.
    EXPECT_EQ(rm.Register(second), 0);
    EXPECT_STREQ(rm.GetFileName(0), "data/textures/a.tga");

    // Another spelling of the same file is a second entry; both are kind 3.
    std::string upper = "Data/Textures/A.TGA";
    // The file on disk has a lower-case name, yet this spelling is found: the lookup on disk
    // ignores case while the key comparison does not.
    EXPECT_EQ(rm.Register(upper), 1);
    EXPECT_EQ(rm.GetType(0), RESOURCE_TARGA);
    EXPECT_EQ(rm.GetType(1), RESOURCE_TARGA);
    EXPECT_EQ(rm.Count(), 2);
}

TEST_F(ResourceTest, MissingAndOutOfRangeIndexesAreHarmless) {
    CResourceManager rm;
    std::string missing = "data/none.wav";
    std::string empty;
    EXPECT_EQ(rm.Register(missing), -1);
    EXPECT_EQ(rm.Register(empty), -1);
    // The cast selects the overload for character pointers.
    EXPECT_EQ(rm.Register(static_cast<char*>(nullptr)), -1);
    EXPECT_EQ(rm.Count(), 0);
    // Index 0 is bad here too, as nothing has been registered.
    for (int32_t bad : {-1, 0, 5, -7}) {
        EXPECT_EQ(rm.Get(bad), nullptr);
        EXPECT_EQ(rm.GetFileName(bad), nullptr);
        EXPECT_EQ(rm.GetType(bad), 0u);
        EXPECT_FALSE(rm.IsLoaded(bad));
        EXPECT_EQ(rm.GetVariantCount(bad), 0);
        EXPECT_EQ(rm.GetVariants(bad), nullptr);
        rm.Unload(bad);
    }
}

TEST_F(ResourceTest, UnknownKindsAreOnlyPaths) {
    CResourceManager rm;
    int32_t i = AddFile(rm, "data/ui/main.bin", std::string("sprites"));
    ASSERT_EQ(i, 0);
    EXPECT_EQ(rm.Get(i), nullptr);
    EXPECT_EQ(rm.GetVariantCount(i), 0);
    EXPECT_STREQ(rm.GetFileName(i), "data/ui/main.bin");
}

TEST_F(ResourceTest, CreationIsLazyMayChangeTheKindAndIsRetriedAfterFailure) {
    folder.Put("data/bodies/crate.mesh", "m");
    FakeHandlers mesh;
    mesh.failNext = 1;
    mesh.setKindTo = RESOURCE_RIGID_BODY;
    InstallFake(RESOURCE_MESH, mesh);
    FakeHandlers rigid;
    InstallFake(RESOURCE_RIGID_BODY, rigid);
    // Rigid bodies are made by the mesh creator; their releaser is their own.
    SetResourceHandlers(RESOURCE_RIGID_BODY, nullptr, [&rigid](void* o) {
        ++rigid.released;
        delete static_cast<FakeObject*>(o);
    });

    CResourceManager rm;
    std::string p = "data/bodies/crate.mesh";
    int32_t i = rm.Register(p);
    EXPECT_FALSE(rm.IsLoaded(i));
    EXPECT_EQ(rm.GetType(i), RESOURCE_MESH);
    EXPECT_EQ(rm.Get(i), nullptr);  // the first load fails
    EXPECT_FALSE(rm.IsLoaded(i));
    // The failure was not remembered: this second request runs the creator again, and the one
    // after it returns the same object without a third run.
    auto* obj = static_cast<FakeObject*>(rm.Get(i));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->path, "data/bodies/crate.mesh");
    EXPECT_EQ(rm.GetType(i), RESOURCE_RIGID_BODY);
    EXPECT_EQ(rm.Get(i), obj);
    EXPECT_EQ(mesh.created, 1);

    // Variants of a single file: a one-element array holding the object.
    EXPECT_EQ(rm.GetVariantCount(i), 1);
    ASSERT_NE(rm.GetVariants(i), nullptr);
    EXPECT_EQ(rm.GetVariants(i)[0], obj);

    // Released by its current kind; the registration stays and the next Get loads again.
    rm.ReleaseAll();
    EXPECT_EQ(rigid.released, 1);
    EXPECT_EQ(mesh.released, 0);
    EXPECT_FALSE(rm.IsLoaded(i));
    // The entry had become a rigid body, whose creator is null, so a successful reload shows that
    // loading goes through the mesh creator again.
    EXPECT_NE(rm.Get(i), nullptr);
    EXPECT_EQ(mesh.created, 2);
    rm.Unload(i);
    EXPECT_EQ(rigid.released, 2);
}

TEST_F(ResourceTest, NumberedGroupsLoadTheirDigitMembersInNumberOrder) {
    // Of these, 1, 10 and 2 have a middle made of digits alone. The middles x, 3a and the empty
    // one are left out, so the group has three members.
    for (const char* n : {"crash1.wav", "crash10.wav", "crash2.wav", "crashx.wav", "crash.wav", "crash3a.wav"})
        folder.Put(std::string("data/sounds/") + n, "w");
    folder.Put("data/sounds/boom_x.wav", "w");
    FakeHandlers wave;
    InstallFake(RESOURCE_WAVE, wave);

    CResourceManager rm;
    std::string pattern = "data\\sounds\\crash*.wav";
    int32_t g = rm.Register(pattern);
    ASSERT_GE(g, 0);
    EXPECT_EQ(rm.GetType(g), RESOURCE_WAVE);
    EXPECT_FALSE(rm.IsLoaded(g));
    // Asking for the count loads the group, which was still unloaded on the line before.
    ASSERT_EQ(rm.GetVariantCount(g), 3);
    void* const* members = rm.GetVariants(g);
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(static_cast<FakeObject*>(members[0])->path, "data/sounds/crash1.wav");
    EXPECT_EQ(static_cast<FakeObject*>(members[1])->path, "data/sounds/crash2.wav");
    // Ordered by number, 10 comes after 2; ordered as text it would come before.
    EXPECT_EQ(static_cast<FakeObject*>(members[2])->path, "data/sounds/crash10.wav");
    EXPECT_EQ(rm.Get(g), members[0]);

    rm.ReleaseAll();
    EXPECT_EQ(wave.released, 3);
    EXPECT_FALSE(rm.IsLoaded(g));

    // A group whose only files have non-digit middles never loads.
    std::string other = "data/sounds/boom*.wav";
    int32_t b = rm.Register(other);
    // Registration succeeds because boom_x.wav matches the pattern, but its middle is not a
    // number, so the group stays empty.
    ASSERT_GE(b, 0);
    EXPECT_EQ(rm.GetVariantCount(b), 0);
    EXPECT_EQ(rm.Get(b), nullptr);
    EXPECT_FALSE(rm.IsLoaded(b));
}

TEST_F(ResourceTest, GroupMembersThatFailKeepTheirSlots) {
    for (const char* n : {"hit1.wav", "hit2.wav"}) folder.Put(std::string("data/sounds/") + n, "w");
    FakeHandlers wave;
    wave.failNext = 1;
    InstallFake(RESOURCE_WAVE, wave);
    CResourceManager rm;
    std::string pattern = "data/sounds/hit*.wav";
    int32_t g = rm.Register(pattern);
    ASSERT_EQ(rm.GetVariantCount(g), 2);
    // Member 1 failed and leaves a null in its slot, so callers that walk the array must expect
    // nulls; member 2 keeps its position.
    EXPECT_EQ(rm.GetVariants(g)[0], nullptr);
    EXPECT_NE(rm.GetVariants(g)[1], nullptr);
    // Loaded once: the empty first slot does not cause another load.
    EXPECT_EQ(rm.Get(g), nullptr);
    // Only hit2 was counted. A second load would have found failNext used up and created hit1 as
    // well, raising the count.
    EXPECT_EQ(wave.created, 1);
}

// A creator may turn a member into another kind; each member goes back to the releaser of its
// own kind, not of the last member's.
TEST_F(ResourceTest, AMixedGroupReleasesEachMemberAsItsOwnKind) {
    for (const char* n : {"mixed1.wav", "mixed2.wav"}) folder.Put(std::string("data/sounds/") + n, "w");
    std::map<uint32_t, std::vector<std::string>> released;
    // Makes one releaser for each kind. The kind is captured by value because the parameter is
    // gone by the time the releaser runs.
    auto releaser = [&released](uint32_t kind) {
        return [&released, kind](void* o) {
            released[kind].push_back(static_cast<FakeObject*>(o)->path);
            delete static_cast<FakeObject*>(o);
        };
    };
    auto creator = [](const char* path, uint32_t& kindWord) -> void* {
        // Turns the first member into an Ogg entry while the second stays a wave, which gives one
        // group with two kinds.
        if (std::strstr(path, "mixed1")) kindWord = (kindWord & ~RESOURCE_KIND_MASK) | RESOURCE_OGG;
        return new FakeObject{path};
    };
    SetResourceHandlers(RESOURCE_WAVE, creator, releaser(RESOURCE_WAVE));
    SetResourceHandlers(RESOURCE_OGG, creator, releaser(RESOURCE_OGG));
    CResourceManager rm;
    std::string pattern = "data/sounds/mixed*.wav";
    const int32_t g = rm.Register(pattern);
    // This call also loads the members; without it there would be nothing to release.
    ASSERT_EQ(rm.GetVariantCount(g), 2);
    rm.ReleaseAll();
    EXPECT_EQ(released[RESOURCE_OGG], std::vector<std::string>{"data/sounds/mixed1.wav"});
    EXPECT_EQ(released[RESOURCE_WAVE], std::vector<std::string>{"data/sounds/mixed2.wav"});
}

TEST_F(ResourceTest, WaveFilesAreMadeByTheRegistry) {
    CResourceManager rm;
    int32_t i = AddFile(rm, "data/sounds/beep.wav", soundtest::ConstantMonoWav(100, 32));
    // The stored pointer is taken as the sound file base first and then cast down. Going straight
    // from void to the derived class would skip any offset between the two.
    auto* wave = static_cast<CWaveFile*>(static_cast<CSoundFile*>(rm.Get(i)));
    ASSERT_NE(wave, nullptr);
    // 32 mono samples of 2 bytes each make 64 bytes.
    EXPECT_EQ(wave->DataLength(), 64u);
    EXPECT_EQ(wave->Format().channels, 1);
}

TEST_F(ResourceTest, FileVanishedBeforeLoadGivesNoObject) {
    CResourceManager rm;
    int32_t i = AddFile(rm, "data/sounds/gone.wav", soundtest::ConstantMonoWav(100, 32));
    ASSERT_GE(i, 0);
    // Registration checked that the file was there, but creation happens later, so the file can
    // disappear in between.
    ASSERT_TRUE(platform::DeleteFile("data/sounds/gone.wav"));
    platform::DebugCapture cap;
    EXPECT_EQ(rm.Get(i), nullptr);
    EXPECT_NE(cap.Text().find("Error Loading File: 'data/sounds/gone.wav'"), std::string::npos);
}

TEST_F(ResourceTest, ReadWholeFileSharesOneBufferForSmallFiles) {
    // The two sizes sit on either side of the limit: 999998 bytes still fit the shared buffer,
    // while 999999 get a buffer of their own.
    folder.Put("small.bin", std::vector<uint8_t>(999998, 7));
    folder.Put("limit.bin", std::vector<uint8_t>(999999, 8));
    folder.Put("empty.bin", std::vector<uint8_t>());

    uint32_t size = 0;
    uint8_t* small = ReadWholeFile("small.bin", &size);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(size, 999998u);
    EXPECT_TRUE(IsSharedFileBuffer(small));
    EXPECT_EQ(small[999997], 7);
    // A 0 byte follows the contents and is not part of the reported size, so text files can be
    // read as C strings.
    EXPECT_EQ(small[999998], 0);

    // While the shared buffer is busy a small file gets its own.
    uint8_t* second = ReadWholeFile("small.bin", &size);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsSharedFileBuffer(second));
    // The same call frees both sorts of buffer; for the shared one it ends the loan so that a
    // later read can use it.
    FreeFileBuffer(second);
    FreeFileBuffer(small);

    uint8_t* limit = ReadWholeFile("limit.bin", &size);
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(size, 999999u);
    EXPECT_FALSE(IsSharedFileBuffer(limit));
    EXPECT_EQ(limit[999999], 0);
    FreeFileBuffer(limit);

    // The shared buffer is free again; an empty file is a lone 0 byte.
    uint8_t* empty = ReadWholeFile("empty.bin", &size);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(IsSharedFileBuffer(empty));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(empty[0], 0);
    FreeFileBuffer(empty);

    platform::DebugCapture cap;
    EXPECT_EQ(ReadWholeFile("missing.bin", &size), nullptr);
    EXPECT_EQ(ReadWholeFile(nullptr, &size), nullptr);
    EXPECT_NE(cap.Text().find("Error Loading File: 'missing.bin' - Check Path and File Exists!\n"), std::string::npos);
    EXPECT_NE(cap.Text().find("Current Working Directory: "), std::string::npos);
}

TEST_F(ResourceTest, ScanRegistersRowsInOrderSortedOverWholePaths) {
    folder.Put("data/textures/b.tga", "t");
    folder.Put("data/textures/a/z.tga", "t");
    // Files in a folder whose name starts with a dot are passed over, while a file with such a
    // name, as on the next line, is registered.
    folder.Put("data/textures/.hidden/c.tga", "t");
    folder.Put("data/textures/.dot.tga", "t");
    folder.Put("data/textures/readme.ini", "t");
    folder.Put("data/textures/B/Z.TGA", "t");
    folder.Put("data/sounds/ui/click.wav", "w");
    folder.Put("data/sounds/music.ogg", "o");
    folder.Put("data/sounds/a.wav", "w");
    folder.Put("data/Objects/ramp.mesh", "m");
    folder.Put("data/items/coin.mesh", "m");
    folder.MakeFolder("data/bodies");

    CResourceManager rm;
    ScanDataFolders(rm);
    std::vector<std::string> got;
    for (int32_t i = 0; i < rm.Count(); ++i) got.push_back(rm.GetFileName(i));
    // Whole paths are compared by bytes, so '.' comes before 'B', 'B' before 'a', and a/z.tga
    // before b.tga. Sorting stays within a row: the waves come before music.ogg, although that
    // name sorts before ui/click.wav.
    const std::vector<std::string> expected = {
        "data/textures/.dot.tga", "data/textures/B/Z.TGA", "data/textures/a/z.tga", "data/textures/b.tga",
        "data/sounds/a.wav",      "data/sounds/ui/click.wav", "data/sounds/music.ogg",
        "data/Objects/ramp.mesh", "data/items/coin.mesh",
    };
    EXPECT_EQ(got, expected);

    // The same file asked for with other capitals is a second entry.
    std::string other = "data/objects/ramp.mesh";
    // The new entry goes to the end, so its index equals the old count of 9.
    EXPECT_EQ(rm.Register(other), int32_t(expected.size()));
}

TEST(ComparePathsTest, IsAPlainByteComparison) {
    struct Case { const char* a; const char* b; int sign; };
    // The pair with 0x80 and 0x7f needs bytes compared as unsigned. As signed characters 0x80
    // would be -128 and the order would turn round.
    const Case cases[] = {{"a", "b", -1}, {"Z", "a", -1}, {"a/z", "b", -1}, {"ab", "a", 1},
                          {"same", "same", 0}, {"a\x80", "a\x7f", 1}, {"", "a", -1}};
    for (const Case& c : cases) {
        int r = ComparePaths(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since its sign is what matters and not its size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
}

TEST_F(ResourceTest, FindFilesSortedWithoutRecursionStaysInTheFolder) {
    folder.Put("x/b.ogg", "o");
    folder.Put("x/a.ogg", "o");
    folder.Put("x/sub/c.ogg", "o");
    std::vector<std::string> paths;
    FindFilesSorted("x", "*.ogg", paths, false);
    EXPECT_EQ(paths, (std::vector<std::string>{"x/a.ogg", "x/b.ogg"}));
    // Emptied so that leftovers from the first search cannot hide what the second one adds.
    paths.clear();
    FindFilesSorted("missing/", "*.ogg", paths, true);
    EXPECT_TRUE(paths.empty());
}

TEST(ResourceCreatorsTest, DetailLevelsToSkipFollowTheSettings) {
    CSkateSettings* s = GetSkateSettings();
    ASSERT_NE(s, nullptr);
    // The settings are shared by the whole process, so the old value is put back at the end.
    const float saved = s->detail[0];
    struct Case { float detail; int skip; };
    // Full detail skips no level, 0.5 and 0.4 both skip one, and zero detail skips two.
    for (const Case& c : {Case{1.0f, 0}, Case{0.5f, 1}, Case{0.4f, 1}, Case{0.0f, 2}}) {
        s->detail[0] = c.detail;
        EXPECT_EQ(MeshDetailLevelsToSkip(), c.skip) << c.detail;
    }
    s->detail[0] = saved;
}

// On the software rasterizer a texture file is read without its pixels; the rasterizer reads them
// when it first draws the texture, from the file the texture remembers.
TEST_F(ResourceTest, TextureFilesKeepTheirFileForPixelsReadLater) {
    CSkateSettings* s = GetSkateSettings();
    ASSERT_NE(s, nullptr);
    const uint32_t saved = s->rasterizer;
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    CTexture made;
    made.CreateFromPixels(pixels.data(), 4, 4, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, "spark", true);
    platform::CreateDirectory("data");
    ASSERT_TRUE(made.SaveToFile("data/spark.tex", false));
    for (const uint32_t rasterizer : {uint32_t(RasterizerKindSoftware), uint32_t(RasterizerKindHardware)}) {
        // Set before the texture is requested, because the creator's choice to read the pixels
        // depends on it.
        s->rasterizer = rasterizer;
        // A new manager for each pass, so that the texture is created again and not handed back
        // from the first pass.
        CResourceManager rm;
        std::string path = "data/spark.tex";
        auto* texture = static_cast<CTexture*>(rm.Get(rm.Register(path)));
        ASSERT_NE(texture, nullptr) << rasterizer;
        EXPECT_EQ(texture->HasPixels(), rasterizer != RasterizerKindSoftware) << rasterizer;
        EXPECT_EQ(texture->fileRef.GetFileName(), "data/spark.tex") << rasterizer;
        // Loading without naming a file uses the remembered one, and afterwards the pixels are
        // there under both settings.
        EXPECT_TRUE(texture->Load(nullptr, true)) << rasterizer;
        EXPECT_TRUE(texture->HasPixels()) << rasterizer;
    }
    s->rasterizer = saved;
}

TEST_F(ResourceTest, LevelOfDetailCompanionsDoNotLoadAlone) {
    CResourceManager rm;
    int32_t i = AddFile(rm, "data/vehicles/cart-b.mesh", std::string("m"));
    ASSERT_GE(i, 0);
    EXPECT_EQ(rm.Get(i), nullptr);
    EXPECT_FALSE(rm.IsLoaded(i));
    EXPECT_EQ(rm.GetType(i), RESOURCE_MESH);
}

TEST(VehicleMeshPartsTest, WheelChildrenGetSpheresOnTheParent) {
    ShadedMesh cart;
    MeshAttachPoint positioning;  // places the first wheel 2 m along x, turned a quarter about z
    // The quarter turn sends x to y, so the hub at (1, 0, 0.5) becomes (0, 1, 0.5), and the
    // translation moves it to (2, 1, 0.5).
    positioning.xform.row[0] = {0, 1, 0};
    positioning.xform.row[1] = {-1, 0, 0};
    positioning.xform.translation = {2, 0, 0};
    cart.AddAttachPoint(positioning, 0, -1);
    MeshAttachPoint vehicle;
    vehicle.id = 51;
    vehicle.data.assign(200, 0xAB);
    cart.AddAttachPoint(vehicle, 0, -1);

    // Adds a child to the cart. The placement is an index into the cart's attach points, or -1 for
    // none, and hub decides whether the child gets a point with id 53.
    auto makeChild = [&cart](const char* name, int placement, bool hub) {
        auto* c = new ShadedMesh;
        c->name = name;
        c->parent = &cart;
        c->parentPlacement = placement;
        c->bounds = CBoundingBox(CVector3(-1, -1, -0.3f), CVector3(1, 1, 0.3f));
        if (hub) {
            MeshAttachPoint p;
            p.id = 53;
            p.xform.translation = {1, 0, 0.5f};
            c->AddAttachPoint(p, 0, -1);
        }
        cart.children.push_back(c);
        return c;
    };
    ShadedMesh* front = makeChild("front_wheel", 0, true);
    // Has a hub but no "wheel" in its name, so it is left out of the result.
    makeChild("axle", -1, true);
    ShadedMesh* rear = makeChild("wheel_rear", -1, true);
    // Counts as a wheel by name but has no hub, which is why three wheels give two spheres.
    ShadedMesh* spare = makeChild("sparewheel", -1, false);

    std::vector<ShadedMesh*> wheels = AddWheelSpheres(cart);
    EXPECT_EQ(wheels, (std::vector<ShadedMesh*>{front, rear, spare}));
    std::vector<uint32_t> spheres;
    // Collects indexes into the cart's attach points, not the points themselves.
    cart.CollectAttachPoints(2, spheres);
    ASSERT_EQ(spheres.size(), 2u);
    const MeshAttachPoint& s0 = cart.attachPoints[spheres[0]];
    EXPECT_NEAR(s0.xform.translation.x, 2.0f, 1e-6f);
    EXPECT_NEAR(s0.xform.translation.y, 1.0f, 1e-6f);
    EXPECT_NEAR(s0.xform.translation.z, 0.5f, 1e-6f);
    // The sphere takes the turned position but not the turn: with the quarter turn this component
    // would be 0.
    EXPECT_EQ(s0.xform.row[0].x, 1.0f);
    ASSERT_EQ(s0.data.size(), 4u);
    float radius;
    std::memcpy(&radius, s0.data.data(), 4);
    // The radius is 0.01 above the child's half extent of 0.3 in z; the extent of 1 in x and y is
    // not used.
    EXPECT_FLOAT_EQ(radius, 0.31f);
    // Without a positioning placement the hub position is taken as it is.
    EXPECT_NEAR(cart.attachPoints[spheres[1]].xform.translation.x, 1.0f, 1e-6f);

    uint8_t block[168];
    // The placement holds 200 bytes and the block 168, so the copy stops at the block's end and
    // returns the number copied. An id that is not there gives 0.
    EXPECT_EQ(CopyPlacementData(cart, 51, block, sizeof block), 168u);
    EXPECT_EQ(block[167], 0xAB);
    EXPECT_EQ(CopyPlacementData(cart, 52, block, sizeof block), 0u);

    EXPECT_EQ(FindAlternateVehicleMesh(cart), nullptr);
    // Giving a child the same id 51 placement as the cart makes it the alternate mesh; before this
    // no child had one.
    spare->AddAttachPoint(vehicle, 0, -1);
    EXPECT_EQ(FindAlternateVehicleMesh(cart), spare);
}
