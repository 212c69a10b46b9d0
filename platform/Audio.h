// Sound output: a small software mixer of sound buffers with the semantics the sound code expects
// of them. A buffer holds PCM samples (8- or 16-bit, mono or stereo, any rate); it can be locked in
// two regions for circular writes, played once or looping, stopped, and has its own volume and pan
// in hundredths of a decibel, its own rate (resampled when mixed), play and write cursors and
// position notifications that set events. Duplicates share their samples.
//
// The SDL device mixes from the audio callback; AudioMixer on its own is the headless device that
// mixes only when asked, so tests read what would have been heard.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// Result codes: 0 is success; the failures carry the numbers the sound code's error table knows.
using AudioResult = uint32_t;
constexpr AudioResult AUDIO_OK = 0x00000000;
constexpr AudioResult AUDIOERR_INVALIDCALL = 0x88780032;
constexpr AudioResult AUDIOERR_INVALIDPARAM = 0x80070057;
constexpr AudioResult AUDIOERR_CONTROLUNAVAIL = 0x8878001E;
constexpr AudioResult AUDIOERR_GENERIC = 0x80004005;
constexpr AudioResult AUDIOERR_OUTOFMEMORY = 0x8007000E;
constexpr AudioResult AUDIOERR_BADFORMAT = 0x88780064;
constexpr AudioResult AUDIOERR_NODRIVER = 0x88780078;
constexpr AudioResult AUDIOERR_BUFFERLOST = 0x88780096;

// Buffer creation flags.
constexpr uint32_t AUDIOBUFFER_STATIC = 0x2;
constexpr uint32_t AUDIOBUFFER_HARDWARE = 0x4;
constexpr uint32_t AUDIOBUFFER_SOFTWARE = 0x8;
constexpr uint32_t AUDIOBUFFER_CTRLFREQUENCY = 0x20;
constexpr uint32_t AUDIOBUFFER_CTRLPAN = 0x40;
constexpr uint32_t AUDIOBUFFER_CTRLVOLUME = 0x80;
constexpr uint32_t AUDIOBUFFER_CTRLPOSITIONNOTIFY = 0x100;
constexpr uint32_t AUDIOBUFFER_GETCURRENTPOSITION2 = 0x10000;

constexpr uint32_t AUDIOPLAY_LOOPING = 0x1;

constexpr uint32_t AUDIOSTATUS_PLAYING = 0x1;
constexpr uint32_t AUDIOSTATUS_BUFFERLOST = 0x2;
constexpr uint32_t AUDIOSTATUS_LOOPING = 0x4;

constexpr uint32_t AUDIOLOCK_FROMWRITECURSOR = 0x1;
constexpr uint32_t AUDIOLOCK_ENTIREBUFFER = 0x2;

constexpr int32_t AUDIO_VOLUME_MIN = -10000;  // silence
constexpr int32_t AUDIO_VOLUME_MAX = 0;
constexpr int32_t AUDIO_PAN_LEFT = -10000;
constexpr int32_t AUDIO_PAN_RIGHT = 10000;
constexpr uint32_t AUDIO_FREQUENCY_ORIGINAL = 0;
constexpr uint32_t AUDIO_FREQUENCY_MIN = 100;
constexpr uint32_t AUDIO_FREQUENCY_MAX = 100000;
// A notification offset that fires when the buffer stops.
constexpr uint32_t AUDIONOTIFY_STOP = 0xFFFFFFFF;

// Buffer sizes the mixer accepts.
constexpr uint32_t AUDIO_BUFFER_MIN_BYTES = 4;
constexpr uint32_t AUDIO_BUFFER_MAX_BYTES = 0x0FFFFFFF;

struct WaveFormat {
    uint16_t formatTag = 1;  // 1 = PCM, the only kind mixed
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint32_t avgBytesPerSec = 44100 * 4;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;

    static WaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
        WaveFormat f;
        f.formatTag = 1;
        f.channels = channels;
        f.samplesPerSec = rate;
        f.bitsPerSample = bits;
        f.blockAlign = uint16_t(channels * (bits / 8));
        f.avgBytesPerSec = rate * f.blockAlign;
        return f;
    }
};

// Gain of an attenuation in hundredths of a decibel: 10^(v / 2000); -10000 and below is silence.
double AttenuationToGain(int32_t hundredthsOfDb);

