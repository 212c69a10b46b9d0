// Spawners and collisions on a small scene: a floor and a moving rigid body in the world's
// octree, child systems by name and the system itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/effects/ParticleCollision.h"
#include "engine/effects/ParticleGenerator.h"
#include "engine/effects/ParticleSpawner.h"
#include "engine/physics/RigidCollisionBody.h"
#include "tests/engine/effects/ParticleTestSupport.h"
#include "tests/engine/physics/RigidBodyFixtures.h"

namespace {

using effectstest::TextSystem;

// A square of floor facing up, filed as terrain.
class FloorObject : public CBoundedObject {
public:
    // The corners run counterclockwise seen from above, starting at (x0, y0). The box reaches 0.01
    // above and below the plane, so it has some height although the floor is flat.
    FloorObject(float x0, float y0, float x1, float y1, float z) : a(x0, y0, z), b(x1, y0, z), c(x1, y1, z), d(x0, y1, z) {
        box = CBoundingBox(CVector3(x0, y0, z - 0.01f), CVector3(x1, y1, z + 0.01f));
        flags = CollisionFlags::Terrain | CollisionFlags::Collidable;
    }
    // Splits the square along the diagonal a-c into the triangles a, b, c and a, c, d, and keeps
    // the nearer hit.
    bool Intersect(GenericIntersection& query) override {
        const CVector3 up(0, 0, 1);
        CIntersectionResult best;
        bool hit = false;
        for (const CVector3* t : {&b, &d}) {
            // Clears what the first triangle left, so that its fraction cannot pass for a hit on
            // the second.
            query.result.Reset();
            if (query.IntersectTriangle(a, *t == b ? b : c, *t == b ? c : d, up, false, nullptr) &&
                query.result.fraction < best.fraction) {
                best = query.result;
                hit = true;
            }
        }
        // Also runs on a miss, when the query gets a default result back instead of what the last
        // triangle left in it.
        query.result = best;
        return hit;
    }
    CVector3 a, b, c, d;
};

// Adds a floor at z = 10, from 0 to 100 in x and y, to the world of the registry fixture, so that
// particle code finds it through the octree.
class ParticleScene : public effectstest::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        world.world->octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(640, 640, 640)));
        world.world->octree.AddObject(&floor, 7, 3);
    }
    // The octree is given pointers to objects that it does not own, and floor is destroyed before
    // the world of the base class, so they are taken out first.
    void TearDown() override {
        for (CBoundedObject* o : filed) world.world->octree.RemoveObject(o);
        world.world->octree.RemoveObject(&floor);
        RegistryTest::TearDown();
    }
    // Remembers the object for TearDown. An object local to a test is gone by then, so such a test
    // must remove it and clear the list itself.
    void File(CBoundedObject* o) {
        world.world->octree.AddObject(o, 7, 3);
        filed.push_back(o);
    }
    // The cast is unchecked: the text has to name ParticleSpawner as its first module.
    CParticleSpawner& Spawner(CParticleSystem& s) { return *static_cast<CParticleSpawner*>(s.modules[0]); }
    FloorObject floor{0, 0, 100, 100, 10};
    std::vector<CBoundedObject*> filed;
};

TEST_F(ParticleScene, EachParticleSpawnsUpToItsMaximumIntoTheNamedChild) {
    folder.Put("fx/child.psys", "Name = child\nMaxParticlesLowDetail = 100\nPositionUpdater = { }");
    TextSystem parent("Name = parent\nMaxParticlesLowDetail = 1\nParticleSpawner = { SpawnRate = 2 MaxSpawnCount = 3 "
                      "NumSpawnedAtOnce = 4 SpawnSystemName = fx/child.psys }");
    CParticleSpawner& spawner = Spawner(parent.system);
    ASSERT_NE(spawner.child, nullptr);
    // A child loaded from a file belongs to the spawner, unlike the system itself in the next
    // test.
    EXPECT_EQ(spawner.ownsChild, 1u);
    parent.EmitAt({5, 5, 5});
    // Each step gives 2 per second x 0.5 s = 1 spawn of 4 particles, until the third spawn reaches
    // MaxSpawnCount: 3 x 4 = 12. The child has room for 100 and sets no lifespan, so neither its
    // budget nor ageing affects the counts.
    const uint32_t expected[] = {4, 8, 12, 12, 12};
    for (uint32_t count : expected) {
        parent.system.Update(0.5f);
        EXPECT_EQ(spawner.child->activeCount, count);
    }
    spawner.child->ForEachActive([](ParticleRecord& p, int32_t) { EXPECT_EQ(p.position, CVector3(5, 5, 5)); });
}

