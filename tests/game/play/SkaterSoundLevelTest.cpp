// Skater sounds in the running program: the in-game layer ranks the skaters by their distance from
// the camera each tick, and only the four nearest are heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/audio/SoundMan.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "game/park/Grid.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/play/GameLogic.h"
#include "game/skaters/Skater.h"
#include "platform/Audio.h"
#include "platform/Window.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/SkaterProbe.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kCalifornia = 3;

class SkaterSoundLevel : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path generated = testsupport::GeneratedDataFolder();
        if (!fs::exists(generated / "terrain" / "California" / "terrain.mesh")) GTEST_SKIP() << "the data is not built";
        testsupport::CopyGeneratedData(data.Path(), {"California"});
        game = std::make_unique<testsupport::HeadlessGame>("", data.Path());
        park = testsupport::StartGeneratedLevel(*game, kCalifornia);
        ASSERT_NE(park, nullptr);
        ASSERT_NE(park->gameLogic, nullptr);
        ASSERT_NE(park->sound, nullptr);
        // Only the skaters may make a sound: no music.
        park->sound->ApplyVolumeSettings(1.0f, 0.0f);
        park->sound->StopMusicGroup();
    }
    CSkater* SpawnAt(const CVector3& at) {
        CSkater* skater = park->gameLogic->SpawnSkaterAtTransform(CXForm(at), false);
        EXPECT_NE(skater, nullptr);
        return skater;
    }
    // How much was heard since the given sample.
    double Loudness(size_t from) const {
        double sum = 0.0;
        const std::vector<int16_t>& audio = game->Audio();
        for (size_t i = from; i < audio.size(); ++i) sum += std::abs(int(audio[i]));
        return sum;
    }

    // The volume the rolling sound's buffer plays at; -10000 when it has none.
    int32_t RollingVolume(const CSkater& s) const {
        const ActiveSoundDesc* desc = park->sound->GetSoundDesc(SkaterProbe::rollingSound(s));
        int32_t volume = -10000;
        if (desc && desc->buffer) desc->buffer->GetVolume(&volume);
        return volume;
    }
    CVector3 MiddleOfThePark() const {
        CGrid* grid = GetSkaterGrid();
        return grid->GetSquare(grid->width / 2, grid->height / 2)->position + CVector3(0, 0, 0.45f);
    }

    testsupport::TempFolder data;
    std::unique_ptr<testsupport::HeadlessGame> game;
    CSkatePark* park = nullptr;
};

// A ridden skater and three visitors beside it, with two more far down the beach: the camera that
// follows the rider ranks those near it 0 to 3 and the far ones after them; the four near ones
// roll with their sounds playing and are heard, the far ones stay silent.
TEST_F(SkaterSoundLevel, TheFourSkatersNearestTheCameraAreHeard) {
    CGrid* grid = GetSkaterGrid();
    ASSERT_NE(grid, nullptr);
    const CVector3 middle = grid->GetSquare(grid->width / 2, grid->height / 2)->position + CVector3(0, 0, 0.45f);
    CSkater* rider = SpawnAt(middle);
    ASSERT_NE(rider, nullptr);
    std::vector<CSkater*> near = {rider};
    for (const CVector3 offset : {CVector3(0, 2, 0), CVector3(0, -2, 0), CVector3(-2, 0, 0)})
        near.push_back(SpawnAt(middle + offset));
    const CVector3 far = grid->GetSquare(2, 2)->position + CVector3(0, 0, 0.45f);
    std::vector<CSkater*> distant = {SpawnAt(far), SpawnAt(far + CVector3(2, 0, 0))};
    ASSERT_GT((far - middle).ApproxLength(), 40.0f);
    for (CSkater* s : near) ASSERT_NE(s, nullptr);
    for (CSkater* s : distant) ASSERT_NE(s, nullptr);

    park->gameLogic->selectedSkaterId = int32_t(rider->CGameObject::id);
    park->gameLogic->SetFollowObject(true, false);
    ASSERT_FALSE(park->GetActiveCamera()->view->orthographic);
    ASSERT_TRUE(game->Run(2));
    std::vector<uint32_t> ranks;
    for (CSkater* s : near) ranks.push_back(s->soundRank);
    std::sort(ranks.begin(), ranks.end());
    EXPECT_EQ(ranks, (std::vector<uint32_t>{0, 1, 2, 3}));
    for (CSkater* s : distant) EXPECT_GE(s->soundRank, CSkater::kSoundSkaters);

    // The rider pushes off; the camera follows it.
    const size_t heard = game->Audio().size();
    game->SetKey(platform::VK_UP, true);
    ASSERT_TRUE(game->Run(45));
    game->SetKey(platform::VK_UP, false);
    for (CSkater* s : near) {
        ASSERT_EQ(park->GetObjectById(s->CGameObject::id), s);
        EXPECT_LT(s->soundRank, CSkater::kSoundSkaters);
    }
    EXPECT_TRUE(park->sound->IsSoundPlaying(SkaterProbe::rollingSound(*rider)));
    for (CSkater* s : distant) {
        ASSERT_EQ(park->GetObjectById(s->CGameObject::id), s);
        EXPECT_GE(s->soundRank, CSkater::kSoundSkaters);
        EXPECT_EQ(SkaterProbe::rollingSound(*s), -1);
    }
    EXPECT_GT(Loudness(heard), 0.0);
}

