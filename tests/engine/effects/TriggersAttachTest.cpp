// Level triggers by kind and schedule, their lifetime across levels, the attach-effect records
// byte for byte, the loader, and the emission functions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/effects/AttachObject.h"
#include "engine/effects/StaticTerrainAttachment.h"
#include "engine/effects/Triggers.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "tests/engine/effects/ParticleTestSupport.h"

namespace {

using effectstest::RegistryTest;

// Builds the data of a trigger placement: 32 bytes whose last four hold the number of texts, then
// the texts, each closed by a NUL. The trigger tests hang such data on a mesh instance, pass it to
// LoadLevelTriggers, and then step UpdateTriggers and read values back by id from the registry
// that the world's reset empties. The attach-effect tests go from text to bytes with
// CompileAttachEffect, join entries with BuildAttachEffectData and let a carrier load them from a
// placement. The emission tests call the interval, colour and puff functions directly with chosen
// times and values.
std::vector<uint8_t> TriggerData(const std::vector<std::string>& texts) {
    std::vector<uint8_t> out(32, 0);
    const uint32_t n = uint32_t(texts.size());
    std::memcpy(out.data() + 28, &n, 4);
    // The length of size() + 1 takes in the string's own NUL, which separates this text from the
    // next.
    for (const std::string& t : texts) out.insert(out.end(), t.c_str(), t.c_str() + t.size() + 1);
    return out;
}

// A mesh instance at the origin whose mesh carries one trigger placement at `at`, with the box
// lo..hi round it and the radius.
struct TriggerMesh {
    TriggerMesh(const CVector3& at, const CVector3& lo, const CVector3& hi, float radius,
                const std::vector<std::string>& texts) {
        MeshAttachPoint p;
        p.id = 61;
        p.xform = CXForm(at);
        // The rows of the transform carry no rotation here: the first two are the box corners
        // relative to the placement's position, and the x of the third is the radius.
        p.xform.row[0] = lo, p.xform.row[1] = hi, p.xform.row[2] = CVector3(radius, 0, 0);
        const std::vector<uint8_t> data = TriggerData(texts);
        p.SetBlob(data.data(), uint32_t(data.size()));
        mesh.attachPoints.push_back(p);
        instance.mesh = &mesh;
    }
    // The mesh is a member of this struct and not the instance's own, so the pointer is cleared
    // before the instance's destructor runs.
    ~TriggerMesh() { instance.mesh = nullptr; }
    ShadedMesh mesh;
    CMeshInstance instance;
};

// A world with a level's effects, whose manager holds the triggers.
class TriggerTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        world.world->ResetForLevel();
    }
    // Returns the registry's own list and not a copy, so an index into it follows the current load
    // order.
    const std::vector<CTrigger*>& Registered() { return GetTriggerRegistry()->triggers; }
};

TEST_F(TriggerTest, TheFactoryMakesTheSixKindsAndSkipsOtherWords) {
    // Type words match in any case, as PROX_CAM and Inverse show. Id 7 has an unknown type and id
    // 8 has none, so eight texts give six triggers, and id 6 ends up at index 5.
    TriggerMesh m({}, {}, {}, 1.0f,
                  {"id=1 type=script camID=4", "id=2 type=PROX_CAM", "id=3 type=prox_avatar moving",
                   "id=4 type=units_destroyed", "id=5 type=prox_object", "id=6 type=Inverse targetID=1",
                   "id=7 type=prox_rocket", "id=8"});
    std::vector<CTrigger*> made;
    LoadLevelTriggers(&m.instance, 0, &made);
    // An assertion rather than an expectation, because the indexing below would run off a shorter
    // list.
    ASSERT_EQ(made.size(), 6u);
    EXPECT_NE(dynamic_cast<CScriptTrigger*>(made[0]), nullptr);
    EXPECT_NE(dynamic_cast<CCameraProximityTrigger*>(made[1]), nullptr);
    EXPECT_NE(dynamic_cast<CLocalAvatarProximityTrigger*>(made[2]), nullptr);
    EXPECT_EQ(static_cast<CLocalAvatarProximityTrigger*>(made[2])->moving, 1);
    EXPECT_NE(dynamic_cast<CPortalUnitsDestroyedTrigger*>(made[3]), nullptr);
    EXPECT_EQ(made[4]->intervalMask, 16u);
    EXPECT_EQ(static_cast<CInverseTrigger*>(made[5])->targetId, 1);
    EXPECT_EQ(Registered().size(), 6u);
    EXPECT_EQ(FindTriggerById(7), nullptr);
}

