// The sound card: the software mixer driven by SDL's audio callback.
#include <SDL.h>

#include "platform/Audio.h"

namespace platform {

namespace {

class SdlAudioDevice final : public IAudioDevice {
public:
    explicit SdlAudioDevice(uint32_t rate) : m_mixer(rate) {}
    ~SdlAudioDevice() override {
        // Closing the device ends the callback, which renders from m_mixer, so it has to happen
        // before the members are destroyed.
        if (m_device) SDL_CloseAudioDevice(m_device);
        if (m_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        // Remembered apart from m_device, so that a failed device open still gives the subsystem
        // back.
        m_subsystem = true;
        SDL_AudioSpec want{};
        want.freq = int(m_mixer.OutputRate());
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        // Counted in stereo frames: 1024 at 44100 Hz is about 23 ms of sound for each callback.
        want.samples = 1024;
        want.callback = &SdlAudioDevice::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the card takes.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) return false;
        // SDL opens devices paused; the callback starts from here.
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    AudioResult CreateBuffer(const AudioBufferDesc& desc, IAudioBuffer** out) override {
        return m_mixer.CreateBuffer(desc, out);
    }
    AudioResult DuplicateBuffer(IAudioBuffer* original, IAudioBuffer** out) override {
        return m_mixer.DuplicateBuffer(original, out);
    }
    uint32_t OutputRate() const override { return m_mixer.OutputRate(); }

private:
    static void Callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlAudioDevice*>(user);
        // A frame is two 16-bit samples, 4 bytes, so 4096 bytes ask for 1024 frames. This runs on
        // SDL's audio thread.
        self->m_mixer.Render(reinterpret_cast<int16_t*>(stream), size_t(len) / 4);
    }

    AudioMixer m_mixer;
    SDL_AudioDeviceID m_device = 0;
    bool m_subsystem = false;
};

std::mutex g_factoryMutex;
AudioDeviceFactory g_factory;

}  // namespace

std::unique_ptr<IAudioDevice> CreateSdlAudioDevice() {
    auto dev = std::make_unique<SdlAudioDevice>(44100);
    if (!dev->Open()) return nullptr;
    return dev;
}

void SetAudioDeviceFactory(AudioDeviceFactory factory) {
    std::lock_guard<std::mutex> g(g_factoryMutex);
    g_factory = std::move(factory);
}

std::unique_ptr<IAudioDevice> CreateAudioDevice() {
    AudioDeviceFactory f;
    {
        std::lock_guard<std::mutex> g(g_factoryMutex);
        // Copied under the lock but called outside it, so a factory may itself call
        // SetAudioDeviceFactory.
        f = g_factory;
    }
    // An installed factory has the last word: when it returns null, the SDL device is not tried.
    if (f) return f();
    return CreateSdlAudioDevice();
}

}  // namespace platform
