// A streamed Ogg Vorbis sound: a decoding thread per playing sound fills a looping buffer of
// three segments, one segment ahead of the play cursor, woken by the buffer's position
// notifications. The stream record is shared by the sound and its thread under the record's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/audio/ActiveSound.h"
#include "platform/Audio.h"
#include "platform/FileReader.h"

class CVorbisActiveSound;

// Size of a stream's buffer: three segments of 0x10000 bytes.
constexpr uint32_t VORBIS_STREAM_BUFFER_SIZE = 0x30000;

struct VorbisStream {
    std::recursive_mutex lock;  // the thread holds it for a whole pass, and calls the owner's Stop
    bool stopRequested = false;
    bool seekRequested = true;
    double seekTime = 0.0;
    platform::AutoResetEvent event{true};
    // The Ogg file, read as the stream goes; shared with its COggFile so that either may go first.
    std::shared_ptr<const platform::FileReader> file;
    std::string path;  // for diagnostics
    uint32_t bufferSize = VORBIS_STREAM_BUFFER_SIZE;
    bool playing = false;
    bool startPending = true;  // while set, the buffer is the thread's to (re)start
    uint32_t playFlags = platform::AUDIOPLAY_LOOPING;
    CVorbisActiveSound* owner = nullptr;
    platform::AudioNotifyPosition notify[3];
    bool finished = false;
};

// The channel count and rate of an Ogg Vorbis stream in memory or in a file; false when it is not
// one.
bool ReadVorbisInfo(const uint8_t* data, uint32_t size, uint16_t* channels, uint32_t* rate);
bool ReadVorbisInfo(const platform::FileReader& file, uint16_t* channels, uint32_t* rate);

class CVorbisActiveSound : public CActiveSound {
public:
    explicit CVorbisActiveSound(const ActiveSoundDesc& desc) : CActiveSound(desc) {}
    ~CVorbisActiveSound() override;

    void StartStream(std::shared_ptr<const platform::FileReader> file, const std::string& path);
    void EndStream();
    void WakeStream();

    void Pause() override;
    void Resume() override;
    void Play() override;
    void Stop() override;
    void Release() override;
    bool IsPlaying() override;
    bool SeekTo(double seconds) override;
    bool IsBufferLost() override { return CActiveSound::IsBufferLost(); }
    bool RestoreBuffer() override { return CActiveSound::RestoreBuffer(); }

    bool HasStream() const { return m_stream != nullptr; }
    // True once the decoding thread has handed every notification so far and waits for the next,
    // or has ended; false when that did not happen within timeoutMs.
    bool WaitForStreamIdle(uint32_t timeoutMs);

    // Number of decoding threads still running, and a wait for them all to end.
    static int RunningStreamThreads();
    static bool WaitForStreamThreads(uint32_t timeoutMs);

private:
    void SetStreamPlaying(bool playing, uint32_t playFlags);

    VorbisStream* m_stream = nullptr;
};