TEST_F(ParticleScene, SpawningIntoItselfWithAnInheritedCounterStopsTheChain) {
    const std::string body = "MaxParticlesLowDetail = 50\nParticleSpawner = { SpawnRate = 2 MaxSpawnCount = 2 "
                             "NumSpawnedAtOnce = 1 SpawnSystemName = CHAIN ";
    TextSystem inherit("Name = chain\n" + body + "InheritSpawnCounter }");
    // "CHAIN" finds "chain", so names are compared without case, and the system becomes its own
    // child. It must not own itself, or it would be freed twice.
    EXPECT_EQ(Spawner(inherit.system).child, &inherit.system);
    EXPECT_EQ(Spawner(inherit.system).ownsChild, 0u);
    inherit.EmitAt({});
    for (int i = 0; i < 6; ++i) inherit.system.Update(0.5f);
    // With one spawn a step, the first step leaves two particles with counter 1. Each spawns once
    // more in the second step, which makes four with counter 2, the maximum, and later steps add
    // nothing.
    EXPECT_EQ(inherit.system.activeCount, 4u);
    TextSystem fresh("Name = chain\n" + body + "}");
    fresh.EmitAt({});
    for (int i = 0; i < 6; ++i) fresh.system.Update(0.5f);
    // Here each newcomer starts counting from zero and spawns in its turn, so the number grows
    // past 4.
    EXPECT_GT(fresh.system.activeCount, 4u);
}

TEST_F(ParticleScene, AChildThatCannotBeFoundSpawnsNothingWhileCountersRun) {
    TextSystem t("Name = lonely\nMaxParticlesLowDetail = 2\nParticleSpawner = { SpawnRate = 2 MaxSpawnCount = 3 "
                 "NumSpawnedAtOnce = 1 SpawnSystemName = fx/missing.psys }");
    EXPECT_EQ(Spawner(t.system).child, nullptr);
    t.EmitAt({});
    t.system.Update(0.5f);
    // The counter advances by 2 x 0.5 = 1 although there is no child to emit into.
    EXPECT_FLOAT_EQ(Spawner(t.system).counters[0], 1.0f);
    EXPECT_EQ(t.system.activeCount, 1u);
    EXPECT_NE(log.find("Particle System Not Found: fx/missing.psys\n"), std::string::npos);
}

TEST_F(ParticleScene, SpawnedParticlesFaceTheParentsVelocity) {
    folder.Put("fx/trail.psys", "Name = trail\nMaxParticlesLowDetail = 10\n"
                                "InitialVelocity = { BoundaryOffset = 1, 0, 0 RelativeEmitDirection }");
    TextSystem parent("Name = parent\nMaxParticlesLowDetail = 1\nParticleSpawner = { SpawnRate = 4 MaxSpawnCount = 1 "
                      "NumSpawnedAtOnce = 1 SpawnSystemName = fx/trail.psys SpawnRelativeToParticleVelocity }\n"
                      "InitialVelocity = { BoundaryOffset = 0, 5, 0 }");
    parent.EmitAt({2, 2, 2});
    // The rate alone would give 4 x 0.5 = 2 spawns; MaxSpawnCount holds it to one.
    parent.system.Update(0.5f);
    CParticleSystem* child = Spawner(parent.system).child;
    ASSERT_EQ(child->activeCount, 1u);
    const CVector3 v = child->Particle(child->activeHead).velocity;
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    // The child's own velocity (1, 0, 0) is turned to the parent's direction +y. Its length stays
    // 1; the parent's speed of 5 is not passed on.
    EXPECT_NEAR(v.y, 1.0f, 1e-5f);
    EXPECT_NEAR(v.z, 0.0f, 1e-5f);
}

TEST(ParticleCollisionFlags, TheQueryAsksForWhatTheBlockCollidesWith) {
    // Either kind of terrain asks for the same bit. Terrain and dynamics together do not give the
    // union 0x108000 but the single bit 0x4.
    const struct {
        uint32_t flags, required;
    } cases[] = {{0, 0},
                 {CollisionModuleFlags::CollideWithAllTerrain, 0x100000},
                 {CollisionModuleFlags::CollideWithMarkedTerrain, 0x100000},
                 {CollisionModuleFlags::CollideWithDynamics, 0x8000},
                 {CollisionModuleFlags::CollideWithAllTerrain | CollisionModuleFlags::CollideWithDynamics, 0x4},
                 {CollisionModuleFlags::SpawnIntoGlobalSystem, 0}};
    for (const auto& c : cases) EXPECT_EQ(CParticleCollision::RequiredFlags(c.flags), c.required) << c.flags;
}

