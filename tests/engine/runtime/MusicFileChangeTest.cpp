// The real program, headless, on a copy of the generated data whose menu music is cut while it
// plays: the music ends with a diagnostic and the game goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/audio/SoundMan.h"
#include "engine/audio/VorbisActiveSound.h"
#include "engine/runtime/GameWorld.h"
#include "game/screens/MainScreen.h"
#include "platform/DebugOutput.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr uint32_t kWait = 5000;  // bound on waits for the decoding thread, never a timing

CVorbisActiveSound* Music(const testsupport::HeadlessGame& game) {
    CGameWorld* world = game.World();
    if (!world || !world->sound) return nullptr;
    return dynamic_cast<CVorbisActiveSound*>(world->sound->GetActiveSound(world->sound->MusicHandle()));
}

// One tick, after which the music's thread has caught up with what was mixed.
bool TickAndSettle(testsupport::HeadlessGame& game) {
    const bool running = game.Tick();
    if (CVorbisActiveSound* music = Music(game)) {
        EXPECT_TRUE(music->WaitForStreamIdle(kWait));
    }
    return running;
}

}  // namespace

TEST(MusicFileChange, CutMenuMusicEndsWithADiagnosticAndTheGameGoesOn) {
    ASSERT_TRUE(std::filesystem::is_directory(testsupport::GeneratedDataFolder()));
    testsupport::TempFolder data;
    std::filesystem::copy(testsupport::GeneratedDataFolder(), data.Path(), std::filesystem::copy_options::recursive);
    const std::string music = data / "sounds/music/menu.ogg";
    ASSERT_TRUE(std::filesystem::exists(music));

    platform::DebugCapture cap;
    testsupport::HeadlessGame game("", data.Path());
    for (int tick = 0; tick < 500 && !dynamic_cast<CMainScreen*>(game.TopLayer()); ++tick)
        ASSERT_TRUE(TickAndSettle(game)) << tick;
    ASSERT_NE(dynamic_cast<CMainScreen*>(game.TopLayer()), nullptr);
    for (int tick = 0; tick < 10; ++tick) ASSERT_TRUE(TickAndSettle(game));
    ASSERT_TRUE(game.World()->sound->IsMusicPlaying());

    std::filesystem::resize_file(music, 0);
    const std::string diagnostic = "CVorbisActiveSound: 'data/sounds/music/menu.ogg' changed while it played; "
                                   "the stream ends\n";
    // The looping music plays out what it had decoded, then stops.
    for (int tick = 0; tick < 2000 && game.World()->sound->IsMusicPlaying(); ++tick)
        ASSERT_TRUE(TickAndSettle(game)) << tick;
    EXPECT_FALSE(game.World()->sound->IsMusicPlaying());
    EXPECT_NE(cap.Text().find(diagnostic), std::string::npos) << cap.Text();

    // The game runs on: ticks, frames and the menu, and silence from the music.
    const size_t frames = game.Rasterizer()->presentedFrames.size();
    const size_t heard = game.Audio().size();
    EXPECT_TRUE(game.Run(60));
    EXPECT_EQ(game.Rasterizer()->presentedFrames.size(), frames + 60);
    EXPECT_NE(dynamic_cast<CMainScreen*>(game.TopLayer()), nullptr);
    EXPECT_TRUE(std::all_of(game.Audio().begin() + long(heard), game.Audio().end(), [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(CVorbisActiveSound::WaitForStreamThreads(kWait));
}
