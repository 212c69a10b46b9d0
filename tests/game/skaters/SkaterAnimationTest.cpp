// The skater's animation machines under the rider's keys, the mirrored lean starts, the falls and
// flails over ground found below, and the ridden skater fitting itself to the ground in the air.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/runtime/InputMan.h"
#include "engine/scene/NodeAnimState.h"
#include "game/park/SkateSettings.h"
#include "platform/Window.h"
#include "tests/game/skaters/SkaterTestPark.h"
#include "tests/support/SkaterProbe.h"

namespace {

using skatertest::SkaterPark;

// Terrain faces of its own filed in the park's octree beside the park's floor.
struct ExtraTerrain {
    ExtraTerrain(COctree& tree, const std::vector<Tri>& tris) : octree(tree), mesh(MakeMesh(tris)) {
        instance.mesh = mesh.get();
        BuildTerrainCollision(&octree, &instance, nullptr, 6, nullptr, false, false);
    }
    ~ExtraTerrain() { ReleaseTerrainCollision(&instance, &octree); }
    COctree& octree;
    std::unique_ptr<ShadedMesh> mesh;
    CMeshInstance instance;
};

// A skater the player rides, with the default key bindings and keys held through the window.
struct RiddenPark : SkaterPark {
    CSkater* s = nullptr;
    CSkateSettings settings;
    CInputMan input;
    std::vector<uint32_t> held;