// A step of 0.1 s sweeps 0.3 along x and 1 down, so a start at z = 10.5 crosses the floor at 10.
// It also costs 0.1 / 100 = 0.001 of life. There is no PositionUpdater: the collision module added
// by each test moves the particle.
const std::string kFalling = "Name = drop\nMaxParticlesLowDetail = 8\nDefaultParticleSize = 0.1\nDefaultLifespan = 100\n"
                             "InitialVelocity = { BoundaryOffset = 3, 0, -10 }\n";

TEST_F(ParticleScene, AParticleHittingTheFloorBouncesAndLosesItsSlide) {
    TextSystem t(kFalling + "ParticleCollision = { BounceFactor = 0.5 FrictionFactor = 1 CollisionRadiusOverSize = 1 "
                            "CollideWithAllTerrain LifeCostPerCollision = 0.25 }");
    t.EmitAt({20, 20, 10.5f});
    t.system.Update(0.1f);
    const ParticleRecord& p = t.First();
    // Full friction removes the whole slide of 3 along the floor.
    EXPECT_NEAR(p.velocity.x, 0.0f, 1e-4f);
    EXPECT_NEAR(p.velocity.z, 5.0f, 1e-4f);  // half its vertical speed, upward
    // On a contact the particle stays where the step began; just its velocity changes.
    EXPECT_EQ(p.position, CVector3(20, 20, 10.5f));
    EXPECT_NEAR(p.life, 1.0f - 0.001f - 0.25f, 1e-5f);
    // High above the floor nothing is hit and the particle moves along its sweep.
    TextSystem free(kFalling + "ParticleCollision = { CollideWithAllTerrain CollisionRadiusOverSize = 1 }");
    free.EmitAt({20, 20, 30});
    free.system.Update(0.1f);
    EXPECT_NEAR(free.First().position.x, 20.3f, 1e-4f);
    EXPECT_NEAR(free.First().position.z, 29.0f, 1e-4f);
}

TEST_F(ParticleScene, ALifeCostOfOneKillsOnTheFirstContact) {
    TextSystem t(kFalling + "ParticleCollision = { CollideWithAllTerrain CollisionRadiusOverSize = 1 "
                            "LifeCostPerCollision = 1 }");
    t.EmitAt({20, 20, 10.5f});
    t.system.Update(0.1f);
    // The cost would take life below zero, but it is held at a tiny positive value, so the
    // particle is still active after this update and the next one removes it.
    EXPECT_EQ(t.First().life, 0.00001f);
    t.system.Update(0.1f);
    EXPECT_EQ(t.system.activeCount, 0u);
    // Only dynamics asked for: the floor is not a candidate.
    TextSystem dynamicsOnly(kFalling + "ParticleCollision = { CollideWithDynamics CollisionRadiusOverSize = 1 "
                                       "LifeCostPerCollision = 1 }");
    dynamicsOnly.EmitAt({20, 20, 10.5f});
    dynamicsOnly.system.Update(0.1f);
    // It passes through the floor: 10.5 - 10 x 0.1 = 9.5.
    EXPECT_NEAR(dynamicsOnly.First().position.z, 9.5f, 1e-4f);
}

TEST_F(ParticleScene, AParticleSweepingOutOfTheBoundsHitsWhatLiesBeyondThem) {
    TextSystem t(kFalling + "ParticleCollision = { CollideWithAllTerrain CollisionRadiusOverSize = 1 "
                            "LifeCostPerCollision = 1 }");
    // The emitter beside the particle: the bounds end 0.1 below it, the floor 0.5 below it.
    const CVector3 at(20, 20, 10.5f);
    t.system.SetEmitter(nullptr, nullptr, CXForm(at), CVector3(), CColor(255, 255, 255, 255), 1.0f, 1.0f);
    t.system.Particle(t.EmitAt(at)).velocity = CVector3(3, 0, -10);
    // The premise of the test: the bounds end above the floor's box, whose top is at 10.01, so a
    // search within the bounds alone would miss the floor.
    ASSERT_GT(t.system.GetBounds().minimum.z, 10.1f);
    t.system.Update(0.1f);
    EXPECT_EQ(t.First().life, 0.00001f);
    EXPECT_NEAR(t.First().velocity.z, 0.0f, 1e-4f);  // stopped on the floor, not through it
    EXPECT_EQ(t.First().position, at);
}

