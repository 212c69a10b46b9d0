/*
 * Takes CPickupItem through fading in, being taken, going down, coming back, handing on the
 * roaming role, being copied by message and drawing its effects. Kind registers a counting item
 * that supplies the mesh, Place puts a pick-up of that type into the world, Touch delivers a
 * contact by hand and Tick lets time run. The checks then read the pick-up's own fields and the
 * counters of the registered item. The roaming role is shared between pick-ups, so the fixture
 * resets it after each test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/MeshInstance.h"
#include "game/skaters/PickupItem.h"
#include "platform/Random.h"
#include "tests/game/skaters/ItemTestKit.h"
#include "tests/game/skaters/RecordingEffect.h"
#include "tests/support/RecordingScene.h"

using namespace itemtest;

namespace {

class Pickups : public ::testing::Test, public ItemWorld {
protected:
    Pickups() {
        auto plain = MakeMesh(Floor(-0.3f, -0.3f, 0.3f, 0.3f, 0.0f), "coin");
        plainMesh = AddMesh("coin.mesh", std::move(plain));
        auto animated = MakeMesh(Floor(-0.3f, -0.3f, 0.3f, 0.3f, 0.0f), "gem");
        // The 0.5 s length of the pickup track sets how long a taken gem stays up, which is why
        // the tests tick 6 steps of 0.1 s before expecting it down. The coin mesh gets no tracks,
        // so it has nothing to play.
        AddTracks(*animated, {{"idle", 1.0f}, {"pickup", 0.5f}});
        animatedMesh = AddMesh("gem.mesh", std::move(animated));
    }
    // Runs before the ItemWorld base is destroyed. Ids left behind here would add to the count
    // that the roaming test expects to be exactly two.
    ~Pickups() override { ResetRoamingPickups(); }

    CountingItem* Kind(uint32_t id, int32_t mesh) {
        CountingItem* item = Register(id);
        item->model = uint32_t(mesh);
        return item;
    }
    // The type goes in as a float because CPickupItem::Place takes it so. The mode is set before
    // Add, so the pick-up already has it when the world takes it in.
    CPickupItem* Place(uint32_t type, uint32_t mode, bool active = true) {
        auto* p = new CPickupItem;
        p->Place(CVector3(50, 50, 10), float(type), 1.0f, active);
        p->mode = mode;
        return Add(p);
    }
    // A touch by a holder, as the move step delivers it.
    bool Touch(CPickupItem* p, CItemInventory* inventory) {
        CPickupContactMessage contact;
        contact.inventory = inventory;
        return p->HandleCollisionMessage(&contact, CIntersectionResult());
    }
    float Opacity(CPickupItem* p) { return p->GetMeshInstance()->opacity; }

    int32_t plainMesh = -1, animatedMesh = -1;
};

TEST_F(Pickups, FadesInOverTwoSecondsAndSpinsHalfATurnASecond) {
    Kind(1, plainMesh);
    CPickupItem* p = Place(1, PickupMode::OneShot);
    ASSERT_NE(p->GetMeshInstance(), nullptr);
    EXPECT_FLOAT_EQ(p->spheres.at(0).radius, 1.2f);
    EXPECT_FLOAT_EQ(Opacity(p), 0.0f);
    // 8 steps of 0.0625 s make 0.5 s, a quarter of the 2 s fade, hence 0.25. The step is a power
    // of two, so the sums carry no rounding error.
    Tick(0.0625f, 8);
    EXPECT_NEAR(Opacity(p), 0.25f, 0.01f);
    // Half a second: a quarter turn about z.
    const CXForm& spin = p->GetMeshInstance()->anim;
    EXPECT_NEAR(spin.row[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(spin.row[0].y), 1.0f, 1e-4f);
    EXPECT_NEAR(spin.row[2].z, 1.0f, 1e-4f);
    Tick(0.0625f, 24);
    EXPECT_FLOAT_EQ(Opacity(p), 1.0f);
    EXPECT_FALSE(p->fadingIn);
    EXPECT_FLOAT_EQ(p->timer, 0.0f);
}

TEST_F(Pickups, ACoinIsCollectedOncePerUnitPlaysItsAnimationAndStaysDown) {
    CountingItem* coin = Kind(1, animatedMesh);
    coin->usedOnPickup = 1;
    CPickupItem* p = Place(1, PickupMode::OneShot);
    p->count = 3;
    Holder skater;
    skater.inventory.SetHolder(&skater, 0.0f);
    EXPECT_TRUE(Touch(p, &skater.inventory));
    EXPECT_EQ(coin->collected, 3);
    EXPECT_EQ(coin->sounds, 1);
    EXPECT_TRUE(p->pickupAnimationPlaying);
    EXPECT_FALSE(p->IsDown());
    // Touching again while the animation plays does nothing.
    EXPECT_TRUE(Touch(p, &skater.inventory));
    EXPECT_EQ(coin->collected, 3);
    Tick(0.1f, 6);
    EXPECT_TRUE(p->IsDown());
    EXPECT_FALSE(p->IsVisible());
    Tick(1.0f, 100);  // a one-shot never comes back
    EXPECT_TRUE(p->IsDown());
}

TEST_F(Pickups, WithoutAPickupAnimationOrAnInventoryItGoesDownAtOnce) {
    Kind(1, plainMesh)->usedOnPickup = 1;
    CountingItem* gem = Kind(2, animatedMesh);
    gem->usedOnPickup = 1;
    Holder skater;
    CPickupItem* plain = Place(1, PickupMode::OneShot);
    Touch(plain, &skater.inventory);
    EXPECT_TRUE(plain->IsDown());

    CPickupItem* animated = Place(2, PickupMode::OneShot);
    Touch(animated, nullptr);  // a toucher without inventory
    EXPECT_TRUE(animated->pickupAnimationPlaying);
    EXPECT_EQ(gem->collected, 0);
    Tick(0.1f, 6);
    EXPECT_TRUE(animated->IsDown());
}

TEST_F(Pickups, ARefusedPickUpLeavesThePickupStanding) {
    Kind(1, animatedMesh);  // stored, not used on pick-up
    CPickupItem* p = Place(1, PickupMode::OneShot);
    Holder skater;
    skater.inventory.SetHolder(&skater, 0.0f);
    Touch(p, &skater.inventory);
    EXPECT_FALSE(p->pickupAnimationPlaying);
    EXPECT_FALSE(p->IsDown());
}

// A placement message from another machine may carry any floats: one that no u32 holds names no
// item (rather than wrapping round to item 0) and counts nothing.
TEST_F(Pickups, TypesAndCountsOutsideU32NameNoItem) {
    // Item 0 really exists here, so a type of 2^32 that wrapped round to 0 would name it and fail
    // the check on itemType.
    Kind(0, plainMesh);
    // 4294967296 is 2^32, one above the largest u32, while 4294967040 is the largest float below
    // it and must come through unchanged. 0xFFFFFFFF stands for no item. Type and count are judged
    // apart: the first row loses its type but keeps its count of 2.
    const struct {
        float type, count;
        uint32_t itemType, units;
    } cases[] = {{4294967296.0f, 2.0f, 0xFFFFFFFFu, 2}, {-1.0f, -3.0f, 0xFFFFFFFFu, 0},
                 {NAN, 1e30f, 0xFFFFFFFFu, 0}, {0.0f, 4294967040.0f, 0, 4294967040u}};
    for (const auto& c : cases) {
        CPickupItem* p = Add(new CPickupItem);
        p->Place(CVector3(50, 50, 10), c.type, c.count, true);
        EXPECT_EQ(p->itemType, c.itemType) << c.type;
        EXPECT_EQ(p->count, c.units) << c.count;
    }
}

TEST_F(Pickups, ARespawningPickupComesBackAfterItsDelayWithANewType) {
    for (uint32_t id = 0; id < 3; ++id) Kind(id, plainMesh);
    CPickupItem* p = Place(1, 0);
    p->respawnDelay = 20.0f;
    p->countFraction = 0.5f;  // halfway between 8 and 16
    Holder h;
    Touch(p, &h.inventory);
    ASSERT_TRUE(p->IsDown());
    EXPECT_EQ(h.inventory.GetCount(1), 1u);

    // A seed whose first draw repeats the old type, so the second draw decides.
    uint32_t seed = 1;
    while (platform::Random15(seed).Next() % 3 != 1) ++seed;
    // This generator repeats the draws the pick-up will make: the first gives type 1 again and is
    // dropped, the second is taken whatever it is. The game's generator is seeded after the touch,
    // so that no draw made by the touch can shift the sequence.
    platform::Random15 expected(seed);
    expected.Next();
    const uint32_t redrawn = uint32_t(expected.Next()) % 3;
    platform::srand(seed);

    Tick(0.5f, 40);  // exactly 20 s down
    EXPECT_TRUE(p->IsDown());
    // The delay has to be exceeded, not just reached: 40 steps of 0.5 s give 20 s and leave it
    // down, the next one brings it back.
    Tick(0.5f);
    EXPECT_FALSE(p->IsDown());
    EXPECT_EQ(p->itemType, redrawn);
    EXPECT_EQ(p->count, 12u);
    EXPECT_TRUE(p->fadingIn);
    EXPECT_LT(Opacity(p), 0.01f);
    Tick(0.5f, 4);
    EXPECT_FLOAT_EQ(Opacity(p), 1.0f);
}

TEST_F(Pickups, OtherRespawningModesComeBackWithTheFixedType) {
    Kind(0, plainMesh), Kind(1, plainMesh), Kind(4, plainMesh);
    // Mode 7 takes its new type from fixedItemType, set to 4 here so that it differs from the
    // starting type 1.
    CPickupItem* p = Place(1, 7);
    p->respawnDelay = 1.0f;
    p->fixedItemType = 4;
    Holder h;
    Touch(p, &h.inventory);
    Tick(0.6f, 2);
    EXPECT_FALSE(p->IsDown());
    EXPECT_EQ(p->itemType, 4u);
}

TEST_F(Pickups, AnOwnersPickupWaitsToBeSwitchedOn) {
    Kind(0, plainMesh);
    CPickupItem* flag = Place(0, PickupMode::ResetByOwner);
    Holder h;
    Touch(flag, &h.inventory);
    EXPECT_FALSE(flag->IsVisible());
    Tick(1.0f, 30);
    EXPECT_FALSE(flag->IsVisible());
    flag->SetActive(true);
    EXPECT_TRUE(flag->IsVisible());
}

TEST_F(Pickups, RoamingPickupsHandTheRoleOn) {
    Kind(1, plainMesh);
    // One roaming pick-up alone: taking it switches nothing on.
    CPickupItem* alone = Place(1, PickupMode::Roaming, false);
    // Placed inactive, it is switched on all the same, because no other roaming pick-up holds the
    // role.
    EXPECT_EQ(GetActiveRoamingPickup(), alone);
    EXPECT_TRUE(alone->IsVisible());
    Holder h;
    Touch(alone, &h.inventory);
    EXPECT_TRUE(alone->IsDown());
    EXPECT_EQ(GetActiveRoamingPickup(), alone);

    // A second, switched off when placed, takes over when the first is taken again.
    alone->SetActive(true);
    CPickupItem* second = Place(1, PickupMode::Roaming, false);
    EXPECT_TRUE(second->IsDown());
    Touch(alone, &h.inventory);
    EXPECT_EQ(GetActiveRoamingPickup(), second);
    EXPECT_FALSE(second->IsDown());
    EXPECT_EQ(GetRoamingPickupIds().size(), 2u);
}

TEST_F(Pickups, TriggerValuesAndMessages) {
    Kind(1, plainMesh);
    CPickupItem* p = Place(1, PickupMode::OneShot);
    EXPECT_FLOAT_EQ(p->GetTriggerValue(0), 1.0f);
    EXPECT_FLOAT_EQ(p->GetTriggerValue(7), 0.0f);
    // A creation message places a replica where the original stands.
    WorldMessage m = p->BuildCreateMessage(true);
    ASSERT_EQ(m.Size(), PickupMsg::kCreateBytes);
    EXPECT_EQ(m.U8(msg::kClassCode), CPickupItem::kClassCode);
    // The bytes go into a buffer of the test's own, so the replica is built from nothing but what
    // the message carries.
    std::vector<uint8_t> copy(m.Data(), m.Data() + m.Size());
    CPickupItem replica;
    EXPECT_TRUE(replica.HandleMessage(0, WorldMessage(copy.data(), copy.size())));
    EXPECT_EQ(replica.transform.translation, p->transform.translation);
    EXPECT_EQ(replica.itemType, 1u);
    EXPECT_FALSE(replica.IsDown());
}

}  // namespace

TEST_F(Pickups, AVisiblePickupDrawsItsAttachedEffectsAfterItsMesh) {
    Kind(1, plainMesh);
    CPickupItem* p = Place(1, PickupMode::OneShot);
    ASSERT_NE(p->GetMeshInstance(), nullptr);
    auto* effect = new testsupport::RecordingEffect(p->GetMeshInstance());
    p->attachObjects.push_back(effect);
    testsupport::RecordingScene scene;
    // Moved after placing, so the position the effect records shows that Draw carries the new
    // transform to the mesh before it renders the effect.
    p->transform.translation = CVector3(52, 53, 11);
    p->Draw(&scene.renderer);
    ASSERT_EQ(effect->renderers.size(), 1u);
    EXPECT_EQ(effect->renderers[0], &scene.renderer);
    EXPECT_EQ(effect->meshAt[0], CVector3(52, 53, 11));
    // Taken and down: neither the pick-up nor its effects show.
    p->visible = 0;
    p->Draw(&scene.renderer);
    EXPECT_EQ(effect->renderers.size(), 1u);
}