TEST_F(TriggerTest, CameraProximityCountsTheBoxFacesButNotTheRadius) {
    TriggerMesh box({10, 10, 10}, {-2, -2, -2}, {2, 2, 2}, 3.0f, {"id=1 type=prox_cam", "id=2 type=prox_cam moving"});
    LoadLevelTriggers(&box.instance, 0, nullptr);
    struct Case {
        CVector3 eye;
        float still, moving;
    };
    // The still trigger tests the box, whose face at 10 + 2 = 12 belongs to it. The moving one
    // tests the distance to the centre, which must be under 3: an eye at x = 12.01 is 2.01 away
    // and counts, while one at x = 13 is exactly 3 away and does not.
    const Case cases[] = {{{12, 10, 10}, 1, 1}, {{12.01f, 10, 10}, 0, 1}, {{13, 10, 10}, 0, 0}, {{10, 10, 10}, 1, 1},
                          {{10, 12.9f, 10}, 0, 1}};
    for (const Case& c : cases) {
        world.Look(c.eye, c.eye + CVector3(1, 0, 0));
        UpdateTriggers();
        EXPECT_EQ(GetTriggerValueById(1), c.still) << c.eye.x << "," << c.eye.y;
        EXPECT_EQ(GetTriggerValueById(2), c.moving) << c.eye.x << "," << c.eye.y;
    }
}

TEST_F(TriggerTest, InverseAndDuplicateIds) {
    // An inverse trigger gives 1 minus its target's value, and an unknown target counts as 0. The
    // second id 1 therefore finds the first one and not itself, and becomes 1 - 1 = 0.
    TriggerMesh m({}, {}, {}, 0.0f, {"id=1 type=inverse targetID=9", "id=1 type=inverse targetID=1", "id=2 type=inverse targetID=1"});
    LoadLevelTriggers(&m.instance, 0, nullptr);
    UpdateTriggers();
    // The first id 1 has an unknown target: 1.0; lookups by id find it.
    EXPECT_EQ(GetTriggerValueById(1), 1.0f);
    EXPECT_EQ(GetTriggerValueById(2), 0.0f);
    FindTriggerById(1)->value = 0.25f;
    // Evaluates id 2 alone, since a full update would first put the value set by hand back to 1.
    // The result is 1 - 0.25 = 0.75.
    Registered()[2]->Evaluate();
    EXPECT_EQ(GetTriggerValueById(2), 0.75f);
    EXPECT_EQ(GetTriggerValueById(42), 0.0f);
}

TEST_F(TriggerTest, MaskedTriggersRunOnTheSecondHalfOfEvery32Ticks) {
    TriggerMesh m({}, {}, {}, 0.0f, {"id=1 type=inverse targetID=5"});
    LoadLevelTriggers(&m.instance, 0, nullptr);
    CTrigger* t = FindTriggerById(1);
    // The trigger runs only on ticks whose number has this bit set, which are 16 to 31 and 48 to
    // 63 of the 64 stepped here.
    t->intervalMask = 16;
    std::vector<uint32_t> evaluated;
    for (uint32_t tick = 1; tick <= 64; ++tick) {
        // The unknown target makes every evaluation give 1, so clearing the value first shows
        // whether this very tick evaluated the trigger.
        t->value = 0.0f;
        UpdateTriggers();
        if (t->value == 1.0f) evaluated.push_back(GetTriggerRegistry()->tickCounter);
    }
    ASSERT_EQ(evaluated.size(), 32u);
    EXPECT_EQ(evaluated.front(), 16u);
    EXPECT_EQ(evaluated[15], 31u);
    EXPECT_EQ(evaluated[16], 48u);
    EXPECT_EQ(evaluated.back(), 63u);
}

