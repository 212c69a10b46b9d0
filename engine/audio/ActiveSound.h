// One sound as the sound manager plays it: its description (what the caller asked for and what
// was last applied) and the playing sound around a buffer.
#pragma once

#include <cstdint>

#include "engine/core/Vector3.h"
#include "platform/Audio.h"

class ActiveSoundDesc {
public:
    virtual ~ActiveSoundDesc() = default;
    // Every field 0 (null, false), volumeScale 1.0.
    virtual void Reset();
    virtual void SetFollowPosition(const CVector3* p) { followPosition = p; }

    platform::IAudioBuffer* buffer = nullptr;
    int32_t volume = 0;        // non-positional: volume offset; positional: only -10000 counts
    float volumeScale = 1.0f;  // multiplies the final volume
    int32_t frequency = 0;     // applied when it lies between 101 and 99999 Hz
    bool looping = false;
    int32_t range = 0;         // metres; 0 or less: not positional
    const CVector3* followPosition = nullptr;
    int32_t pan = 0;           // last applied
    int32_t attenuation = 0;   // positional volume last applied, before the group volume
    bool musicGroup = false;
    bool sharedBuffer = false; // the buffer belongs to the sound file
    CVector3 position;
    int32_t soundId = 0;
    int32_t variant = 0;
    bool paused = false;
};

class CActiveSound {
public:
    explicit CActiveSound(const ActiveSoundDesc& desc) : m_desc(desc) {}
    virtual ~CActiveSound();
    CActiveSound(const CActiveSound&) = delete;
    CActiveSound& operator=(const CActiveSound&) = delete;

    virtual void Pause();
    virtual void Resume();
    virtual bool IsPaused() const { return m_desc.paused; }
    virtual void Play();
    virtual void Stop();
    virtual void Release();
    virtual bool IsPlaying();
    virtual bool IsAlive() { return IsPlaying() || IsPaused(); }
    virtual bool SeekTo(double seconds);
    virtual bool IsBufferLost();
    // True when the lost buffer could not be restored.
    virtual bool RestoreBuffer();

    ActiveSoundDesc& Desc() { return m_desc; }
    const ActiveSoundDesc& Desc() const { return m_desc; }

protected:
    ActiveSoundDesc m_desc;
};
