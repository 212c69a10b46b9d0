/*
 * Drives the shell inside the test process, with a clock, display, audio device and rasterizer
 * that the test can control or read. The constructor installs these, opens the window and runs the
 * first frame, while Services notes the world and rasterizers the shell makes. From then on Tick
 * moves everything: scripted input, messages, a frame, then the matching stretch of audio. What it
 * replaces is process-wide, so a second game would reset the first one's state.
 */
#include "tests/support/HeadlessGame.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/audio/SoundMan.h"
#include "engine/core/CommandLine.h"
#include "engine/runtime/GameActionLayer.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Shell.h"
#include "engine/runtime/WorldServices.h"
#include "platform/Audio.h"
#include "tests/support/EngineState.h"

namespace testsupport {

namespace {
// Far from zero, so that times before start-up stay positive.
constexpr uint32_t kStartMs = 100000;
}  // namespace

std::string GeneratedDataFolder() { return std::string(QUARBY_BINARY_DIR) + "/bin/data"; }

void CopyGeneratedData(const std::string& folder, std::initializer_list<const char*> levels) {
    namespace fs = std::filesystem;
    const fs::path generated = GeneratedDataFolder();
    for (const auto& entry : fs::directory_iterator(generated))
        if (entry.path().filename() != "terrain")
            fs::create_directory_symlink(entry.path(), fs::path(folder) / entry.path().filename());
    // A real folder rather than a link, so that what a level writes lands here and not in the
    // build's data.
    fs::create_directories(fs::path(folder) / "terrain");
    for (const char* level : levels)
        fs::copy(generated / "terrain" / level, fs::path(folder) / "terrain" / level, fs::copy_options::recursive);
}

// The default services with the recording rasterizer in place of the real one; they tell the
// harness which world and mixer the shell made.
class HeadlessGame::Services : public CShellServices {
public:
    explicit Services(HeadlessGame& game) : m_game(game) {}
    void SetWorkingDirectory() override {}  // the harness's folder already is
    CRasterizerInterface* CreateRasterizer(uint32_t kind, platform::WindowHandle, const DisplayDescription& display,
                                           bool safeMode) override {
        // The harness owns each rasterizer and the shell gets a bare pointer, which is why
        // DeleteRasterizer does nothing.
        m_game.m_rasterizers.emplace_back(RecordingRasterizer::ForDisplay(kind, display, safeMode));
        return m_game.m_rasterizers.back().get();
    }
    void DeleteRasterizer(CRasterizerInterface*) override {}  // the harness keeps it
    void ConnectWorld(CGameWorld* world, CResourceManager* registry, CInputMan* input, CSoundMan* sound,
                      CRenderer* renderer) override {
        m_game.m_world = world;
        CShellServices::ConnectWorld(world, registry, input, sound, renderer);
    }
    void DeleteSoundManager(CSoundMan* sound) override {
        // Cleared before the sound manager goes, since the mixer may go with it and MixTick must
        // not touch it afterwards.
        m_game.m_mixer = nullptr;
        CShellServices::DeleteSoundManager(sound);
    }

private:
    HeadlessGame& m_game;
};

HeadlessGame::HeadlessGame(const std::string& arguments, const std::string& dataFolder)
    : m_services(std::make_unique<Services>(*this)) {
    // Must come first: the reset would undo the clock, display backend and audio factory installed
    // below.
    ResetEngineState();
    m_folder.MakeCurrent();
    if (!dataFolder.empty()) {
        std::error_code ec;
        std::filesystem::create_directory_symlink(dataFolder, m_folder / "data", ec);
        EXPECT_FALSE(ec) << "cannot link " << dataFolder << ": " << ec.message();
    }
    SetProcessCommandLine("Quarby_Core " + arguments);
    m_clock.Set(kStartMs);
    platform::SetClock(&m_clock);
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    platform::SetAudioDeviceFactory([this] {
        auto mixer = std::make_unique<platform::AudioMixer>();
        // The pointer is taken before ownership moves to the caller, so it is only borrowed and
        // DeleteSoundManager has to clear it.
        m_mixer = mixer.get();
        m_audioRate = mixer->OutputRate();
        return std::unique_ptr<platform::IAudioDevice>(std::move(mixer));
    });
    SetShellServices(m_services.get());

    // The entry point's order, without the single-instance lock.
    if (!RegisterMainWindowClass(nullptr) || !CreateMainWindow(nullptr, 1)) {
        // m_running stays false on this path, so Tick refuses to run.
        ADD_FAILURE() << "the window did not open";
        return;
    }
    InitApplication(Shell().MainWindow, nullptr);
    m_running = RunFrame() != 0;
}

HeadlessGame::~HeadlessGame() {
    // Shuts down through the services, which must still be installed.
    ResetEngineState();
}

bool HeadlessGame::Tick() {
    if (!m_running) return false;
    // Records with the same tick number come out in the order they were posted.
    const auto due = m_script.equal_range(m_ticks);
    for (auto it = due.first; it != due.second; ++it) platform::InjectInput(it->second);
    m_script.erase(due.first, due.second);

    // As the entry point's loop: the waiting messages, then the frame.
    platform::Message msg;
    while (m_running && platform::PeekMessage(msg)) {
        if (!platform::GetMessage(msg)) {
            // No frame follows the shutdown, but the tick is still counted.
            ShutdownApplication();
            m_running = false;
            break;
        }
        platform::TranslateMessage(msg);
        platform::DispatchMessage(msg);
    }
    if (m_running) {
        const uint32_t due = Shell().FrameTimeBase + TickLength;
        // The signed difference lets the clock move only forward, also across the 32-bit wrap: due
        // 5 at time 0xFFFFFFFB is 10 ms ahead. A clock the test has already set past due is left
        // alone.
        if (int32_t(due - m_clock.Milliseconds()) > 0) m_clock.Set(due);
        m_running = RunFrame() != 0;
    }
    // Counted before mixing, because MixTick takes m_ticks as the end of the stretch to render.
    ++m_ticks;
    MixTick();
    return m_running;
}

bool HeadlessGame::Run(int count) {
    for (int i = 0; i < count; ++i)
        if (!Tick()) return false;
    return m_running;
}

void HeadlessGame::MixTick() {
    if (!m_mixer) return;
    // Whole frames up to the end of this tick, so that no fraction is lost over many ticks.
    const uint64_t upTo = uint64_t(m_ticks) * TickLength * m_audioRate / 1000;
    // Only the difference to the frames already mixed is rendered. If a tick were 33 ms at 44100
    // Hz, the totals would be 1455, 2910, 4365 and 5821, so the fourth tick gives 1456 frames.
    // Ticks that ran without a mixer are made up in the next rendering.
    const std::vector<int16_t> mixed = m_mixer->Render(size_t(upTo - m_mixedFrames));
    m_audio.insert(m_audio.end(), mixed.begin(), mixed.end());
    m_mixedFrames = upTo;
}

void HeadlessGame::ForgetRecords() {
    // m_mixedFrames keeps its value, so the audio goes on from the same position, and the
    // rasterizers themselves stay, so pointers to them remain valid.
    m_audio.clear();
    for (const auto& rasterizer : m_rasterizers) {
        rasterizer->calls.clear();
        rasterizer->primitives.clear();
        rasterizer->presentedFrames.clear();
    }
}

void HeadlessGame::Post(const platform::InputRecord& input, int delay) {
    // After 10 ticks, delay 0 is injected by the 11th call of Tick and delay 1 by the 12th.
    m_script.emplace(m_ticks + delay, input);
}

void HeadlessGame::SetKey(uint32_t virtualKey, bool down, int delay) {
    platform::InputRecord r;
    r.kind = down ? platform::InputRecord::KeyDown : platform::InputRecord::KeyUp;
    r.key = virtualKey;
    Post(r, delay);
}

void HeadlessGame::PressKey(uint32_t virtualKey) {
    SetKey(virtualKey, true);
    // Released a tick later, so that a frame runs while the key is down.
    SetKey(virtualKey, false, 1);
}

void HeadlessGame::MoveMouse(int x, int y) {
    platform::InputRecord r;
    r.kind = platform::InputRecord::MouseMove;
    r.x = x;
    r.y = y;
    Post(r);
}

void HeadlessGame::Click(int x, int y, int button) {
    // Posted before the press for the same tick, so the pointer is in place when the button goes
    // down.
    MoveMouse(x, y);
    platform::InputRecord r;
    r.kind = platform::InputRecord::ButtonDown;
    r.button = button;
    r.x = x;
    r.y = y;
    Post(r);
    r.kind = platform::InputRecord::ButtonUp;
    Post(r, 1);
}

// m_world is not cleared at shutdown, so GetGameWorld decides whether it may still be used.
CGameWorld* HeadlessGame::World() const { return GetGameWorld() ? m_world : nullptr; }

CGameActionLayer* HeadlessGame::TopLayer() const {
    CGameWorld* world = World();
    if (!world) return nullptr;
    const CGameActionLayer* panel = world->GetGlobalMessagePanelLayer();
    // Walks from the back, where the highest layer is, and passes over layers already waiting to
    // be destroyed.
    for (auto it = world->layers.rbegin(); it != world->layers.rend(); ++it)
        if (*it != panel && !(*it)->IsDestroyPending()) return *it;
    return nullptr;
}

}  // namespace testsupport
