// The contact-effect table as the file reads, contacts aimed and fired, and the smoke puffs'
// look, ageing and bound.
#include <gtest/gtest.h>

#include <string>

#include "engine/effects/EffectsManager.h"
#include "engine/physics/SurfaceMaterial.h"
#include "engine/physics/TerrainPolygon.h"
#include "platform/FileSystem.h"
#include "tests/engine/effects/ParticleTestSupport.h"

namespace {

using effectstest::RegistryTest;

// Indices into the surface material table. The statements below name the same materials as
// CONCRETE, WOOD, METAL_SOLID and DEFAULT_WHEEL, so a change in the order of that table breaks
// these tests.
constexpr uint32_t kConcrete = 0, kWood = 11, kMetal = 12, kWheel = 19;

// Gives each test a manager with an empty contact table and two particle files, of equal content
// but different names, that statements can refer to. The tests fill the table through
// ParseContactEffects and read it back by material pair.
class ContactTableTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        for (const char* name : {"sparks.psys", "dust.psys"}) {
            const std::string text = effectstest::kSparksText;
            ASSERT_TRUE(platform::WriteWholeFile(name, std::vector<uint8_t>(text.begin(), text.end())));
        }
        manager = std::make_unique<CEffectsManager>();
        // Building the manager reports the missing contact file, so the log is emptied here to let
        // a test compare it with exactly the messages it causes.
        log.clear();
    }
    void TearDown() override {
        // The manager goes first, while what the base class set up for it still exists.
        manager.reset();
        RegistryTest::TearDown();
    }
    size_t Count(uint32_t a, uint32_t b) const { return manager->Entries(a, b).size(); }
    std::unique_ptr<CEffectsManager> manager;
};

TEST_F(ContactTableTest, MissingFileLeavesAnEmptyTableAndIsReported) {
    CEffectsManager other;
    // Even without a file the table is sized for every surface material, so a lookup by a valid
    // pair finds an empty list.
    EXPECT_EQ(other.materialCount, GetSurfaceMaterialCount());
    EXPECT_TRUE(other.sharedSystems.empty());
    EXPECT_NE(log.find("Error Loading File: 'data\\particles\\contacteffects\\contacteffects.ini'"), std::string::npos);
}

TEST_F(ContactTableTest, StatementsLoadInAnyCaseWithOrWithoutTheClosingParenthesis) {
    manager->ParseContactEffects(
        "ContactParticles = ( SLIDING, metal_solid, Wood, sparks.psys )\n"
        "contactPARTICLES = ( impact, DEFAULT_WHEEL, concrete, dust.psys\n"
        "contactparticles = ( sliding, METAL_SOLID, METAL_SOLID, sparks.psys )\n"
        "// contactparticles = ( impact, METAL_SOLID, WOOD, dust.psys )\n"
        "contactparticles = ( sliding, METAL_SOLID, WOOD, sparks.psys )\n");
    // The second statement lacks its closing parenthesis and still loads without a message.
    EXPECT_EQ(log, "");
    // Both orders of a pair hold the entries, in file order; a material with itself once.
    ASSERT_EQ(Count(kMetal, kWood), 2u);
    EXPECT_EQ(Count(kWood, kMetal), 2u);
    EXPECT_EQ(manager->Entries(kMetal, kWood)[0].type, ContactType::Sliding);
    EXPECT_EQ(Count(kWheel, kConcrete), 1u);
    // The statement names the wheel first; asking with concrete first reaches the same entry.
    EXPECT_EQ(manager->Entries(kConcrete, kWheel)[0].type, ContactType::Impact);
    EXPECT_EQ(Count(kMetal, kMetal), 1u);
    // One shared system per particle file, however many lines name it.
    ASSERT_EQ(manager->sharedSystems.size(), 2u);
    EXPECT_EQ(manager->Entries(kMetal, kWood)[0].system, manager->Entries(kMetal, kMetal)[0].system);
    EXPECT_NE(manager->Entries(kMetal, kWood)[0].system, manager->Entries(kWheel, kConcrete)[0].system);
}