    RiddenPark() {
        settings.ResetKeyBindings();
        SetSettings(&settings);
        park->input = &input;
        s = SpawnAt(4, 4);
        Ride(true);
        SkaterProbe::airTime(*s) = 0.0f;
    }
    ~RiddenPark() {
        for (uint32_t vk : held) platform::InjectKeyUp(vk);
        platform::PumpEvents();
        platform::ResetKeyState();
        park->input = nullptr;
        park->gameLogic = nullptr;
        SetSettings(nullptr);
    }
    void Ride(bool ridden) {
        park->gameLogic = &logic;
        logic.skaterControl = ridden;
        logic.selectedSkaterId = int32_t(s->CGameObject::id);
    }
    void Hold(uint32_t vk) {
        platform::InjectKeyDown(vk);
        platform::PumpEvents();
        held.push_back(vk);
    }
};

// The machines' branches that read the rider's keys: the tail stop and its end, running and
// walking again, and an ollie held through a clean landing crouching at once in full. A visitor
// neither runs nor stops on its tail for keys it does not ride with.
TEST(SkaterAnimation, TheRidersKeysStopRunAndCrouch) {
    using platform::VK_CONTROL;
    using platform::VK_DOWN;
    using platform::VK_SHIFT;
    struct Case {
        const char* what;
        bool ridden;
        int32_t playing;
        uint32_t mode;
        float time;  // into the playing move
        std::vector<uint32_t> keys;
        int32_t expected;
        uint32_t expectedMode;
    } cases[] = {
        {"coasting, down held", true, 12, SkaterMovementMode::Skating, 0.0f, {VK_DOWN}, 11, SkaterMovementMode::Skating},
        {"coasting, nothing held", true, 12, SkaterMovementMode::Skating, 0.0f, {}, 12, SkaterMovementMode::Skating},
        {"a visitor coasting", false, 12, SkaterMovementMode::Skating, 0.0f, {VK_DOWN}, 12, SkaterMovementMode::Skating},
        {"tail stop, down held", true, 11, SkaterMovementMode::Skating, 0.0f, {VK_DOWN}, 11, SkaterMovementMode::Skating},
        {"tail stop, down let go", true, 11, SkaterMovementMode::Skating, 0.0f, {}, 12, SkaterMovementMode::Skating},
        {"walking, run held", true, 1, SkaterMovementMode::Walking, 0.3f, {VK_SHIFT}, 60, SkaterMovementMode::Running},
        {"up stairs, run held", true, 2, SkaterMovementMode::Walking, 0.3f, {VK_SHIFT}, 60, SkaterMovementMode::Running},
        {"a visitor walking", false, 1, SkaterMovementMode::Walking, 0.3f, {VK_SHIFT}, 1, SkaterMovementMode::Walking},
        {"running, run held", true, 60, SkaterMovementMode::Running, 0.3f, {VK_SHIFT}, 60, SkaterMovementMode::Running},
        {"running, run let go", true, 60, SkaterMovementMode::Running, 0.3f, {}, 1, SkaterMovementMode::Walking},
        {"landed, ollie held", true, 6, SkaterMovementMode::Skating, 0.1f, {VK_CONTROL}, 4, SkaterMovementMode::Skating},
        {"landed, ollie held too soon", true, 6, SkaterMovementMode::Skating, 0.05f, {VK_CONTROL}, 12,
         SkaterMovementMode::Skating},
        {"landed, ollie not held", true, 6, SkaterMovementMode::Skating, 0.1f, {}, 12, SkaterMovementMode::Skating},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RiddenPark p;
        p.Ride(c.ridden);
        for (uint32_t vk : c.keys) p.Hold(vk);
        p.s->velocity = CVector3(2.0f, 0, 0);
        p.park->time = 30.0;
        SkaterProbe::movementMode(*p.s) = c.mode;
        p.s->PlayMove(c.playing, c.time, 0.0f, 1.0f);
        p.s->UpdateAnimation();
        EXPECT_EQ(p.s->GetPlayingMove(), c.expected);
        EXPECT_EQ(SkaterProbe::movementMode(*p.s), c.expectedMode);
        if (c.expected == 60 || (c.playing == 60 && c.expected == 1)) {
            EXPECT_FLOAT_EQ(SkaterProbe::animationTime(*p.s), c.time);  // the stride goes on
        }
        if (c.expected == 4) {
            EXPECT_TRUE(SkaterProbe::crouchFlag(*p.s));
            EXPECT_FLOAT_EQ(SkaterProbe::crouchStartTime(*p.s), 29.0f);
            EXPECT_FLOAT_EQ(SkaterProbe::animationTime(*p.s), 1.0f);
        }
    }
}

// Leaning back out halfway into a lean, or in again halfway out, starts the other half at its
// length minus the time played, so the body goes on from where it is.
TEST(SkaterAnimation, ALeanTurnedBackStartsTheOtherHalfMirrored) {
    struct Case {
        int32_t playing;
        float time, turn;
        int32_t expected;
        float start;
    } cases[] = {
        {13, 0.2f, 0.0f, 15, 0.5f - 0.2f}, {15, 0.1f, -0.2f, 13, 0.6f - 0.1f},
        {16, 0.2f, 0.0f, 18, 0.4f - 0.2f}, {18, 0.1f, 0.2f, 16, 0.7f - 0.1f},
        {16, 0.5f, -0.2f, 18, 0.0f},  // past the other half's length: from its start
    };
    SkaterPark p;
    std::vector<AnimTrack> tracks(4);
    const struct {
        int32_t move;
        float length;
    } lengths[] = {{13, 0.6f}, {15, 0.5f}, {16, 0.7f}, {18, 0.4f}};
    CSkaterMove* table = GetMoveTable();
    for (size_t k = 0; k < tracks.size(); ++k) {
        tracks[k].length = lengths[k].length;
        table[lengths[k].move].animation = &tracks[k];
    }
    CSkater* s = p.SpawnAt(2, 2);
    SkaterProbe::airTime(*s) = 0.0f;
    for (const Case& c : cases) {
        s->PlayMove(c.playing, c.time, 0.0f, 1.0f);
        SkaterProbe::turnInput(*s) = c.turn;
        s->UpdateAnimation();
        EXPECT_EQ(s->GetPlayingMove(), c.expected) << c.playing;
        EXPECT_NEAR(SkaterProbe::animationTime(*s), c.start, 1e-5f) << c.playing;
    }
    for (const auto& l : lengths) table[l.move].animation = nullptr;
}

// A fall is judged by a sphere swept down from the skater: a ledge it would brush past is ground
// below it, though a ray straight down misses it. The flail ends once ground lies within 3 m.
TEST(SkaterAnimation, FallsAndFlailsByTheGroundBelow) {
    struct Case {
        const char* what;
        int32_t playing;
        float height;          // of the skater above the park's floor
        float ledgeBelow;      // a ledge this far below the skater, 0 for none
        float ledgeOffset;     // its edge this far beside the skater
        int32_t expected;
    } cases[] = {
        {"high over the floor", 12, 20.0f, 0.0f, 0.0f, 61},
        {"over the floor", 12, 10.0f, 0.0f, 0.0f, 12},
        {"high, past a ledge's edge", 12, 20.0f, 10.0f, 0.3f, 12},
        {"high, well clear of a ledge", 12, 20.0f, 10.0f, 0.6f, 61},
        {"flailing 2 m up", 61, 2.0f, 0.0f, 0.0f, 12},
        {"flailing 5 m up", 61, 5.0f, 0.0f, 0.0f, 61},
        {"flailing 2 m over a ledge", 61, 20.0f, 2.0f, -0.2f, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkaterPark p;
        CSkater* s = p.SpawnAt(4, 4);
        const CVector3 at = s->transform.translation + CVector3(0, 0, c.height);
        s->SetTransform(CXForm(at));
        std::unique_ptr<ExtraTerrain> ledge;
        if (c.ledgeBelow > 0.0f) {
            const float x = at.x + c.ledgeOffset, z = at.z - c.ledgeBelow;
            ledge = std::make_unique<ExtraTerrain>(p.park->octree, Floor(x, at.y - 3.0f, x + 5.0f, at.y + 3.0f, z));
        }
        s->velocity = CVector3(0, 0, -3.0f);
        SkaterProbe::airTime(*s) = 2.0f;
        SkaterProbe::fallCheckTimer(*s) = 0.6f;
        s->PlayMove(c.playing, 0.0f, 0.0f, 1.0f);
        s->UpdateAnimation();
        EXPECT_EQ(s->GetPlayingMove(), c.expected);
    }
}

// In the air the ridden skater turns toward the ground a sphere swept 1 m down from it meets; a
// visitor, or the rider with the ground out of that reach, keeps to the world's up.
TEST(SkaterAnimation, TheRiddenSkaterFitsItselfToTheGroundBelowInTheAir) {
    struct Case {
        const char* what;
        bool ridden;
        float above;  // the skater's centre above the slope
        bool tilts;
    } cases[] = {
        {"ridden, 0.8 m up", true, 0.8f, true},
        {"ridden, 3 m up", true, 3.0f, false},
        {"a visitor, 0.8 m up", false, 0.8f, false},
    };
    const float rise = std::tan(30.0f * 3.14159265f / 180.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RiddenPark p;
        p.Ride(c.ridden);
        // A 30 degree slope rising toward +x, 10 m over the park's floor.
        const float x0 = 103.0f, x1 = 111.0f, y0 = 103.0f, y1 = 111.0f, z0 = 60.0f, z1 = z0 + (x1 - x0) * rise;
        ExtraTerrain slope(p.park->octree, {{{x0, y0, z0}, {x1, y0, z1}, {x1, y1, z1}}, {{x0, y0, z0}, {x1, y1, z1}, {x0, y1, z0}}});
        const CVector3 normal = CVector3(-rise, 0.0f, 1.0f).Normalized();
        const float x = 107.0f, y = 107.0f;
        const CVector3 at(x, y, z0 + (x - x0) * rise + c.above / normal.z);
        p.s->SetTransform(CXForm(at));
        p.s->velocity = CVector3(3.0f, 0, 0);
        SkaterProbe::airTime(*p.s) = 1.0f;
        p.s->UpdateOrientation(0.033f);
        const CVector3 up = p.s->transform.row[2];
        if (c.tilts) {
            EXPECT_LT(up.x, -0.01f);  // toward the slope's normal
            EXPECT_NEAR(std::acos(std::min(1.0f, up.z)), 2.5f * 0.4f * 0.033f, 1e-3f);
        } else {
            EXPECT_NEAR(up.z, 1.0f, 1e-6f);
        }
    }
}

}  // namespace
