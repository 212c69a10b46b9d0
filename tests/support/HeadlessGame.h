// The real program without a screen: the shell starts the game world as the entry point does, on
// the null display, the in-memory audio mixer and a recording rasterizer, and runs it tick by tick
// on a manual clock with scripted input.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/support/RecordingRasterizer.h"
#include "tests/support/TempFolder.h"

class CGameActionLayer;
class CGameWorld;

namespace platform {
class AudioMixer;
}

namespace testsupport {

// The data folder the build generates.
std::string GeneratedDataFolder();
// Fills folder with the generated data: links to all but the levels, and copies of the named
// levels, since a level writes its caches beside its files.
void CopyGeneratedData(const std::string& folder, std::initializer_list<const char*> levels);

class HeadlessGame {
public:
    // Starts the program with these command-line arguments in a fresh working folder in which
    // "data" leads to dataFolder (no data at all when empty). The engine state is reset first
    // and again when the game goes.
    explicit HeadlessGame(const std::string& arguments = "", const std::string& dataFolder = GeneratedDataFolder());
    ~HeadlessGame();
    HeadlessGame(const HeadlessGame&) = delete;
    HeadlessGame& operator=(const HeadlessGame&) = delete;

    // One pass of the program's loop: the input due now, the waiting messages, then a frame that
    // is due exactly one tick. False once the program has ended.
    bool Tick();
    // Up to count ticks; false when the program ended on the way.
    bool Run(int count);
    bool Running() const { return m_running; }
    int TicksRun() const { return m_ticks; }

    // Scripted input. Each record reaches the program's event queue before the tick that is
    // delay ticks from now; records for one tick keep their order.
    void Post(const platform::InputRecord& input, int delay = 0);
    // A key going down or up, delay ticks from now.
    void SetKey(uint32_t virtualKey, bool down, int delay = 0);
    // Down now, up on the next tick.
    void PressKey(uint32_t virtualKey);
    void MoveMouse(int x, int y);
    // Moves there and presses now, releases on the next tick; client coordinates.
    void Click(int x, int y, int button = 1);

    // Forgets what was drawn and heard so far, so that a long run that looks at neither stays small.
    void ForgetRecords();

    // The shell's world; null before start-up and after shutdown.
    CGameWorld* World() const;
    // The screen on top: the highest open layer other than the global message panel, or null.
    CGameActionLayer* TopLayer() const;
    // The rasterizer made last (kept after the shell lets go of it, so its record stays readable).
    RecordingRasterizer* Rasterizer() const { return m_rasterizers.empty() ? nullptr : m_rasterizers.back().get(); }
    // What the mixer played: interleaved 16-bit stereo at its output rate, one tick's worth per tick.
    const std::vector<int16_t>& Audio() const { return m_audio; }
    uint32_t AudioRate() const { return m_audioRate; }
    platform::ManualClock& Clock() { return m_clock; }
    const TempFolder& Folder() const { return m_folder; }

private:
    class Services;
    void MixTick();

    TempFolder m_folder;
    platform::ManualClock m_clock;
    std::unique_ptr<Services> m_services;
    std::vector<std::unique_ptr<RecordingRasterizer>> m_rasterizers;
    CGameWorld* m_world = nullptr;
    platform::AudioMixer* m_mixer = nullptr;
    uint32_t m_audioRate = 0;
    uint64_t m_mixedFrames = 0;
    std::vector<int16_t> m_audio;
    std::multimap<int, platform::InputRecord> m_script;
    int m_ticks = 0;
    bool m_running = false;
};

}  // namespace testsupport
