/*
 * Checks the hooks through which the engine gets the game's own world, first screen, settings,
 * object classes, items, effects layer and start-up clean-up. These hooks are process-wide state,
 * so the fixture resets the engine around each of its tests, and the game's registrations are
 * expected to be in place after that reset. Several tests first see a hook at work, then register
 * null and check what the engine falls back to. The clean-up test instead lays out a folder of
 * files, runs the registered function and looks at what is left.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

#include "engine/effects/AttachObject.h"
#include "engine/effects/WorldEffectsLayer.h"
#include "engine/runtime/Extensions.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/Shell.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "game/screens/BoxShotLogic.h"
#include "game/skaters/Creature.h"
#include "game/skaters/Items.h"
#include "game/skaters/PickupItem.h"
#include "game/skaters/Vehicle.h"
#include "tests/support/EngineState.h"
#include "tests/support/TempFolder.h"

namespace {

// Each test starts from the program's start-up and leaves it so for the others.
class GameStartup : public ::testing::Test {
protected:
    void SetUp() override { testsupport::ResetEngineState(); }
    void TearDown() override { testsupport::ResetEngineState(); }
};

TEST_F(GameStartup, TheShellMakesTheParkAndTheBoxShotOnlyOnceTheGameIsRegistered) {
    CShellServices services;
    std::unique_ptr<CGameWorld> world(services.CreateWorld(nullptr, nullptr));
    EXPECT_NE(dynamic_cast<CSkatePark*>(world.get()), nullptr);
    std::unique_ptr<CGameActionLayer> first(services.CreateFirstScreen());
    EXPECT_NE(dynamic_cast<CBoxShotLogic*>(first.get()), nullptr);
    // The argument of reset is evaluated before the old object is deleted, so without this line
    // the game's world would still be alive while the next one is made.
    world.reset();

    SetWorldCreator(nullptr);
    SetFirstScreenCreator(nullptr);
    world.reset(services.CreateWorld(nullptr, nullptr));
    // A cast of a null pointer also gives null, so the check below would pass with no world at
    // all. With no creator the world falls back to a plain one, while the first screen has no
    // fallback.
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(dynamic_cast<CSkatePark*>(world.get()), nullptr);
    EXPECT_EQ(services.CreateFirstScreen(), nullptr);
}

TEST_F(GameStartup, TheEngineHoldsTheGamesSettingsAndTheGameReadsWhatTheEngineHolds) {
    // Addresses are compared, not values: the engine must hold the very object the game uses.
    EXPECT_EQ(GetSettings(), &StaticSkateSettings());
    CSkateSettings other;
    SetSettings(&other);
    EXPECT_EQ(GetSkateSettings(), &other);
    // Settings of the engine's own kind are no game's: the game keeps to its static object.
    CSettings plain;
    SetSettings(&plain);
    EXPECT_EQ(GetSkateSettings(), &StaticSkateSettings());
    // This also drops the engine's pointer to a local that ends with the test.
    SetSettings(nullptr);
    EXPECT_EQ(GetSkateSettings(), &StaticSkateSettings());
}

TEST_F(GameStartup, TheFactoryMakesTheGamesClassesBesideItsOwn) {
    CGameWorld world(nullptr, nullptr);
    std::unique_ptr<CGameObject> creature(world.CreateObject(5));
    std::unique_ptr<CGameObject> pickup(world.CreateObject(6));
    EXPECT_NE(dynamic_cast<CCreature*>(creature.get()), nullptr);
    EXPECT_NE(dynamic_cast<CPickupItem*>(pickup.get()), nullptr);
    std::unique_ptr<CGameObject> vehicle(world.CreateObject(4));
    EXPECT_NE(dynamic_cast<CVehicle*>(vehicle.get()), nullptr);
    EXPECT_EQ(world.CreateObject(7), nullptr);

    // The engine's own codes cannot be taken; a forgotten code makes nothing.
    RegisterObjectClass(1, []() -> CGameObject* { return new CCreature; });
    std::unique_ptr<CGameObject> session(world.CreateObject(1));
    EXPECT_EQ(dynamic_cast<CCreature*>(session.get()), nullptr);
    EXPECT_NE(session, nullptr);
    // Code 5 made a creature above, so null below shows that its entry is gone.
    RegisterObjectClass(5, nullptr);
    EXPECT_EQ(world.CreateObject(5), nullptr);
}

TEST_F(GameStartup, ALevelResetDestroysEveryItemDefinition) {
    struct Item : CItem {
        bool* deleted;
        explicit Item(bool* d) : deleted(d) {}
        ~Item() override { *deleted = true; }
        const char* GetName() override { return "thing"; }
        const char* GetPluralName() override { return "things"; }
        void OnCollected(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*, uint32_t) override {}
    };
    CGameWorld world(nullptr, nullptr);
    bool deleted = false;
    // Registration hands the item over: the level reset deletes it, so the test must not.
    auto* item = new Item(&deleted);
    RegisterItem(12, item);
    EXPECT_EQ(GetItemById(12), item);
    EXPECT_EQ(GetItemById(13), nullptr);
    world.ResetForLevel();
    EXPECT_TRUE(deleted);
    // The slot must be emptied too, or a lookup would return a pointer to the deleted item.
    EXPECT_EQ(GetItemById(12), nullptr);
}

TEST_F(GameStartup, TheWorldsEffectsAndWeatherComeFromTheEffectsLayer) {
    // Declared outside the block because both worlds are given its address and it must outlive
    // them.
    CResourceManager registry;
    {
        CGameWorld world(nullptr, nullptr);
        world.SetResourceManager(&registry);
        EXPECT_NE(world.effects, nullptr);
        EXPECT_EQ(world.weather, nullptr);
        world.ResetForLevel();
        EXPECT_NE(world.effects, nullptr);
        EXPECT_NE(world.weather, nullptr);
        world.Tick(0.033f);  // the weather list and debug keys are stepped through the layer
        world.NukeEnvironment();
        EXPECT_EQ(world.effects, nullptr);
        EXPECT_EQ(world.weather, nullptr);
    }
    SetWorldEffects(nullptr);
    CGameWorld world(nullptr, nullptr);
    world.SetResourceManager(&registry);
    world.ResetForLevel();
    EXPECT_EQ(world.effects, nullptr);
    EXPECT_EQ(world.weather, nullptr);
    // No expectation follows: the tick only has to get through with both pointers null.
    world.Tick(0.033f);
}

TEST_F(GameStartup, StartUpClearsWhatInterruptedSavesLeftInTheProfiles) {
    testsupport::TempFolder t;
    t.MakeCurrent();
    // No process has this pid: pids stay far below it.
    const std::string dead = "2147483647", self = std::to_string(getpid());
    struct Case {
        const char* folder;
        const char* file;
        bool stale;
    };
    const Case cases[] = {
        {"profiles/", ".Sam.prf.", true},
        {"profiles/Sam/", ".Sam.prf.", true},
        {"profiles/Sam/saved_games/", ".mypark.sav.", true},
        // A first save cut short: the folder holds no ".prf" yet.
        {"profiles/New/", ".New.prf.", true},
        // Not a folder this game makes for a profile.
        {"profiles/.hidden/", ".x.prf.", false},
    };
    // For the second case the names are ".Sam.prf.2147483647.1.tmp", the same with this process's
    // pid, and "mypark2147483647.1.tmp", which has the dead pid but no leading dot. Only the first
    // may go, and only where stale is set.
    for (const Case& c : cases) {
        const std::string at = c.folder, stem = c.file;
        t.Put(at + stem + dead + ".1.tmp", "partial");
        t.Put(at + stem + self + ".1.tmp", "being written");
        t.Put(at + "mypark" + dead + ".1.tmp", "not ours");
    }
    t.Put("profiles/Sam/Sam.prf", "profile");
    t.Put("profiles/Sam/saved_games/mypark.sav", "park");

    ASSERT_NE(GetStartupCleanup(), nullptr);
    GetStartupCleanup()();
    for (const Case& c : cases) {
        const std::string at = c.folder, stem = c.file;
        // A stale file must be gone and the one under ".hidden" must remain, hence the negation.
        EXPECT_EQ(t.Has(at + stem + dead + ".1.tmp"), !c.stale) << at;
        // Comparing the contents also catches a file that was kept but emptied or rewritten.
        EXPECT_EQ(t.Get(at + stem + self + ".1.tmp"), "being written") << at;
        EXPECT_EQ(t.Get(at + "mypark" + dead + ".1.tmp"), "not ours") << at;
    }
    EXPECT_EQ(t.Get("profiles/Sam/Sam.prf"), "profile");
    EXPECT_EQ(t.Get("profiles/Sam/saved_games/mypark.sav"), "park");
}

TEST(AttachObjectCarrier, PlainCarrierAnswersOneForTriggerZeroOnly) {
    CAttachObjectCarrier carrier;
    EXPECT_EQ(carrier.GetTriggerValue(0), 1.0f);
    EXPECT_EQ(carrier.GetTriggerValue(3), 0.0f);
}

}  // namespace
