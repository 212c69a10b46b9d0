// Each module on a small system against its formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/effects/AppearanceModules.h"
#include "engine/effects/ParticleGenerator.h"
#include "tests/engine/effects/ParticleTestSupport.h"

namespace {

using effectstest::TextSystem;

// There is no generator here, so tests place particles by hand. A lifespan of 10 s is a life rate
// of 0.1, and the remaining life falls from 1 to 0: after 0.033 s it is 0.9967.
const std::string kHeader =
    "Name = test\nMaxParticlesLowDetail = 16\nDefaultParticleSize = 1\nDefaultLifespan = 10\nMaxEmitScalar = 4\n";
// The same with a lifespan of 1 s, so the remaining life after an update of t seconds is 1 - t.
const std::string kOneSecond =
    "Name = test\nMaxParticlesLowDetail = 16\nDefaultParticleSize = 1\nDefaultLifespan = 1\nMaxEmitScalar = 4\n";

// A quarter turn about z that carries x to y.
CXForm QuarterTurn() {
    CXForm t;
    // Each row is the image of one local axis, so a vector (2, 3, 4) turns into 2 x row 0 + 3 x
    // row 1 + 4 x row 2 = (-3, 2, 4).
    t.row[0] = {0, 1, 0};
    t.row[1] = {-1, 0, 0};
    return t;
}

void ExpectNear(const CVector3& a, const CVector3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The cast is unchecked, so this may be used only on a system whose first module is a generator.
CParticleGenerator& Generator(CParticleSystem& s) { return *static_cast<CParticleGenerator*>(s.modules[0]); }

TEST(VolumeGenerator, AccumulatorCountsParticlesAndEmitCountLeaveTogether) {
    // Rate 35 a second for 0.1 s: 3.5 in the accumulator; five leave at once and -1.5 stays.
    TextSystem t("MaxParticlesLowDetail = 100\nDefaultLifespan = 0.01\n"
                 "VolumeGenerator = { ParticlesPerSecond = 35 EmitCount = 5 Timing = { 1 } }");
    // The rate is capped at capacity x life rate / EmitCount, here 100 x 100 / 5 = 2000 a second,
    // so the short life keeps the cap away from 35. The five also outlast a step ten times their
    // life: an update does not remove the particles it has just emitted.
    t.system.Update(0.1f);
    EXPECT_EQ(t.system.activeCount, 5u);
    EXPECT_FLOAT_EQ(Generator(t.system).accumulator, -1.5f);
    // A fresh system starts at 0 and emits once the accumulated amount passes 1.
    TextSystem slow("MaxParticlesLowDetail = 100\nDefaultLifespan = 1\n"
                    "VolumeGenerator = { ParticlesPerSecond = 4 EmitCount = 1 Timing = { 1 } }");
    // 4 x 0.2 = 0.8 is not enough; the next 0.1 s brings 1.2, and one particle leaves.
    slow.system.Update(0.2f);
    EXPECT_EQ(slow.system.activeCount, 0u);
    slow.system.Update(0.1f);
    EXPECT_EQ(slow.system.activeCount, 1u);
}

TEST(VolumeGenerator, RateFollowsTimingBudgetAndEmitCount) {
    const struct {
        const char* generator;
        float step;
        int updates;
        uint32_t expected;
    } cases[] = {
        {"ParticlesPerSecond = 100 EmitCount = 1", 0.1f, 5, 0},                                         // no Timing
        {"ParticlesPerSecond = 100 EmitCount = 0 Timing = { 1 }", 0.1f, 5, 0},                          // EmitCount 0
        {"ParticlesPerSecond = 100 EmitCount = -3 Timing = { 1 }", 0.1f, 5, 0},
        // 2 per update; the first leaves the accumulator at 1, which is not above 1.
        {"ParticlesPerSecond = 8 EmitCount = 1 Timing = { function( type=CONSTANT ) }", 0.25f, 8, 5},  // first second
        {"ParticlesPerSecond = 8 EmitCount = 1 Timing = { function( type=CONSTANT, P ) }", 0.25f, 8, 15},
        // Capacity 16 at life rate 0.1 and EmitCount 1: at most 1.6 a second however high the rate.
        {"ParticlesPerSecond = 1000 EmitCount = 1 Timing = { 1 }", 1.25f, 1, 1},
    };
    for (const auto& c : cases) {
        // A budget of 1000 at a life of 100 s caps the rate at 10 a second.
        const bool capped = std::string(c.generator).find("1000") != std::string::npos;
        TextSystem t((capped ? kHeader : std::string("MaxParticlesLowDetail = 1000\nDefaultLifespan = 100\n")) +
                     "VolumeGenerator = { " + c.generator + " }");
        // With 2 added per update, the first update emits 1 and each later one 2. Without P the
        // function is over once the age reaches 1.0 in the fourth update, so 1 + 2 + 2 = 5. With P
        // all eight updates count: 1 + 7 x 2 = 15. The capped case collects 1.6 x 1.25 = 2, emits
        // one and stops at 1.
        for (int i = 0; i < c.updates; ++i) t.system.Update(c.step);
        EXPECT_EQ(t.system.activeCount, c.expected) << c.generator;
    }
}

TEST(VolumeGenerator, AFullPoolStopsEmissionUntilRecordsAreFree) {
    // Capacity 4, life 1 s, batches of 3: the rate is capped at 4/3 a second; 6 s give 8.
    TextSystem t("MaxParticlesLowDetail = 4\nDefaultLifespan = 1\n"
                 "VolumeGenerator = { ParticlesPerSecond = 1000 EmitCount = 3 Timing = { 1 } }");
    t.system.Update(6.0f);
    EXPECT_EQ(t.system.activeCount, 3u);  // a second batch of three does not fit
    // Of the 8 collected, 3 were spent. The rest is kept while the pool is full, not dropped, so
    // emission resumes as soon as there is room.
    EXPECT_FLOAT_EQ(Generator(t.system).accumulator, 5.0f);
    t.system.Update(1.0f);  // they die, and the next batch takes their records
    EXPECT_EQ(t.system.activeCount, 3u);
    // Six particles have been emitted by now, so this is not a running total.
    EXPECT_EQ(t.system.appendedCount, 3u);
    EXPECT_NEAR(Generator(t.system).accumulator, 5.0f + 4.0f / 3.0f - 3.0f, 1e-4f);
}

TEST(VolumeGenerator, PointsLieInTheirShapes) {
    // A fixed seed makes the random points the same in every run.
    platform::srand(3);
    const CVector3 c(0.5f, 0.5f, 0.5f);
    const struct {
        uint32_t type;
        // A plain function pointer takes only lambdas without captures, so each one writes out the
        // centre for itself.
        bool (*inside)(const CVector3&);
    } cases[] = {
        {GeometryType::Point, [](const CVector3& u) { return u == CVector3(0.5f, 0.5f, 0.5f); }},
        {GeometryType::Box, [](const CVector3& u) { return u.x >= 0 && u.x <= 1 && u.y >= 0 && u.y <= 1 && u.z >= 0 && u.z <= 1; }},
        {GeometryType::Sphere, [](const CVector3& u) { return (u - CVector3(0.5f, 0.5f, 0.5f)).Length() <= 0.5f; }},
        {GeometryType::Pyramid,
         [](const CVector3& u) { return u.x >= 0 && u.x <= 1 && std::fabs(u.y - 0.5f) <= 0.5f * (1 - u.x) + 1e-6f; }},
        {GeometryType::Cone,
         [](const CVector3& u) {
             // The radius is 0.5 at x = 0 and shrinks to nothing at x = 1, so the tip lies on the
             // x axis. The small allowance covers float rounding.
             return std::hypot(u.y - 0.5f, u.z - 0.5f) <= 0.5f * (1 - u.x) + 1e-6f;
         }},
        {GeometryType::Cylinder, [](const CVector3& u) { return std::hypot(u.y - 0.5f, u.z - 0.5f) <= 0.5f + 1e-6f; }},
        {GeometryType::CylinderShell,
         [](const CVector3& u) { return std::fabs(std::hypot(u.y - 0.5f, u.z - 0.5f) - 0.5f) < 1e-4f; }},
        {GeometryType::SphericalShell,
         [](const CVector3& u) { return std::fabs((u - CVector3(0.5f, 0.5f, 0.5f)).Length() - 0.5f) < 1e-3f; }},
        {GeometryType::SphereCW, [](const CVector3& u) { return (u - CVector3(0.5f, 0.5f, 0.5f)).Length() <= 0.501f; }},
        {42, [](const CVector3& u) { return u.IsZero(); }},
    };
    for (const auto& s : cases)
        for (int i = 0; i < 200; ++i) {
            // Samples lie in a unit cube with its centre at 0.5, which the generator then scales
            // by its dimensions and shifts by its offset. An unknown type number gives the origin.
            const CVector3 u = SampleGeometry(s.type);
            ASSERT_TRUE(s.inside(u)) << s.type << ": " << u.x << ", " << u.y << ", " << u.z;
        }
    (void)c;
    EXPECT_EQ(GeometryTypeFromName("cylinder_shell"), GeometryType::CylinderShell);
    // An unknown name falls back to Point, the centre of the cube, unlike an unknown number.
    EXPECT_EQ(GeometryTypeFromName("Tetrahedron"), GeometryType::Point);
}

TEST(VolumeGenerator, EmitsInsideItsBoxInTheEmitterFrame) {
    CXForm placed = QuarterTurn();
    placed.translation = {10, 20, 30};
    TextSystem t("MaxParticlesLowDetail = 16\nDefaultLifespan = 1\nVolumeGenerator = { ParticlesPerSecond = 1000 EmitCount = 1 EmitOffset = 1, 0, 0 "
                           "EmitDimensions = 2, 0, 0 GeometryType = BOX Timing = { function( type=CONSTANT, P ) } }",
                 nullptr, placed);
    // Capacity 16 at life rate 1 caps the rate at 16 a second. Emission stops when 1 is left in
    // the accumulator, so 15 come out. The timing needs its P because this single step already
    // takes the age to 1.0, where the function would otherwise have ended.
    t.system.Update(1.0f);
    ASSERT_EQ(t.system.activeCount, 15u);
    // The emitter's x axis is the world's y axis: points from 1 to 3 m along it.
    t.system.ForEachActive([](ParticleRecord& p, int32_t) {
        EXPECT_NEAR(p.position.x, 10.0f, 1e-4f);
        // Offset 1 and dimension 2 give 1 to 3 along the emitter's axis, and the translation adds
        // 20.
        EXPECT_GE(p.position.y, 21.0f - 1e-4f);
        EXPECT_LE(p.position.y, 23.0f + 1e-4f);
        EXPECT_NEAR(p.position.z, 30.0f, 1e-4f);
    });
}

TEST(InitialVariance, ColourIsPickedBetweenTheBoundsAndMultipliedIntoTheEmitterColour) {
    // Equal bounds leave the random pick no choice, so the exact bytes can be checked.
    TextSystem t(kHeader + "InitialVariance = { Color1 = 128, 64, 255, 255 Color2 = 128, 64, 255, 255 }");
    t.EmitAt({});
    const CColor c = t.First().color;
    EXPECT_EQ(c.red, 127);   // 255 x 128 / 256 = 127.5
    EXPECT_EQ(c.green, 63);  // 63.75
    EXPECT_EQ(c.blue, 254);  // a picked 255 becomes 254
    EXPECT_EQ(c.alpha, 254);
    TextSystem white(kHeader + "InitialVariance = { }");
    white.EmitAt({}, CColor(100, 100, 100, 100));
    // The empty module picks 255 for each channel, and 100 x 255 / 256 = 99.6 is cut to 99, so
    // having the module at all costs one step of brightness.
    EXPECT_EQ(white.First().color, CColor(99, 99, 99, 99));
    EXPECT_EQ(white.First().lifeRate, 0.1f);
    EXPECT_EQ(white.First().size, 1.0f);
}

TEST(InitialVariance, LifeAndSizeVaryWithinTheirBoundsAndNoParticleLivesForEver) {
    platform::srand(11);
    TextSystem longer(kHeader + "InitialVariance = { LifeVariance = 10 SizeVariance = 0.5 }");
    TextSystem wild(kHeader + "InitialVariance = { LifeVariance = 0.5 }");
    for (int i = 0; i < 16; ++i) {
        longer.EmitAt({});
        wild.EmitAt({});
        const ParticleRecord& a = longer.First();
        // The life rate is what varies, and only downwards: 0.1 may fall to 0.09, which is a life
        // of 1 / 0.09 = 11.1 s.
        EXPECT_GE(a.lifeRate, 0.09f - 1e-6f);  // lives up to about 11 % longer
        EXPECT_LE(a.lifeRate, 0.1f);
        EXPECT_GE(a.size, 1.0f);
        EXPECT_LE(a.size, 1.5f);
        // A variance that would stop a particle's ageing holds it to ten lifespans at most.
        EXPECT_GE(wild.First().lifeRate, 0.01f - 1e-6f);
    }
}

TEST(InitialMass, RandomBetweenTheBoundsOrLinkedToSize) {
    platform::srand(5);
    // The bounds are given the wrong way round on purpose. Masses still fall between 2 and 5, so
    // the inverse lies between 0.2 and 0.5.
    TextSystem swapped(kHeader + "InitialMass = { MinMass = 5 MaxMass = 2 }");
    for (int i = 0; i < 16; ++i) {
        swapped.EmitAt({});
        EXPECT_GE(swapped.First().inverseMass, 0.2f);
        EXPECT_LE(swapped.First().inverseMass, 0.5f);
    }
    // Size 2 (emit scalar 2 with ScaleInitialSizeByEmitter) and DefaultMass 2: 1 / (2 x 4).
    TextSystem linked(kHeader + "ScaleInitialSizeByEmitter\nInitialMass = { DefaultMass = 2 LinkMassToSize "
                                "MinMass = 0.5 MaxMass = 100 }");
    linked.system.Emit(CXForm(), CVector3(), 2.0f, nullptr, CColor(255, 255, 255, 255));
    EXPECT_FLOAT_EQ(linked.First().inverseMass, 0.125f);
    // When mass is linked to size, the bounds limit the result instead of being picked between:
    // 0.001 is raised to MinMass 1.
    TextSystem clamped(kHeader + "InitialMass = { DefaultMass = 0.001 LinkMassToSize MinMass = 1 MaxMass = 4 }");
    clamped.EmitAt({});
    EXPECT_FLOAT_EQ(clamped.First().inverseMass, 1.0f);
}

TEST(InitialVelocity, BoxDirectionEmitterVelocityImpulseAndEmitScalar) {
    const CXForm turned = QuarterTurn();
    const CVector3 emitterVelocity(0, 0, 10);
    // No geometry is named, so the point shape picks the middle of the box: (1, 2, 3) + 2 / 2 =
    // (2, 3, 4). The turned emitter and its velocity take part only through their flags. With
    // RelativeEmitVelocity the emitter's speed is scaled too: (4 + 10) x 0.5 = 7. An impulse is
    // divided by the mass: (2, 4, 6) / 2 = (1, 2, 3).
    const struct {
        const char* modules;
        float scalar;
        CVector3 expected;
    } cases[] = {
        {"InitialVelocity = { BoundaryOffset = 1, 2, 3 BoundaryDimensions = 2, 2, 2 }", 1.0f, {2, 3, 4}},
        {"InitialVelocity = { BoundaryOffset = 1, 2, 3 BoundaryDimensions = 2, 2, 2 }", 2.0f, {4, 6, 8}},
        {"InitialVelocity = { BoundaryOffset = 2, 3, 4 RelativeEmitDirection }", 1.0f, {-3, 2, 4}},
        {"InitialVelocity = { BoundaryOffset = 2, 3, 4 RelativeEmitVelocity }", 0.5f, {1, 1.5f, 7}},
        {"InitialMass = { MinMass = 2 MaxMass = 2 }\nInitialVelocity = { BoundaryOffset = 2, 4, 6 CalculateAsImpulse }",
         1.0f, {1, 2, 3}},
        // Before InitialMass, a new record's inverse mass is 1.0.
        {"InitialVelocity = { BoundaryOffset = 2, 4, 6 CalculateAsImpulse }\nInitialMass = { MinMass = 2 MaxMass = 2 }",
         1.0f, {2, 4, 6}},
    };
    // Modules act on a new record in the order of the text, which is why the last two rows differ
    // although they hold the same modules.
    for (const auto& c : cases) {
        TextSystem t(kHeader + c.modules);
        t.system.emitScalar = c.scalar;
        CXForm emit = turned;
        t.system.Emit(emit, emitterVelocity, 1.0f, nullptr, CColor(255, 255, 255, 255));
        ExpectNear(t.First().velocity, c.expected);
    }
}

TEST(MotionModules, PositionUpdaterAppliesGlobalAndOwnVelocity) {
    TextSystem global(kHeader + "PositionUpdater = { GlobalVelocity = 0, 0, -2 }");
    global.EmitAt({1, 1, 1});
    global.system.Update(0.5f);
    // 1 - 2 x 0.5 = 0: the global velocity moves a particle although no module gives it a velocity
    // of its own.
    ExpectNear(global.First().position, {1, 1, 0});
    TextSystem own(kHeader + "PositionUpdater = { }\nInitialVelocity = { BoundaryOffset = 4, 0, 0 }");
    own.EmitAt({});
    own.system.Update(0.25f);
    ExpectNear(own.First().position, {1, 0, 0});
}

TEST(MotionModules, AccelerationsChangeVelocityByTimingAndMass) {
    const CXForm turned = QuarterTurn();
    // Each result is strength x timing x 0.1 s, and a force is also divided by the mass: 10 / 4 x
    // 0.1 = 0.25. Point and pole pull with the same strength at any of these distances, but a
    // particle whose size of 20 exceeds its distance of 10 is left alone. The pole ignores height
    // along its own direction, so the start at z = 3 adds no z part.
    const struct {
        const char* module;
        CVector3 start;
        float size;
        CVector3 expected;
    } cases[] = {
        {"PlanarAcceleration = { Direction = 0, 0, -10 TimingFunction = { 1 } }", {}, 1, {0, 0, -1}},
        {"PlanarAcceleration = { Direction = 0, 0, -10 }", {}, 1, {0, 0, 0}},  // no timing, no acceleration
        {"PlanarAcceleration = { Direction = 1, 0, 0 RelativeToEmitter TimingFunction = { 10 } }", {}, 1, {0, -1, 0}},
        {"PlanarAcceleration = { Direction = 0, 0, 10 CalculateAsForce TimingFunction = { 1 } }\n"
         "InitialMass = { MinMass = 4 MaxMass = 4 }",
         {}, 1, {0, 0, 0.25f}},
        {"PlanarAcceleration = { Direction = 0, 0, 10 FunctionTimingToLife TimingFunction = { function( "
         "type=LINEAR_RISE ) } }",
         {}, 1, {0, 0, 0.99f}},  // LINEAR_RISE at the remaining life 0.99
        {"PointAcceleration = { Location = 10, 0, 0 TimingFunction = { 10 } }", {}, 0.1f, {1, 0, 0}},
        {"PointAcceleration = { Location = 10, 0, 0 TimingFunction = { 10 } }", {}, 20, {0, 0, 0}},
        {"PoleAcceleration = { Location = 5, 0, 0 Direction = 0, 0, 1 TimingFunction = { 10 } }", {0, 0, 3}, 0.1f,
         {1, 0, 0}},
    };
    for (const auto& c : cases) {
        // The empty InitialVelocity starts the particle at rest, so the velocity read back is the
        // module's share alone.
        TextSystem t(kHeader + c.module + "\nInitialVelocity = { }",
                     nullptr, std::string(c.module).find("Relative") != std::string::npos ? turned : CXForm());
        t.system.Emit(CXForm(c.start), CVector3(), 1.0f, nullptr, CColor(255, 255, 255, 255));
        // The size is written straight into the record, after Emit has set it to the default.
        t.First().size = c.size;
        t.system.Update(0.1f);
        ExpectNear(t.First().velocity, c.expected);
    }
}

TEST(MotionModules, LinearDragDampsButNeverReverses) {
    const struct {
        float drag, dt, factor;
    } cases[] = {{-2, 0.033f, 0.934f}, {-100, 0.033f, 0.0f}, {3, 0.1f, 1.3f}};
    // The factor is 1 + drag x step: 1 - 2 x 0.033 = 0.934. For -100 it would be -2.3, which is
    // held at 0 so the particle stops instead of turning back. A positive constant speeds the
    // particle up.
    for (const auto& c : cases) {
        TextSystem t(kHeader + "LinearDrag = { DragConstant = " + std::to_string(c.drag) +
                     " }\nInitialVelocity = { BoundaryOffset = 10, 0, 0 }");
        t.EmitAt({});
        t.system.Update(c.dt);
        EXPECT_NEAR(t.First().velocity.x, 10.0f * c.factor, 1e-4f) << c.drag;
    }
}

TEST(AppearanceModules, RotationsStartRandomAndTurn) {
    platform::srand(9);
    TextSystem flat(kHeader + "2DRotation = { MinInitialRotationalVelocity = 1 MaxInitialRotationalVelocity = 2 }");
    for (int i = 0; i < 12; ++i) {
        flat.EmitAt({});
        // The sign gives the sense of the turn, so only the magnitude is held against the bounds.
        const float speed = std::fabs(flat.First().angularSpeed);
        EXPECT_GE(speed, 1.0f);
        EXPECT_LE(speed, 2.0f);
        EXPECT_GE(flat.First().angle, 0.0f);
        EXPECT_LE(flat.First().angle, 6.2831853f);
    }
    const float before = flat.First().angle, speed = flat.First().angularSpeed;
    flat.system.Update(0.5f);
    // The angle is compared without wrapping, so it may run past a full turn.
    EXPECT_NEAR(flat.First().angle, before + 0.5f * speed, 1e-5f);

    TextSystem tumbling(kHeader + "3DRotation = { MinInitialRotationalVelocity = 3 MaxInitialRotationalVelocity = 6 }");
    tumbling.EmitAt({});
    // 1000 steps make 5 s, half the lifespan, so the particle is still alive and has turned by at
    // least 15 radians, enough for errors in the axes to build up if nothing corrected them.
    for (int i = 0; i < 1000; ++i) tumbling.system.Update(0.005f);
    const float* o = tumbling.First().orientation;
    const CVector3 r0(o[0], o[1], o[2]), r1(o[3], o[4], o[5]), r2(o[6], o[7], o[8]);
    // Kept orthonormal with the approximate lengths of the re-orthonormalisation.
    for (const CVector3& r : {r0, r1, r2}) EXPECT_NEAR(r.Length(), 1.0f, 0.12f);
    EXPECT_NEAR(r0.Dot(r1), 0.0f, 0.05f);
    EXPECT_NEAR(r1.Dot(r2), 0.0f, 0.05f);
    EXPECT_NEAR(r0.Dot(r2), 0.0f, 0.05f);
}

TEST(AppearanceModules, AlphaIsTheFunctionHeldToTheByte) {
    const struct {
        const char* body;
        uint8_t alpha;
    } cases[] = {{"", 0}, {"100", 100}, {"300", 255}, {"256", 255}, {"-20", 0}, {"function( type=LINEAR_RISE ) * 200", 100}};
    // Values are held at the ends of the byte and do not wrap, so 256 gives 255 and not 0. An
    // empty function counts as 0 and makes the particle invisible. LINEAR_RISE at half life gives
    // 0.5 x 200 = 100.
    for (const auto& c : cases) {
        TextSystem t(kOneSecond + "AlphaFunction = { " + c.body + " }");
        t.EmitAt({});
        t.system.Update(0.5f);  // life 0.5
        EXPECT_EQ(t.First().color.alpha, c.alpha) << c.body;
    }
}

TEST(AppearanceModules, GrowthSizeAndStretchOverLife) {
    const struct {
        const char* modules;
        float size, stretch;
    } cases[] = {
        {"GrowthRate = { 1 }", 1.033f, 1.0f},
        {"GrowthRate = { -1 }", 0.967f, 1.0f},
        {"GrowthRate = { 3 }\nParticleSize = { 0.5 }", 0.5f, 1.0f},    // size set after growth wins
        {"ParticleSize = { 0.5 }\nGrowthRate = { 2 }", 0.533f, 1.0f},  // growth scales what size set
        {"StretchAmount = { function( type=LINEAR_FALL ) * 4 }", 1.0f, 0.0132f},
    };
    // Growth multiplies the size by 1 + rate x step, so 0.5 x (1 + 2 x 0.033) = 0.533. Modules run
    // in text order, and a ParticleSize that comes later overwrites what growth did. The stretch
    // is (1 - 0.9967) x 4 = 0.0132.
    for (const auto& c : cases) {
        TextSystem t(kHeader + c.modules);
        t.EmitAt({});
        t.system.Update(0.033f);  // life 0.9967
        EXPECT_NEAR(t.First().size, c.size, 1e-3f) << c.modules;
        // A record is only as long as its system needs, and a shorter one ends before the stretch
        // field, so the field must not be read there.
        if (t.system.GetRecordSize() >= 52) {
            EXPECT_NEAR(t.First().stretch, c.stretch, 1e-4f) << c.modules;
        }
    }
}

TEST(AppearanceModules, ColourBlendRunsFromTheStartColourToTheDestination) {
    TextSystem t(kOneSecond + "ColorBlendFunction = { BlendOverParticleLife DestColor1 = 0, 100, 200, 0 "
                           "DestColor2 = 0, 100, 200, 0 Timing = { function( type=LINEAR_RISE ) } }");
    t.EmitAt({}, CColor(200, 100, 0, 255));
    // f weights the start colour and 1 - f the destination. LINEAR_RISE follows the remaining
    // life, so f falls from 1 to 0 as the particle ages. Alpha is 255 x 0.5 = 127.5, cut to 127.
    t.system.Update(0.5f);  // f = 0.5
    EXPECT_EQ(t.First().color, CColor(100, 100, 100, 127));
    t.First().color = CColor(1, 2, 3, 4);  // recomputed from the pair every update
    t.system.Update(0.25f);  // f = 0.25
    EXPECT_EQ(t.First().color, CColor(50, 100, 150, 63));
    // Over the system's age, once per update for all particles.
    TextSystem aged(kHeader + "ColorBlendFunction = { DestColor1 = 0, 0, 0, 255 DestColor2 = 0, 0, 0, 255 Timing = { 0 } }");
    aged.EmitAt({}, CColor(250, 250, 250, 255));
    aged.system.Update(0.1f);
    // A timing of 0 gives the start colour no weight, so the first update already shows the
    // destination.
    EXPECT_EQ(aged.First().color, CColor(0, 0, 0, 255));
}

}  // namespace
