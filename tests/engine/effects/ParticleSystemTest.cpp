// Live particle systems: the pool and its lists, ageing, clipping and wrapping, tag slots, the
// texture list, and finding a template by name in the registry or the owner mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/core/DebugFlags.h"
#include "platform/Window.h"
#include "tests/engine/effects/ParticleTestSupport.h"
#include "tests/support/EngineState.h"

namespace {

using effectstest::TextSystem;

// Room for three particles that each live one second. MaxEmitScalar is set because without it
// every emit scalar is clamped to 0; tests append their own module blocks to this text.
const std::string kPool = "Name = pool\nMaxParticlesLowDetail = 3\nDefaultParticleSize = 0.5\nDefaultLifespan = 1\n"
                          "MaxEmitScalar = 1\n";

// Emitting hands out records 0, 1, 2 in turn and answers -1 once all three are taken. A new record
// goes to the head of the active list, so the head is 2 after the third. The inverse mass comes
// from the equal mass limits: 1 / 4 = 0.25.
TEST(ParticleSystem, ThePoolHoldsItsBudgetAndRecyclesDeadRecords) {
    TextSystem t(kPool + "StretchAmount = { 2 }\nInitialMass = { MinMass = 4 MaxMass = 4 }");
    EXPECT_EQ(t.system.capacity, 3u);
    EXPECT_EQ(t.EmitAt({1, 0, 0}), 0);
    EXPECT_EQ(t.EmitAt({2, 0, 0}), 1);
    EXPECT_EQ(t.EmitAt({3, 0, 0}), 2);
    EXPECT_EQ(t.EmitAt({4, 0, 0}), -1);  // full
    EXPECT_EQ(t.system.activeHead, 2);    // newest first
    const ParticleRecord& fresh = t.system.Particle(0);
    EXPECT_EQ(fresh.life, 1.0f);
    EXPECT_EQ(fresh.lifeRate, 1.0f);
    EXPECT_EQ(fresh.size, 0.5f);
    EXPECT_EQ(fresh.stretch, 1.0f);  // a new record's defaults, before any update
    EXPECT_EQ(fresh.inverseMass, 0.25f);

    // Half a second leaves every particle at half its life, so the tiny step further down can only
    // finish off the one that was killed. This first update is also what runs the stretch module
    // and replaces the default 1 by 2.
    t.system.Update(0.5f);
    EXPECT_EQ(t.system.Particle(0).stretch, 2.0f);
    t.system.Particle(1).inverseMass = 0.125f;
    // Killing does not unlink the record. It stays on the active list with a sliver of life, and
    // the ageing in the next update moves it to the free list.
    t.system.KillParticle(t.system.Particle(1));
    t.system.Update(0.001f);  // the killed one dies at the next update
    EXPECT_EQ(t.system.activeCount, 2u);
    EXPECT_EQ(t.system.freeHead, 1);
    // A record from the free list keeps what its last particle left until the modules run.
    TextSystem bare(kPool + "StretchAmount = { 3 }");
    bare.EmitAt({});
    bare.system.Update(0.1f);
    bare.system.KillParticle(bare.First());
    bare.system.Update(0.1f);
    // Index 0 again shows the same record was reused. Its stretch is still 3, not the 1 a
    // never-used record starts with, so emitting does not write that field.
    ASSERT_EQ(bare.EmitAt({}), 0);
    EXPECT_EQ(bare.First().stretch, 3.0f);
}

// A second Setup on a running system must drop the old modules, generators and particles and size
// the pool anew. One module is left, the drag, where the old text had a renderer and a generator.
TEST(ParticleSystem, SettingUpAgainReplacesTheOldTemplate) {
    TextSystem t(kPool + "StandardRenderer = { }\nVolumeGenerator = { }");
    t.EmitAt({});
    const std::vector<uint8_t> other = CompileParticleSystem("Name = other\nMaxParticlesLowDetail = 7\nLinearDrag = { }");
    t.system.Setup(other.data(), nullptr, CXForm(), 1.0f);
    EXPECT_EQ(t.system.modules.size(), 1u);
    EXPECT_EQ(t.system.generatorList.size(), 0u);
    EXPECT_EQ(t.system.activeCount, 0u);
    EXPECT_EQ(t.system.capacity, 7u);
    const auto& live = GetParticleSystemManager().liveSystems;
    // Going through Setup twice must not enter the system twice in the manager's list of live
    // systems.
    EXPECT_EQ(std::count(live.begin(), live.end(), &t.system), 1);
    // The compiled bytes in other are declared after t and so are destroyed before it. Releasing
    // here ends the system's use of the template while they still exist.
    t.system.Release();
}

// Life starts at 1 and falls by step times life rate, so with a lifespan of one second a step of
// 0.6 leaves 0.4. The system's own age adds up the same steps and goes on counting when no
// particle is left.
TEST(ParticleSystem, ParticlesAgeByTheirLifeRate) {
    TextSystem t(kPool + "PositionUpdater = { }");
    t.EmitAt({});
    t.system.Update(0.6f);
    EXPECT_NEAR(t.First().life, 0.4f, 1e-6f);
    t.system.Update(0.4f);  // exactly 0: dead
    EXPECT_EQ(t.system.activeCount, 0u);
    EXPECT_FLOAT_EQ(t.system.age, 1.0f);

    // Without DefaultLifespan a particle does not age: a hundred seconds pass and it is still
    // active.
    TextSystem ageless("MaxParticlesLowDetail = 2\nPositionUpdater = { }");
    ageless.EmitAt({});
    for (int i = 0; i < 100; ++i) ageless.system.Update(1.0f);
    EXPECT_EQ(ageless.system.activeCount, 1u);
    // No record layout, no particle; no budget, no particle.
    TextSystem empty("MaxParticlesLowDetail = 5");
    EXPECT_EQ(empty.EmitAt({}), -1);
    TextSystem none("PositionUpdater = { }");
    EXPECT_EQ(none.EmitAt({}), -1);
}

// The minimum rejects and the maximum clamps: 0.4 is below 0.5, so no particle is made, while 10
// is cut to 3 and gives a size of 2 * 3 = 6.
TEST(ParticleSystem, EmitScalarIsDroppedBelowTheMinimumAndClampedAboveTheMaximum) {
    TextSystem t("MaxParticlesLowDetail = 4\nDefaultParticleSize = 2\nMinEmitScalar = 0.5\nMaxEmitScalar = 3\n"
                 "ScaleInitialSizeByEmitter\nPositionUpdater = { }");
    EXPECT_EQ(t.system.Emit(CXForm(), CVector3(), 0.4f, nullptr, CColor()), -1);
    t.system.Emit(CXForm(), CVector3(), 10.0f, nullptr, CColor());
    EXPECT_EQ(t.First().size, 6.0f);
    TextSystem zero("MaxParticlesLowDetail = 4\nDefaultParticleSize = 2\nScaleInitialSizeByEmitter\nPositionUpdater = { }");
    zero.EmitAt({});
    EXPECT_EQ(zero.First().size, 0.0f);  // no MaxEmitScalar: every scalar becomes 0
}

// Range 2 around an emitter at the origin puts the faces at -2 and 2, and the velocity moves each
// particle 3 along x in the one-second step. With both flags set, the particle at 3 keeps its
// position and is killed, not wrapped.
TEST(ParticleSystem, ClipTakesPrecedenceAndWrapJumpsToTheOppositeFace) {
    const std::string moving = "MaxParticlesLowDetail = 4\nRange = 2\nPositionUpdater = { GlobalVelocity = 3, 0, 0 }\n";
    TextSystem clip(moving + "ClipParticlesWithinRange\nWrapParticlesWithinRange");
    clip.EmitAt({-1, 0, 0});  // to x = 2: on the face, inside
    clip.EmitAt({0, 0, 0});   // to x = 3: outside
    clip.system.Update(1.0f);
    // The one outside is killed (it dies at the next update); the one on the face lives on.
    EXPECT_EQ(clip.system.Particle(1).position.x, 3.0f);
    EXPECT_EQ(clip.system.Particle(1).life, 0.0001f);
    EXPECT_EQ(clip.system.Particle(1).lifeRate, 1.0f);
    EXPECT_EQ(clip.system.Particle(0).position.x, 2.0f);
    EXPECT_EQ(clip.system.Particle(0).life, 1.0f);

    TextSystem wrap(moving + "WrapParticlesWithinRange");
    wrap.EmitAt({1.5f, 1, 0});
    wrap.system.Update(1.0f);  // x = 4.5 passes the maximum 2 and re-enters at -2
    // The particle is set on the opposite face itself; the overshoot of 2.5 is not carried over.
    // The y coordinate is within range and stays as it was.
    EXPECT_EQ(wrap.First().position.x, -2.0f);
    EXPECT_EQ(wrap.First().position.y, 1.0f);
}

// Each record owns the tag slot of the same index, and the slots of one object's particles form a
// list that starts in the object. Stamping the object walks that list, so a particle passes the
// tag test only if its slot carries the frame number asked for.
TEST(ParticleSystem, TaggedParticlesJoinTheirObjectsSlotList) {
    TextSystem t("MaxParticlesLowDetail = 4\nDefaultLifespan = 1\nTagRender\nPositionUpdater = { }");
    ASSERT_EQ(t.system.tagSlots.size(), 4u);
    CBoundedObject object;
    t.system.Emit(CXForm(), CVector3(), 1.0f, &object, CColor());
    t.system.Emit(CXForm(), CVector3(), 1.0f, &object, CColor());
    t.system.Emit(CXForm(), CVector3(), 1.0f, nullptr, CColor());
    // The newest particle's slot is the head. The third particle has no object, so it joins no
    // list and the stamp below does not reach it.
    EXPECT_EQ(object.frameStampRecords, &t.system.tagSlots[1]);
    object.StampFrameRecords(1234);
    EXPECT_TRUE(t.system.PassesTagTest(0, 1234));
    EXPECT_TRUE(t.system.PassesTagTest(1, 1234));
    EXPECT_FALSE(t.system.PassesTagTest(2, 1234));
    t.system.KillParticle(t.system.Particle(1));
    t.system.Update(0.01f);
    // When the head particle dies its slot is unlinked, the object points at the remaining slot 0,
    // and the freed slot's stamp goes back to a value that does not match the old frame.
    EXPECT_EQ(object.frameStampRecords, &t.system.tagSlots[0]);
    EXPECT_EQ(t.system.tagSlots[1].stamp, 0xFFFFFFFFu);
    // The object holds a pointer into the system's slot array, so clearing the particles must also
    // empty the object's list.
    t.system.ClearParticles();
    EXPECT_EQ(object.frameStampRecords, nullptr);
}

// The box spans the emitter at (1, 1, 1) and the particle at (3, -2, 1), then grows by 0.5 on each
// side. In y that is -2 - 0.5 = -2.5 up to 1 + 0.5 = 1.5.
TEST(ParticleSystem, BoundsCoverTheEmitterAndEveryParticleGrownByTheLargestSize) {
    TextSystem t("MaxParticlesLowDetail = 4\nDefaultParticleSize = 0.5\nPositionUpdater = { }", nullptr,
                 CXForm(CVector3(1, 1, 1)));
    t.EmitAt({3, -2, 1});
    const CBoundingBox b = t.system.GetBounds();
    EXPECT_EQ(b.minimum, CVector3(0.5f, -2.5f, 0.5f));
    EXPECT_EQ(b.maximum, CVector3(3.5f, 1.5f, 1.5f));
}

// Without animation the particle's index modulo the texture count chooses: index 4 of three
// textures gives entry 1.
TEST(ParticleSystem, TexturesPlayByIndexOrOverLife) {
    TextSystem t("MaxParticlesLowDetail = 8\nPositionUpdater = { }");
    CTexture a, b, c, d;
    t.system.textures = {&a, &b, &c};
    for (int i = 0; i < 7; ++i) t.EmitAt({});
    EXPECT_EQ(t.system.TextureFor(t.system.Particle(0), 0), &a);
    EXPECT_EQ(t.system.TextureFor(t.system.Particle(3), 3), &a);
    EXPECT_EQ(t.system.TextureFor(t.system.Particle(4), 4), &b);
    TextSystem animated("MaxParticlesLowDetail = 8\nAnimateTextures\nPositionUpdater = { }");
    animated.system.textures = {&a, &b, &c, &d};
    animated.EmitAt({});
    ParticleRecord& p = animated.First();
    const struct {
        float life;
        CTexture* texture;
    } cases[] = {{1.0f, &a}, {0.8f, &a}, {0.7f, &b}, {0.4f, &c}, {0.2f, &d}, {0.0f, &d}};
    // With animation the elapsed share of life chooses: at life 0.7 it is 0.3 * 4 = 1.2, so entry
    // 1. At life 0 the product is 4, one past the end, and the last texture is kept.
    for (const auto& k : cases) {
        p.life = k.life;
        EXPECT_EQ(animated.system.TextureFor(p, 0), k.texture) << k.life;
    }
}

using NamedSystems = effectstest::RegistryTest;

// A name with a backslash finds the file stored with a forward slash. A resource index of 0 or
// more marks a template from the registry, and such a system is rebuilt in place by ReloadAll,
// pool size included, while staying in the live list.
TEST_F(NamedSystems, ARegisteredFileIsFoundAndReloadedWithItsNewText) {
    folder.Put("fx/puff.psys", "Name = puff\nMaxParticlesLowDetail = 5\nPositionUpdater = { }");
    CParticleSystem s;
    ASSERT_TRUE(CreateParticleSystemByName(s, "fx\\puff.psys", nullptr, CXForm(), 1.0f));
    EXPECT_STREQ(s.GetTemplate().name, "puff");
    EXPECT_GE(s.resourceIndex, 0);
    EXPECT_EQ(s.capacity, 5u);
    folder.Put("fx/puff.psys", "Name = puff2\nMaxParticlesLowDetail = 7\nPositionUpdater = { }");
    GetParticleSystemManager().ReloadAll();
    EXPECT_STREQ(s.GetTemplate().name, "puff2");
    EXPECT_EQ(s.capacity, 7u);
    EXPECT_EQ(GetParticleSystemManager().liveSystems.front(), &s);
}

// Asking twice for the same absent name fails both times but logs one line, so an effect requested
// every frame does not flood the log.
TEST_F(NamedSystems, AMissingSystemIsReportedOnceAndTheSystemStaysEmpty) {
    CParticleSystem s;
    EXPECT_FALSE(CreateParticleSystemByName(s, "fx/nothing.psys", nullptr, CXForm(), 1.0f));
    EXPECT_FALSE(CreateParticleSystemByName(s, "fx/nothing.psys", nullptr, CXForm(), 1.0f));
    EXPECT_FALSE(s.HasTemplate());
    size_t count = 0;
    // The search resumes one character past the last match, so a repeated message would be
    // counted.
    for (size_t at = log.find("Particle System Not Found: fx/nothing.psys\n"); at != std::string::npos;
         at = log.find("Particle System Not Found: fx/nothing.psys\n", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    // A registered file of another kind is no template either.
    folder.Put("fx/spark.tex", "pixels");
    EXPECT_FALSE(CreateParticleSystemByName(s, "fx/spark.tex", nullptr, CXForm(), 1.0f));
}

// Attach points of the owner mesh can carry compiled templates, matched by name without regard to
// case. Such a system has resource index -1, and Reload leaves its template block where it is.
TEST_F(NamedSystems, AnEmbeddedTemplateIsFoundInTheOwnerMeshAndNeverReloaded) {
    ShadedMesh mesh;
    MeshAttachPoint broken;
    broken.id = 64;
    const std::vector<uint8_t> good = CompileParticleSystem("Name = Flame\nMaxParticlesLowDetail = 2\nPositionUpdater = { }");
    broken.SetBlob(good.data(), uint32_t(good.size() - 1));  // cut short: refused, the next one is used
    mesh.attachPoints.push_back(broken);
    MeshAttachPoint point;
    point.id = 64;
    point.SetBlob(good.data(), uint32_t(good.size()));
    mesh.attachPoints.push_back(point);
    CMeshInstance instance;
    instance.mesh = &mesh;
    CParticleSystem s;
    ASSERT_TRUE(CreateParticleSystemByName(s, "flame", &instance, CXForm(), 1.0f));
    EXPECT_EQ(s.resourceIndex, -1);
    EXPECT_EQ(s.ownerMesh, &instance);
    const uint8_t* block = s.GetTemplateBlock();
    s.Reload();
    EXPECT_EQ(s.GetTemplateBlock(), block);
    s.Release();
    // The mesh is a local that the instance only points to. The pointer is cleared after the
    // system is released, so the instance's destructor finds no mesh to act on.
    instance.mesh = nullptr;
}

// Ping-pong plays four frames as 0 1 2 3 2 1. Neither end is repeated, so the next loop starts
// cleanly at 0, and two loops give 12 entries.
TEST_F(NamedSystems, TexturesComeFromTheSourceArtGroupWithPingPongAndLoops) {
    for (int i = 1; i <= 4; ++i) folder.Put("fx/smoke" + std::to_string(i) + ".tex", "pixels");
    folder.Put("fx/smoke.psys", "Name = smoke\nSourceArt = fx/smoke*.tex\nAnimateTextures\nAnimateTexturesPingPong\n"
                                "AdditiveTextures\nNumTextureAnimationLoops = 2\nPositionUpdater = { }");
    CParticleSystem s;
    ASSERT_TRUE(CreateParticleSystemByName(s, "fx/smoke.psys", nullptr, CXForm(), 1.0f));
    std::string pattern = "fx/smoke*.tex";
    const int32_t group = registry->Register(pattern);
    void* const* frames = registry->GetVariants(group);
    ASSERT_NE(frames, nullptr);
    std::vector<CTexture*> expected;
    for (int round = 0; round < 2; ++round)
        for (int i : {0, 1, 2, 3, 2, 1}) expected.push_back(static_cast<CTexture*>(frames[i]));
    EXPECT_EQ(s.textures, expected);
    // The blend and depth flags are set on the registry's own textures, the same objects the
    // system's list points to.
    for (int i = 0; i < 4; ++i) {
        const uint32_t flags = static_cast<CTexture*>(frames[i])->flags;
        EXPECT_EQ(flags & TextureFlags::BlendPreset, 0x100000u);
        EXPECT_NE(flags & TextureFlags::NoDepthWrite, 0u);
    }
    CParticleSystem bare;
    ASSERT_TRUE(CreateParticleSystemByName(bare, "fx/smoke.psys", nullptr, CXForm(), 1.0f));
    CParticleSystem noArt;
    folder.Put("fx/plain.psys", "Name = plain\nPositionUpdater = { }");
    ASSERT_TRUE(CreateParticleSystemByName(noArt, "fx/plain.psys", nullptr, CXForm(), 1.0f));
    // Without SourceArt the list holds one null entry and is not empty.
    EXPECT_EQ(noArt.textures, std::vector<CTexture*>{nullptr});
}

// Each file spawns the other, so creating children would recurse without end. The limit stops the
// chain and logs it, yet the outermost system is still created.
TEST_F(NamedSystems, ChildrenNamingEachOtherStopAtTheNestingLimit) {
    folder.Put("fx/a.psys", "Name = a\nMaxParticlesLowDetail = 2\nParticleSpawner = { SpawnSystemName = fx/b.psys }");
    folder.Put("fx/b.psys", "Name = b\nMaxParticlesLowDetail = 2\nParticleSpawner = { SpawnSystemName = fx/a.psys }");
    CParticleSystem s;
    ASSERT_TRUE(CreateParticleSystemByName(s, "fx/a.psys", nullptr, CXForm(), 1.0f));
    EXPECT_NE(log.find("ParticleSystem: Child Systems Nested Too Deeply At "), std::string::npos);
    EXPECT_LE(GetParticleSystemManager().liveSystems.size(), 10u);
}

}  // namespace

namespace {

using DebugKeys = effectstest::RegistryTest;

TEST_F(DebugKeys, HoldingControlShiftTWritesTheTemplateFileEveryTick) {
    // The null backend lets a window and its key events exist without a real display.
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    platform::WindowHandle window = platform::CreateMainWindow(
        "RiverEvo", 64, 48, [](platform::WindowHandle w, const platform::Message& m) { return platform::DefWindowProc(w, m); });
    ASSERT_TRUE(window);
    // Presses or releases Control (17), Shift (16) and T, then pumps events so that the key state
    // is up to date before the next check.
    const auto hold = [](bool down) {
        for (uint32_t vk : {17u, 16u, uint32_t('T')}) down ? platform::InjectKeyDown(vk) : platform::InjectKeyUp(vk);
        platform::PumpEvents();
    };
    hold(true);
    CParticleSystemManager::HandleDebugKeys(0.033f);
    EXPECT_FALSE(folder.Has("TemplateParticleSystem.PSYS"));  // only with engine debugging
    DebugEngineOn = 1;
    CParticleSystemManager::HandleDebugKeys(0.033f);
    EXPECT_EQ(folder.Get("TemplateParticleSystem.PSYS"), BuildTemplateFileText());
    // Overwriting the file makes the next write visible: if only the key press itself counted, the
    // text would still read "old".
    folder.Put("TemplateParticleSystem.PSYS", "old");
    CParticleSystemManager::HandleDebugKeys(0.033f);  // still held: written again
    EXPECT_EQ(folder.Get("TemplateParticleSystem.PSYS"), BuildTemplateFileText());
    hold(false);
    folder.Put("TemplateParticleSystem.PSYS", "old");
    CParticleSystemManager::HandleDebugKeys(0.033f);
    EXPECT_EQ(folder.Get("TemplateParticleSystem.PSYS"), "old");
    // The debug flag and the key state are global, so both are put back before another test runs.
    DebugEngineOn = 0;
    platform::ResetKeyState();
    // The fixture owns its world: the shell's reset would delete the current world.
    SetCurrentWorld(nullptr);
    testsupport::ResetEngineState();
}

}  // namespace