// An event that releases one waiter and clears itself.
class AutoResetEvent {
public:
    explicit AutoResetEvent(bool initiallySet = false) : m_set(initiallySet) {}
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void Set() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_set = true;
        m_cv.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_set = false;
    }
    bool IsSet() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_set;
    }
    void Wait() {
        std::unique_lock<std::mutex> g(m_mutex);
        ++m_waiters;
        m_cv.notify_all();
        m_cv.wait(g, [this] { return m_set; });
        m_set = false;
        --m_waiters;
        m_cv.notify_all();
    }
    // False when the time ran out before the event was set.
    bool WaitFor(uint32_t ms) {
        std::unique_lock<std::mutex> g(m_mutex);
        ++m_waiters;
        m_cv.notify_all();
        bool got = m_cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_set; });
        if (got) m_set = false;
        --m_waiters;
        m_cv.notify_all();
        return got;
    }
    // True once another thread is blocked in Wait with the event clear, i.e. has consumed every
    // Set so far; false when that did not happen within ms milliseconds.
    bool WaitUntilIdleWaiter(uint32_t ms) {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_cv.wait_for(g, std::chrono::milliseconds(ms),
                             [this] { return m_waiters > 0 && !m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set;
    int m_waiters = 0;
};

struct AudioNotifyPosition {
    uint32_t offset = 0;  // byte offset, or AUDIONOTIFY_STOP
    AutoResetEvent* event = nullptr;
};

struct AudioBufferDesc {
    uint32_t flags = 0;
    uint32_t bytes = 0;
    WaveFormat format;
};

// One sound buffer. Every call is safe from any thread.
class IAudioBuffer {
public:
    // Destroys this buffer (its duplicates keep the samples).
    virtual AudioResult Release() = 0;

    // Locks bytes from offset (or from the write cursor, or the whole buffer) for writing; the
    // region wraps at the end of the buffer into the second part. The bytes handed out hold the
    // buffer's current contents; Unlock stores them.
    virtual AudioResult Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                             void** part2, uint32_t* bytes2, uint32_t flags) = 0;
    virtual AudioResult Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) = 0;

    virtual AudioResult Play(uint32_t flags) = 0;
    virtual AudioResult Stop() = 0;
    virtual AudioResult SetCurrentPosition(uint32_t byteOffset) = 0;
    virtual AudioResult GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual AudioResult GetStatus(uint32_t* status) = 0;
    virtual AudioResult Restore() = 0;

    virtual AudioResult SetVolume(int32_t volume) = 0;
    virtual AudioResult GetVolume(int32_t* volume) = 0;
    virtual AudioResult SetPan(int32_t pan) = 0;
    virtual AudioResult GetPan(int32_t* pan) = 0;
    virtual AudioResult SetFrequency(uint32_t hz) = 0;  // AUDIO_FREQUENCY_ORIGINAL for the format's
    virtual AudioResult GetFrequency(uint32_t* hz) = 0;

    // Replaces the notification list; only for buffers made with AUDIOBUFFER_CTRLPOSITIONNOTIFY,
    // and only while stopped. An offset fires when the play cursor reaches it.
    virtual AudioResult SetNotificationPositions(uint32_t count, const AudioNotifyPosition* positions) = 0;

    virtual WaveFormat Format() const = 0;
    virtual uint32_t Size() const = 0;
    virtual uint32_t Flags() const = 0;

protected:
    virtual ~IAudioBuffer() = default;
};

class IAudioDevice {
public:
    virtual ~IAudioDevice() = default;
    virtual AudioResult CreateBuffer(const AudioBufferDesc& desc, IAudioBuffer** out) = 0;
    virtual AudioResult DuplicateBuffer(IAudioBuffer* original, IAudioBuffer** out) = 0;
    // The mixed output: interleaved 16-bit stereo at this rate.
    virtual uint32_t OutputRate() const = 0;
};

// The mixer. Used alone it is the headless device: nothing plays until Render is called.
// Buffers may outlive the mixer; they are then no longer mixed.
class AudioMixer : public IAudioDevice {
public:
    explicit AudioMixer(uint32_t outputRate = 44100);
    ~AudioMixer() override;

    AudioResult CreateBuffer(const AudioBufferDesc& desc, IAudioBuffer** out) override;
    AudioResult DuplicateBuffer(IAudioBuffer* original, IAudioBuffer** out) override;
    uint32_t OutputRate() const override;

    // Mixes the next frames of every playing buffer into out (2 x frames samples), advancing
    // their cursors and setting the notification events they pass.
    void Render(int16_t* out, size_t frames);
    std::vector<int16_t> Render(size_t frames);

    // Number of buffers alive on this mixer (duplicates included).
    size_t BufferCount() const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

// The sound card through SDL; null when no audio device can be opened.
std::unique_ptr<IAudioDevice> CreateSdlAudioDevice();

// What the sound manager opens. By default the SDL device; tests and the headless mode install
// their own maker (an empty function restores the default).
using AudioDeviceFactory = std::function<std::unique_ptr<IAudioDevice>()>;
void SetAudioDeviceFactory(AudioDeviceFactory factory);
std::unique_ptr<IAudioDevice> CreateAudioDevice();

}  // namespace platform
