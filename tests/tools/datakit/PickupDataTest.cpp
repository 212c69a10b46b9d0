/*
 * Checks the generated pick-up meshes, the creature mesh and the pick-up sounds, read from the
 * data folder the build wrote. A mesh is copied with its material file into a temporary folder,
 * loaded there by the engine's mesh loader and handed to a mesh instance. The tests then look
 * tracks up by name on the instance, take frame numbers from them and measure the boxes of those
 * frames on the mesh. Without the build's stamp file the tests are skipped, not failed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "game/skaters/Creature.h"
#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"

namespace {

std::string Data(const std::string& path) { return std::string(QUARBY_BINARY_DIR) + "/bin/data/" + path; }

class PickupData : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    }
};

// A generated mesh loaded by the game's own loader from a copy of its files.
struct Loaded {
    // The path must end in the five characters ".mesh", which are cut off unchecked:
    // "objects/flags/mayan.mesh" gives the stem "objects/flags/mayan" and the name "mayan". Both
    // files go into the folder under their bare names, so they lie side by side again.
    explicit Loaded(const std::string& path) {
        const std::string stem = path.substr(0, path.size() - 5);
        const std::string name = stem.substr(stem.find_last_of('/') + 1);
        for (const std::string& file : {stem + ".mesh", stem + "_materials.mob"}) {
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(platform::ReadWholeFile(Data(file), bytes)) << file;
            folder.Put(file.substr(file.find_last_of('/') + 1), bytes);
        }
        loaded = mesh.Load((folder / (name + ".mesh")).c_str(), nullptr, 0, true, false);
        if (loaded) instance.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, nullptr, false, nullptr);
    }
    ~Loaded() {
        // The bitmap database is shared by the whole process, so it is emptied here and the next
        // mesh starts without this one's entries.
        mesh.Unload();
        ClearBitmapDatabase();
    }
    // The box of the positions of one frame.
    CBoundingBox FrameBox(uint32_t frame) const {
        // Positions are stored frame after frame, so with 100 vertices frame 2 begins at entry
        // 200. The frame is not checked here: callers must keep it below the mesh's frame count.
        const size_t n = mesh.vertices.size();
        CBoundingBox box(mesh.framePositions[frame * n], mesh.framePositions[frame * n]);
        for (size_t v = 0; v < n; ++v) box.GrowToPoint(mesh.framePositions[frame * n + v]);
        return box;
    }
    testsupport::TempFolder folder;
    ShadedMesh mesh;
    CMeshInstance instance;
    bool loaded = false;
};

TEST_F(PickupData, EveryCollectableSpinsAtRestAndShrinksAwayWhenTaken) {
    for (const char* path : {"objects/coin.mesh", "objects/coinred.mesh", "objects/watch.mesh", "objects/JewelA.mesh",
                             "objects/flags/california.mesh", "objects/flags/mayan.mesh", "objects/flags/china.mesh",
                             "objects/flags/russia.mesh", "objects/flags/france.mesh", "objects/flags/rome.mesh",
                             "objects/flags/newyork.mesh"}) {
        SCOPED_TRACE(path);
        Loaded m(path);
        ASSERT_TRUE(m.loaded);
        // No "idle": a pick-up without an animation playing spins.
        EXPECT_EQ(m.instance.animationSet.FindByName("idle"), nullptr);
        const AnimTrack* take = m.instance.animationSet.FindByName("pickup");
        ASSERT_NE(take, nullptr);
        EXPECT_GT(take->length, 0.2f);
        // A track that starts at frame 10 and has 8 frames ends at frame 17. The check after it
        // keeps FrameBox inside the stored positions.
        const uint32_t last = take->firstFrame + take->frameCount - 1;
        ASSERT_LT(last, m.mesh.frameCount);
        const CVector3 rest = m.FrameBox(0).GetBoxSize(), gone = m.FrameBox(last).GetBoxSize();
        EXPECT_LT(gone.Length(), 0.3f * rest.Length());
        EXPECT_GT(m.FrameBox(0).minimum.z, -1.0f);  // it floats above its spot, the flags' poles reach down
    }
}

TEST_F(PickupData, ThePickupSoundsAreThere) {
    for (const char* name : {"flag", "coin", "coin_blue", "coin_red", "diamond"}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform::ReadWholeFile(Data(std::string("sounds/skating/") + name + ".wav"), bytes)) << name;
        // This must come before the four header bytes are read, as a shorter file would not hold
        // them.
        ASSERT_GT(bytes.size(), 1000u) << name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF") << name;
    }
}

TEST_F(PickupData, TheCreatureHasEveryAnimationAndItsPlacements) {
    Loaded m("objects/creature/creature.mesh");
    ASSERT_TRUE(m.loaded);
    for (const char* name : kCreatureAnimationNames) EXPECT_NE(m.instance.animationSet.FindByName(name), nullptr) << name;
    auto count = [&](uint32_t id) {
        int n = 0;
        for (const MeshAttachPoint& p : m.mesh.attachPoints) n += p.id == id;
        return n;
    };
    EXPECT_GE(count(2), 1);  // collision spheres
    EXPECT_EQ(count(CCreature::kFootPoint), 1);
    EXPECT_EQ(count(CCreature::kEyePoint), 1);
    EXPECT_EQ(count(CCreature::kDeathEyePoint), 1);
    // A stride moves the feet; a roll turns the whole body over.
    const AnimTrack* walk = m.instance.animationSet.FindByName("forward");
    ASSERT_NE(walk, nullptr);
    // Frame 0 serves as the standing pose. A quarter of the way into the walk the legs are apart,
    // so the box must be longer along x.
    const CBoundingBox rest = m.FrameBox(0), stride = m.FrameBox(walk->firstFrame + walk->frameCount / 4);
    EXPECT_GT(stride.GetBoxSize().x, rest.GetBoxSize().x + 0.2f);
    EXPECT_NEAR(rest.minimum.z, 0.0f, 0.1f);
    EXPECT_GT(rest.maximum.z, 1.6f);
    const AnimTrack* roll = m.instance.animationSet.FindByName("rollleft");
    // Halfway through the roll the top must have dropped below 1.4, from the more than 1.6 it has
    // at rest.
    const CBoundingBox over = m.FrameBox(roll->firstFrame + roll->frameCount / 2);
    EXPECT_LT(over.maximum.z, 1.4f);
}

}  // namespace
