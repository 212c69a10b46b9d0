/*
 * Checks the global item registry and the inventory that refers to it by item id. Tests register
 * counting definitions, put units of them into a holder's inventory, and then use, select and
 * mount them while advancing time by hand through Update. The answer codes tell why a use did or
 * did not happen, and the counters in the definitions show whether it took effect. The registry is
 * shared by the whole process and owns its definitions, so each test empties it at the end.
 */
#include <gtest/gtest.h>

#include "game/skaters/ItemInventory.h"
#include "game/skaters/Items.h"
#include "tests/game/skaters/ItemTestKit.h"

using namespace itemtest;

namespace {

class ItemRegistry : public ::testing::Test {
protected:
    void TearDown() override { DestroyAllItems(); }
};

TEST_F(ItemRegistry, GrowsWithEmptySlotsAndAnswersNoneOutsideIt) {
    DestroyAllItems();  // empty already: nothing happens
    EXPECT_EQ(GetItemCount(), 0u);
    CountingItem* five = Register(5);
    // Id 5 needs slots 0 to 5, so the count is the highest id plus one and not the number of
    // definitions.
    EXPECT_EQ(GetItemCount(), 6u);
    EXPECT_EQ(five->id, 5u);
    EXPECT_EQ(GetItemById(5), five);
    EXPECT_EQ(GetItemById(3), nullptr);
    EXPECT_EQ(GetItemById(6), nullptr);
    EXPECT_EQ(GetItemById(0xFFFFFFFFu), nullptr);
    DestroyAllItems();
    EXPECT_EQ(GetItemCount(), 0u);
    EXPECT_EQ(GetItemById(5), nullptr);
}

TEST_F(ItemRegistry, ASecondDefinitionUnderAnIdFreesTheFirst) {
    bool firstDeleted = false, secondDeleted = false;
    // The flag lives in the test and is set by the definition's destructor, so it can still be
    // read after the item is gone.
    Register(2)->deleted = &firstDeleted;
    CountingItem* second = Register(2);
    second->deleted = &secondDeleted;
    EXPECT_TRUE(firstDeleted);
    EXPECT_EQ(GetItemById(2), second);
    // The slot already holds this pointer. Freeing the old definition without comparing would
    // leave the slot pointing at a deleted item.
    RegisterItem(2, second);  // the same one again stays
    EXPECT_FALSE(secondDeleted);
    DestroyAllItems();
    EXPECT_TRUE(secondDeleted);
}

TEST_F(ItemRegistry, DefinitionsStartWithTheirDefaultsAndNoModel) {
    CountingItem* item = Register(0);
    EXPECT_EQ(item->FormatPickupText(3), "You have picked up 3 items...\n");
    item->SetModel(7);  // no world, no registry: no mesh
    EXPECT_EQ(item->instance, nullptr);
    CXForm mount(CVector3(1, 2, 3)), out;
    // Without a model there is nothing to offset, so the item sits exactly at the mount.
    item->GetHoldTransform(out, mount);
    EXPECT_EQ(out.translation, mount.translation);
    item->RenderAtHolder(nullptr, &mount, CVector3(), 0, 0, 0, 1);  // draws nothing
    EXPECT_FLOAT_EQ(item->pickupRadius, 1.2f);
    EXPECT_EQ(item->maximumCount, 100000u);
}

class Inventory : public ItemRegistry {};

TEST_F(Inventory, ASkaterHolderOnlyCollectsWhatIsUsedOnPickUp) {
    CountingItem* coin = Register(1);
    coin->usedOnPickup = 1;
    CountingItem* stored = Register(2);
    Holder skater;
    // Replaces the holder's capacity of 100 with 0. Nothing can be stored then, but items used on
    // pick-up never need the room.
    skater.inventory.SetHolder(&skater, 0.0f);
    EXPECT_TRUE(skater.inventory.PickUp(1, 3));
    // Three units mean three separate calls, not one call with a count.
    EXPECT_EQ(coin->collected, 3);
    // Holder has two bases, so the cast picks the CGameObject part whose address the item was
    // given.
    EXPECT_EQ(coin->lastHolder, static_cast<CGameObject*>(&skater));
    EXPECT_FALSE(skater.inventory.PickUp(2, 1));
    EXPECT_TRUE(skater.inventory.GetEntries().empty());
    EXPECT_EQ(stored->added, 0);
    EXPECT_FALSE(skater.inventory.PickUp(9, 1));  // no definition
}

TEST_F(Inventory, CountsStopAtTheMaximumAndAtSixteenBits) {
    Register(1)->maximumCount = 3;
    Register(2);  // the default maximum is beyond what an entry holds
    Holder h;
    EXPECT_TRUE(h.inventory.PickUp(1, 5));
    EXPECT_EQ(h.inventory.GetCount(1), 3u);
    // Already full, yet the pick-up still counts as a success and the surplus is dropped.
    EXPECT_TRUE(h.inventory.PickUp(1, 2));
    EXPECT_EQ(h.inventory.GetCount(1), 3u);
    // Takes size out of the question, so only the width of the count can limit the next pick-ups:
    // 60000 + 60000 stops at 65535 and does not wrap round.
    h.inventory.capacity = 1e9f;
    EXPECT_TRUE(h.inventory.PickUp(2, 60000));
    EXPECT_TRUE(h.inventory.PickUp(2, 60000));
    EXPECT_EQ(h.inventory.GetCount(2), 65535u);
}

TEST_F(Inventory, CapacityMustExceedTheUnitsTaken) {
    Register(1)->unitSize = 10.0f;
    Holder h;  // capacity 100
    // 10 units of size 10 need exactly 100, and an equal capacity is not enough; 9 units need 90
    // and fit.
    EXPECT_FALSE(h.inventory.PickUp(1, 10));
    EXPECT_TRUE(h.inventory.PickUp(1, 9));
}

TEST_F(Inventory, TheFirstItemIsSelectedAndUsingUpAnEntryMovesTheSelection) {
    CountingItem* a = Register(1);
    Register(2);
    a->hasCoolDowns = 0;
    Holder h;
    CItemInventory& inv = h.inventory;
    EXPECT_EQ(inv.GetSelectedItemId(), -1);
    EXPECT_EQ(inv.UseSelected(), ItemUse::NotHeld);
    inv.PickUp(1, 1);
    inv.PickUp(2, 4);
    EXPECT_EQ(inv.GetSelectedItemId(), 1);
    inv.SelectNext();
    EXPECT_EQ(inv.GetSelectedItemId(), 2);
    // The last unit of the first entry: the entry goes, index 1 modulo 1 leaves the other one.
    EXPECT_EQ(inv.UseItem(1), ItemUse::Used);
    EXPECT_EQ(a->collected, 1);
    ASSERT_EQ(inv.GetEntries().size(), 1u);
    EXPECT_EQ(inv.GetSelectedItemId(), 2);
    EXPECT_EQ(inv.UseItem(1), ItemUse::NotHeld);
}

TEST_F(Inventory, SelectionSkipsWithOneEntryAndWrapsWithMore) {
    Register(1), Register(2), Register(3);
    Holder h;
    CItemInventory& inv = h.inventory;
    inv.PickUp(2, 1);
    inv.SelectNext();
    inv.SelectPrevious();
    EXPECT_EQ(inv.GetSelectedItemId(), 2);
    // Entries keep the order of pick-up, here 2, 1, 3. Going back from index 0 wraps to item 3,
    // and going on from there wraps to item 2.
    inv.PickUp(1, 1);
    inv.PickUp(3, 1);
    inv.SelectPrevious();
    EXPECT_EQ(inv.GetSelectedItemId(), 3);
    inv.SelectNext();
    EXPECT_EQ(inv.GetSelectedItemId(), 2);
    inv.SelectItem(1);
    EXPECT_EQ(inv.GetSelectedItemId(), 1);
    EXPECT_EQ(inv.FindEntry(3), 2);
    EXPECT_EQ(inv.FindEntry(3), 2);  // through the cache
    EXPECT_EQ(inv.FindEntry(7), -1);
}

TEST_F(Inventory, CoolDownsAndRefusalsGiveTheirCodes) {
    CountingItem* gun = Register(1);
    gun->reloadTime = 1.0f;
    Holder h;
    CItemInventory& inv = h.inventory;
    inv.PickUp(1, 5);
    EXPECT_EQ(inv.UseItem(1), ItemUse::Used);
    EXPECT_EQ(inv.GetCount(1), 4u);
    EXPECT_EQ(inv.UseItem(1), ItemUse::Reloading);
    inv.Update(0.6f);
    EXPECT_EQ(inv.UseItem(1), ItemUse::Reloading);
    // Now 1.1 s have passed since the first use, more than the reload time of 1 s.
    inv.Update(0.5f);
    EXPECT_EQ(inv.UseItem(1), ItemUse::Used);
    EXPECT_EQ(inv.useStreak, 1u);  // within 1.5 reload times of the first
    // Lets the reload time run out, so the refusal below can only come from CanUse.
    inv.Update(2.0f);
    gun->allowUse = false;
    EXPECT_EQ(inv.UseItem(1), ItemUse::Refused);
    // Two uses took 5 down to 3; the refused one cost nothing.
    EXPECT_EQ(inv.GetCount(1), 3u);
    gun->allowUse = true;
    inv.Update(10.0f);
    EXPECT_EQ(inv.UseItem(1), ItemUse::Used);
    // Far more than 1.5 s lie between this use and the last one, so the streak starts again.
    EXPECT_EQ(inv.useStreak, 0u);
}

TEST_F(Inventory, UnlimitedItemsKeepAnEmptyEntry) {
    CountingItem* torch = Register(1);
    torch->unlimited = 1;
    torch->hasCoolDowns = 0;
    Holder h;
    // One unit allows two uses below, and the entry stays where an ordinary item's would be
    // removed.
    h.inventory.PickUp(1, 1);
    EXPECT_EQ(h.inventory.UseItem(1), ItemUse::Used);
    EXPECT_EQ(h.inventory.UseItem(1), ItemUse::Used);
    EXPECT_EQ(h.inventory.GetEntries().size(), 1u);
    EXPECT_EQ(torch->collected, 2);
}

TEST_F(Inventory, MountedItemsGetReadyBeforeTheirFirstUse) {
    CountingItem* gun = Register(1);
    gun->needsMount = 1;
    gun->readyTime = 0.5f;
    Holder h({Point(CItemInventory::kMountPoint, CVector3(0, 0, 1))});
    CItemInventory& inv = h.inventory;
    inv.PickUp(1, 2);
    EXPECT_EQ(inv.GetEntries()[0].mount, 0);  // mounted on pick-up already
    // Takes the item off its mount by hand, so the next use has to mount it first. That call only
    // mounts and spends no unit.
    inv.entries[0].mount = kNoMount;
    EXPECT_EQ(inv.UseItem(1), ItemUse::Mounted);
    EXPECT_EQ(inv.GetEntries()[0].mount, 0);
    inv.Update(0.3f);
    EXPECT_EQ(inv.UseItem(1), ItemUse::Readying);
    // 0.6 s in total, past the ready time of 0.5 s.
    inv.Update(0.3f);
    EXPECT_EQ(inv.UseItem(1), ItemUse::Used);
    EXPECT_TRUE(gun->lastMounted);
}

TEST_F(Inventory, AMountIsTakenFromAnotherItemOrMissing) {
    CountingItem* a = Register(1);
    CountingItem* b = Register(2);
    a->needsMount = b->needsMount = 1;
    a->hasCoolDowns = b->hasCoolDowns = 0;
    Holder h({Point(CItemInventory::kMountPoint, CVector3(0, 0, 1))});
    CItemInventory& inv = h.inventory;
    inv.PickUp(1, 1);
    inv.PickUp(2, 1);
    EXPECT_EQ(inv.GetEntries()[0].mount, 0);
    EXPECT_EQ(inv.GetEntries()[1].mount, kNoMount);  // the only point is taken
    // Use is stronger than pick-up: it takes the point from the first item, which stays in the
    // inventory unmounted. With cool-downs off the item is also used in the same call.
    EXPECT_EQ(inv.UseItem(2), ItemUse::Used);
    EXPECT_EQ(inv.GetEntries()[0].mount, kNoMount);
    EXPECT_EQ(b->collected, 1);

    // A point of id 105 carries only the item its blob names.
    const uint32_t named = 3;
    Register(3)->needsMount = 1;
    Register(4)->needsMount = 1;
    Holder other({Point(CItemInventory::kNamedMountPoint, CVector3(), &named, 4)});
    other.inventory.PickUp(3, 1);
    other.inventory.PickUp(4, 1);
    EXPECT_EQ(other.inventory.GetEntries()[0].mount, 0);
    // The only point is reserved for item 3, so item 4 cannot take it even by force of use.
    EXPECT_EQ(other.inventory.UseItem(4), ItemUse::NoMount);
}

TEST_F(Inventory, ASelectRequestAnswersReadyingAndAStateMessageIsReadOnlyAsFarAsItGoes) {
    Register(1), Register(2);
    Holder h;
    CItemInventory& inv = h.inventory;
    inv.PickUp(1, 1);
    inv.PickUp(2, 1);
    uint8_t bytes[64] = {};
    WorldMessage select(bytes, sizeof bytes);
    select.SetHeader(ItemMsg::kUseRequestBytes, 0, ItemMsg::UseRequest);
    // Byte 7 names the item, and the 1 at byte 24 makes this a request to select it and not to use
    // it.
    select.PutU8(7, 2);
    select.PutU8(24, 1);
    EXPECT_EQ(inv.HandleUseMessage(select), ItemUse::Readying);
    EXPECT_EQ(inv.GetSelectedItemId(), 2);

    // A state record that claims 200 entries but holds one.
    uint8_t state[32] = {};
    WorldMessage m(state, sizeof state);
    // The length covers the header and one entry. It is this length, not the claimed count, that
    // must end the reading.
    m.SetHeader(ItemMsg::kStateHeaderBytes + ItemEntry::kBytes, 0, ItemMsg::State);
    m.PutU8(7, 0xFF);
    m.PutU8(16, 200);
    m.PutU8(17, 2);
    m.PutU16(18, 9);
    m.PutU16(20, kNoMount);
    inv.ReadStateMessage(m);
    // The record replaces both entries held before and is not merged with them.
    ASSERT_EQ(inv.GetEntries().size(), 1u);
    EXPECT_EQ(inv.GetCount(2), 9u);
    // Item 2 moved from index 1 to index 0, so a selection kept by index would now point past the
    // end.
    EXPECT_EQ(inv.GetSelectedItemId(), 2);  // kept by item id
}

}  // namespace