TEST_F(TriggerTest, UnitsDestroyedChecksItsPortalEveryTwoSeconds) {
    TriggerMesh m({}, {}, {}, 0.0f, {"id=1 type=units_destroyed portalID=3 numUnits=2"});
    LoadLevelTriggers(&m.instance, 0, nullptr);
    CPortal portal;
    portal.id = 3;
    portal.unitsMade = 3;
    // Destroyed units are those made less those alive: 3 - 2 = 1, short of the two the trigger
    // asks for.
    portal.liveUnits = {1, 2};
    GetTriggerRegistry()->portals.push_back(&portal);
    // At half a second a tick, four updates use up the two seconds between checks and the fifth
    // checks again.
    world.world->dt = 0.5f;
    UpdateTriggers();  // checks at once: one of three destroyed
    EXPECT_EQ(GetTriggerValueById(1), 0.0f);
    // Now 3 - 1 = 2 units are destroyed, which is enough, but the value must stay 0 until the next
    // check is due.
    portal.liveUnits = {1};
    for (int i = 0; i < 4; ++i) {
        UpdateTriggers();  // counting down the two seconds
        EXPECT_EQ(GetTriggerValueById(1), 0.0f) << i;
    }
    UpdateTriggers();
    EXPECT_EQ(GetTriggerValueById(1), 1.0f);
}

TEST_F(TriggerTest, TriggersThatCanNeverFireAreReportedOnce) {
    TriggerMesh m({}, {}, {}, 0.0f, {"id=1 type=script camID=4", "id=2 type=units_destroyed portalID=8"});
    LoadLevelTriggers(&m.instance, 0, nullptr);
    for (int i = 0; i < 100; ++i) UpdateTriggers();
    // Counts how often a message occurs in the log, so a report repeated on each update would show
    // up as more than one.
    const auto count = [&](const char* what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("No script camera 4 for trigger 1"), 1u);
    EXPECT_EQ(count("No portal 8 for trigger 2"), 1u);
}

TEST_F(TriggerTest, TenLevelsInARowLeaveOnlyTheLastLevelsTriggers) {
    std::vector<std::unique_ptr<TriggerMesh>> levels;
    for (int level = 0; level < 10; ++level) {
        // The reset has to come before the earlier level's mesh is freed below, because triggers
        // keep a pointer to their instance. It empties the registry and puts the tick counter back
        // to 0.
        world.world->ResetForLevel();
        EXPECT_TRUE(Registered().empty()) << level;
        EXPECT_EQ(GetTriggerRegistry()->tickCounter, 0u);
        // The earlier level's instance is gone with it.
        levels.clear();
        levels.push_back(std::make_unique<TriggerMesh>(CVector3(), CVector3(-1, -1, -1), CVector3(1, 1, 1), 1.0f,
                                                       std::vector<std::string>{"id=1 type=prox_cam", "id=2 type=prox_cam moving"}));
        LoadLevelTriggers(&levels.back()->instance, 0, nullptr);
        world.Look({0, 0, 0}, {1, 0, 0});
        UpdateTriggers();
        ASSERT_EQ(Registered().size(), 2u);
        // A trigger left from an earlier level would point at another instance, so this finds
        // leftovers that the count alone might not.
        for (CTrigger* t : Registered()) EXPECT_EQ(t->instance, &levels.back()->instance);
        EXPECT_EQ(GetTriggerValueById(1), 1.0f);
    }
}

TEST_F(TriggerTest, TriggerTextsDoNotRunPastTheirData) {
    TriggerMesh m({}, {}, {}, 0.0f, {"type=inverse id=1 "});
    std::vector<uint8_t>& data = m.mesh.attachPoints[0].data;
    // The count claims a million texts where there is one, so reading has to end with the data and
    // not with the count.
    const uint32_t claimed = 1000000;
    std::memcpy(data.data() + 28, &claimed, 4);
    data.pop_back();  // the last text loses its NUL
    // The X takes the place of the closing NUL, so the text ends only where the data does. The
    // space before it keeps the X from joining the id, which still reads as 1.
    data.push_back('X');
    std::vector<CTrigger*> made;
    LoadLevelTriggers(&m.instance, 0, &made);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->id, 1);
}

// ---- Attach effects ------------------------------------------------------------------------