TEST_F(ParticleScene, AMovingRigidBodyPushesTheParticleAlong) {
    const auto description = SphereDescription(10.0f, 1.0f);
    CRigidCollisionBody body;
    body.Setup(description.get(), CXForm(CVector3(30, 20, 15)), CVector3(5, 0, 0), CVector3());
    File(&body);
    TextSystem t("Name = dust\nMaxParticlesLowDetail = 4\nDefaultParticleSize = 0.1\n"
                 "InitialVelocity = { BoundaryOffset = -10, 0, 0 }\n"
                 "ParticleCollision = { CollideWithDynamics CollisionRadiusOverSize = 1 }");
    // The step would carry it from x = 31.5 to 30.5, straight at the sphere's centre at x = 30.
    t.EmitAt({31.5f, 20, 15});
    t.system.Update(0.1f);
    // Stopped dead against the sphere (no bounce, no friction), then carried at the body's speed.
    EXPECT_NEAR(t.First().velocity.x, 5.0f, 1e-3f);
    // 31.5 + 5 x 0.1 = 32.
    EXPECT_NEAR(t.First().position.x, 32.0f, 1e-3f);
    // The body is local and is destroyed before TearDown runs, so it leaves both the octree and
    // the list here. The checks above are EXPECTs, which do not return early and skip this.
    world.world->octree.RemoveObject(&body);
    filed.clear();
}

TEST_F(ParticleScene, ContactsEmitIntoTheChildAtTheContactPoint) {
    TextSystem t(kFalling + "ParticleCollision = { CollideWithAllTerrain CollisionRadiusOverSize = 1 SpawnCount = 2 "
                            "SpawnSystemName = drop }");
    t.EmitAt({20, 20, 10.5f});
    t.system.Update(0.1f);
    // The child is named "drop", the system's own name, so the contact's two particles join the
    // original one.
    ASSERT_EQ(t.system.activeCount, 3u);
    int atContact = 0;
    t.system.ForEachActive([&](ParticleRecord& p, int32_t index) {
        // Index 0 is the particle emitted by hand.
        if (index == 0) return;
        EXPECT_NEAR(p.position.z, 10.0f, 1e-3f);  // on the floor where the sweep touched it
        ++atContact;
    });
    EXPECT_EQ(atContact, 2);
}

}  // namespace

namespace {

TEST(ParticleBounds, RefusedEmissionsEndTheirLoops) {
    // Every emission is refused (the scalar 1 is below MinEmitScalar) while the rate from the
    // text asks for about 10^12 particles an update: the update ends after a few hundred tries.
    effectstest::TextSystem t("Name = refused\nMaxParticlesLowDetail = 100\nDefaultLifespan = 1e-9\nMinEmitScalar = 2\n"
                              "MaxEmitScalar = 4\nVolumeGenerator = { ParticlesPerSecond = 1e20 EmitCount = 1 Timing = { 1 } }");
    t.system.Update(0.033f);
    EXPECT_EQ(t.system.activeCount, 0u);
    // Shows that a huge demand was really worked out and is still waiting, so the update ended by
    // giving up and not for lack of work.
    EXPECT_GT(static_cast<CParticleGenerator*>(t.system.modules[0])->accumulator, 1e9f);
    // A spawner asking for 2^30 x 2^30 particles a step into a child that refuses them all.
    effectstest::TextSystem s("Name = greedy\nMaxParticlesLowDetail = 2\nMinEmitScalar = 2\nMaxEmitScalar = 4\n"
                              "ParticleSpawner = { SpawnRate = 1e12 MaxSpawnCount = 1e12 NumSpawnedAtOnce = 1e12 "
                              "SpawnSystemName = greedy }");
    // A scalar of 3 lies between the limits 2 and 4, so this one particle gets in; EmitAt passes 1
    // and would be refused.
    s.system.Emit(CXForm(), CVector3(), 3.0f, nullptr, CColor(255, 255, 255, 255));
    s.system.Update(0.033f);
    // The update came back, and just the parent is there.
    EXPECT_EQ(s.system.activeCount, 1u);
}

}  // namespace