// The ridden skater's rolling sound is played at the level its speed and the camera give: silent
// at rest, louder tick by tick as it gathers speed, full from 4 m/s with the camera close behind.
TEST_F(SkaterSoundLevel, TheRiddenSkatersRollingSoundRisesWithItsSpeed) {
    CSkater* rider = SpawnAt(MiddleOfThePark());
    ASSERT_NE(rider, nullptr);
    park->gameLogic->selectedSkaterId = int32_t(rider->CGameObject::id);
    park->gameLogic->SetFollowObject(true, false);
    ASSERT_TRUE(game->Run(10));
    ASSERT_EQ(park->sound->EffectsVolume(), 0);

    // Per tick: the speed and falloff the rolling step saw (the last tick's) and what was heard.
    struct Tick {
        float speed;
        int32_t volume, expected;
        double heard;
    };
    std::vector<Tick> ticks;
    game->SetKey(platform::VK_UP, true);
    for (int k = 0; k < 60; ++k) {
        const float speed = rider->velocity.ApproxLength();
        const float level = rider->IsOnGround() ? rider->GetSoundFalloff() * std::clamp(speed / 4.0f, 0.0f, 1.0f) : 0.0f;
        const size_t from = game->Audio().size();
        ASSERT_TRUE(game->Run(1));
        ticks.push_back({speed, RollingVolume(*rider), level <= 0.0f ? -10000 : int32_t(level * 3000.0f - 3000.0f),
                         Loudness(from) / double(game->Audio().size() - from)});
    }
    game->SetKey(platform::VK_UP, false);
    ASSERT_TRUE(park->sound->IsSoundPlaying(SkaterProbe::rollingSound(*rider)));

    double slow = 0.0, fast = 0.0;
    int slowTicks = 0, fastTicks = 0;
    for (const Tick& t : ticks) {
        EXPECT_NEAR(t.volume, t.expected, 1) << "at " << t.speed << " m/s";
        if (t.speed < 1.0f) slow += t.heard, ++slowTicks;
        if (t.speed >= 4.0f) fast += t.heard, ++fastTicks;
    }
    ASSERT_GT(slowTicks, 0);
    ASSERT_GT(fastTicks, 0);
    EXPECT_GT(ticks.back().volume, -1000);
    EXPECT_GT(fast / fastTicks, 3.0 * (slow / slowTicks));
}

// The build view hears the skaters nearest its line of sight by the width it shows: at the width
// it starts with (100 m) they are silent; zoomed in to 40 m they are heard at three quarters.
TEST_F(SkaterSoundLevel, TheBuildViewHearsTheSkatersByTheWidthItShows) {
    const CVector3 middle = MiddleOfThePark();
    std::vector<CSkater*> skaters;
    for (const CVector3 offset : {CVector3(0, 0, 0), CVector3(0, 3, 0), CVector3(3, 0, 0)})
        skaters.push_back(SpawnAt(middle + offset));
    for (CSkater* s : skaters) ASSERT_NE(s, nullptr);
    park->gameLogic->cameraPivot = middle;
    park->SetActiveCamera(2);
    CCameraView& view = *park->GetActiveCamera()->view;
    ASSERT_TRUE(view.orthographic);
    ASSERT_FLOAT_EQ(view.orthographicWidth, 100.0f);
    ASSERT_TRUE(game->Run(60));
    for (CSkater* s : skaters) {
        EXPECT_LT(s->soundRank, CSkater::kSoundSkaters);
        EXPECT_EQ(RollingVolume(*s), -10000);
    }
    // A one-shot sound of a skater at the moment: the volume it plays at, -10000 when none plays.
    auto ollie = [&] {
        const ActiveSoundDesc* desc =
            park->sound->GetSoundDesc(skaters[0]->PlaySkaterSoundFile("data/sounds/skating/ollie.wav"));
        int32_t volume = -10000;
        if (desc && desc->buffer) desc->buffer->GetVolume(&volume);
        return volume;
    };
    EXPECT_EQ(ollie(), -10000);

    view.SetOrthographicWidth(40.0f);
    ASSERT_TRUE(game->Run(60));
    int rolling = 0;
    for (CSkater* s : skaters) {
        EXPECT_NEAR(s->GetSoundFalloff(), 0.75f, 1e-6f);
        rolling += RollingVolume(*s) > -10000;
    }
    EXPECT_GT(rolling, 0);
    EXPECT_EQ(ollie(), -750);
}

}  // namespace
