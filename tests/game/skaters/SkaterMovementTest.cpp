#include <gtest/gtest.h>

#include <cmath>

#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "tests/game/skaters/SkaterTestPark.h"
#include "tests/support/SkaterProbe.h"

namespace {

using skatertest::SkaterPark;

// Flat ground: the push and the drag of a computer skater settle near 3.26 m/s; the player's
// skater runs up to its top speed of 8 m/s instead.
TEST(SkaterMovement, DriveSettlesAtTheTableSpeeds) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    SkaterProbe::airTime(*s) = 0.0f;
    SkaterProbe::contactNormal(*s) = CVector3(0, 0, 1);
    SkaterProbe::throttle(*s) = 1.0f;
    for (int k = 0; k < 400; ++k) s->Drive(0.033f);
    EXPECT_NEAR(s->velocity.x, 0.495f * (1.0f - 0.132f) / 0.132f, 0.01f);
    // Rolling backwards at 2 m/s with a push of 0.5 m/s in the tick: stopped, not reversed.
    s->velocity = CVector3(-2.0f, 0, 0);
    SkaterProbe::throttle(*s) = 0.5f / (15.0f * 0.033f);
    s->Drive(0.033f);
    EXPECT_NEAR(s->velocity.x, 0.0f, 1e-5f);

    p.park->gameLogic = &p.logic;
    p.logic.skaterControl = true;
    p.logic.selectedSkaterId = int32_t(s->CGameObject::id);
    s->velocity = CVector3();
    SkaterProbe::throttle(*s) = 1.0f;
    for (int k = 0; k < 400; ++k) s->Drive(0.033f);
    EXPECT_NEAR(s->velocity.x, 8.0f - 0.5f * 0.033f, 0.02f);
    p.park->gameLogic = nullptr;
}

TEST(SkaterMovement, SoundFalloffByCameraDistanceAndViewWidth) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    auto* camera = new CObserverCam;
    p.park->AddCamera(camera);
    p.park->SetActiveCamera(int32_t(p.park->cameras.size() - 1));
    CCameraView& view = *camera->view;
    struct Case {
        float distance;
        float factor;
    } perspective[] = {{2.0f, 1.0f}, {4.0f, 1.0f}, {20.0f, 1.0f - 16.0f / 26.0f}, {30.0f, 0.0f}, {90.0f, 0.0f}};
    for (const Case& c : perspective) {
        view.translation = s->transform.translation + CVector3(c.distance, 0, 0);
        EXPECT_NEAR(s->GetSoundFalloff(), c.factor, 1e-5f) << c.distance;
    }
    view.SetOrthographic();
    struct Width {
        float width, factor;
    } widths[] = {{20.0f, 1.0f}, {60.0f, 0.5f}, {100.0f, 0.0f}, {140.0f, 0.0f}};
    for (const Width& w : widths) {
        view.orthographicWidth = w.width;
        EXPECT_NEAR(s->GetSoundFalloff(), w.factor, 1e-5f) << w.width;
    }
}

TEST(SkaterMovement, LandingAnimationFollowsTheBadness) {
    struct Case {
        float badness;
        int32_t move;
    } cases[] = {{0.1f, 6}, {0.39f, 6}, {0.4f, 7}, {2.0f, 7}};
    for (const Case& c : cases) {
        SkaterPark p;
        CSkater* s = p.SpawnAt(2, 2);
        s->PlayMove(30, 0, 0, 1);  // an air trick
        SkaterProbe::flightTime(*s) = 1.0f;
        SkaterProbe::airTime(*s) = 0.0f;
        SkaterProbe::landingBadness(*s) = c.badness;
        s->UpdateAnimation();
        EXPECT_EQ(s->GetPlayingMove(), c.move) << c.badness;
        EXPECT_EQ(SkaterProbe::flightTime(*s), 0.0f);
    }
}