template <class T>
void Put(std::vector<uint8_t>& r, size_t at, T v) {
    // Copies bytes instead of writing through a cast pointer, because some fields, such as the
    // float at 34 in a sound record, are not aligned. The vector does not grow, so the caller must
    // size it first.
    std::memcpy(r.data() + at, &v, sizeof v);
}

std::vector<uint8_t> Header(size_t length, int32_t trigger, int32_t event, int32_t interval, float on, float off,
                            float phase) {
    std::vector<uint8_t> r(length, 0);
    // The header is six fields of 4 bytes, 24 bytes in all. What lies beyond them stays zero for
    // the caller to fill.
    Put(r, 0, trigger), Put(r, 4, event), Put(r, 8, interval), Put(r, 12, on), Put(r, 16, off), Put(r, 20, phase);
    return r;
}

std::vector<uint8_t> Record(const std::vector<uint8_t>& entry, const char* kind) {
    // An entry starts with its kind's name and a NUL, which are dropped here, so offsets in the
    // expected records count from the header.
    return std::vector<uint8_t>(entry.begin() + long(std::strlen(kind) + 1), entry.end());
}

TEST(AttachRecordsTest, HeaderKeysAndDefaults) {
    struct Case {
        const char* text;
        int32_t trigger, event, interval;
        float on, off, phase;
    };
    // A trigger id of 0 is stored as -1, the same as no trigger. When both keys are given,
    // triggerID is kept over the trigger that follows it, so 5 is stored and not 7.
    const Case cases[] = {
        {"", -1, 0, 1, 0, 0, 0},
        {"triggerID = 0", -1, 0, 1, 0, 0, 0},
        {"trigger = 7 eventType = 3", 7, 3, 1, 0, 0, 0},
        {"triggerID = 5 trigger = 7 intervalType = 2 emitInterval = 1.5, 3, 0.25", 5, 0, 2, 1.5f, 3, 0.25f},
        {"intervalType = 0", -1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto r = Record(CompileAttachEffect("smoke", c.text, nullptr, CXForm()), "smoke");
        const auto expected = Header(24, c.trigger, c.event, c.interval, c.on, c.off, c.phase);
        // The range compared is that of the expected header, so only the first 24 bytes count and
        // the smoke fields behind them are left out.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), r.begin())) << c.text;
    }
}

TEST(AttachRecordsTest, EachKindsRecordByteForByte) {
    // A proxy square 2 wide and 1 high in the placement's plane, a little toward the camera.
    ShadedMesh proxy;
    // The four corners lie 1 from the centre in y, 0.5 in z and 0.25 in x. The records below store
    // these half sizes, or lengths worked out from them.
    for (float y : {-1.0f, 1.0f})
        for (float z : {-0.5f, 0.5f}) proxy.vertices.push_back(CVector3(0.25f, y, z));
    MeshFace face;
    face.materialSlot = 3;
    proxy.faces.push_back(face);

    // The text sits at the end of the record with its NUL, so the record's length depends on it:
    // 36 + 6 for Hello.
    auto text = Header(36 + 6, -1, 0, 1, 0, 0, 0);
    Put(text, 24, int32_t(2)), Put(text, 28, 5.0f), Put(text, 32, uint32_t(3));
    std::memcpy(text.data() + 36, "Hello", 6);

    auto sound = Header(42 + 10, 4, 0, 1, 0, 0, 0);
    Put(sound, 24, 1.0f);
    // The sound's radius is the full distance to a corner, x included, about 1.146. The smoke and
    // particle system records leave x out and store the root of 1.25, about 1.118.
    Put(sound, 28, std::sqrt(1.0f + 0.25f + 0.0625f));
    // Two fields of a single byte each, which is why the float after them starts at 34.
    sound[32] = 1, sound[33] = 0;
    Put(sound, 34, -1.0f), Put(sound, 38, int32_t(2));
    std::memcpy(sound.data() + 42, "bell.wav\0", 9);
    // The name and its NUL take 9 bytes, so the spare tenth is cut off; the sizes are compared
    // before the bytes.
    sound.resize(42 + 9);

    auto sprite = Header(52, -1, 0, 3, 2, 0, 0);
    // The 3 is the material slot of the proxy's face, followed by the proxy's half sizes in y, z
    // and x.
    Put(sprite, 24, uint32_t(3)), Put(sprite, 28, 1.0f), Put(sprite, 32, 0.5f), Put(sprite, 36, 0.25f);
    // The sprite text sets no colorOn, so the record must hold opaque white for it. The colorOff
    // of 10, 20, 30 is stored in reverse.
    const uint8_t off[4] = {30, 20, 10, 0}, on[4] = {255, 255, 255, 255};  // blue, green, red, alpha
    std::memcpy(sprite.data() + 40, off, 4), std::memcpy(sprite.data() + 44, on, 4);
    Put(sprite, 48, int32_t(2));

    auto smoke = Header(52, -1, 0, 1, 0, 0, 0);
    Put(smoke, 24, int32_t(1)), Put(smoke, 28, 10.0f), Put(smoke, 32, std::sqrt(1.0f + 0.25f)), Put(smoke, 36, 2.0f);
    Put(smoke, 40, 3.0f), Put(smoke, 44, 4.0f), Put(smoke, 48, 1.5f);

    // The name has a fixed field of 64 bytes at 28, so this record stays 92 bytes long whatever
    // the name. The 13 characters are copied without a NUL, which the zero fill supplies.
    auto system = Header(92, -1, 0, 1, 0, 0, 0);
    Put(system, 24, std::sqrt(1.0f + 0.25f));
    std::memcpy(system.data() + 28, "fountain.psys", 13);

    struct Case {
        const char* kind;
        const char* text;
        std::vector<uint8_t> record;
    };
    const Case cases[] = {
        {"text", "text = \"Hello\" region = 2 waitTime = 5 maxCount = 3", text},
        {"sound", "triggerID = 4 filename = bell.wav volume = 0 positional = true looping = true maxCount = 2", sound},
        {"sprite", "intervalType = 3 emitInterval = 2, 0, 0 colorOff = 10, 20, 30, 0 orientType = 2", sprite},
        {"smoke", "smoketype = 1 frequency = 10 smokesize = 2 velocity = 3 duration = 4 explosiveness = 1.5", smoke},
        {"particlesystem", "source = fountain.psys", system},
    };
    for (const Case& c : cases) {
        const auto entry = CompileAttachEffect(c.kind, c.text, &proxy, CXForm());
        // Makes sure the name and its NUL fit in the entry before it is read as a string and cut
        // off.
        ASSERT_GT(entry.size(), std::strlen(c.kind)) << c.kind;
        EXPECT_STREQ(reinterpret_cast<const char*>(entry.data()), c.kind);
        const auto r = Record(entry, c.kind);
        ASSERT_EQ(r.size(), c.record.size()) << c.kind;
        for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], c.record[i]) << c.kind << " byte " << i;
    }
}

