// Any bytes as an Ogg Vorbis file: reading its header from memory, and streaming what opens from
// the file into a sound buffer on the decoding thread, must end cleanly.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/audio/OggFile.h"
#include "engine/audio/SoundMan.h"
#include "engine/audio/VorbisActiveSound.h"
#include "platform/Audio.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    static bool quiet = [] {
        platform::SetDebugOutputSink([](const char*) {});
        return true;
    }();
    (void)quiet;

    uint8_t* copy = new uint8_t[size ? size : 1];
    if (size) std::memcpy(copy, data, size);
    uint16_t channels = 0;
    uint32_t rate = 0;
    bool ok = ReadVorbisInfo(copy, uint32_t(size), &channels, &rate);
    delete[] copy;
    if (!ok) return 0;
    if (channels == 0 || rate == 0) __builtin_trap();

    // Stream it: a few segments' worth, pulled from an in-memory mixer.
    static const std::string path = "/tmp/fuzz_ogg_open_" + std::to_string(getpid()) + ".ogg";
    if (!platform::WriteWholeFile(path, data, size)) return 0;
    // Gone after every input, once the streaming threads no longer read it.
    struct RemoveAtEnd {
        ~RemoveAtEnd() { platform::DeleteFile(path); }
    } removeAtEnd;
    platform::AudioMixer* mixer = nullptr;
    platform::SetAudioDeviceFactory([&mixer] {
        auto m = std::make_unique<platform::AudioMixer>(44100);
        mixer = m.get();
        return std::unique_ptr<platform::IAudioDevice>(std::move(m));
    });
    {
        CSoundMan sm;
        sm.Init(nullptr, 1.0f, 1.0f);
        COggFile file;
        if (file.Load(path.c_str())) {
            ActiveSoundDesc desc;
            desc.Reset();
            desc.looping = (size & 1) != 0;
            if (CActiveSound* s = file.CreateActiveSound(desc, sm)) {
                auto* v = static_cast<CVorbisActiveSound*>(s);
                s->Play();
                for (int i = 0; i < 64 && v->WaitForStreamIdle(2000); ++i) mixer->Render(2048);
                s->Release();
                delete s;
            }
        }
        if (!CVorbisActiveSound::WaitForStreamThreads(5000)) __builtin_trap();
    }
    platform::SetAudioDeviceFactory({});
    return 0;
}