TEST(SkaterMovement, LeaningIntoThePathAhead) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    SkaterProbe::airTime(*s) = 0.0f;
    s->transform.SetRotation(TMatrix());
    // Free skating: the turn input decides; above 0.1 it leans right.
    for (float turn : {0.05f, 0.2f}) {
        s->PlayMove(12, 0, 0, 1);
        SkaterProbe::turnInput(*s) = turn;
        s->UpdateAnimation();
        EXPECT_EQ(s->GetPlayingMove(), turn > 0.1f ? 16 : 12) << turn;
    }
    // On a path whose point 4 m ahead lies 1.5 m to the left: lean left in.
    const CVector3 at = s->transform.translation;
    CGridSquare* ahead = p.Grid().GetSquare(6, 3);
    ahead->position = CVector3(at.x + 4.0f, at.y + 1.5f, at.z - 0.45f);
    s->path = {{p.Grid().GetSquare(2, 2), nullptr}, {ahead, &p.Grid().groundLink}};
    SkaterProbe::pathIndex(*s) = 1;
    SkaterProbe::pathMode(*s) = 1;
    SkaterProbe::turnInput(*s) = 0.0f;
    s->PlayMove(12, 0, 0, 1);
    s->UpdateAnimation();
    EXPECT_EQ(s->GetPlayingMove(), 13);
}

}  // namespace

namespace {

// A strip whose texture's v falls toward +x.
TEST(SkaterMovement, BoosterStripsPassTheSkaterAndPushAlongFallingV) {
    struct Case {
        uint32_t flags;
        float speed;
        bool accepted;
        float boost;
    } cases[] = {{0x200u | (22u << 24), 10.0f, false, 0.7f * 38.0f},
                 {0x200u | (22u << 24), 50.0f, false, 0.0f},
                 {0x200u | (22u << 24), -5.0f, false, 0.0f},
                 {22u << 24, 10.0f, true, 0.0f},
                 {0x200u, 10.0f, false, 0.0f}};
    for (const Case& c : cases) {
        SkaterPark p;
        CSkater* s = p.SpawnAt(2, 2);
        CollisionWorld world;
        auto texture = MakeTexture(c.flags);
        CMeshInstance& strip = world.AddTerrain({{{104, 104, 50}, {105, 104, 50}, {104, 105, 50}, 0}});
        strip.mesh->textures.push_back(texture.get());
        strip.mesh->textureCoords = {0, 1, 1, 0, 0, 1};
        for (uint32_t k = 0; k < 3; ++k) strip.mesh->faces[0].corners[k].textureCoord = k;
        auto* polygon = dynamic_cast<CTerrainPolygon*>(world.primitives.at(0));
        ASSERT_NE(polygon, nullptr);
        s->velocity = CVector3(c.speed, 0, 0);
        SkaterProbe::boosterVector(*s) = CVector3();
        EXPECT_EQ(s->AcceptsContact(polygon), c.accepted) << c.flags << " " << c.speed;
        EXPECT_NEAR(SkaterProbe::boosterVector(*s).x, c.boost, 1e-4f) << c.flags << " " << c.speed;
        EXPECT_EQ(SkaterProbe::boosterVector(*s).y, 0.0f);
    }
}

}  // namespace

namespace {

// A wall or a body takes away only the speed into it, and the blocked steps push the skater off to
// at least their push-off; a skater already moving away faster keeps its speed (it used to be
// doubled on every contact).
TEST(SkaterContact, AWallOrABodyTakesOnlyTheSpeedIntoIt) {
    struct Case {
        bool body;
        float towardWall;  // velocity along the normal
        uint32_t blocked;
        float after;
    } cases[] = {{false, -3.0f, 0, 0.0f}, {false, 3.0f, 0, 3.0f}, {false, -3.0f, 2, 0.2f},
                 {false, 3.0f, 2, 3.0f},  {false, 0.1f, 2, 0.2f},  {true, -3.0f, 0, 0.0f},
                 {true, 3.0f, 0, 3.0f}};
    SkaterPark p;
    CSkater* s = p.SpawnAt(4, 4);
    CIntersectionResult contact;
    contact.normal = CVector3(1, 0, 0);
    for (const Case& c : cases) {
        s->velocity = CVector3(c.towardWall, 0, 0);
        SkaterProbe::blockedSteps(*s) = c.blocked;
        if (c.body) s->OnBodyContact(nullptr, contact);
        else s->OnStaticContact(nullptr, contact);
        EXPECT_NEAR(s->velocity.x, c.after, 1e-4f) << c.body << " " << c.towardWall << " " << c.blocked;
    }
    // Pressed into a corner contact after contact, the speed stays bounded.
    s->velocity = CVector3(2, 0, 0);
    for (int k = 0; k < 200; ++k) s->OnStaticContact(nullptr, contact);
    EXPECT_TRUE(std::isfinite(s->velocity.x));
    EXPECT_LT(s->velocity.x, 100.0f);
}


// A skater on its way held on a face with its aim straight above it (it can neither slide toward
// the aim nor arrive, since no move of it is free): the push-off of the blocked steps grows by a
// tenth of a metre a second each step and stays that, instead of piling up into a launch out of
// the world.
TEST(SkaterContact, ThePushOffOfBlockedStepsDoesNotPileUp) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(4, 4);
    s->path = {{p.Grid().GetSquare(4, 4), nullptr}, {p.Grid().GetSquare(5, 4), &p.Grid().grassLink}};
    SkaterProbe::pathMode(*s) = 1;
    SkaterProbe::pathIndex(*s) = 0;
    s->SetTransform(CXForm(s->GetStepAimPoint(0) - CVector3(0, 0, 0.3f)));
    CIntersectionResult face;
    face.normal = CVector3(0.9f, 0.0f, 0.44f).Normalized();
    s->velocity = CVector3();
    for (uint32_t blocked = 1; blocked <= 200; ++blocked) {
        SkaterProbe::blockedSteps(*s) = blocked;
        s->OnStaticContact(nullptr, face);
        ASSERT_LE(s->velocity.Length(), 0.1f * float(blocked) + 1e-3f) << blocked;
    }
}