TEST(AttachEmissionTest, IntervalFunctions) {
    struct Case {
        int32_t type;
        float on, off, phase;
        double t;
        float expected;
    };
    // Type 2 is on for the first length and off for the second, with the moment of switching still
    // on: with 1 and 3 a cycle lasts 4, so 4.5 is 0.5 into the next and gives 1. Phase is added to
    // the time: 0.6 + 0.5 = 1.1 is already off. Lengths of zero give 0 for types 2, 3 and 4
    // instead of a division by zero.
    const Case cases[] = {
        {1, 0, 0, 0, 12.3, 1.0f},  {0, 1, 1, 0, 0.5, 0.0f},   {5, 1, 1, 0, 0.5, 0.0f},  {2, 1, 3, 0, 0.0, 1.0f},
        {2, 1, 3, 0, 1.0, 1.0f},   {2, 1, 3, 0, 1.01, 0.0f},  {2, 1, 3, 0, 4.5, 1.0f},  {2, 1, 3, 0.5, 0.6, 0.0f},
        {3, 2, 0, 0, 1.0, 1.0f},   {3, 2, 0, 0, 0.5, 0.5f},   {4, 2, 0, 0, 3.0, 1.0f},  {3, 1, 1, 0, 1.5, 0.0f},
        {2, 0, 0, 0, 1.0, 0.0f},   {3, 0, 0, 0, 1.0, 0.0f},   {4, 0, 0, 0, 1.0, 0.0f},
    };
    for (const Case& c : cases) {
        const float interval[3] = {c.on, c.off, c.phase};
        EXPECT_NEAR(EvaluateEmitInterval(interval, c.t, c.type), c.expected, 1e-5f)
            << "type " << c.type << " at " << c.t;
    }
}

