/*
 * Exercises the radar from marker to screen data, and the target tracker that picks objects along
 * the view. Markers become quantised blips, the session packs the blips into a message about once
 * a second, and the local player's radar client takes them in. The fixtures build a local world
 * with a known octree box, a session and one player, and the expected numbers follow from that
 * box. MakeLocal has to run before a test touches the radar client, and the tracker fixture does
 * this in its own setup.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/physics/DamageInfo.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/RadarClient.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/TargetTracker.h"
#include "engine/runtime/Team.h"
#include "engine/scene/CameraView.h"
#include "engine/spatial/BoundedObject.h"

namespace {

// A networked object with a box in the octree: an avatar, or something to pick.
class Body : public CGameObject, public CBoundedObject {
public:
    Body(const CVector3& centre, float half, uint32_t collisionFlags) {
        // Both bases have a member called flags, so each assignment names its base; an unqualified
        // one would be ambiguous.
        CGameObject::flags = ObjectFlags::Networked | ObjectFlags::UpdateWhenLocal;
        CBoundedObject::flags = collisionFlags;
        box = CBoundingBox(centre - CVector3(half, half, half), centre + CVector3(half, half, half));
    }
    const char* GetName() override { return "<Body>"; }
};

// Holds a local world with one player on team 1. Avatars, blockers and the local player message
// are added by the tests that need them.
class RadarTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<CGameWorld>(nullptr, nullptr);
        world->mode = WorldMode::Local;
        // The box is 100 wide in x and 200 in y, starting at 10 on both axes; the blip coordinates
        // expected below are fractions of these extents.
        world->octree.Create(CBoundingBox(CVector3(10, 10, 10), CVector3(110, 210, 60)));
        session = world->GetSessionManager();
        session->BeginSession(3, 4, true, true, false, nullptr, nullptr, false, false);
        player = dynamic_cast<CPlayer*>(world->CreateObject(2));
        ASSERT_NE(player, nullptr);
        player->Setup("Local", session->GetTeamId(1), msg::kLocalWorld, 56000);
        world->AddObject(player);
    }
    void TearDown() override {
        // The octree holds plain pointers to the blockers, so they are taken out while both the
        // tree and the boxes still exist.
        for (CBoundedObject* b : blockers) world->octree.RemoveObject(b);
        world.reset();
    }
    Body* AddBody(const CVector3& centre, float half, uint32_t collisionFlags) {
        auto* body = new Body(centre, half, collisionFlags);
        world->AddObject(body);
        return body;
    }
    // A bare box that blocks sight, filed in the octree only.
    void AddBlocker(const CVector3& centre, float half) {
        auto b = std::make_unique<CBoundedObject>();
        b->flags = radar::kSightBlockers;
        b->box = CBoundingBox(centre - CVector3(half, half, half), centre + CVector3(half, half, half));
        world->octree.Insert(b.get(), 7, 3);
        blockers.push_back(b.get());
        owned.push_back(std::move(b));
    }
    void GiveAvatar(const CVector3& centre) { player->AddAvatar(AddBody(centre, 1.0f, 0)->id); }
    // Tells the session which player is the local one. The record is 11 bytes: the player id takes
    // 4 bytes from offset 7.
    void MakeLocal() {
        WorldMessage m = world->NewMessage(11, 1, SessionMsg::YourPlayerId);
        m.PutU32(7, player->id);
        world->SendMessage(msg::kLocalWorld, m, true, true);
    }

    // Declared before the world, so the boxes outlive it even if the teardown is not reached.
    std::vector<std::unique_ptr<CBoundedObject>> owned;
    std::vector<CBoundedObject*> blockers;
    std::unique_ptr<CGameWorld> world;
    CSessionManager* session = nullptr;
    CPlayer* player = nullptr;
};

TEST_F(RadarTest, BlipsQuantiseAcrossTheOctreeBox) {
    struct Case {
        CVector3 position;
        uint16_t x, y;
    };
    // Halfway along both axes, (60, 110), gives 5000 and 5000. An x of 10.5 is 0.5 / 100 of the
    // way and gives 50. Positions outside the box are held at 0 or 9999.
    const Case cases[] = {
        {{10, 10, 20}, 0, 0},          {{110, 210, 20}, 9999, 9999}, {{500, 900, 20}, 9999, 9999},
        {{-5, 2, 20}, 0, 0},           {{60, 110, 20}, 5000, 5000},  {{10.5f, 209.99f, 20}, 50, 9999},
    };
    for (const Case& c : cases) {
        RadarMarker marker{0, &c.position, nullptr, 3, radar::kAlways};
        RadarBlip blip = MakeRadarBlip(marker);
        EXPECT_EQ(blip.x, c.x) << c.position.x;
        EXPECT_EQ(blip.y, c.y) << c.position.y;
    }
    // Without a position both coordinates are 0. Kind 0x104 comes out as its low byte, 4, and the
    // id of team 2 becomes the number 2.
    RadarMarker noPosition{session->GetTeamId(2), nullptr, nullptr, 0x104, radar::kAlways};
    EXPECT_EQ(MakeRadarBlip(noPosition), (RadarBlip{0, 0, 4, 2}));
    RadarMarker notATeam{player->id, nullptr, nullptr, 3, radar::kAlways};
    EXPECT_EQ(MakeRadarBlip(notATeam).team, 0);

    uint8_t bytes[6];
    RadarBlip{0x1234, 0x0A0B, 3, 1}.Write(bytes);
    // The coordinates are written low byte first, followed by one byte each for kind and team.
    const uint8_t expected[6] = {0x34, 0x12, 0x0B, 0x0A, 3, 1};
    EXPECT_TRUE(std::equal(bytes, bytes + 6, expected));
    EXPECT_EQ(RadarBlip::Read(bytes), (RadarBlip{0x1234, 0x0A0B, 3, 1}));
}

TEST_F(RadarTest, MarkersShowByRangeAndLineOfSight) {
    const CVector3 eye(30, 30, 20);
    // Each marker's kind names it in the result.
    const CVector3 far(100, 200, 50), atRange(30, 230, 20), pastRange(30, 230.5f, 20), behindWall(60, 30, 20),
        inSight(30, 60, 20);
    // The map iterates by key, so the surviving kinds are expected in ascending order.
    std::map<uint32_t, RadarMarker> markers = {
        {10, {0, &far, nullptr, 1, radar::kAlways}},       {11, {0, &atRange, nullptr, 2, radar::kInRange}},
        {12, {0, &pastRange, nullptr, 3, radar::kInRange}}, {13, {0, &behindWall, nullptr, 4, radar::kInSight}},
        {14, {0, &inSight, nullptr, 5, radar::kInSight}},   {15, {0, nullptr, nullptr, 6, radar::kInRange}},
        {16, {0, nullptr, nullptr, 7, radar::kAlways}},
    };
    const auto kinds = [&] {
        std::vector<RadarBlip> blips;
        CollectRadarBlips(markers, player, blips);
        std::vector<int> out;
        for (const RadarBlip& b : blips) out.push_back(b.kind);
        return out;
    };
    EXPECT_EQ(kinds(), (std::vector<int>{1, 7})) << "without an avatar only the always visible";
    GiveAvatar(eye);
    AddBlocker(CVector3(45, 30, 20), 2.0f);
    EXPECT_EQ(kinds(), (std::vector<int>{1, 2, 5, 7}));
}

TEST_F(RadarTest, TheSessionRelaysBlipsOncePastASecondToItsLocalPlayer) {
    MakeLocal();
    ASSERT_NE(session->radarClient, nullptr);
    const CVector3 spot(60, 110, 20);
    session->AddMarker(50, {session->GetTeamId(1), &spot, nullptr, 3, radar::kAlways});
    world->dt = 0.25f;
    // Four steps of 0.25 add up to exactly 1.0 in floating point, so this tests the boundary
    // itself; the fifth step passes it, sends the blips and sets the age back to 0.
    for (int i = 0; i < 4; ++i) session->Update(0.25f);
    EXPECT_TRUE(session->radarClient->blips.empty()) << "not at exactly one second";
    EXPECT_FLOAT_EQ(session->radarClient->age, 1.0f);
    session->Update(0.25f);
    ASSERT_EQ(session->radarClient->blips.size(), 1u);
    EXPECT_EQ(session->radarClient->blips[0], (RadarBlip{5000, 5000, 3, 1}));
    EXPECT_FLOAT_EQ(session->radarClient->age, 0.0f);
}

TEST_F(RadarTest, BlipMessagesWhoseCountRunsPastTheRecordAreDropped) {
    MakeLocal();
    // Count and size are chosen separately so that they can disagree. Each record stores its own
    // offset as x, so the second one reads back as 17.
    const auto send = [&](uint32_t count, uint16_t size) {
        WorldMessage m = world->NewMessage(size, 1, SessionMsg::RadarBlips);
        m.PutU32(7, count);
        for (uint16_t at = 11; at + 6 <= size; at += 6) RadarBlip{uint16_t(at), 7, 3, 0}.Write(m.Data() + at);
        world->SendMessage(msg::kLocalWorld, m, true, false);
    };
    send(2, 23);
    ASSERT_EQ(session->radarClient->blips.size(), 2u);
    EXPECT_EQ(session->radarClient->blips[1].x, 17);
    // Three records need 11 + 18 = 29 bytes but 23 are present, so the message is dropped whole
    // and the two earlier blips stay.
    send(3, 23);
    // In 32 bits this count times 6 wraps to 0xFFFFFFFA, and adding 11 gives 5, which would seem
    // to fit into 23 bytes.
    send(0xFFFFFFFFu, 23);
    EXPECT_EQ(session->radarClient->blips.size(), 2u);
    // A count of 0 is a valid message and empties the list, unlike a dropped one.
    send(0, 11);
    EXPECT_TRUE(session->radarClient->blips.empty());

    // Built for a remote machine, the message keeps to the stream's 2048-byte records.
    std::vector<RadarBlip> many(400, RadarBlip{1, 2, 3, 0});
    WorldMessage framed = BuildRadarBlipMessage(*world, many, 2048);
    // (2048 - 11) / 6 leaves room for 339 whole records, so 61 of the 400 are cut and the size is
    // 2045.
    EXPECT_EQ(framed.Size(), 11 + 339 * 6);
    std::vector<RadarBlip> read;
    ASSERT_TRUE(ReadRadarBlipMessage(framed, read));
    EXPECT_EQ(read.size(), 339u);
}

TEST_F(RadarTest, RangeKeysAndToggleWorkOnTheRadarClient) {
    MakeLocal();
    CRadarClient& radar = *session->radarClient;
    radar.ScaleRange(100.0f);
    EXPECT_FLOAT_EQ(radar.range, 1000.0f);
    // 1000 * 0.0001 would be 0.1, which is raised to the lower limit of 10.
    radar.ScaleRange(0.0001f);
    EXPECT_FLOAT_EQ(radar.range, 10.0f);
    InputEvent toggle{14, 0, 0, 1.0f};
    player->HandleInput(toggle);
    EXPECT_EQ(radar.shown, 1);
    player->HandleInput(toggle);
    EXPECT_EQ(radar.shown, 0);
}

class TrackerTest : public RadarTest {
protected:
    void SetUp() override {
        RadarTest::SetUp();
        MakeLocal();
        view.translation = CVector3(20, 50, 30);  // looking along +x
        tracker = std::make_unique<CTargetTracker>(world.get());
    }
    void TearDown() override {
        // The tracker was built on a raw pointer to the world, so it goes first.
        tracker.reset();
        RadarTest::TearDown();
    }
    CCameraView view;
    std::unique_ptr<CTargetTracker> tracker;
};

TEST_F(TrackerTest, TheOwnAvatarIsSkippedForTheObjectBehindIt) {
    // This box spans x 28 to 32 on the ray from x 20, so it would be the nearest hit if it were
    // not the player's own avatar.
    Body* avatar = AddBody(CVector3(30, 50, 30), 2.0f, 0x200000);
    player->AddAvatar(avatar->id);
    Body* behind = AddBody(CVector3(50, 50, 30), 2.0f, 0x200000);
    tracker->Acquire(view);
    EXPECT_EQ(tracker->targetId, behind->id);
    EXPECT_EQ(tracker->hitObject, static_cast<CBoundedObject*>(behind));
    tracker->Update(0.1f, view);
    EXPECT_EQ(tracker->box.minimum, behind->box.minimum);
    EXPECT_EQ(tracker->box.maximum, behind->box.maximum);
}

TEST_F(TrackerTest, SearchesThatFindNothingDropTheTargetOncePastFourSeconds) {
    Body* target = AddBody(CVector3(50, 50, 30), 2.0f, 0x200000);
    tracker->Acquire(view);
    ASSERT_EQ(tracker->targetId, target->id);
    view.translation = CVector3(20, 150, 30);  // the ray now passes by
    // Eight searches of 0.5 reach exactly 4 seconds and keep the target; the ninth makes 4.5 and
    // drops it.
    for (int search = 1; search <= 8; ++search) {
        tracker->Update(0.5f, view);
        ASSERT_EQ(tracker->targetId, target->id) << "search " << search;
    }
    tracker->Update(0.5f, view);
    EXPECT_EQ(tracker->targetId, 0u);
    EXPECT_EQ(tracker->hitObject, nullptr);
}

TEST_F(TrackerTest, AVanishedTargetIsDroppedByValidate) {
    Body* target = AddBody(CVector3(50, 50, 30), 2.0f, 0x200000);
    tracker->Acquire(view);
    // Set by hand so that the reset in Validate can be seen.
    tracker->locked = 1;
    world->RemoveObjectById(target->id);
    EXPECT_FALSE(tracker->Validate());
    EXPECT_EQ(tracker->targetId, 0u);
    EXPECT_EQ(tracker->hitObject, nullptr);
    EXPECT_EQ(tracker->locked, 0);
}

class DamageableBody : public Body, public CDamageInfo {
public:
    using Body::Body;
};

TEST_F(TrackerTest, ValidateKeepsTheTargetsDamageFraction) {
    auto* target = new DamageableBody(CVector3(50, 50, 30), 2.0f, 0x200000);
    world->AddObject(target);
    target->damageTaken = 25.0f;
    target->maximumDamage = 100.0f;
    tracker->Acquire(view);
    ASSERT_EQ(tracker->targetId, target->id);
    ASSERT_TRUE(tracker->Validate());
    EXPECT_FLOAT_EQ(tracker->damageFraction, 0.25f);
    // A second figure shows that the fraction is worked out again on each of these calls: 80 / 100
    // after 25 / 100.
    target->damageTaken = 80.0f;
    ASSERT_TRUE(tracker->Validate());
    EXPECT_FLOAT_EQ(tracker->damageFraction, 0.8f);
}

}  // namespace
