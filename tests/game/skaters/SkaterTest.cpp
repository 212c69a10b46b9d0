/*
 * Puts skaters into a small test park, forces them into one exact situation and checks what a
 * single decision, landing, purchase, path step, bump or arrival does to them. The usual order is
 * to build a SkaterPark, spawn a skater on a square, quiet its needs with Settle, write its
 * private state through SkaterProbe and then call the method under test. Results are read from the
 * activity, the path, the reserved node and the thought codes. A skater that goes home shows up as
 * IsDestroyPending, since these parks have no exit to walk to. Tables of cases build a new park
 * for each row, so no row inherits money, reservations or skaters from the one before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/park/SkatableFacility.h"
#include "game/play/ChallengeLogic.h"
#include "game/skaters/ThoughtQueue.h"
#include "platform/DebugOutput.h"
#include "tests/game/skaters/RecordingEffect.h"
#include "tests/game/skaters/SkaterTestPark.h"
#include "tests/support/GameLogicProbe.h"
#include "tests/support/RecordingScene.h"
#include "tests/support/SkaterProbe.h"

namespace {

using skatertest::PlaceStand;
using skatertest::SkaterPark;

// Looks through the whole queue and not just at the newest entry, because one decision can leave
// several thoughts and the wanted one may no longer be in front.
bool HasThought(CSkater& s, uint32_t code) {
    CThoughtQueue& q = GetSkaterThoughts(s.Records());
    for (size_t i = 0; i < q.GetCount(); ++i)
        if (q.GetEntry(i)->code == code) return true;
    return false;
}

// Every need low, no trip to the shops due, a trait that pays any price.
void Settle(CSkater& s) {
    s.hunger = s.thirst = s.bladder = s.tiredness = s.injury = 0.0f;
    s.stinginess = 0.0f;
    SkaterProbe::timeSinceShopping(s) = 0.0;
}

// A challenge without a goal that permits everything; the one answer a test can choose is whether
// visitors may come. It has no state to save, so writing and reading do nothing.
class VisitorRules : public CChallengeLogic {
public:
    explicit VisitorRules(bool spawns) : spawns(spawns) {}
    void Setup() override {}
    bool IsGoalReached() override { return false; }
    bool SpawnsVisitors() override { return spawns; }
    bool AllowsSponsorships() override { return true; }
    bool AllowsSelling() override { return true; }
    bool AllowsBuilding() override { return true; }
    bool CountsAsCompleted() override { return true; }
    void ForceWin() override {}
    void WriteState(std::vector<uint8_t>&) override {}
    void ReadState(platform::ByteReader&) override {}
    bool spawns;
};

TEST(SkaterObject, TraitsNeedsAndTheParkCounts) {
    SkaterPark p;
    const uint32_t entered = p.park->gameState.skatersEntered;
    for (int k = 0; k < 300; ++k) {
        // Built and destroyed within the pass, so 300 passes count 300 entries and 300 exits
        // without a skater ever being spawned.
        CSkater s;
        ASSERT_GE(s.daring, 0.0f);
        ASSERT_LE(s.daring, 1.0f);
        ASSERT_GE(s.stinginess, 0.0f);
        ASSERT_LE(s.stinginess, 0.74f);
        for (uint32_t c = 0; c < CSkater::kCategories; ++c) {
            // Skill is drawn for categories 2 to 5 and lies between exp(-4), about 0.018, and 1.
            // The small tolerance allows for rounding at the lower end; the other categories have
            // to be exactly 0.
            const bool drawn = c >= 2 && c <= 5;
            if (drawn) {
                ASSERT_GE(s.stats.skill[c], std::exp(-4.0f) - 1e-6f);
                ASSERT_LE(s.stats.skill[c], 1.0f);
            } else {
                ASSERT_EQ(s.stats.skill[c], 0.0f);
            }
        }
        for (float need : {s.hunger, s.thirst, s.bladder, s.tiredness}) ASSERT_LE(need, 0.4f);
        ASSERT_EQ(s.injury, 0.0f);
        ASSERT_EQ(SkaterProbe::cash(s), 100.0f);
    }
    EXPECT_EQ(p.park->gameState.skatersEntered, entered + 300);
    EXPECT_EQ(p.park->gameState.skatersExited, 300u);
}

TEST(SkaterObject, MeshContactPointsAndTheSkaterList) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->GetName(), "<Skater>");
    // Numbering in a new park starts at 10. GetName gives the same text for the kind of object,
    // while the name field holds the skater's own name.
    EXPECT_STREQ(s->name, "Skater #10");
    // Names are matched whatever their case.
    EXPECT_EQ(SkaterProbe::frontContact(*s), CVector3(0.3f, 0, -0.4f));
    EXPECT_EQ(SkaterProbe::backContact(*s), CVector3(-0.3f, 0, -0.4f));
    EXPECT_EQ(SkaterProbe::crashBackContact(*s), CVector3(0, -0.3f, -0.4f));
    EXPECT_EQ(GetSkaterList(), std::vector<CSkater*>{s});
    EXPECT_GE(SkaterProbe::meshChoice(*s), 0);
    EXPECT_EQ(s->spheres.size(), 1u);
    EXPECT_FLOAT_EQ(s->spheres[0].radius, 0.45f);
    p.park->RemoveObjectById(s->CGameObject::id);
    EXPECT_TRUE(GetSkaterList().empty());
}

TEST(SkaterObject, AMeshThatCannotBeHadMakesNoSkater) {
    SkaterPark p;
    GetSkaterServices().findMesh = [](const char*) -> ShadedMesh* { return nullptr; };
    // Kept to show that a failed spawn uses up no number, so the next skater that does appear
    // leaves no gap in the names.
    const uint32_t number = p.park->gameState.nextSkaterNumber;
    EXPECT_EQ(p.logic.SpawnSkaterAtTransform(CXForm(), false), nullptr);
    EXPECT_EQ(p.logic.SpawnSkaterAtEntrance(false), nullptr);
    EXPECT_TRUE(GetSkaterList().empty());
    EXPECT_EQ(p.park->gameState.nextSkaterNumber, number);
    // A monkey never draws a visitor mesh.
    CSkater monkey;
    EXPECT_FALSE(monkey.LoadMesh(CXForm(), nullptr, true));
    EXPECT_EQ(SkaterProbe::meshChoice(monkey), -1);
}

TEST(SkaterObject, DrawsItsAttachedEffectsAfterItsMesh) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->GetMeshInstance(), nullptr);
    auto* effect = new testsupport::RecordingEffect(s->GetMeshInstance());
    s->attachObjects.push_back(effect);
    testsupport::RecordingScene scene;
    const CVector3 at = s->transform.translation + CVector3(0.5f, 0.25f, 0);
    // The skater's transform is moved but its mesh instance is not. The effect finds the mesh at
    // the new point only if Draw carries the mesh along before it draws the effects.
    s->transform.translation = at;
    s->Draw(&scene.renderer);
    ASSERT_EQ(effect->renderers.size(), 1u);
    EXPECT_EQ(effect->renderers[0], &scene.renderer);
    EXPECT_EQ(effect->meshAt[0], at);
}

// At a price of 80 the limit lies at a stinginess of 0.5: exactly 0.5 stays and 0.51 leaves. At
// 200 even a skater with no stinginess leaves. Thought 39 goes with leaving over the price.
TEST(SkaterDecisions, AdmissionPriceAgainstStinginess) {
    struct Case {
        float price, stinginess;
        bool leaves;
    } cases[] = {{40.0f, 0.74f, false}, {80.0f, 0.5f, false}, {80.0f, 0.51f, true}, {200.0f, 0.0f, true}};
    for (const Case& c : cases) {
        SkaterPark p;
        p.park->gameState.admissionPrice = c.price;
        CSkater* s = p.SpawnAt(2, 2);
        ASSERT_NE(s, nullptr);
        Settle(*s);
        // Set after Settle, which puts stinginess back to 0.
        s->stinginess = c.stinginess;
        s->DecideWhatToDo();
        EXPECT_EQ(HasThought(*s, 39), c.leaves) << c.price << " " << c.stinginess;
        // The park has no exit: a skater sent home goes at once.
        EXPECT_EQ(s->IsDestroyPending(), c.leaves) << c.price << " " << c.stinginess;
    }
}

// Four levels with four outcomes: 0.5 is ignored, 0.9 looks for first aid in vain and skates on,
// 0.99 looks in vain and goes home, and 0.995 becomes Injured without looking at all.
TEST(SkaterDecisions, InjuryThresholds) {
    // Past 0.96 a skater that finds no first aid leaves; this park has no exit, so it goes at once.
    struct Case {
        float injury;
        uint32_t activity;
        bool seeksFirstAid, gone;
    } cases[] = {{0.5f, SkaterActivity::Skate, false, false},
                 {0.9f, SkaterActivity::Skate, true, false},
                 {0.99f, SkaterActivity::Decide, true, true},
                 {0.995f, SkaterActivity::Injured, false, false}};
    for (const Case& c : cases) {
        SkaterPark p;
        CSkater* s = p.SpawnAt(2, 2);
        Settle(*s);
        s->injury = c.injury;
        s->DecideWhatToDo();
        EXPECT_EQ(SkaterProbe::activity(*s), c.activity) << c.injury;
        // No first-aid post anywhere: "finds none" of the medical group.
        EXPECT_EQ(HasThought(*s, 26), c.seeksFirstAid) << c.injury;
        EXPECT_EQ(s->IsDestroyPending(), c.gone) << c.injury;
    }
}

TEST(SkaterDecisions, ACriticalNeedGoesBeforeTheCalmOnes) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    Settle(*s);
    // High enough to send a skater to the bathroom by itself, as 0.6 does in the next test. That
    // no bathroom thought appears therefore shows that the critical hunger pushed it aside.
    s->bladder = 0.7f;
    s->hunger = 0.995f;
    s->DecideWhatToDo();
    EXPECT_FALSE(HasThought(*s, 11));  // not calm: the bathroom is not looked for
    EXPECT_TRUE(HasThought(*s, 1));    // no food anywhere
    // Hungry past bearing and no exit to leave by: removed at once.
    EXPECT_TRUE(s->IsDestroyPending());
}

TEST(SkaterDecisions, TakenBathroomsAreTooLongALine) {
    SkaterPark p;
    CSkatableFacility* wc = PlaceStand(p, 6, 5, 0.0f, 0.0f, ObjectKind::Bathroom, "pee");
    ASSERT_NE(wc, nullptr);
    // Places are reserved on the representative of a node's ring, not on the node itself. The id
    // 999 stands for some other visitor, so this bathroom exists but is occupied.
    wc->nodes[0].GetRingRepresentative()->reservingSkaterId = 999;
    CSkater* s = p.SpawnAt(2, 2);
    Settle(*s);
    s->bladder = 0.6f;
    s->DecideWhatToDo();
    // Being occupied is a milder outcome than finding nothing: the skater thinks 12 and stays in
    // the park.
    EXPECT_EQ(s->GetNewestThought(), 12u);
    EXPECT_FALSE(s->IsDestroyPending());
}

TEST(SkaterDecisions, EvictOnlyOnce) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    Settle(*s);
    s->Evict();
    EXPECT_TRUE(SkaterProbe::evicted(*s));
    EXPECT_EQ(s->GetNewestThought(), 66u);
    EXPECT_TRUE(s->IsDestroyPending());
    // Put in front of 66 so that a second eviction can be told from none: if Evict did its work
    // again, 5 would not remain the newest thought.
    GetSkaterThoughts(s->Records()).PushFrontUnique(5, false);
    s->Evict();
    EXPECT_EQ(s->GetNewestThought(), 5u);
}

TEST(SkaterDecisions, NeedsRatesAndHolds) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    Settle(*s);
    // The factors are one over the time a need takes to go from 0 to 1: 172800 for hunger, 86400
    // for thirst, 129600 for the bladder and 72000 for tiredness. After 3600 they stand at 1/48,
    // 1/24, 1/36 and 1/20.
    s->UpdateNeeds(3600.0);
    EXPECT_NEAR(s->hunger, 3600 * 5.787037e-6, 1e-6);
    EXPECT_NEAR(s->thirst, 3600 * 1.1574074e-5, 1e-6);
    EXPECT_NEAR(s->bladder, 3600 * 7.716049e-6, 1e-6);
    EXPECT_NEAR(s->tiredness, 3600 * 1.3888889e-5, 1e-6);
    // Resting: tiredness falls, hunger and thirst stand still.
    SkaterProbe::targetKind(*s) = SkaterTargetKind::Rest;
    s->SetActivity(SkaterActivity::UseFacility, 0);
    const float hunger = s->hunger;
    // Tiredness was 0.05 after the first update. Resting for 1000 wears all of it off, and the
    // value stops at 0 instead of going below.
    s->UpdateNeeds(1000.0);
    EXPECT_EQ(s->hunger, hunger);
    EXPECT_EQ(s->tiredness, 0.0f);
    // Held: everything back to 0, yet the admission is still paid.
    const double before = p.park->gameState.moneyFraction, earned = p.park->gameState.statistics[4];
    s->needsRunning = 0;
    s->UpdateNeeds(13.2);
    EXPECT_EQ(s->hunger, 0.0f);
    EXPECT_EQ(s->bladder, 0.0f);
    EXPECT_EQ(SkaterProbe::timeInPark(*s), 0.0);
    EXPECT_NEAR(p.park->gameState.moneyFraction - before, 40.0 / 36000.0 * 13.2, 1e-9);
    EXPECT_NEAR(p.park->gameState.statistics[4] - earned, 40.0 / 36000.0 * 13.2, 1e-9);
}

TEST(SkaterLanding, JudgementOfPlayerAndComputerSkaters) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    // A computer skater on a path of mode 3 never crashes at landing.
    SkaterProbe::pathMode(*s) = 3;
    // Called many times so that a crash that came up by chance would show.
    for (int k = 0; k < 200; ++k) ASSERT_FALSE(s->JudgeLanding(5.0f, 0, 0));
    EXPECT_EQ(SkaterProbe::activity(*s), SkaterActivity::Decide);
    // The player's skater, upright: badness from how far the ground turns against its forward axis.
    p.park->gameLogic = &p.logic;
    // The landing is judged as the player's when skater control is on and the selected id is this
    // skater's, with the logic reachable through the park.
    p.logic.skaterControl = true;
    p.logic.selectedSkaterId = int32_t(s->CGameObject::id);
    struct Case {
        CVector3 normal;
        bool crashes;
    } cases[] = {{{0, 0, 1}, false}, {{0.6f, 0, 0.8f}, false}, {{0.8f, 0, 0.6f}, true}};
    for (const Case& c : cases) {
        // A crash in one row changes the mode and the injury, so orientation, mode, injury and
        // move are all set again before the next landing.
        s->transform.SetRotation(TMatrix());
        SkaterProbe::movementMode(*s) = SkaterMovementMode::Skating;
        s->injury = 0.2f;
        SkaterProbe::playingMove(*s) = 12;
        SkaterProbe::contactNormal(*s) = c.normal;
        EXPECT_EQ(s->JudgeLanding(5.0f, 0, 0), c.crashes) << c.normal.x;
        // Badness is 1.5 times the sideways part of the normal here: 0.6 gives 0.9 and is landed,
        // 0.8 gives 1.2 and crashes.
        EXPECT_NEAR(SkaterProbe::landingBadness(*s), c.normal.x * 1.5f, 1e-5f);
        if (c.crashes) {
            EXPECT_EQ(SkaterProbe::movementMode(*s), SkaterMovementMode::Crashed);
            // The injury was set to 0.2 above, so a crash of the player's skater clears it rather
            // than adding to it.
            EXPECT_EQ(s->injury, 0.0f);
        }
    }
    // Grinding never crashes a landing.
    SkaterProbe::movementMode(*s) = SkaterMovementMode::Grinding;
    // A normal lying fully along the x axis would give 1.5 by the rule above, well past the 1.2
    // that crashed. The grinding mode alone makes the difference.
    SkaterProbe::contactNormal(*s) = CVector3(1, 0, 0);
    EXPECT_FALSE(s->JudgeLanding(5.0f, 0, 0));
    p.park->gameLogic = nullptr;
}

TEST(FacilitySearch, ResultCodes) {
    struct Case {
        const char* what;
        // Fees are given as multiples of a base price of 3. At 2.2 times, 6.6, even a skater
        // without stinginess refuses; at 1.4 times, 4.2, a stinginess of 0.61 refuses and 0.59
        // pays. A budget of 1 ends the search before it gets to the stand.
        float fee, stinginess, budget;
        bool taken, computing, stand;
        int32_t result;
    } cases[] = {
        {"no stand", 0, 0, 1000, false, false, false, ActionPick::NoneReachable},
        {"taken", 0, 0, 1000, true, false, true, ActionPick::AllTaken},
        {"2.2 x dear", 2.2f * 3.0f, 0.0f, 1000, false, false, true, ActionPick::TooExpensive},
        {"1.4 x, stingy", 1.4f * 3.0f, 0.61f, 1000, false, false, true, ActionPick::TooExpensive},
        {"1.4 x, generous", 1.4f * 3.0f, 0.59f, 1000, false, false, true, ActionPick::Found},
        {"too far", 0, 0, 1.0f, false, false, true, ActionPick::SearchFailed},
        {"connectivity", 0, 0, 1000, false, true, true, ActionPick::Postponed},
    };
    for (const Case& c : cases) {
        SkaterPark p;
        CSkatableFacility* stand = c.stand ? PlaceStand(p, 7, 4, c.fee, 2.0f) : nullptr;
        CSkater* s = p.SpawnAt(2, 2);
        ASSERT_NE(s, nullptr);
        s->stinginess = c.stinginess;
        if (c.taken) stand->nodes[0].GetRingRepresentative()->reservingSkaterId = 999;
        // While the connectivity of the grid is still being worked out the search gives no verdict
        // on the stand; it answers Postponed, which is neither a failure nor a refusal.
        if (c.computing) p.Grid().ComputeStrongConnectivity();
        EXPECT_EQ(s->PickActionTarget(SkateNodeKind::BuyFood, c.budget), c.result) << c.what;
        // Found means more than a suitable stand: the place is already reserved, the path is laid
        // from the nearest start node and the skater is on its way.
        if (c.result == ActionPick::Found) {
            EXPECT_EQ(SkaterProbe::reservedNode(*s), stand->nodes[0].GetRingRepresentative()) << c.what;
            EXPECT_EQ(SkaterProbe::activity(*s), SkaterActivity::GoToTarget);
            EXPECT_EQ(SkaterProbe::pathMode(*s), 1u);
            ASSERT_FALSE(s->path.empty());
            EXPECT_EQ(s->path.front().node, FindNearestStartNode(s->transform.translation));
        }
    }
}

TEST(FacilityUse, WaitsFeesAndNeeds) {
    struct Case {
        uint32_t target;
        float wait;
        // A pointer to the member, so one loop can raise the need that belongs to each target and
        // later check that same need.
        float CSkater::*need;
    } cases[] = {{SkaterTargetKind::Food, 6.0f, &CSkater::hunger},
                 {SkaterTargetKind::Drink, 4.0f, &CSkater::thirst},
                 {SkaterTargetKind::Doctor, 10.0f, &CSkater::injury}};
    for (const Case& c : cases) {
        SkaterPark p;
        CSkatableFacility* stand = PlaceStand(p, 7, 4, 2.75f, 2.0f);
        CSkater* s = p.SpawnAt(2, 2);
        // The step at index 0 is the place at the stand and the next one leads back to the
        // squares. Finishing has to move the index on to 1.
        s->path = {{stand->nodes[0].GetRingRepresentative(), nullptr}, {p.Grid().GetSquare(2, 2), nullptr}};
        SkaterProbe::pathIndex(*s) = 0;
        SkaterProbe::targetKind(*s) = c.target;
        s->*c.need = 0.8f;
        s->SetActivity(SkaterActivity::UseFacility, 0);
        const int32_t money = p.park->gameState.moneyWhole;
        s->UseFacility(0.033f);  // the first frame only starts the clock
        // The timer is set to exactly the wait, which is not yet enough: the next call still
        // leaves the skater at the stand and takes no money. One frame later the wait is exceeded
        // and the visit ends.
        SkaterProbe::activityTimer(*s) = c.wait;
        s->UseFacility(0.033f);
        EXPECT_EQ(SkaterProbe::activity(*s), SkaterActivity::UseFacility) << c.target;
        EXPECT_EQ(SkaterProbe::cash(*s), 100.0f);
        s->UseFacility(0.033f);
        EXPECT_EQ(SkaterProbe::activity(*s), SkaterActivity::Skate) << c.target;
        EXPECT_EQ(s->*c.need, 0.0f);
        EXPECT_EQ(SkaterProbe::cash(*s), 98.0f);  // 2.75 truncated
        EXPECT_EQ(p.park->gameState.moneyWhole, money + 2);
        // The stand books the full fee of 2.75, while the skater pays and the park receives the
        // whole part, 2.
        EXPECT_EQ(stand->revenue, 2.75);
        EXPECT_EQ(SkaterProbe::pathIndex(*s), 1u);
    }
}

TEST(FacilityUse, TheNextPlaceInLineIsReservedOrWaitedFor) {
    SkaterPark p;
    CSkater* first = p.SpawnAt(2, 2);
    CSkater* second = p.SpawnAt(3, 3);
    // A single place in a line that both skaters want next. It belongs to no real piece, so the
    // test alone decides who holds it.
    CObjectSkatePathNode place;
    place.ownerSectionId = 77;
    place.onLine = 1;
    place.position = CVector3(105, 105, 50);
    const PathLinkData walk{0.5f, PathLinkKind::Walk, 3};
    for (CSkater* s : {first, second}) {
        s->path = {{p.Grid().GetSquare(4, 4), nullptr}, {&place, &walk}};
        SkaterProbe::pathIndex(*s) = 0;
        SkaterProbe::pathMode(*s) = 1;
        s->SetActivity(SkaterActivity::GoToTarget, 0);
    }
    // Arriving at a step reserves the next place before moving the index on. The first skater gets
    // it; the second finds it held, keeps its index and goes into the queue.
    first->HandleArrival();
    EXPECT_EQ(SkaterProbe::reservedNode(*first), &place);
    EXPECT_EQ(SkaterProbe::pathIndex(*first), 1u);
    second->HandleArrival();
    EXPECT_EQ(SkaterProbe::activity(*second), SkaterActivity::Queue);
    // A queue step tries the reservation again. Nothing has changed yet, so the skater keeps
    // waiting.
    second->QueueStep();
    EXPECT_EQ(SkaterProbe::activity(*second), SkaterActivity::Queue);
    first->ReleaseReservedNode();
    // The value -1 marks a free place, which is what lets the next queue step succeed.
    EXPECT_EQ(place.reservingSkaterId, -1);
    second->QueueStep();
    EXPECT_EQ(SkaterProbe::activity(*second), SkaterActivity::GoToTarget);
    EXPECT_EQ(SkaterProbe::reservedNode(*second), &place);
    EXPECT_EQ(SkaterProbe::pathIndex(*second), 1u);
    // The place is a local declared after the park and so is destroyed before it. The reservation
    // is handed back while the node still exists.
    second->ReleaseReservedNode();
}

TEST(SkaterPaths, ALineThatNeverReachesItsActionNodeIsGivenUp) {
    SkaterPark p;
    CObjectDefinition* d = p.Define(20160, 2, 1, ObjectKind::FoodStand);
    // Two line nodes that link to each other, so following the line goes round without meeting a
    // node where anything can be done.
    CSkatableSection* loop = p.PlaceNew(
        d, p.Mesh({{{0.5f, 0.5f, 0}, "skatenode 0 line link dest 1 type walk"}, {{1.5f, 0.5f, 0}, "skatenode 1 line link dest 0 type walk"}}),
        5, 5);
    CSkater* s = p.SpawnAt(2, 2);
    s->path = {{&loop->nodes[0], nullptr}};
    EXPECT_FALSE(s->ExtendPathThroughLine());
    EXPECT_GT(s->path.size(), 2u);
    // Extending has to stop by itself: starting from one step, at most 64 are added before the
    // search is given up.
    EXPECT_LE(s->path.size(), 65u);
}

TEST(SkaterPaths, StepsAimPointsAndFlights) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    CGridSquare* a = p.Grid().GetSquare(2, 2);
    CGridSquare* b = p.Grid().GetSquare(4, 2);
    const PathLinkData ollie{0.5f, PathLinkKind::Ollie, 5};
    s->path = {{a, nullptr}, {b, &ollie}};
    // The aim point lies one sphere radius, 0.45, above the node, so that the middle of the skater
    // and not its underside passes there.
    EXPECT_EQ(s->GetStepAimPoint(1), b->position + CVector3(0, 0, 0.45f));
    // An ollie up 1.2 m: the hop is clamped to 2 m, velocity.z = sqrt(24 x 2).
    s->transform.translation = a->position;
    // The skater stands at the node's own height and the aim point is 0.45 above the target, so
    // raising the square by 0.75 makes a climb of 1.2.
    b->position.z += 1.2f - 0.45f;
    SkaterProbe::pathIndex(*s) = 0;
    SkaterProbe::pathMode(*s) = 1;
    s->AdvancePathStep();
    EXPECT_EQ(SkaterProbe::pathIndex(*s), 1u);
    EXPECT_NEAR(s->velocity.z, std::sqrt(48.0f), 1e-4f);
    EXPECT_GT(SkaterProbe::flightTime(*s), 0.0f);
    // A height above the apex is reached exactly at the top.
    s->velocity = CVector3();
    s->transform.translation.z = 50.0f;
    const float t = s->StartFlightToHeight(53.0f);
    // Gravity is 12 here: a rise of 3 needs the square root of 2 x 12 x 3 = 72, about 8.49, and
    // dividing that speed by 12 gives about 0.71 to the top.
    EXPECT_NEAR(s->velocity.z, std::sqrt(72.0f), 1e-4f);
    EXPECT_NEAR(t, std::sqrt(72.0f) / 12.0f, 1e-4f);
}

TEST(SkaterPaths, AStuckSkaterIsPutOnItsStepOnceAndThenGivenTimeToMove) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    s->path = {{p.Grid().GetSquare(2, 2), nullptr}, {p.Grid().GetSquare(8, 2), &p.Grid().groundLink}};
    SkaterProbe::pathIndex(*s) = 0;
    SkaterProbe::pathMode(*s) = 1;
    s->SetActivity(SkaterActivity::Skate, 0);
    // Stuck for longer than the stuck time, right beside its step.
    SkaterProbe::stuckPoint(*s) = s->transform.translation;
    SkaterProbe::stuckTimer(*s) = 2.5f;
    SkaterProbe::blockedSteps(*s) = 900;
    // Static so that the lambda can count without a capture. It keeps its value between runs of
    // the test, hence the reset on its own line.
    static int teleports;
    teleports = 0;
    platform::SetDebugOutputSink([](const char* line) {
        if (std::strstr(line, "Skater Stuck!")) ++teleports;
    });
    p.Tick();
    EXPECT_LT(SkaterProbe::blockedSteps(*s), 900u);  // the push-off belonged to the place it left
    for (int k = 0; k < 5; ++k) p.Tick();
    EXPECT_EQ(teleports, 1);
    // Stuck again on the same step: no second jump, the skater gives the way up and plans anew.
    s->path = {{p.Grid().GetSquare(2, 2), nullptr}, {p.Grid().GetSquare(8, 2), &p.Grid().groundLink}};
    SkaterProbe::pathIndex(*s) = 0;
    SkaterProbe::pathMode(*s) = 1;
    s->SetActivity(SkaterActivity::Skate, 0);
    // Marks step 0 as one the skater has already been put on, which is what rules out a second
    // jump.
    SkaterProbe::teleportedStep(*s) = 0;
    SkaterProbe::stuckPoint(*s) = s->transform.translation;
    SkaterProbe::stuckTimer(*s) = 2.5f;
    teleports = 0;
    p.Tick();
    platform::SetDebugOutputSink(nullptr);
    EXPECT_EQ(teleports, 0);
    // The new plan may be short or lead elsewhere; it just must not take up the abandoned way
    // again.
    EXPECT_TRUE(s->path.size() < 2 || s->path[1].node != p.Grid().GetSquare(8, 2));
}

// A skater that stood where it used a facility sets off on a new way with its stuck watch started
// afresh: the time it stood there before counts for nothing.
TEST(SkaterPaths, ASkaterSettingOffAfterStandingIsNotTakenForStuck) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    for (int k = 0; k < 30; ++k) p.Tick();  // landed on its corner
    s->SetActivity(SkaterActivity::UseFacility, 0);
    SkaterProbe::stuckPoint(*s) = s->transform.translation;
    // Written before the activity is set, the reverse of the previous test: the question is
    // whether this old standing time survives the change to skating.
    SkaterProbe::stuckTimer(*s) = 1.9f;
    s->path = {{p.Grid().GetSquare(2, 2), nullptr}, {p.Grid().GetSquare(8, 2), &p.Grid().groundLink}};
    SkaterProbe::pathIndex(*s) = 1;
    SkaterProbe::pathMode(*s) = 1;
    s->SetActivity(SkaterActivity::Skate, 0);
    static int teleports;
    teleports = 0;
    platform::SetDebugOutputSink([](const char* line) {
        if (std::strstr(line, "Skater Stuck!")) ++teleports;
    });
    for (int k = 0; k < 10; ++k) p.Tick();
    platform::SetDebugOutputSink(nullptr);
    EXPECT_EQ(teleports, 0);
}

// A stuck skater put on a step up on a placed piece, where no terrain lies over the node, stands on
// the node: its middle a radius and a little above it, not at the node half inside the piece.
TEST(SkaterPaths, AStuckSkaterPutOnAPiecesNodeStandsOnIt) {
    SkaterPark p;
    CSkatableSection* ramp = p.PlaceNew(p.Define(3200, 2, 1), p.Mesh(sectiontest::RampPath()), 4, 2);
    ASSERT_NE(ramp, nullptr);
    CSkatePathNode* top = &ramp->nodes[1];
    CSkater* s = p.SpawnAt(2, 2);
    // The skater stands on the ground while its current step is the ramp's upper node. Being put
    // on that step moves it both sideways and upwards.
    s->path = {{p.Grid().GetSquare(2, 2), nullptr}, {top, &ramp->edges[0].link}};
    SkaterProbe::pathIndex(*s) = 1;
    SkaterProbe::pathMode(*s) = 1;
    s->SetActivity(SkaterActivity::Skate, 0);
    SkaterProbe::stuckPoint(*s) = s->transform.translation;
    SkaterProbe::stuckTimer(*s) = 2.5f;
    p.Tick();
    // Uses the first collision sphere and falls back to the first tuning value for a skater that
    // has no spheres.
    const float radius = s->spheres.empty() ? s->tuning[0] : s->spheres[0].radius;
    EXPECT_NEAR(s->transform.translation.x, top->position.x, 0.05f);
    EXPECT_GT(s->transform.translation.z, top->position.z + radius);
}

// A skater let go beside the squares (a ride ended at the park's edge) starts its plans from the
// nearest open square instead of finding no start and leaving; on the squares nothing changes.
TEST(SkaterPaths, ASkaterOffTheSquaresStartsFromTheNearestOpenOne) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->FindStartNode(), FindNearestStartNode(s->transform.translation));
    const CVector3 origin = p.Grid().origin;
    // Five units outside the left edge but level with row 3, so the start that is found should be
    // in row 3 and in one of the first two columns.
    s->transform.translation = origin + CVector3(-5.0f, 3.0f, 0.45f);
    // Makes sure the plain search really fails here; otherwise the fallback in FindStartNode would
    // go untested.
    ASSERT_EQ(FindNearestStartNode(s->transform.translation), nullptr);
    auto* start = dynamic_cast<CGridSquare*>(s->FindStartNode());
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(p.Grid().IsConnectedToEntrance(start));
    EXPECT_LE(start->column, 1);
    EXPECT_EQ(start->row, 3);
    s->PickSkateTarget();
    EXPECT_FALSE(s->IsDestroyPending()) << "it left the park for want of a start";
}

TEST(SkaterPaths, PathCrossesBoxAndReplanning) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    s->path = {{p.Grid().GetSquare(2, 2), nullptr}, {p.Grid().GetSquare(10, 2), nullptr}};
    SkaterProbe::pathIndex(*s) = 0;
    SkaterProbe::pathMode(*s) = 1;
    // This box lies between the two squares and its y range, 101.5 to 102.5, spans the line of the
    // path. The other one covers the same stretch in x but sits about four units to the side.
    const CBoundingBox across(CVector3(106, 101.5f, 50), CVector3(107, 102.5f, 51));
    const CBoundingBox aside(CVector3(106, 106, 50), CVector3(107, 107, 51));
    EXPECT_TRUE(s->PathCrossesBox(across));
    EXPECT_FALSE(s->PathCrossesBox(aside));
    // A piece put down over the skater lifts it on top and makes it decide again.
    CSkatableSection* ramp = p.PlaceNew(p.Define(3200, 2, 2), p.Mesh(sectiontest::RampPath()), 2, 2);
    s->transform.translation = CVector3(102.5f, 102.5f, 50.45f);
    // Queue is set on purpose so that deciding again shows. What the skater chooses instead is
    // left open, so the last check merely rules out Queue.
    s->SetActivity(SkaterActivity::Queue, 0);
    p.logic.ReplanSkatersAround(ramp, true);
    // The skater's middle ends up one and a half radii above the top of the piece, 0.675 with a
    // radius of 0.45.
    EXPECT_NEAR(s->transform.translation.z, ramp->box.maximum.z + 1.5f * 0.45f, 1e-4f);
    EXPECT_NE(SkaterProbe::activity(*s), SkaterActivity::Queue);
}

TEST(SkaterPaths, AFreedNodeLeavesNoStepBehind) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    CSkatableSection* ramp = p.PlaceNew(p.Define(3200, 2, 2), p.Mesh(sectiontest::RampPath()), 6, 4);
    CSkatePathNode* node = &ramp->nodes[1];
    ASSERT_TRUE(s->ReserveNode(node));
    s->path = {{p.Grid().GetSquare(2, 2), nullptr}, {node, nullptr}};
    p.park->RemoveObjectById(ramp->CGameObject::id);
    EXPECT_EQ(SkaterProbe::reservedNode(*s), nullptr);
    // Losing one node drops the whole path, including the step on the grid, so no pointer to a
    // removed node is left to follow.
    EXPECT_TRUE(s->path.empty());
}

TEST(SkaterPaths, TakingUpAPieceReplansEveryPathThatNamesItsNodes) {
    SkaterPark p;
    CSkater* s = p.SpawnAt(2, 2);
    CSkatableSection* ramp = p.PlaceNew(p.Define(3200, 2, 2), p.Mesh(sectiontest::RampPath()), 6, 4);
    // Copied now because the id is still needed after the piece has been picked up.
    const int32_t rampId = int32_t(ramp->CGameObject::id);
    // The ramp lies behind the skater: only a step already passed names it.
    s->path = {{&ramp->nodes[1], nullptr}, {p.Grid().GetSquare(2, 2), nullptr}, {p.Grid().GetSquare(3, 2), nullptr}};
    SkaterProbe::pathIndex(*s) = 2;
    SkaterProbe::pathMode(*s) = 1;
    // The remaining way stays clear of the ramp, so a test on the box alone would miss this
    // skater. It has to be found through the owner of the nodes in its path.
    ASSERT_FALSE(s->PathCrossesBox(ramp->box));
    p.logic.PickUpSection(rampId);
    // An empty path passes too: what counts is that no step names a node of the ramp.
    for (const SkaterPathStep& step : s->path) EXPECT_NE(step.node->ownerSectionId, rampId);
}

// With room to spare the interval is 45 times the price but no less than 900: 40 gives 1800, 20
// and 10 both give 900. At capacity 40 it is divided by 1 - n / 20, so 10 skaters double it to
// 3600 and 19 stretch it to 36000. At capacity 120, fifty skaters already stop arrivals, and so
// does a capacity of 0.
TEST(SkaterArrivals, IntervalFromPriceAndCrowding) {
    struct Case {
        float capacity, price;
        uint32_t skaters;
        double interval;  // 0: nobody comes
    } cases[] = {{40, 40, 0, 1800}, {40, 20, 0, 900}, {40, 10, 0, 900}, {40, 80, 0, 3600},
                 {40, 40, 10, 3600}, {40, 40, 19, 36000}, {120, 40, 50, 0}, {0, 40, 0, 0}};
    for (const Case& c : cases) {
        SkaterPark p;
        p.park->gameState.capacity = c.capacity;
        p.park->gameState.variety = 0.5f;
        p.park->gameState.connectivity = 0.5f;
        p.park->gameState.admissionPrice = c.price;
        // These skaters fill the list without being spawned into the park; the vector owns them.
        std::vector<std::unique_ptr<CSkater>> crowd;
        for (uint32_t k = 0; k < c.skaters; ++k) {
            crowd.push_back(std::make_unique<CSkater>());
            crowd.back()->Init(true);
        }
        const double step = p.park->clock.ToSimSeconds(0.033f);
        // The time just short of the interval comes first. The visitor that arrives on the second
        // pass would enlarge the crowd and change the interval. Where nobody may come, even a huge
        // accumulated time has to do nothing.
        for (double at : {c.interval > 0 ? c.interval - 1.0 : 1.0e12, c.interval + 1.0}) {
            // UpdateArrivals adds the time of its own frame before it compares, so that step is
            // taken off beforehand.
            p.park->gameState.arrivalAccumulator = at - step;
            const size_t before = GetSkaterList().size();
            p.logic.UpdateArrivals(0.033f);
            const bool comes = c.interval > 0 && at > c.interval;
            EXPECT_EQ(GetSkaterList().size(), before + (comes ? 1 : 0)) << c.capacity << " " << c.price << " " << at;
            if (comes) {
                // The accumulator goes back to 0 and the surplus is dropped, so waiting for the
                // next visitor starts anew.
                EXPECT_EQ(p.park->gameState.arrivalAccumulator, 0.0);
            }
        }
        crowd.clear();
    }
}

TEST(SkaterArrivals, ChallengesDecideAndNumbersRunOn) {
    SkaterPark p;
    p.park->gameState.capacity = 40;
    p.park->gameState.variety = p.park->gameState.connectivity = 0.5f;
    VisitorRules closed(false), open(true);
    p.logic.currentChallenge = &closed;
    // Long overdue, so the challenge's answer is the one thing that can hold the visitor back.
    p.park->gameState.arrivalAccumulator = 1.0e12;
    p.logic.UpdateArrivals(0.033f);
    EXPECT_TRUE(GetSkaterList().empty());
    p.logic.currentChallenge = &open;
    GameLogicProbe::arrivalsStopped(p.logic) = true;  // a challenge that spawns visitors overrides the stop
    // The accumulator is not set again: the refused visitor used none of it up, so this call still
    // finds an arrival due.
    p.logic.UpdateArrivals(0.033f);
    ASSERT_EQ(GetSkaterList().size(), 1u);
    p.logic.currentChallenge = nullptr;
    // The arrival cleared the accumulator, so it is filled again. Without a challenge the stop
    // flag counts and nobody comes.
    p.park->gameState.arrivalAccumulator = 1.0e12;
    p.logic.UpdateArrivals(0.033f);
    EXPECT_EQ(GetSkaterList().size(), 1u);
    std::string log;
    platform::SetDebugOutputSink([&log](const char* text) { log += text; });
    // Spawning directly works although arrivals are still stopped, because that flag is looked at
    // in UpdateArrivals and not here.
    CSkater* second = p.logic.SpawnSkaterAtEntrance(false);
    platform::SetDebugOutputSink(nullptr);
    // The sink is removed first since it refers to the local log. Just the text up to the first
    // line break is compared, as more diagnostics may follow it.
    ASSERT_NE(second, nullptr);
    // The line ends, so the world's next diagnostic starts a line of its own.
    EXPECT_EQ(log.substr(0, log.find('\n') + 1), "Skater #11 spawned.\n") << log;
    EXPECT_STREQ(GetSkaterList()[0]->name, "Skater #10");
    EXPECT_STREQ(second->name, "Skater #11");
    // At the entrance, raised by 2 m, facing the +x +y diagonal.
    const CVector3 entrance = p.Grid().GetSquare(1, 4)->position;
    EXPECT_EQ(GetSkaterList()[0]->transform.translation, entrance + CVector3(0.5f, 0.5f, 2.0f));
    EXPECT_NEAR(second->transform.row[0].x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(second->transform.row[0].y, std::sqrt(0.5f), 1e-5f);
    // Without an entrance no skater can come.
    p.Grid().entrances.clear();
    EXPECT_EQ(p.logic.SpawnSkaterAtEntrance(false), nullptr);
}

}  // namespace

namespace {

// Adds an attach point that describes a texture group: the name at the start of the header, the
// number of frames at byte 64 and four zero bytes for each frame after the header. The zero fill
// also ends the name, which therefore has to be shorter than 64 characters.
void AddTextureGroup(ShadedMesh& mesh, const char* name, uint32_t frames) {
    std::vector<uint8_t> blob(MeshTextureAnimation::kHeaderBytes + 4 * frames, 0);
    std::memcpy(blob.data(), name, std::strlen(name));
    std::memcpy(&blob[64], &frames, 4);
    MeshAttachPoint a;
    a.id = 50001;
    a.SetBlob(blob.data(), uint32_t(blob.size()));
    mesh.attachPoints.push_back(a);
}

TEST(SkaterObject, HeadAndBodyShareOneDrawTheBoardHasItsOwn) {
    SkaterPark p;
    auto mesh = skatertest::SkaterMesh();
    AddTextureGroup(*mesh, "Multitexture_HEAD", 4);
    AddTextureGroup(*mesh, "multitexture_body_01", 2);
    AddTextureGroup(*mesh, "Multitexture_skateboards", 3);
    // Matches none of the three kinds, so it must not take a draw; an extra one would shift the
    // board's result.
    AddTextureGroup(*mesh, "Sleeves", 5);
    CSkater s;
    ASSERT_TRUE(s.LoadMeshFrom(CXForm(), nullptr, mesh.get()));
    // A seed whose next draw gives 3 of 4.
    uint32_t seed = 1;
    while (platform::Random15(seed).Next() % 4 != 3) ++seed;
    // A second generator with the same seed replays the draws. The first belongs to head and body
    // together, the second to the board, so a separate draw for the body would show up as a wrong
    // board.
    platform::Random15 expected(seed);
    expected.Next();
    const int board = expected.Next() % 3;
    platform::srand(seed);
    s.PickRandomTextures(true);
    EXPECT_EQ(SkaterProbe::headVariant(s), 3);
    // The shared draw leaves 3 when divided by 4 and is therefore odd, which gives variant 1 of
    // the body's two frames.
    EXPECT_EQ(SkaterProbe::bodyVariant(s), 1);
    EXPECT_EQ(SkaterProbe::boardVariant(s), board);
    // Without a reroll the kept variants are shown again.
    for (int k = 0; k < 4; ++k) {
        s.PickRandomTextures(false);
        EXPECT_EQ(SkaterProbe::headVariant(s), 3);
        EXPECT_EQ(SkaterProbe::boardVariant(s), board);
    }
}

}  // namespace

namespace {

TEST(SkaterContact, BumpsCrashOrStumbleTheRightSkater) {
    struct Case {
        const char* what;
        // The throttles decide between a crash and a stumble: 0.8 on the other skater makes it
        // crash, while 0.2 on both sides leaves it on its feet. In the queue even 0.9 on both
        // sides has no effect.
        float thisThrottle, otherThrottle;
        bool otherOnGround;
        uint32_t otherActivity;
        bool otherCrashes, thisStumbles;
    } cases[] = {
        {"hard pusher bumped", 0.0f, 0.8f, true, SkaterActivity::Skate, true, true},
        {"both gentle", 0.2f, 0.2f, true, SkaterActivity::Skate, false, true},
        {"other airborne: it is the victim", 0.0f, 0.8f, false, SkaterActivity::Skate, true, true},
        {"queueing: no reaction", 0.9f, 0.9f, true, SkaterActivity::Queue, false, false},
    };
    for (const Case& c : cases) {
        SkaterPark p;
        CSkater* a = p.SpawnAt(2, 2);
        CSkater* b = p.SpawnAt(3, 3);
        for (CSkater* s : {a, b}) {
            // Both are on the ground and landed long ago, so neither counts as airborne and the
            // cooldown is over. The throttle, air time and activity of the case are applied
            // afterwards.
            SkaterProbe::airTime(*s) = 0.0f;
            SkaterProbe::timeSinceLanding(*s) = 10.0f;
            SkaterProbe::movementMode(*s) = SkaterMovementMode::Skating;
            s->SetActivity(SkaterActivity::Skate, 0);
            s->PlayMove(12, 0, 0, 1);
        }
        SkaterProbe::throttle(*a) = c.thisThrottle;
        SkaterProbe::throttle(*b) = c.otherThrottle;
        SkaterProbe::airTime(*b) = c.otherOnGround ? 0.0f : 1.0f;
        b->SetActivity(c.otherActivity, 0);
        // One call settles the bump for both: it may crash the other skater and make this one
        // stumble, which shows as move 7.
        a->OnSkaterContact(b);
        EXPECT_EQ(SkaterProbe::movementMode(*b) == SkaterMovementMode::Crashed, c.otherCrashes) << c.what;
        EXPECT_EQ(a->GetPlayingMove() == 7, c.thisStumbles) << c.what;
        // Within the cooldown nobody reacts again.
        if (c.thisStumbles) {
            // The results of the first bump are undone so that a repeated one would show. Marking
            // b as just landed puts it inside the cooldown.
            SkaterProbe::movementMode(*b) = SkaterMovementMode::Skating;
            SkaterProbe::timeSinceLanding(*b) = 0.0f;
            a->PlayMove(12, 0, 0, 1);
            a->OnSkaterContact(b);
            EXPECT_NE(SkaterProbe::movementMode(*b), SkaterMovementMode::Crashed) << c.what;
            EXPECT_EQ(a->GetPlayingMove(), 12) << c.what;
        }
    }
}

}  // namespace

namespace {

TEST(SkaterArrivals, SkaterAveragesOverTheList) {
    SkaterPark p;
    p.park->gameState.variety = 0.5f;
    p.park->gameState.connectivity = 0.25f;
    p.logic.UpdateSkaterAverages();
    EXPECT_EQ(p.park->gameState.averageSkill, 0.0f);
    EXPECT_EQ(p.park->gameState.averageHappiness, 0.0f);
    // With nobody in the park, variety and connectivity still count: (0.5 + 0.25) x 50 = 37.5.
    EXPECT_FLOAT_EQ(p.park->gameState.compositeScore, 0.75f * 50.0f);
    CSkater* a = p.SpawnAt(2, 2);
    CSkater* b = p.SpawnAt(3, 3);
    for (CSkater* s : {a, b}) {
        Settle(*s);
        // Skills are drawn at random when a skater is made. Clearing them leaves the three values
        // set below as the only ones that count.
        std::fill(std::begin(s->stats.skill), std::end(s->stats.skill), 0.0f);
    }
    a->stats.skill[2] = a->stats.skill[3] = a->stats.skill[4] = 0.9f;
    b->hunger = 1.0f;  // happiness 0.8
    p.logic.UpdateSkaterAverages();
    const float skill = a->GetAverageSkill() + b->GetAverageSkill();
    // The sums are divided by the number of skaters plus one, so two skaters divide by 3 and an
    // empty list cannot divide by 0.
    EXPECT_FLOAT_EQ(p.park->gameState.averageSkill, skill / 3.0f);
    // The settled skater counts 1.0 and the hungry one 0.8, together 1.8, which over 3 gives the
    // 0.6 used in the composite score below.
    EXPECT_FLOAT_EQ(p.park->gameState.averageHappiness, 1.8f / 3.0f);
    EXPECT_FLOAT_EQ(p.park->gameState.compositeScore, (skill / 3.0f + 0.6f) * 12.0f + 37.5f);
}

}  // namespace