TEST_F(ContactTableTest, EachMalformedStatementIsReportedAndSkipped) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The rows break one element at a time, in reading order: '=', the opening parenthesis, a
    // comma, the contact type, each material, the particle file. The first three share one
    // message, while a bad material or file is quoted back.
    const Case cases[] = {
        {"contactparticles ( sliding, WOOD, WOOD, sparks.psys )", "ContactParticles Parse Error!\n"},
        {"contactparticles = sliding, WOOD, WOOD, sparks.psys )", "ContactParticles Parse Error!\n"},
        {"contactparticles = ( sliding WOOD, WOOD, sparks.psys )", "ContactParticles Parse Error!\n"},
        {"contactparticles = ( grinding, WOOD, WOOD, sparks.psys )", "ContactParticles Parse Error - Bad Contact Type!\n"},
        {"contactparticles = ( sliding, BALSA, WOOD, sparks.psys )",
         "ContactParticles Parse Error! Bad Material Type 'BALSA'\n"},
        {"contactparticles = ( sliding, WOOD, CHEESE, sparks.psys )",
         "ContactParticles Parse Error! Bad Material Type 'CHEESE'\n"},
        {"contactparticles = ( sliding, WOOD, WOOD, missing.psys )",
         "ContactParticles Parse Error - Bad Particle Reference 'missing.psys'!\n"},
    };
    for (const Case& c : cases) {
        // Loading again empties the table, without which the count of 1 below would grow by one
        // with each case. It also reports the missing file, so the log is cleared after it and not
        // before.
        manager->LoadContactEffects();
        log.clear();
        manager->ParseContactEffects((std::string(c.text) + "\ncontactparticles = ( impact, WOOD, WOOD, dust.psys )\n").c_str());
        // Comparing the whole log also proves that a bad statement gives one message and that the
        // good one after it gives none.
        EXPECT_EQ(log, c.message) << c.text;
        // Nothing of the bad statement is entered; the next one still loads.
        ASSERT_EQ(Count(kWood, kWood), 1u) << c.text;
        EXPECT_EQ(manager->Entries(kWood, kWood)[0].type, ContactType::Impact) << c.text;
    }
}

TEST_F(ContactTableTest, ContactsAimAlongTheDirectionOrTheNormalAndNeedBothMaterials) {
    manager->ParseContactEffects("contactparticles = ( impact, DEFAULT_WHEEL, WOOD, sparks.psys )\n"
                                 "contactparticles = ( sliding, DEFAULT_WHEEL, WOOD, dust.psys )\n");
    CStaticCollisionPrimative ground;
    CSurfaceMaterial wood = GetSurfaceMaterial(kWood);
    // The record holds a pointer to this local copy, so the copy has to live as long as contacts
    // are triggered on the surface.
    ground.record.material = &wood;
    CIntersectionResult contact;
    contact.point = CVector3(5, 6, 7);
    contact.normal = CVector3(0, 0, 1);
    // Entries keep file order, so index 0 is the impact line and index 1 the sliding one.
    CParticleSystem* impact = manager->Entries(kWheel, kWood)[0].system;
    CParticleSystem* sliding = manager->Entries(kWheel, kWood)[1].system;

    // The first material is passed as an index and the second comes from the record of the surface
    // that was hit. With a zero direction the effect aims along the contact normal, so row 0 of
    // its transform becomes (0, 0, 1).
    manager->TriggerSurfaceContact(ContactType::Impact, kWheel, &ground, contact, CVector3(), 1.0f, 0.0f);
    EXPECT_EQ(impact->localTransform.translation, contact.point);
    EXPECT_NEAR(impact->localTransform.row[0].z, 1.0f, 1e-5f);
    EXPECT_EQ(impact->tagTarget, &ground);
    // Only entries of the contact's type fire.
    EXPECT_EQ(sliding->tagTarget, nullptr);

    manager->TriggerSurfaceContact(ContactType::Impact, kWheel, &ground, contact, CVector3(3, 0, 0), 1.0f, 0.0f);
    // The direction (3, 0, 0) now wins over the normal and is brought to unit length, so the row
    // reads 1 and not 3.
    EXPECT_NEAR(impact->localTransform.row[0].x, 1.0f, 1e-5f);

    // A surface whose record names no material gives nothing.
    ground.record.material = nullptr;
    // The same pair has a sliding entry, so only the missing material can keep it from firing.
    manager->TriggerSurfaceContact(ContactType::Sliding, kWheel, &ground, contact, CVector3(1, 0, 0), 1.0f, 0.0f);
    EXPECT_EQ(sliding->tagTarget, nullptr);
}