// The player's skater running fast into a wall nearly head-on swings about to run along it, 15
// degrees off it, on the side it came from, and plays the bump; slower, at a wider angle, on a
// face that is not a wall, off the coasting moves, already bumping or under the computer's
// control it only loses the speed into the wall.
TEST(SkaterContact, ThePlayersSkaterBumpsIntoAWallAndRunsAlongIt) {
    constexpr float kDegrees = 3.14159265f / 180.0f;
    struct Case {
        const char* what;
        bool player;
        float speed;
        float approach;  // degrees left of straight into the wall
        float normalZ;
        int32_t playing;
        bool turns;
    } cases[] = {
        {"head-on at 10 m/s", true, 10.0f, 0.5f, 0.0f, 12, true},
        {"from the right", true, 10.0f, -20.0f, 0.0f, 12, true},
        {"from the left", true, 10.0f, 30.0f, 0.0f, 12, true},
        {"leaning out of a curve", true, 10.0f, 10.0f, 0.0f, 17, true},
        {"a wall leaning back", true, 10.0f, 10.0f, 0.3f, 12, true},
        {"at 7 m/s", true, 7.0f, 10.0f, 0.0f, 12, false},
        {"at 50 degrees", true, 10.0f, 50.0f, 0.0f, 12, false},
        {"a bank", true, 10.0f, 10.0f, 0.4f, 12, false},
        {"in a crouch", true, 10.0f, 10.0f, 0.0f, 4, false},
        {"already bumping", true, 10.0f, 10.0f, 0.0f, 22, false},
        {"a computer skater", false, 10.0f, 10.0f, 0.0f, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkaterPark p;
        CSkater* s = p.SpawnAt(4, 4);
        if (c.player) {
            p.park->gameLogic = &p.logic;
            p.logic.skaterControl = true;
            p.logic.selectedSkaterId = int32_t(s->CGameObject::id);
        }
        CIntersectionResult wall;
        wall.normal = CVector3(-std::sqrt(1.0f - c.normalZ * c.normalZ), 0.0f, c.normalZ);
        CXForm heading(s->transform.translation);
        heading.RotateLocalZ(-c.approach * kDegrees);  // a negative turn is to the left
        s->SetTransform(heading);
        s->velocity = s->transform.row[0] * c.speed;
        s->PlayMove(c.playing, 0.0f, 0.0f, 1.0f);
        s->OnStaticContact(nullptr, wall);
        const CVector3 forward = s->transform.row[0];
        if (c.turns) {
            EXPECT_EQ(s->GetPlayingMove(), 22);
            // Along the wall, still toward the side it came from; off an upright wall by 15 degrees.
            EXPECT_GT(forward.y * c.approach, 0.0f);
            EXPECT_GT(forward.Dot(wall.normal), 0.0f);
            if (c.normalZ == 0.0f) {
                EXPECT_NEAR(std::asin(forward.Dot(wall.normal)) / kDegrees, 15.0f, 0.5f);
            }
        } else {
            EXPECT_EQ(s->GetPlayingMove(), c.playing);
            EXPECT_NEAR(forward.Dot(heading.row[0]), 1.0f, 1e-5f);
        }
        // The speed into the wall is gone either way.
        EXPECT_GE(s->velocity.Dot(wall.normal), -1e-4f);
        p.park->gameLogic = nullptr;
    }
}

}  // namespace
