/*
 * Drives the session, team and player rules in-process. A world that records its messages takes
 * the place of the network, so a test can act through the session, a player or a raw message and
 * then read both the object state and the messages that were delivered. The fixture gives each
 * test a new world and takes the session manager from it; a session has to be begun before its
 * teams can be looked up. Teams and players refer to each other by object id, so an object must be
 * added to the world before its id is used. Tests that switch the world to server mode put it back
 * to local before teardown.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/physics/CollisionObject.h"
#include "engine/physics/DamageInfo.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/MessageManager.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/Team.h"
#include "engine/spatial/BoundedObject.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/skaters/PickupItem.h"

namespace {

// A world that keeps a copy of every message it is handed.
class RecordingWorld : public CGameWorld {
public:
    RecordingWorld() : CGameWorld(nullptr, nullptr) {}
    void ReceiveMessage(uint32_t sender, const WorldMessage& m) override {
        // The copy is made before the base class handles the message, so a message sent during
        // that handling is recorded after the one that caused it. The bytes also stay readable
        // once the message itself is gone.
        received.emplace_back(m.Data(), m.Data() + m.Length());
        CGameWorld::ReceiveMessage(sender, m);
    }
    // Messages of that type, in arrival order.
    std::vector<std::vector<uint8_t>> OfType(uint8_t type) const {
        std::vector<std::vector<uint8_t>> out;
        // The type is byte 6 of a message, so anything shorter than seven bytes has no type and is
        // passed over.
        for (const auto& r : received)
            if (r.size() > 6 && r[6] == type) out.push_back(r);
        return out;
    }
    // Whole messages with their header; the payload fields the tests read start at index 7.
    std::vector<std::vector<uint8_t>> received;
};

// An object that streams state and says how far it is from a player.
class StreamedObject : public CGameObject {
public:
    explicit StreamedObject(float distance) : m_distance(distance) {
        flags = ObjectFlags::Networked | ObjectFlags::UpdateWhenLocal | ObjectFlags::SendsStateUpdates;
    }
    // The player is ignored, so a test can put the object on either side of a distance limit
    // without any transforms.
    float GetDistanceTo(CPlayer*) override { return m_distance; }
    WorldMessage BuildCreateMessage(bool) override {
        ++built;
        // The record carries no state, since tests look only at how often it is built.
        return GetCurrentWorld()->NewMessage(16, id, msg::kTypeCreateReplica);
    }
    // Tests set this back to zero after AddObject, because joining the world may already build a
    // message.
    int built = 0;

private:
    float m_distance;
};

// Owns the world of one test. The session manager is borrowed from that world and has to be
// fetched again after each ResetForLevel.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<RecordingWorld>();
        session = world->GetSessionManager();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use session
        // without a null check.
        ASSERT_NE(session, nullptr);
    }

    // The defaults give an open session for eight players without automatic team choice. "secret"
    // is passed each time but matters only when password is true: the tests join with an empty
    // password otherwise.
    void Begin(bool open = true, bool automatic = false, bool password = false, uint32_t maximum = 8) {
        session->BeginSession(3, maximum, open, automatic, password, "Park", "secret", false, false);
    }
    // A join request as a remote machine would send it.
    void Join(uint32_t teamIndex, const char* name, const char* password) {
        // The team index lies at 7, a second number at 11, the name at 15 and the password at 47.
        // Both texts are 32 bytes wide, so the message ends at 47 + 32 = 79. These offsets must
        // match what the session reads.
        WorldMessage m = world->NewMessage(79, 1, SessionMsg::JoinRequest);
        m.PutU32(7, teamIndex);
        m.PutU32(11, 56000);
        m.PutText(15, name, 32);
        m.PutText(47, password, 32);
        world->SendMessage(1, m, true, true);
    }
    CPlayer* FindPlayer(const std::string& name) {
        // Players share the table with other kinds of object, so each entry is tried with a cast;
        // a null entry casts to null and is skipped. If two players had the same name, the first
        // in table order would be returned.
        for (const auto& e : world->objectsById.Entries())
            if (auto* p = dynamic_cast<CPlayer*>(e.object); p && p->name == name) return p;
        return nullptr;
    }
    std::vector<uint16_t> RefusalReasons() const {
        std::vector<uint16_t> reasons;
        // The reason is a 16-bit number at offset 7, low byte first: bytes 2 and 0 give reason 2.
        for (const auto& r : world->OfType(SessionMsg::Refused)) reasons.push_back(uint16_t(r[7] | (r[8] << 8)));
        return reasons;
    }

    std::unique_ptr<RecordingWorld> world;
    CSessionManager* session = nullptr;
};

TEST_F(SessionTest, BeginSessionMakesThreeTeamsAndRuns) {
    Begin();
    EXPECT_EQ(session->state, SessionState::Running);
    ASSERT_EQ(session->teamIds.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        CTeam* team = session->GetTeamByIndex(i);
        ASSERT_NE(team, nullptr);
        EXPECT_EQ(team->teamIndex, i);
        // Only team 0 gets a name at the start; the others begin with an empty one.
        EXPECT_EQ(team->name, i == 0 ? "Neutral" : "");
    }
    EXPECT_TRUE(session->GetTeamByIndex(0)->flags & ObjectFlags::Resend);
    EXPECT_TRUE(std::is_sorted(session->teamIds.begin(), session->teamIds.end()));
    // Three teams have the indexes 0 to 2, so 3 is the first one past the end. It gives the
    // no-object id instead of failing.
    EXPECT_EQ(session->GetTeamId(3), kNoObjectId);
    EXPECT_EQ(session->winningTeamId, kNoObjectId);
    ASSERT_NE(session->markers, nullptr);
}

TEST_F(SessionTest, StartFlagsChooseTheFirstState) {
    struct Case {
        bool paused, waiting;
        uint32_t state;
    };
    // Waiting takes precedence: with both flags set the session starts in Waiting, and Paused is
    // reached only when the waiting flag is off.
    for (Case c : {Case{true, true, SessionState::Waiting}, Case{true, false, SessionState::Paused},
                   Case{false, false, SessionState::Running}}) {
        // The reset may replace the session manager, so the old pointer must not be used after it.
        world->ResetForLevel();
        session = world->GetSessionManager();
        // A null name and a null password are accepted for a session that asks for no password.
        session->BeginSession(3, 1, false, false, false, nullptr, nullptr, c.paused, c.waiting);
        EXPECT_EQ(session->state, c.state);
    }
}

TEST_F(SessionTest, NamesKeepThirtyOneCharacters) {
    const std::string thirtyOne(31, 'n');
    const std::string thirtyFive(35, 'p');
    // A name of exactly 31 characters stays whole, while the password of 35 loses its last four.
    // With a terminator, 31 characters fill one 32-byte text field of a join request.
    session->BeginSession(3, 1, true, false, true, thirtyOne.c_str(), thirtyFive.c_str(), false, false);
    EXPECT_EQ(session->sessionName, thirtyOne);
    EXPECT_EQ(session->sessionPassword, thirtyFive.substr(0, 31));
}

TEST_F(SessionTest, JoinRefusalsComeInTheirOrder) {
    struct Case {
        bool open, passwordRequired;
        uint32_t maximum;
        const char* password;
        std::vector<uint16_t> reasons;
    };
    // The first row breaks all three conditions at once and the second breaks two, so the single
    // reason that comes back shows which check runs first. A maximum of 0 makes a session full
    // before anyone has joined.
    const Case cases[] = {
        {false, true, 0, "wrong", {2}},   // closed is checked first
        {true, true, 0, "wrong", {1}},    // then the password
        {true, false, 0, "wrong", {0}},   // a full session refuses whatever the password
        {true, true, 4, "secret", {}},    // admitted
    };
    for (const Case& c : cases) {
        world->ResetForLevel();
        // The record belongs to the world and spans the cases, so refusals from the previous case
        // would be counted again without this.
        world->received.clear();
        session = world->GetSessionManager();
        Begin(c.open, false, c.passwordRequired, c.maximum);
        Join(1, "Rider", c.password);
        EXPECT_EQ(RefusalReasons(), c.reasons) << c.open << c.passwordRequired << c.maximum;
        // Refusal and admission exclude each other: a player object exists exactly when no reason
        // was sent.
        EXPECT_EQ(FindPlayer("Rider") != nullptr, c.reasons.empty());
    }
}

TEST_F(SessionTest, AdmittedPlayerGetsItsIdAndTheSessionState) {
    Begin();
    Join(2, "Rider", "");
    CPlayer* player = FindPlayer("Rider");
    ASSERT_NE(player, nullptr);
    // Membership is kept on both sides. The player's owner is the team id, and the team lists the
    // player id, so a change to one side needs the other.
    EXPECT_EQ(player->ownerId, session->GetTeamId(2));
    EXPECT_EQ(session->GetTeamByIndex(2)->members, std::vector<uint32_t>{player->id});
    auto ids = world->OfType(SessionMsg::YourPlayerId);
    ASSERT_EQ(ids.size(), 1u);
    // Only two bytes of the id are put together, so this comparison holds for ids below 65536.
    EXPECT_EQ(uint32_t(ids[0][7] | (ids[0][8] << 8)), player->id);
    // The record also covers Begin, so starting the session and admitting one player produce a
    // single Running message between them.
    EXPECT_EQ(world->OfType(SessionMsg::Running).size(), 1u);
    EXPECT_EQ(session->playerIds, std::vector<uint32_t>{player->id});
}

TEST_F(SessionTest, NewPlayerGoesToTheLeastLoadedTeamLowerIndexFirst) {
    Begin(true, true);
    CTeam* one = session->GetTeamByIndex(1);
    CTeam* two = session->GetTeamByIndex(2);
    // Two owned objects on each side make a tie, which the lower index wins. No object with these
    // ids is added here: the length of the list is what weighs.
    one->ownedObjects = {100, 101};
    two->ownedObjects = {102, 103};
    // Nothing was put on team 0, yet the player does not land there, so the neutral team takes no
    // part in the balancing.
    Join(0, "First", "");
    ASSERT_NE(FindPlayer("First"), nullptr);
    EXPECT_EQ(FindPlayer("First")->ownerId, one->id);
    // The new member has no avatar, so team 1 now carries 3 and team 2 wins the next one.
    Join(0, "Second", "");
    EXPECT_EQ(FindPlayer("Second")->ownerId, two->id);
}

TEST_F(SessionTest, OutOfRangeTeamIndexMeansNoPreference) {
    for (bool automatic : {true, false}) {
        world->ResetForLevel();
        session = world->GetSessionManager();
        Begin(true, automatic);
        // Three objects make team 1 the heavier one, so team 2 is the expected answer. Index 5
        // lies past the three teams and is treated as no wish, whether automatic choice is on or
        // off.
        session->GetTeamByIndex(1)->ownedObjects = {7, 8, 9};
        Join(5, "Rider", "");
        ASSERT_NE(FindPlayer("Rider"), nullptr);
        EXPECT_EQ(FindPlayer("Rider")->ownerId, session->GetTeamId(2)) << automatic;
    }
}

TEST_F(SessionTest, LocalTextToEveryoneAppearsOnceOnThePanel) {
    auto* panel = session->messagePanel;
    ASSERT_NE(panel, nullptr);
    auto* field = new CUITextField(0, nullptr, nullptr, 0, 0, 600, 100, false);
    field->ResetLines(4);
    panel->uiManager->AddElement(field);
    // No session has been begun in this test, so text has to reach the panel without one.
    session->SendTextMessage(0, TextScope::Everyone, "hello");
    EXPECT_EQ(world->OfType(SessionMsg::Text).size(), 1u);
    std::string shown;
    // Joining all lines makes a second copy visible whichever line it lands on: the result would
    // then be "hellohello".
    for (int i = 0; i < field->GetLineCount(); ++i) shown += field->GetLineText(i);
    EXPECT_EQ(shown, "hello");
}

TEST_F(SessionTest, VictoryGoesToTheOnlySurvivorOnce) {
    Begin();
    CTeam* one = session->GetTeamByIndex(1);
    CTeam* two = session->GetTeamByIndex(2);
    for (const char* name : {"A", "B"}) {
        auto* p = new CPlayer;
        p->Setup(name, one->id, 0, 1000);
        world->AddObject(p);
    }
    // Only team 2 is put out. Team 0 is left as Begin made it and does not stand in the way of a
    // winner.
    two->state = TeamState::Defeated;
    session->SendVictory();
    EXPECT_EQ(session->winningTeamId, one->id);
    // Team 1 has two players, and each of them accounts for one message.
    EXPECT_EQ(world->OfType(SessionMsg::Victory).size(), 2u);
    EXPECT_EQ(one->state, TeamState::Won);
    // Calling again must announce nothing: the total stays at 2 instead of rising to 4.
    session->SendVictory();
    EXPECT_EQ(world->OfType(SessionMsg::Victory).size(), 2u);
}

TEST_F(SessionTest, NoVictoryWithTwoSurvivors) {
    Begin();
    // Teams 1 and 2 are both still in play, so there is no last survivor and the winner remains
    // the no-object id.
    session->SendVictory();
    EXPECT_EQ(session->winningTeamId, kNoObjectId);
}

TEST_F(SessionTest, ResendBroadcastRunsEveryHalfSecondOnAServer) {
    Begin();
    world->mode = WorldMode::Server;
    auto* object = new StreamedObject(1.0f);
    world->AddObject(object);
    object->built = 0;
    object->flags |= ObjectFlags::Resend;
    // Fifteen ticks of 0.033 s make 0.495 s, just short of the interval; the sixteenth brings it
    // to 0.528 s.
    for (int tick = 0; tick < 15; ++tick) session->Update(0.033f);
    EXPECT_EQ(object->built, 0);
    session->Update(0.033f);  // 16 ticks pass 0.5 s
    EXPECT_EQ(object->built, 1);
    // The broadcast clears the flag, so one change is sent once and a later change has to set the
    // flag again.
    EXPECT_FALSE(object->flags & ObjectFlags::Resend);
    object->flags |= ObjectFlags::Resend;
    // The interval has started anew with the last broadcast, so one more tick is too early and the
    // object has to wait although it is flagged.
    session->Update(0.033f);
    EXPECT_EQ(object->built, 1);
    world->mode = WorldMode::Local;
}

TEST_F(SessionTest, TriggersAndRelaysRunOnlyWhileRunning) {
    session->BeginSession(3, 1, false, false, false, nullptr, nullptr, true, false);
    world->dt = 0.6f;
    session->Update(0.6f);
    // The session was begun with the paused flag, so a tick of 0.6 s adds nothing.
    EXPECT_FLOAT_EQ(session->radarAccumulator, 0.0f);
    session->state = SessionState::Running;
    session->Update(0.6f);
    EXPECT_FLOAT_EQ(session->radarAccumulator, 0.6f);
    session->Update(0.6f);  // past 1 s: reset
    // The sum of 1.2 s goes back to zero; the 0.2 s beyond the limit is not carried over.
    EXPECT_FLOAT_EQ(session->radarAccumulator, 0.0f);
}

TEST_F(SessionTest, TeamStartPositions) {
    Begin();
    CTeam* team = session->GetTeamByIndex(1);
    // Before the test adds a start of its own, the team answers with this fallback record, and
    // repeated calls return the same pointer.
    const StartRecord* r = team->TakeStartPosition();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->xform.translation.x, 1200.0f);
    EXPECT_EQ(r->xform.translation.y, 1200.0f);
    EXPECT_EQ(r->xform.translation.z, 100.0f);
    EXPECT_EQ(team->TakeStartPosition(), r);

    team->AddStartPosition(CXForm(CVector3(10, 10, 0)), 0);
    team->AddStartPosition(CXForm(CVector3(20, 20, 0)), 0);
    world->octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(64, 64, 64)));
    // Something blocking lies 0.9 from the first start; an unflagged object at the second
    // does not block it.
    CBoundedObject blocker, bystander;
    blocker.box = CBoundingBox(CVector3(10.5f, 10.5f, 0.5f), CVector3(10.9f, 10.9f, 0.9f));
    // This flag is what makes an object block a start. The bystander lacks it at first and takes
    // its start away only once it is set below.
    blocker.flags = 0x8000;
    bystander.box = CBoundingBox(CVector3(19.5f, 19.5f, 0.0f), CVector3(20.5f, 20.5f, 1.0f));
    world->octree.Insert(&blocker, 7, 3);
    world->octree.Insert(&bystander, 7, 3);
    // Each round takes a start twice, eight calls in all. The second start comes back each time,
    // so taking one does not use it up, and the blocked first one is skipped whenever its turn
    // comes.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(team->TakeStartPosition(), nullptr);
        EXPECT_EQ(team->TakeStartPosition()->xform.translation.x, 20.0f);
    }
    bystander.flags = 0x8000;
    // Once the team has starts of its own and all are blocked, the answer is null and not the
    // fallback record seen at the beginning. Callers have to expect that.
    EXPECT_EQ(team->TakeStartPosition(), nullptr);
    // Both objects live on the stack while the tree belongs to the world, which outlives them.
    // They must leave the tree here, or it would keep dangling pointers.
    world->octree.RemoveObject(&blocker);
    world->octree.RemoveObject(&bystander);
}

TEST_F(SessionTest, PreviousAvatarCyclesBackwards) {
    CPlayer player;
    for (uint32_t id : {50u, 51u, 52u}) player.avatarIds.push_back(id);
    // The list was filled directly and not through AddAvatar, so the current index has to be set
    // by hand.
    player.currentAvatar = 0;
    std::vector<int32_t> seen;
    for (int i = 0; i < 3; ++i) {
        player.PreviousAvatar();
        seen.push_back(player.currentAvatar);
    }
    // A step back from index 0 wraps to the last one, 2, and then goes down to 1 and 0.
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 1, 0}));
    player.NextAvatar();
    EXPECT_EQ(player.currentAvatar, 1);
    CPlayer empty;
    // With no avatars there is nothing to cycle through, and the index stays at -1, the value for
    // no current avatar.
    empty.NextAvatar();
    empty.PreviousAvatar();
    EXPECT_EQ(empty.currentAvatar, -1);
}

TEST_F(SessionTest, RemovingTheLastAvatarMovesTheIndexBack) {
    CPlayer player;
    player.AddAvatar(60);
    player.AddAvatar(61);
    // The first avatar added becomes the current one, and adding a second does not take over.
    EXPECT_EQ(player.currentAvatar, 0);
    player.currentAvatar = 1;
    player.RemoveAvatar(61);
    // Index 1 would now lie past the single avatar left, so it drops to 0. Removing that one too
    // leads to -1.
    EXPECT_EQ(player.currentAvatar, 0);
    player.RemoveAvatar(60);
    EXPECT_EQ(player.currentAvatar, -1);
}

TEST_F(SessionTest, DistributeResourcesPoolOfEightOneHungryHolderNoMembers) {
    Begin();
    CTeam* team = session->GetTeamByIndex(1);
    auto* hungry = new CPlayer;  // any object with a resource container can hold
    auto* full = new CPlayer;
    world->AddObject(hungry);
    world->AddObject(full);
    team->members.clear();
    // A holder already at its capacity takes no share; its amount must come out unchanged.
    full->amount = full->capacity;
    team->resourceHolders = {hungry->id, full->id};
    team->resourcePool = 8.0f;
    team->DistributeResources();
    EXPECT_FLOAT_EQ(hungry->amount, 27.0f);
    EXPECT_FLOAT_EQ(full->amount, full->capacity);
    // The pool is used up completely even though only one of the two holders could take from it.
    EXPECT_FLOAT_EQ(team->resourcePool, 0.0f);
}

TEST_F(SessionTest, MissingHeadquartersDefeatsTheTeamOnItsFirstServerTick) {
    Begin();
    CTeam* team = session->GetTeamByIndex(2);
    // No object has this id. An id that cannot be resolved counts as a lost headquarters, and a
    // single tick is enough for the defeat.
    team->headquartersId = 9999;
    world->mode = WorldMode::Server;
    team->Update(0.033f);
    world->mode = WorldMode::Local;
    EXPECT_EQ(team->state, TeamState::Defeated);
}

// A networked object with a damage part, as vehicles and buildings have; it counts the times it
// was destroyed by its damage.
class Damageable : public CGameObject, public CDamageInfo {
public:
    // The qualified name makes sure that the flags of the game object are written, whatever the
    // other base class declares.
    Damageable() { CGameObject::flags = ObjectFlags::Networked | ObjectFlags::UpdateWhenLocal; }
    // The override puts a counter in place of the usual reaction, so the object can still be
    // inspected after it was destroyed by its damage.
    float OnMaximumDamage() override {
        ++destroyed;
        return damageTaken;
    }
    int destroyed = 0;
};

TEST_F(SessionTest, AFullyDamagedHeadquartersDefeatsTheTeam) {
    Begin();
    CTeam* team = session->GetTeamByIndex(1);
    auto* headquarters = new Damageable;
    team->headquartersId = world->AddObject(headquarters);
    headquarters->damageTaken = 99.0f;
    world->mode = WorldMode::Server;
    team->Update(0.033f);
    EXPECT_EQ(team->state, TeamState::Playing);
    // Reaching the maximum is enough. The object is still in the world at this point, so this is a
    // different road to defeat than a missing headquarters.
    headquarters->damageTaken = headquarters->maximumDamage;
    team->Update(0.033f);
    world->mode = WorldMode::Local;
    EXPECT_EQ(team->state, TeamState::Defeated);
}

TEST_F(SessionTest, DestroyAvatarDestroysOnlyThePlayersOwnAvatarThroughItsDamage) {
    auto* player = new CPlayer;
    world->AddObject(player);
    auto* own = new Damageable;
    auto* other = new Damageable;
    world->AddObject(own);
    world->AddObject(other);
    own->SetOwnerId(player->id);
    other->SetOwnerId(player->id + 100);
    auto destroy = [&](uint32_t avatar) {
        // The avatar id fills four bytes from offset 7, which gives the length of 11.
        WorldMessage m = world->NewMessage(11, player->id, 17);
        m.PutU32(7, avatar);
        // The message counts as handled in all three uses, also when the avatar belongs to someone
        // else or does not exist.
        EXPECT_TRUE(player->HandleMessage(0, m));
    };
    destroy(own->id);
    destroy(other->id);
    destroy(9999);  // nothing there: a warning only
    EXPECT_EQ(own->destroyed, 1);
    EXPECT_EQ(other->destroyed, 0);
}

TEST_F(SessionTest, TeamKeepsTheCentresOfItsKeyAndTrackedObjects) {
    struct Building : CGameObject, CCollisionObject {
        Building() {
            CGameObject::flags = ObjectFlags::Networked | ObjectFlags::UpdateWhenLocal;
            // The centre is (3, 6, 8). It differs on each axis, so a mixed-up component would show
            // in the checks below.
            box = CBoundingBox(CVector3(2, 4, 6), CVector3(4, 8, 10));
        }
    };
    Begin();
    CTeam* team = session->GetTeamByIndex(1);
    auto* building = new Building;
    uint32_t id = world->AddObject(building);
    // The same building serves as headquarters, key object and tracked object, so one Update has
    // to refresh three separate stores.
    team->headquartersId = id;
    team->keyObjectIds[1] = id;
    team->tracked[0].push_back({id, CVector3()});
    team->tracked[1].push_back({999, CVector3(1, 1, 1)});  // not a collision object: kept
    team->Update(0.033f);
    EXPECT_EQ(team->state, TeamState::Playing);
    EXPECT_EQ(team->headquartersCentre.y, 6.0f);
    EXPECT_EQ(team->keyObjectCentres[1].z, 8.0f);
    // Key slot 0 was not given an object, so its centre stays at zero.
    EXPECT_EQ(team->keyObjectCentres[0].x, 0.0f);
    EXPECT_EQ(team->tracked[0][0].centre.x, 3.0f);
    EXPECT_EQ(team->tracked[1][0].centre.x, 1.0f);
}

TEST_F(SessionTest, SendUpdateCyclesByPriority) {
    Begin();
    world->mode = WorldMode::Server;
    // The two distances lie on either side of the 0.1 limit of cycle 1, so that cycle refreshes
    // one object and leaves the other out.
    auto* near = new StreamedObject(0.05f);
    auto* far = new StreamedObject(0.5f);
    world->AddObject(near);
    world->AddObject(far);
    auto* player = new CPlayer;
    player->Setup("Remote", session->GetTeamId(1), 5, 64000);
    world->AddObject(player);
    near->built = far->built = 0;
    player->SendUpdate(0.1f);  // cycle 0: everything
    EXPECT_EQ(near->built, 1);
    EXPECT_EQ(far->built, 1);
    player->SendUpdate(0.1f);  // cycle 1: within 0.1 only
    EXPECT_EQ(near->built, 2);
    EXPECT_EQ(far->built, 1);
    player->SendUpdate(0.05f);  // below the interval: nothing
    EXPECT_EQ(near->built, 2);
    world->mode = WorldMode::Local;
}

TEST_F(SessionTest, DisconnectedPlayerGoesAfterThirtySecondsNotAtThirty) {
    Begin();
    auto* player = new CPlayer;
    player->Setup("Leaver", session->GetTeamId(1), 0, 1000);
    world->AddObject(player);
    player->Disconnect();
    // The field is unsigned, so the marker -2 is held as 4294967294.
    EXPECT_EQ(player->connection, uint32_t(-2));
    // Thirty ticks of one second add up to exactly 30 s, which is not yet past the limit; the 31st
    // is. Whole seconds add up without rounding in a float, so the boundary is sharp.
    for (int s = 0; s < 30; ++s) player->Update(1.0f);
    EXPECT_FALSE(player->IsDestroyPending());
    player->Update(1.0f);
    EXPECT_TRUE(player->IsDestroyPending());
    // The player is only marked for removal, so its id can still be read here, while the session
    // has already dropped that id from its list.
    EXPECT_TRUE(std::find(session->playerIds.begin(), session->playerIds.end(), player->id) ==
                session->playerIds.end());
}

TEST_F(SessionTest, TeamCreationRecordRoundTrips) {
    Begin();
    CTeam* team = session->GetTeamByIndex(1);
    team->name = "Blue";
    team->members = {11, 12};
    team->ownedObjects = {13};
    team->resourceHolders = {14, 15};
    WorldMessage m = team->BuildCreateMessage(true);
    // A fixed part of 80 bytes is followed by five ids of four bytes: two members, one owned
    // object and two resource holders.
    ASSERT_EQ(m.Size(), 80u + 4u * 5u);
    EXPECT_EQ(m.U8(msg::kClassCode), 3u);
    EXPECT_EQ(m.U32(64), 2u);
    // The ids follow in the order members, owned objects, holders. Members take 80 and 84, the
    // owned object 88, and the first holder therefore starts at 92.
    EXPECT_EQ(m.U32(80), 11u);
    EXPECT_EQ(m.U32(92), 14u);
    std::vector<uint8_t> copy(m.Data(), m.Data() + m.Length());
    // This team is in no world, so what it knows comes from the record alone.
    CTeam replica;
    ASSERT_TRUE(replica.HandleMessage(0, WorldMessage(copy.data(), copy.size())));
    EXPECT_EQ(replica.name, "Blue");
    EXPECT_EQ(replica.members, team->members);
    EXPECT_EQ(replica.ownedObjects, team->ownedObjects);
    EXPECT_EQ(replica.resourceHolders, team->resourceHolders);
    EXPECT_EQ(replica.teamIndex, 1u);
}

TEST_F(SessionTest, TeamSwitchMovesThePlayerAndItsTeamLinks) {
    Begin();
    CTeam* one = session->GetTeamByIndex(1);
    CTeam* two = session->GetTeamByIndex(2);
    auto* player = new CPlayer;
    player->Setup("Mover", one->id, 0, 1000);
    world->AddObject(player);
    // Setup and AddObject are enough to put the player on the member list; no separate call links
    // the two.
    ASSERT_EQ(one->members, std::vector<uint32_t>{player->id});
    session->RequestTeamSwitch(player->id, two->id);
    EXPECT_EQ(player->ownerId, two->id);
    EXPECT_TRUE(one->members.empty());
    EXPECT_EQ(two->members, std::vector<uint32_t>{player->id});
    EXPECT_EQ(world->OfType(SessionMsg::Text).size(), 1u);  // the announcement

    // A full team refuses; a missing team is an error.
    session->GetTeamByIndex(0)->memberLimit = 0;
    // A limit of 0 makes the team full even while it is empty.
    session->RequestTeamSwitch(player->id, session->GetTeamId(0));
    EXPECT_EQ(player->ownerId, two->id);
    // No team has this id. The player must keep its old team and not end up with an owner that
    // does not exist.
    session->RequestTeamSwitch(player->id, 4321);
    EXPECT_EQ(player->ownerId, two->id);
}

TEST_F(SessionTest, ServerTakesTeamSwitchesOnlyFromThePlayersOwnMachine) {
    Begin();
    CTeam* one = session->GetTeamByIndex(1);
    CTeam* two = session->GetTeamByIndex(2);
    auto* player = new CPlayer;
    player->Setup("Remote", one->id, 17, 1000);
    world->AddObject(player);
    world->mode = WorldMode::Server;
    auto request = [&](uint32_t sender) {
        // The player id lies at 7, the wanted team at 11 and a single byte at 15, 16 bytes
        // together.
        WorldMessage m = world->NewMessage(16, 1, SessionMsg::TeamSwitch);
        m.PutU32(7, player->id);
        m.PutU32(11, two->id);
        m.PutU8(15, 0);
        // The qualified call goes straight to the base class, so the test chooses the sender and
        // the request is not recorded. Sender 17 matches the number given to Setup, 99 does not.
        world->CGameWorld::ReceiveMessage(sender, m);
    };
    request(99);  // someone else's machine
    EXPECT_EQ(player->ownerId, one->id);
    request(17);
    EXPECT_EQ(player->ownerId, two->id);
    world->mode = WorldMode::Local;
}

TEST_F(SessionTest, PickupKeepsARadarMarkerWhileItLives) {
    Begin();
    auto* pickup = dynamic_cast<CPickupItem*>(world->CreateObject(6));
    ASSERT_NE(pickup, nullptr);
    pickup->CGameObject::flags = ObjectFlags::Networked | ObjectFlags::UpdateWhenLocal;
    uint32_t id = world->AddObject(pickup);
    ASSERT_EQ(session->markers->count(id), 1u);
    const RadarMarker& marker = session->markers->at(id);
    EXPECT_EQ(marker.owner, 0u);
    EXPECT_EQ(marker.kind, 3u);
    EXPECT_EQ(marker.visibility, 0u);
    // The marker points into the pickup and holds no copy, so it follows the pickup as it moves
    // and must be gone before the pickup is freed.
    EXPECT_EQ(marker.position, &pickup->transform.translation);
    pickup->MarkForDestroy();
    // MarkForDestroy only marks; the marker goes during this update. The reference taken above
    // must not be used afterwards.
    world->UpdateObjects(0.033f);
    EXPECT_EQ(session->markers->count(id), 0u);
}

}  // namespace