// The shared systems have no other owner: the manager ages them as it draws, and only a contact
// runs their generators.
TEST_F(ContactTableTest, ContactBurstsAgeAndLeaveAsTheManagerDraws) {
    // TickGeneratorsSeparate keeps the system's own update from running its generator; without it
    // each draw below would add particles at the last contact point.
    const std::string text = std::string(effectstest::kSparksText) + "\nTickGeneratorsSeparate\n";
    ASSERT_TRUE(platform::WriteWholeFile("burst.psys", std::vector<uint8_t>(text.begin(), text.end())));
    manager->ParseContactEffects("contactparticles = ( sliding, METAL_SOLID, CONCRETE, burst.psys )\n");
    CParticleSystem* burst = manager->Entries(kMetal, kConcrete)[0].system;
    CStaticCollisionPrimative rail;
    CSurfaceMaterial concrete = GetSurfaceMaterial(kConcrete);
    rail.record.material = &concrete;
    CIntersectionResult contact;
    contact.normal = CVector3(0, 0, 1);

    manager->TriggerSurfaceContact(ContactType::Sliding, kMetal, &rail, contact, CVector3(2, 0, 0), 2.0f, 0.2f);
    // The trigger itself emits, before any draw, so this count is the upper limit for what
    // follows.
    const uint32_t born = burst->activeCount;
    ASSERT_GT(born, 0u);
    // AdvanceTo takes a point in time and not a step, so the second call moves the effects on by
    // 0.1 s.
    manager->AdvanceTo(10.0);
    manager->AdvanceTo(10.1);
    EXPECT_LE(burst->activeCount, born) << "the last contact point keeps emitting";
    // Well past the longest life, a long stall taken in short steps.
    for (double t = 10.1; t < 14.0; t += 0.5) manager->AdvanceTo(t);
    EXPECT_EQ(burst->activeCount, 0u);
}

// ---- Smoke ---------------------------------------------------------------------------------

class SmokeTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        // The log is not emptied here as it is in the contact fixture, because the texture test
        // reads the messages that building the manager leaves in it.
        manager = std::make_unique<CEffectsManager>();
    }
    void TearDown() override {
        manager.reset();
        RegistryTest::TearDown();
    }
    CSmokeManager& Smoke() { return manager->smoke; }
    std::unique_ptr<CEffectsManager> manager;
};

TEST_F(SmokeTest, MissingTexturesAreReportedPerKind) {
    for (const char* kind : {"fireball", "smoke", "steam", "gunsmoke"})
        EXPECT_NE(log.find(std::string("CSmokeManager: No ") + kind + " texture found\n"), std::string::npos) << kind;
    EXPECT_EQ(Smoke().budget, 400.0f);
    EXPECT_EQ(manager->quads.budget, 200.0f);
}

TEST_F(SmokeTest, PuffsChangeWithAgeAndLeaveWhenSpent) {
    Smoke().AddPuff(SmokeKind::Fireball, CVector3(1, 2, 3), CVector3(0, 0, 2), 1, 2.0f, 3.0f, 1.0f, nullptr);
    // The reference is good only while the puff lives, so nothing reads it after the last Advance,
    // which removes the puff.
    SmokePuff& puff = Smoke().puffs[SmokeKind::Fireball].front();
    // Born opaque white at 0.2 of its size, living duration x 0.8 seconds.
    EXPECT_EQ(Smoke().PuffColor(0, puff), CColor(255, 255, 255, 255));
    EXPECT_FLOAT_EQ(Smoke().PuffSize(0, puff), 0.6f);
    EXPECT_FLOAT_EQ(puff.remainingLife, 1.6f);
    Smoke().Advance(0.8f);
    EXPECT_GT(puff.position.z, 3.0f);
    // Half of the 1.6 s is left, and 255 x 0.5 = 127.5 is rounded up to 128.
    EXPECT_EQ(Smoke().PuffColor(0, puff).alpha, 128);
    // The size factor grows with the spent part of the life: 0.2 + 0.6 x 0.5 = 0.5, so a puff of
    // size 3 is drawn at 1.5.
    EXPECT_FLOAT_EQ(Smoke().PuffSize(0, puff), 3.0f * (0.2f + 0.6f * 0.5f));
    // 0.8 + 0.81 passes 1.6 by a small margin, so the result does not hang on float rounding at
    // the exact end.
    Smoke().Advance(0.81f);
    EXPECT_EQ(Smoke().PuffCount(), 0u);
}