class ValueCarrier : public CAttachObjectCarrier {
public:
    // Gives the same value whatever trigger is asked for, so the test sets the carrier's factor
    // directly.
    float GetTriggerValue(uint32_t) override { return value; }
    float value = 1.0f;
};

TEST(AttachEmissionTest, TriggerAndCarrierScaleTheEmission) {
    effectstest::TestWorld world;
    world.world->time = 0.5;
    AttachDescHeader pulse;
    pulse.intervalType = 3;
    pulse.emitInterval[0] = 2.0f;
    CInverseTrigger trigger;
    ValueCarrier carrier;
    struct Case {
        float trigger, carrier, expected;
    };
    // The pulse gives 0.5 at time 0.5, and the trigger's and carrier's values multiply it: 0.5 *
    // 0.5 * 0.5 = 0.125. A negative trigger value is not clamped and turns the emission negative.
    const Case cases[] = {{1.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, -1.0f}, {1.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.125f}};
    for (const Case& c : cases) {
        trigger.value = c.trigger;
        carrier.value = c.carrier;
        EXPECT_FLOAT_EQ(ComputeAttachEmission(pulse, world.world.get(), &trigger, &carrier), c.expected)
            << c.trigger << " x " << c.carrier;
    }
    // Without a trigger or a carrier the factor is 1, so the pulse comes through as it is.
    EXPECT_FLOAT_EQ(ComputeAttachEmission(pulse, world.world.get(), nullptr, nullptr), 0.5f);
}

TEST(AttachEffectsTest, SpriteColourAndSmokeChance) {
    CAttachSprite sprite;
    sprite.colorOff = CColor(0, 0, 0, 0);
    sprite.colorOn = CColor(200, 100, 50, 255);
    // Each channel is blended between the two colours and the fraction dropped: half of 255 is
    // 127.5 and gives 127.
    EXPECT_EQ(sprite.ColorAt(0.5f), CColor(100, 50, 25, 127));
    EXPECT_EQ(sprite.ColorAt(0.0f).alpha, 0);

    // A fixed seed gives the same draws on every run, so the count of puffs below does not vary.
    platform::srand(3);
    CAttachSmoke smoke;
    smoke.frequency = 10.0f;
    int puffs = 0;
    for (int i = 0; i < 3000; ++i) puffs += smoke.ReleasesPuff(1.0f, 1.0f / 30.0f) ? 1 : 0;
    // Ten puffs a second at a thirtieth of a second a tick is a chance of 1/3, so 1000 in 3000
    // ticks. The standard deviation is about 26, which the margin of 90 covers well over three
    // times.
    EXPECT_NEAR(puffs, 1000, 90);
    smoke.smokeKind = 4;
    // At this rate and step another kind would be due ten puffs a tick, so a hundred ticks without
    // one show that kind 4 releases none.
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(smoke.ReleasesPuff(1.0f, 1.0f));
}

// A mesh whose id-62 placement holds the entries.
struct AttachMesh {
    explicit AttachMesh(const std::vector<uint8_t>& data) {
        MeshAttachPoint p;
        p.id = 62;
        // The bounds test further down depends on this position, as the smoke's box is centred on
        // it.
        p.xform = CXForm(CVector3(4, 5, 6));
        p.SetBlob(data.data(), uint32_t(data.size()));
        mesh.attachPoints.push_back(p);
        instance.mesh = &mesh;
    }
    ~AttachMesh() { instance.mesh = nullptr; }
    ShadedMesh mesh;
    CMeshInstance instance;
};

