/*
 * Checks how a game world registers, updates, messages and deletes its objects, using spy objects
 * that write each event into a log. A test adds spies, runs a pass, sends a message or resets the
 * level, then compares the log or the world's own fields with what it expects. Order is part of
 * many checks, so the log is often cleared after setup. The last tests drive the id table and the
 * message record directly, without a world.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ObjectIdTable.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/Team.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshLayer.h"
#include "engine/scene/ShadowManager.h"
#include "platform/DebugOutput.h"

namespace {

// Records what the world does to it; the log outlives the object.
struct SpyLog {
    std::vector<std::string> events;
};

// Each override appends one line, so comparing the whole vector checks the order of calls too. The
// digit after init is the authoritative argument.
class SpyObject : public CGameObject {
public:
    SpyObject(SpyLog* log, std::string tag, uint32_t f) : m_log(log), m_tag(std::move(tag)) { flags = f; }
    ~SpyObject() override { m_log->events.push_back("delete " + m_tag); }
    void Init(bool authoritative) override {
        m_log->events.push_back(std::string("init ") + m_tag + (authoritative ? " 1" : " 0"));
    }
    void Update(float) override {
        m_log->events.push_back("update " + m_tag);
        // An empty std::function throws when called. The update line is logged first, so whatever
        // the hook causes comes after it.
        if (onUpdate) onUpdate();
    }
    bool HandleMessage(uint32_t, const WorldMessage& m) override {
        m_log->events.push_back("message " + m_tag + " " + std::to_string(m.Type()));
        return acceptMessages;
    }
    std::function<void()> onUpdate;
    bool acceptMessages = true;

private:
    SpyLog* m_log;
    std::string m_tag;
};

constexpr uint32_t kNetworked = ObjectFlags::Networked | ObjectFlags::UpdateWhenLocal;

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override { world = std::make_unique<CGameWorld>(nullptr, nullptr); }
    // Members are destroyed in reverse order, so log would go before world. Resetting the world
    // here lets spies deleted with it write their last line into a live log.
    void TearDown() override { world.reset(); }

    std::unique_ptr<CGameWorld> world;
    SpyLog log;
};

// The session manager holds id 1, so the first object added gets 2. The reset deletes a and starts
// the counter over, which is why b gets 2 again.
TEST_F(WorldTest, LevelResetGivesSessionManagerIdOneAndTheNextObjectTwo) {
    ASSERT_NE(world->GetSessionManager(), nullptr);
    EXPECT_EQ(world->GetSessionManager()->id, 1u);
    EXPECT_EQ(world->mode, WorldMode::Local);
    EXPECT_EQ(world->AddObject(new SpyObject(&log, "a", kNetworked)), 2u);

    world->ResetForLevel();
    EXPECT_EQ(world->GetObjectById(2), nullptr);
    ASSERT_NE(world->GetSessionManager(), nullptr);
    EXPECT_EQ(world->AddObject(new SpyObject(&log, "b", kNetworked)), 2u);
    EXPECT_EQ(log.events, (std::vector<std::string>{"init a 1", "delete a", "init b 1"}));
}

// The counter ends as the larger of its old value and the explicit id plus one: 3 with 50 gives
// 51, 10 with 2 stays 10. Moving it back could hand out an id already in use.
TEST_F(WorldTest, ExplicitIdsMoveTheCounterOnlyForward) {
    struct Case {
        uint32_t counter, explicitId, expectedCounter;
    };
    for (Case c : {Case{3, 50, 51}, Case{10, 2, 10}, Case{7, 7, 8}}) {
        world->nextObjectId = c.counter;
        auto* object = new SpyObject(&log, "x", kNetworked);
        EXPECT_EQ(world->RegisterObject(object, c.explicitId), c.explicitId);
        EXPECT_EQ(world->nextObjectId, c.expectedCounter) << c.counter << " " << c.explicitId;
        world->RemoveObjectById(c.explicitId);
    }
}

TEST_F(WorldTest, AnIdAlreadyInTheTableKeepsItsFirstObject) {
    auto* first = new SpyObject(&log, "first", kNetworked);
    auto* second = new SpyObject(&log, "second", kNetworked);
    world->RegisterObject(first, 40);
    world->RegisterObject(second, 40);
    EXPECT_EQ(world->GetObjectById(40), first);
    // The table kept first under 40 and took no entry for second, so the test still owns second
    // and must delete it itself.
    delete second;
}

TEST_F(WorldTest, MarkedObjectIsDeletedOnTheNextPassNotAtOnce) {
    auto* networked = new SpyObject(&log, "net", kNetworked);
    auto* local = new SpyObject(&log, "local", ObjectFlags::UpdateWhenLocal);
    uint32_t id = world->AddObject(networked);
    world->AddObject(local);
    networked->MarkForDestroy();
    local->MarkForDestroy();
    EXPECT_EQ(world->GetObjectById(id), networked);
    log.events.clear();
    world->UpdateObjects(0.033f);
    // The exact match also rules out an update line: a marked object is deleted instead of being
    // updated, the networked one first.
    EXPECT_EQ(log.events, (std::vector<std::string>{"delete net", "delete local"}));
    EXPECT_EQ(world->GetObjectById(id), nullptr);
    EXPECT_TRUE(world->updatedObjects.empty());
    EXPECT_EQ(world->frameCount, 1u);
    EXPECT_NEAR(world->time, 0.033, 1e-6);
}

// An update that adds objects enough to grow the table, whose walk order then changes: every
// object that was there is updated once in that pass, and no object twice.
TEST_F(WorldTest, AnUpdateThatGrowsTheTableUpdatesEveryObjectOnce) {
    const size_t buckets = world->objectsById.BucketCount();
    bool added = false;
    // Ids 10..39, then ids one bucket count higher that share their chains (at the front): the grown
    // table puts the first thirty before the second, where the walk in the old order put them after.
    for (int i = 0; i < 60; ++i) {
        auto* object = new SpyObject(&log, "old" + std::to_string(i), kNetworked);
        // All sixty hooks share one added flag, so whichever spy is updated first adds the 400
        // objects in the middle of the walk and the rest do nothing.
        object->onUpdate = [&] {
            if (added) return;
            added = true;
            for (int k = 0; k < 400; ++k) world->AddObject(new SpyObject(&log, "new" + std::to_string(k), kNetworked));
        };
        // The bucket is the id modulo the bucket count. With 193 buckets, i = 30 would give 203,
        // which shares bucket 10 with the id 10 of i = 0.
        const uint32_t id = uint32_t(10 + i % 30 + (i < 30 ? 0 : buckets));
        ASSERT_EQ(world->AddObject(object, id), id);
    }
    log.events.clear();
    world->UpdateObjects(0.033f);
    // Without growth the walk order would not change and the counts below would prove nothing, so
    // the test stops here.
    ASSERT_GT(world->objectsById.BucketCount(), buckets);
    std::map<std::string, int> updates;
    for (const std::string& e : log.events)
        if (e.rfind("update ", 0) == 0) ++updates[e.substr(7)];
    // Indexing the map gives 0 for a tag that never appeared, so a skipped object fails here just
    // like one updated twice.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(updates["old" + std::to_string(i)], 1) << i;
    for (const auto& [tag, n] : updates) EXPECT_EQ(n, 1) << tag;
}

TEST_F(WorldTest, DestroyMessageMarksButDoesNotDelete) {
    auto* object = new SpyObject(&log, "o", kNetworked);
    uint32_t id = world->AddObject(object);
    WorldMessage m = world->NewMessage(msg::kHeaderSize, id, msg::kTypeDestroy);
    // A bare header is 2 bytes of size, 4 of id and 1 of type, so the type sits at byte 6 and
    // nothing follows it.
    ASSERT_EQ(m.Size(), 7u);
    EXPECT_EQ(m.Data()[6], 8u);
    // Delivery sets the pending mark before SendMessage returns, but the object stays in the table
    // until the next UpdateObjects.
    world->SendMessage(id, m, true, true);
    EXPECT_TRUE(object->IsDestroyPending());
    EXPECT_EQ(world->GetObjectById(id), object);
    world->UpdateObjects(0.033f);
    EXPECT_EQ(world->GetObjectById(id), nullptr);
}

// Both spies get Init, but flags 0 keeps the first out of the updates. The world still owns it, so
// the reset has to delete it too.
TEST_F(WorldTest, LocalObjectWithoutUpdateFlagIsParkedUntilTheReset) {
    world->AddObject(new SpyObject(&log, "parked", 0));
    world->AddObject(new SpyObject(&log, "ticked", ObjectFlags::UpdateWhenLocal));
    world->UpdateObjects(0.033f);
    world->UpdateObjects(0.033f);
    EXPECT_EQ(log.events, (std::vector<std::string>{"init parked 1", "init ticked 1", "update ticked",
                                                    "update ticked"}));
    log.events.clear();
    world->ResetForLevel();
    EXPECT_EQ(log.events, (std::vector<std::string>{"delete ticked", "delete parked"}));
}

TEST_F(WorldTest, LocalDeliveryHappensInsideTheSendersCall) {
    auto* receiver = new SpyObject(&log, "receiver", kNetworked);
    auto* sender = new SpyObject(&log, "sender", kNetworked);
    uint32_t target = world->AddObject(receiver);
    world->AddObject(sender);
    // The hook runs inside sender's Update, so the log shows whether the receiver handled the
    // message before SendMessage came back or at some later point.
    sender->onUpdate = [&] {
        WorldMessage m = world->NewMessage(9, target, 42);
        world->SendMessage(target, m, true, true);
        log.events.push_back("send returned");
    };
    log.events.clear();
    world->UpdateObjects(0.033f);
    auto at = std::find(log.events.begin(), log.events.end(), "message receiver 42");
    ASSERT_NE(at, log.events.end());
    EXPECT_EQ(*(at + 1), "send returned");
}

TEST_F(WorldTest, MessageBufferNeverShrinksAndIsFilledWithCD) {
    uint8_t* big = world->GetMessageBuffer(100);
    // Zeroing the whole buffer makes the next fill visible: bytes 0 to 6 must turn 0xCD, while
    // byte 7, beyond the 7 requested, must keep its zero.
    std::memset(big, 0, 100);
    uint8_t* small = world->GetMessageBuffer(7);
    EXPECT_EQ(small, big);
    EXPECT_EQ(world->messageBufferSize, 100u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(small[i], 0xCD) << i;
    EXPECT_EQ(small[7], 0);
}

TEST_F(WorldTest, CreationMessageMakesTheObjectThroughTheFactory) {
    // A team's creation record as another machine would send it: class code 3 at byte 11.
    std::vector<uint8_t> record(80, 0);
    WorldMessage m(record.data(), record.size());
    m.SetHeader(80, 77, msg::kTypeCreateReplica);
    m.PutU8(msg::kClassCode, 3);
    m.PutU32(msg::kOwnerId, 0);
    m.PutText(16, "Visitors", 32);
    m.PutU32(60, TeamState::Playing);
    world->ReceiveMessage(0, m);
    CTeam* team = nullptr;
    for (const auto& entry : world->objectsById.Entries())
        if (auto* t = dynamic_cast<CTeam*>(entry.object)) team = t;
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(team->name, "Visitors");
    EXPECT_EQ(team->id, 2u);  // registered with a fresh ID outside client mode
}

TEST_F(WorldTest, UnknownClassCodesAndRefusedOrShortCreationsMakeNothing) {
    size_t before = world->objectsById.Count();
    for (uint8_t code : {0, 7, 200}) {
        uint8_t record[16] = {};
        WorldMessage m(record, sizeof record);
        m.SetHeader(16, 90, msg::kTypeCreate);
        m.PutU8(msg::kClassCode, code);
        world->ReceiveMessage(0, m);
        EXPECT_EQ(world->CreateObject(code), nullptr);
    }
    // A team record whose counts reach past its end is refused and the new object deleted.
    std::vector<uint8_t> record(80, 0);
    WorldMessage m(record.data(), record.size());
    m.SetHeader(80, 91, msg::kTypeCreate);
    m.PutU8(msg::kClassCode, 3);
    // A million entries cannot fit in an 80-byte record. The size and class code are valid, so it
    // is this count that gets the record refused.
    m.PutU32(64, 1000000);
    world->ReceiveMessage(0, m);
    EXPECT_EQ(world->objectsById.Count(), before);
}

TEST_F(WorldTest, MessagesToMissingObjectsAndUnassignedDestinationsAreLoggedAndDropped) {
    platform::DebugCapture capture;
    WorldMessage m = world->NewMessage(9, 555, 30);
    world->SendMessage(555, m, true, true);
    // The destination is the unassigned id, yet the expected line says objID=555: that number
    // comes from the header NewMessage filled in, as do the type and size.
    world->SendMessage(msg::kUnassigned, m, true, true);
    EXPECT_NE(capture.Text().find("GameWorld: warning: Object ID 555 Does not Exist to Receive Message!!!\n"),
              std::string::npos);
    EXPECT_NE(capture.Text().find("CGameWorld: Warning - ignoring send to unitialized network ID, objID=555, "
                                  "type=30, size=9\n"),
              std::string::npos);
}

// SetFlags rewrites the bits it governs and keeps the others. Networked brings 0x200 with it even
// when updateWhenLocal is false, so row one gives 0x201; row four keeps 0x10000 and gives 0x10201.
TEST_F(WorldTest, SetFlagsTable) {
    struct Case {
        bool networked, updateWhenLocal;
        uint32_t start, expected;
    };
    const Case cases[] = {
        {true, false, 0, 0x201},
        {false, false, 0x201, 0},
        {false, true, 0x1, 0x200},
        {true, true, 0x10000, 0x10201},
    };
    for (const Case& c : cases) {
        CGameObject o;
        o.flags = c.start;
        o.SetFlags(c.networked, false, false, false, false, c.updateWhenLocal, false);
        EXPECT_EQ(o.flags, c.expected);
    }
    CGameObject o;
    o.SetFlags(false, true, true, true, true, false, true);
    EXPECT_EQ(o.flags, 0x2u | 0x8u | 0x4u | 0x20u | 0x100u);
}

// Ownership is a chain of ids: turret names vehicle, vehicle names team, and the lookups follow
// ownerId until they meet an object of the wanted kind.
TEST_F(WorldTest, OwnerChainsFindTeamsPlayersAndTheTopObject) {
    CSessionManager* session = world->GetSessionManager();
    auto* team = new CTeam;
    uint32_t teamId = world->AddObject(team);
    ASSERT_TRUE(session->IsTeamId(teamId));
    auto* vehicle = new SpyObject(&log, "vehicle", kNetworked);
    auto* turret = new SpyObject(&log, "turret", kNetworked);
    vehicle->ownerId = teamId;
    uint32_t vehicleId = world->AddObject(vehicle);
    turret->ownerId = vehicleId;
    world->AddObject(turret);
    EXPECT_EQ(turret->GetOwningTeam(), team);
    EXPECT_EQ(turret->GetOwningTeamId(), teamId);
    EXPECT_EQ(turret->FindOwningPlayerId(), kNoObjectId);

    SpyObject stray(&log, "stray", kNetworked);
    stray.ownerId = 999;
    EXPECT_EQ(stray.GetOwningTeam(), nullptr);
    EXPECT_EQ(stray.GetOwningTeamId(), kNoObjectId);

    // No team in the chain: the object whose owner is unknown takes the team.
    auto* top = new SpyObject(&log, "top", kNetworked);
    top->ownerId = 4444;
    uint32_t topId = world->AddObject(top);
    auto* child = new SpyObject(&log, "child", kNetworked);
    child->ownerId = topId;
    world->AddObject(child);
    // The walk goes from child to top and stops there because 4444 is not registered, so top is
    // the object that gets the new owner and the Resend flag.
    child->SetOwningTeam(teamId);
    EXPECT_EQ(top->ownerId, teamId);
    EXPECT_TRUE(top->flags & ObjectFlags::Resend);
    EXPECT_EQ(child->ownerId, topId);
}

// Each object owns the other, so a walk that stopped only at a missing owner would never return.
TEST_F(WorldTest, OwnerLoopsEndTheWalk) {
    auto* a = new SpyObject(&log, "a", kNetworked);
    auto* b = new SpyObject(&log, "b", kNetworked);
    uint32_t ida = world->AddObject(a);
    uint32_t idb = world->AddObject(b);
    a->ownerId = idb;
    b->ownerId = ida;
    EXPECT_EQ(a->GetOwningTeam(), nullptr);
    EXPECT_EQ(a->GetOwningTeamId(), kNoObjectId);
    EXPECT_EQ(a->FindOwningPlayerId(), kNoObjectId);
}

// Leaving a level ends its shadows while the terrain they fall on still stands; the next level's
// start then has no old shadow to let go of.
TEST_F(WorldTest, LeavingALevelEndsItsShadowsBeforeItsTerrainGoes) {
    std::vector<uint32_t> counts(9, 0);
    counts[7] = 3;
    world->shadows->Init(nullptr, &world->octree, counts, 5000.0f);
    auto* terrain = new CMeshInstance;
    world->terrainMeshes.push_back(terrain);
    auto* layer = new CMeshLayer;
    layer->owner = terrain;
    terrain->layers.push_back(layer);
    // The first shadow now points to a layer of the terrain. If the terrain were deleted first,
    // ending the shadow would reach a layer that no longer exists.
    world->shadows->shadows[0]->layers.push_back(layer);

    world->NukeEnvironment();
    EXPECT_TRUE(world->shadows->shadows.empty());
    world->shadows->Init(nullptr, &world->octree, counts, 5000.0f);
    EXPECT_EQ(world->shadows->shadows.size(), 3u);
}

TEST(ObjectIdTable, WalkOrderFollowsBucketsAndChainFronts) {
    ObjectIdTable table(100);
    ASSERT_EQ(table.BucketCount(), 193u);
    for (uint32_t id : {1u, 194u, 2u, 387u}) table.Insert(id, nullptr);
    std::vector<uint32_t> order;
    for (const auto& e : table.Entries()) order.push_back(e.id);
    // 1, 194 and 387 share bucket 1, newest first; 2 is bucket 2.
    EXPECT_EQ(order, (std::vector<uint32_t>{387, 194, 1, 2}));
}

TEST(ObjectIdTable, GrowingPastTheBucketCountRehashesChainsFrontFirst) {
    ObjectIdTable table(100);
    // 5 and 75082 share a bucket at 193 and at 389 buckets (75077 = 193 x 389).
    table.Insert(5, nullptr);
    table.Insert(75082, nullptr);
    for (uint32_t id = 1000; table.Count() < 193; ++id) table.Insert(id, nullptr);
    EXPECT_EQ(table.BucketCount(), 193u);
    auto position = [&](uint32_t id) {
        auto entries = table.Entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].id == id) return i;
        return entries.size();
    };
    EXPECT_LT(position(75082), position(5));
    table.Insert(5000, nullptr);
    EXPECT_EQ(table.BucketCount(), 389u);
    // Each old chain is walked from its front and every entry is pushed to the front of its new
    // chain, so two ids that stay together swap places.
    EXPECT_LT(position(5), position(75082));
    EXPECT_EQ(table.Count(), 194u);
}

// The answer is the smallest size in the sequence not below the request: 53 stays 53, while 390
// just misses 389 and goes to 769.
TEST(ObjectIdTable, BucketSequence) {
    EXPECT_EQ(ObjectIdTable::NextBucketCount(1), 53u);
    EXPECT_EQ(ObjectIdTable::NextBucketCount(53), 53u);
    EXPECT_EQ(ObjectIdTable::NextBucketCount(100), 193u);
    EXPECT_EQ(ObjectIdTable::NextBucketCount(390), 769u);
    EXPECT_EQ(ObjectIdTable::NextBucketCount(12290), 24593u);
}

TEST(ObjectIdTable, WalkSurvivesRemovalOfTheVisitedEntry) {
    ObjectIdTable table(100);
    for (uint32_t id = 1; id <= 10; ++id) table.Insert(id, nullptr);
    std::vector<uint32_t> seen;
    for (ObjectIdTable::Node* n = table.First(); n;) {
        uint32_t id = n->id;
        // The id is copied and the next node fetched before Erase, because afterwards n's old node
        // can no longer be read.
        n = table.Next(n);
        seen.push_back(id);
        table.Erase(id);
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(table.Count(), 0u);
}

TEST(WorldMessage, ReadsPastTheRecordGiveZeroAndWritesPastTheBufferAreDropped) {
    uint8_t bytes[12] = {};
    WorldMessage m(bytes, sizeof bytes);
    m.SetHeader(10, 0x01020304, 12);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[2], 0x04);
    EXPECT_EQ(bytes[5], 0x01);
    EXPECT_EQ(m.Length(), 10u);
    // Bytes 6 to 9 become DD CC BB AA, low byte first, and just fit the record's 10 bytes. Reads
    // are limited by the record's size, writes by the 12-byte buffer.
    m.PutU32(6, 0xAABBCCDD);
    EXPECT_EQ(m.U32(6), 0xAABBCCDDu);
    EXPECT_EQ(m.U32(7), 0u);  // would reach byte 10, past the record's size
    m.PutU32(10, 0x11111111);  // would reach byte 13, past the buffer
    EXPECT_EQ(bytes[10], 0);
    m.SetSize(0xFFFF);  // a size field beyond the buffer is cut to the buffer
    EXPECT_EQ(m.Length(), 12u);
    bytes[10] = 'x';
    bytes[11] = 'y';
    // From byte 8 the buffer holds BB AA x y, so the limit of 100 is not reached. In the literal
    // the x also ends the escape before it, since it is not a hex digit.
    EXPECT_EQ(m.Text(8, 100), std::string("\xBB\xAAxy"));  // stops at the buffer's end
}

}  // namespace
