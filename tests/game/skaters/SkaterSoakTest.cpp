#include <gtest/gtest.h>

#include <algorithm>

#include "game/park/SkatableFacility.h"
#include "game/skaters/TrickHistory.h"
#include "platform/ByteStream.h"
#include "tests/game/skaters/SkaterTestPark.h"
#include "tests/support/SkaterProbe.h"

namespace {

using skatertest::SkaterPark;

struct SoakResult {
    uint64_t checksum = 0;
    size_t skaters = 0;
    uint32_t entered = 0, exited = 0;
    uint32_t activities[7] = {};
    double money = 0.0;
};

// A ramp, a second piece, a food stand and an exit; visitors come and go for `ticks` ticks.
SoakResult RunPark(int ticks) {
    SkaterPark p;
    p.Grid().GetSquare(10, 6)->moveFlags |= GridMoveFlags::Exit;
    p.Grid().CollectEntrancesAndExits();
    p.PlaceNew(p.Define(3200, 2, 1), p.Mesh(sectiontest::RampPath()), 3, 2);
    p.PlaceNew(p.Define(3201, 2, 1, ObjectKind::Funbox), p.Mesh(sectiontest::RampPath()), 7, 5);
    skatertest::PlaceStand(p, 8, 2, 3.0f, 2.0f);
    ParkGameState& state = p.park->gameState;
    state.capacity = 16.0f;
    state.variety = state.connectivity = 0.8f;
    SoakResult r;
    for (int k = 0; k < ticks; ++k) {
        p.Tick();
        if (k % 200 == 199)
            for (CSkater* s : GetSkaterList()) s->hunger = std::max(s->hunger, 0.6f);
    }
    testsupport::Checksum sum;  // what the park's skaters are and do
    for (CSkater* s : GetSkaterList()) {
        sum.Add(s->transform.translation);
        sum.Add(SkaterProbe::activity(*s));
        sum.Add(SkaterProbe::targetKind(*s));
        sum.Add(SkaterProbe::pathIndex(*s));
        sum.Add(uint32_t(s->path.size()));
        if (SkaterProbe::activity(*s) < 7) ++r.activities[SkaterProbe::activity(*s)];
    }
    sum.Add(state.moneyWhole);
    sum.Add(state.moneyFraction);
    r.checksum = sum.value;
    r.skaters = GetSkaterList().size();
    r.entered = state.skatersEntered;
    r.exited = state.skatersExited;
    r.money = p.park->GetMoney();
    return r;
}

TEST(SkaterSoak, AGeneratedParkRunsTheSameEveryTime) {
    const SoakResult a = RunPark(3000);
    const SoakResult b = RunPark(3000);
    EXPECT_EQ(a.checksum, b.checksum);
    EXPECT_GT(a.entered, 0u);
    EXPECT_EQ(a.skaters, 10u);
    EXPECT_EQ(a.entered, 10u);
    EXPECT_GT(a.activities[SkaterActivity::Skate], 0u);
    EXPECT_GT(a.money, 10000.0);  // admissions came in
    // Pinned: a change here means the skaters now behave differently.
    EXPECT_EQ(a.checksum, 0xbd7fabf5a163cbfcull);
}

// What a long run of the generated park went through, besides where it ended.
struct ParkRun {
    uint64_t checksum = 0;
    uint32_t entered = 0, exited = 0;
    bool seen[7] = {};
    bool grinding = false, tricks = false, thoughts = false;
    double money = 0.0;
};

ParkRun RunGeneratedPark(int ticks) {
    skatertest::GeneratedPark p(5, 4, 20261219);
    ParkRun r;
    for (int k = 0; k < ticks; ++k) {
        p.Tick();
        for (CSkater* s : GetSkaterList()) {
            if (SkaterProbe::activity(*s) < 7) r.seen[SkaterProbe::activity(*s)] = true;
            r.grinding |= SkaterProbe::movementMode(*s) == SkaterMovementMode::Grinding;
            r.tricks |= s->stats.totalAttempts > 0;
            r.thoughts |= s->GetNewestThought() != 0;
        }
    }
    r.checksum = skatertest::ParkStateChecksum(*p.park);
    r.entered = p.park->gameState.skatersEntered;
    r.exited = p.park->gameState.skatersExited;
    r.money = p.park->GetMoney();
    return r;
}

TEST(SkaterSoak, TenThousandTicksOfAGeneratedParkArePinned) {
    const ParkRun a = RunGeneratedPark(10000);
    const ParkRun b = RunGeneratedPark(10000);
    EXPECT_EQ(a.checksum, b.checksum);
    // Visitors came, skated, crashed, bought and left.
    EXPECT_GT(a.entered, 10u);
    EXPECT_GT(a.exited, 0u);
    for (uint32_t activity : {SkaterActivity::Skate, SkaterActivity::GoToTarget, SkaterActivity::UseFacility,
                              SkaterActivity::Crash})
        EXPECT_TRUE(a.seen[activity]) << "activity " << activity;
    EXPECT_TRUE(a.tricks);
    EXPECT_TRUE(a.thoughts);
    EXPECT_GT(a.money, 10000.0);
    // Pinned: a change here means the simulation now runs differently.
    EXPECT_EQ(a.checksum, 0x5bdd5c1e61896befull);
}

// What a park file keeps of a running park besides its sections: the skaters' records, the game
// state and the clocks.
struct SavedPark {
    std::vector<uint8_t> skaters;
    uint32_t count = 0;
    ParkGameState state;
    double time = 0.0;
    uint32_t milliseconds = 0;
    uint64_t checksum = 0;
};

SavedPark RunAndSave(int ticks) {
    skatertest::GeneratedPark p(5, 4, 20261219);
    for (int k = 0; k < ticks; ++k) p.Tick();
    skatertest::NumberSkatePaths(p.Grid());
    SavedPark saved;
    for (CSkater* s : GetSkaterList()) {
        s->Write(saved.skaters);
        ++saved.count;
    }
    saved.state = p.park->gameState;
    saved.time = p.park->time;
    saved.milliseconds = p.clock.Milliseconds();
    saved.checksum = skatertest::ParkStateChecksum(*p.park);
    return saved;
}

TEST(SkaterSoak, ASavedParkReadsBackToTheSameState) {
    const SavedPark saved = RunAndSave(2500);
    ASSERT_GT(saved.count, 3u);
    skatertest::GeneratedPark p(5, 4, 20261219);
    skatertest::NumberSkatePaths(p.Grid());
    p.park->gameState = saved.state;
    p.park->time = saved.time;
    p.clock.Set(saved.milliseconds);
    platform::ByteReader in(saved.skaters);
    for (uint32_t k = 0; k < saved.count; ++k) {
        auto* s = new CSkater;
        if (!s->Read(in)) {
            delete s;
            FAIL() << "record " << k;
        }
    }
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(GetSkaterList().size(), size_t(saved.count));
    EXPECT_EQ(skatertest::ParkStateChecksum(*p.park), saved.checksum);
    // Every reservation is held again by the skater that had it.
    for (CSkater* s : GetSkaterList()) {
        if (SkaterProbe::reservedNode(*s)) {
            EXPECT_EQ(SkaterProbe::reservedNode(*s)->reservingSkaterId, int32_t(s->CGameObject::id));
        }
    }
}


// Every step of every route a crowd plans at once on a full generated park, the draws it took and
// the plans that failed: skate chains from the decision pass, and chains picked with an unmet need
// pulling toward its facilities.
uint64_t CrowdRoutes() {
    skatertest::GeneratedPark p(10, 10, 7);
    const int32_t w = p.Grid().width, h = p.Grid().height;
    for (int k = 0; k < 120; ++k)
        if (CSkater* s = p.SpawnAt(platform::rand() % w, platform::rand() % h)) s->needsRunning = 0;
    for (int k = 0; k < 30; ++k) p.Tick();
    // Tricks done on the kinds of piece, so that familiarity weighs in.
    std::vector<int32_t> places;
    for (CSkatableSection* s : GetSectionList())
        if (s->definition && std::find(places.begin(), places.end(), int32_t(s->definition->kind)) == places.end())
            places.push_back(int32_t(s->definition->kind));
    size_t n = 0;
    for (CSkater* s : GetSkaterList()) {
        for (size_t j = 0; j < n % 4; ++j)
            GetSkaterTrickHistory(s->Records()).AddTrick(0, MOVE_FLIP, places[(n + j) % places.size()], 0.0, 0.0f);
        ++n;
    }
    testsupport::Checksum sum;
    const auto addRoute = [&](const CSkater& s) {
        sum.Add(SkaterProbe::activity(s));
        sum.Add(uint32_t(s.path.size()));
        for (const SkaterPathStep& step : s.path) {
            sum.Add(step.node ? step.node->position : CVector3(-1.0f, -1.0f, -1.0f));
            sum.Add(step.link ? int32_t(step.link->kind) : -1);
        }
    };
    const uint32_t needs[] = {SkaterTargetKind::Food, SkaterTargetKind::Drink, SkaterTargetKind::TShirt,
                              SkaterTargetKind::Bathroom, SkaterTargetKind::Doctor};
    for (int round = 0; round < 2; ++round) {
        size_t k = 0;
        for (CSkater* s : std::vector<CSkater*>(GetSkaterList())) {
            s->ClearPath();
            if (round == 1 && k % 4 == 0) {
                SkaterProbe::targetKind(*s) = needs[(k / 4) % 5];
                sum.Add(s->PickSkateTarget());
            } else {
                s->DecideWhatToDo();
            }
            addRoute(*s);
            ++k;
        }
    }
    sum.Add(platform::GlobalRandom().State());
    return sum.value;
}

TEST(SkaterSoak, ACrowdPlanningAtOnceTakesPinnedRoutes) {
    const uint64_t routes = CrowdRoutes();
    EXPECT_EQ(routes, CrowdRoutes());
    // Pinned: a change here means a skater now scores, picks or reaches its targets differently.
    EXPECT_EQ(routes, 0x335d1f0508f53617ull);
}

}  // namespace