TEST_F(SmokeTest, TextureFramesFollowTheLife) {
    CTexture a, b, c;
    CTexture* frames[3] = {&a, &b, &c};
    Smoke().kinds[SmokeKind::Smoke].variants = frames;
    Smoke().kinds[SmokeKind::Smoke].variantCount = 3;
    SmokePuff puff;
    // With an inverse life of 1 the remaining life is also the remaining fraction.
    puff.inverseLife = 1.0f;
    const std::pair<float, CTexture*> cases[] = {{1.0f, &a}, {0.7f, &a}, {0.6f, &b}, {0.34f, &b}, {0.3f, &c}, {0.0f, &c}};
    // The frame is the spent fraction times the frame count, rounded down: 0.7 left gives 0.3 x 3
    // = 0.9, the first frame, and 0.6 left gives 1.2, the second. At 0 left the product is 3, one
    // past the end, and the last frame is held.
    for (const auto& [remaining, frame] : cases) {
        puff.remainingLife = remaining;
        EXPECT_EQ(Smoke().PuffTexture(SmokeKind::Smoke, puff), frame) << remaining;
    }
    // The frames are local to this test, so the manager must not keep a pointer to them when it is
    // torn down.
    Smoke().kinds[SmokeKind::Smoke].variants = nullptr;
    Smoke().kinds[SmokeKind::Smoke].variantCount = 0;
}

TEST_F(SmokeTest, AStreamOfPuffsStaysWithinTheBudget) {
    // Two kinds take turns, which shows that they share one budget. The duration of 1000 rules out
    // ageing, so only the budget can remove a puff.
    for (int i = 0; i < 5000; ++i)
        Smoke().AddPuff(uint32_t(i % 2), CVector3(), CVector3(), 0, 1000.0f, 1.0f, 0.0f, nullptr);
    EXPECT_EQ(Smoke().PuffCount(), 400u);
    // The newest stay.
    EXPECT_EQ(Smoke().puffs[0].size() + Smoke().puffs[1].size(), 400u);
}

TEST_F(SmokeTest, PuffsAndTheirEmittersLetGoOfEachOther) {
    auto emitter = std::make_unique<CBoundedObject>();
    // Durations of 1 and 9 let a single step of one second end the first puff and spare the
    // second.
    Smoke().AddPuff(SmokeKind::Steam, CVector3(), CVector3(), 0, 1.0f, 1.0f, 0.0f, emitter.get());
    Smoke().AddPuff(SmokeKind::Steam, CVector3(), CVector3(), 0, 9.0f, 1.0f, 0.0f, emitter.get());
    ASSERT_NE(emitter->frameStampRecords, nullptr);
    // The first puff dies: the emitter's list keeps only the second.
    Smoke().Advance(1.0f);
    ASSERT_EQ(Smoke().PuffCount(), 1u);
    // The emitter's list runs through link records stored inside the puffs themselves, so a puff
    // must be unlinked before its memory is given up and must not move while it is linked.
    EXPECT_EQ(emitter->frameStampRecords, &Smoke().puffs[SmokeKind::Steam].front().link);
    EXPECT_EQ(emitter->frameStampRecords->next, nullptr);
    // The emitter goes first: the puff stays, its link cleared.
    emitter.reset();
    ASSERT_EQ(Smoke().PuffCount(), 1u);
    // This stamp and a null linkBack are the unlinked state. A link still pointing into the
    // destroyed emitter would be followed when the puff dies later.
    EXPECT_EQ(Smoke().puffs[SmokeKind::Steam].front().link.stamp, 0xFFFFFFFFu);
    EXPECT_EQ(Smoke().puffs[SmokeKind::Steam].front().link.linkBack, nullptr);
}

}  // namespace