TEST(AttachEffectsTest, ATextShowsAtMostItsCountAndWaitsBetween) {
    effectstest::TestWorld world;
    const auto entry = CompileAttachEffect("text", "text = \"Hi there\" waitTime = 5 maxCount = 3", nullptr, CXForm());
    CTriggeredText text;
    // Skips the 5 bytes of the kind's name and its NUL, because Attach expects the record alone.
    text.Attach(nullptr, nullptr, 0, entry.data() + 5, entry.size() - 5);
    EXPECT_EQ(text.text, "Hi there");
    std::vector<int> shownAt;
    // The 300 ticks cover 30 seconds, time for about six showings at a wait of 5, so stopping at
    // three is the work of maxCount.
    for (int tick = 0; tick < 300; ++tick) {
        const uint32_t before = text.showings;
        text.Tick(0.1f);
        if (text.showings != before) shownAt.push_back(tick);
    }
    // Three showings, each at least the wait time after the last.
    ASSERT_EQ(shownAt.size(), 3u);
    EXPECT_EQ(shownAt[0], 0);
    EXPECT_GE(shownAt[1] - shownAt[0], 50);
    EXPECT_GE(shownAt[2] - shownAt[1], 50);
    EXPECT_LE(shownAt[2], 110);
}

TEST(AttachEffectsTest, LoadingStopsAtAnUnknownKindOrARecordPastTheData) {
    effectstest::TestWorld world;
    const auto smoke = CompileAttachEffect("smoke", "smoketype = 2", nullptr, CXForm());
    const auto sprite = CompileAttachEffect("sprite", "colorOn = 1, 2, 3, 4", nullptr, CXForm());
    // An entry of an unknown kind, its name closed by a NUL and followed by three bytes. Loading
    // ends there, so the smoke behind it is never made and two objects result instead of three.
    std::vector<uint8_t> bogus = {'f', 'i', 'r', 'e', 0, 1, 2, 3};
    AttachMesh good(BuildAttachEffectData({smoke, sprite, bogus, smoke}));
    CStaticTerrainAttachment carrier;
    carrier.AttachObjectsFromMesh(&good.instance);
    ASSERT_EQ(carrier.attachObjects.size(), 2u);
    EXPECT_NE(dynamic_cast<CAttachSmoke*>(carrier.attachObjects[0]), nullptr);
    EXPECT_EQ(static_cast<CAttachSmoke*>(carrier.attachObjects[0])->smokeKind, 2);
    EXPECT_EQ(static_cast<CAttachSprite*>(carrier.attachObjects[1])->colorOn, CColor(1, 2, 3, 4));

    std::vector<uint8_t> cut = BuildAttachEffectData({smoke, sprite});
    // The ten bytes come off the sprite's record at the end, so the smoke before it is still whole
    // and loads.
    cut.resize(cut.size() - 10);
    AttachMesh shortMesh(cut);
    CStaticTerrainAttachment other;
    other.AttachObjectsFromMesh(&shortMesh.instance);
    EXPECT_EQ(other.attachObjects.size(), 1u);
}

TEST(AttachEffectsTest, StaticAttachmentBoundsIgnoreEmptyBoxes) {
    effectstest::TestWorld world;
    const auto empty = CompileAttachEffect("text", "text = \"hi\"", nullptr, CXForm());
    AttachMesh texts(BuildAttachEffectData({empty}));
    CStaticTerrainAttachment quiet;
    quiet.AttachFromMeshProperty(&texts.instance, 0);
    quiet.UpdateBounds();
    ASSERT_EQ(quiet.attachObjects.size(), 1u);
    // The text adds no box of its own, so an attachment holding nothing else has nothing to draw
    // and must not be marked drawable.
    EXPECT_EQ(quiet.CBoundedObject::flags & CollisionFlags::Drawable, 0u);

    auto smoke = CompileAttachEffect("smoke", "smoketype = 1", nullptr, CXForm());
    AttachMesh smoky(BuildAttachEffectData({empty, smoke}));
    CStaticTerrainAttachment drawn;
    drawn.AttachFromMeshProperty(&smoky.instance, 0);
    // The smoke is the second entry, after the text. Its spread is set before UpdateBounds because
    // the box is worked out from it: (4, 5, 6) less and plus 2 on each axis.
    static_cast<CAttachSmoke*>(drawn.attachObjects[1])->spread = 2.0f;
    drawn.UpdateBounds();
    EXPECT_NE(drawn.CBoundedObject::flags & CollisionFlags::Drawable, 0u);
    EXPECT_EQ(drawn.box.minimum, CVector3(2, 3, 4));
    EXPECT_EQ(drawn.box.maximum, CVector3(6, 7, 8));
}

}  // namespace
