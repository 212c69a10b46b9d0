// The sound manager: plays registered sounds by resource index, keeps every playing sound in a
// handle table, re-applies volume, pan and rate from the listener every 400 ms, retires finished
// sounds, and keeps one music track. Volumes are attenuations in hundredths of a decibel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/ActiveSound.h"
#include "engine/audio/SoundRegistry.h"
#include "engine/core/XForm.h"
#include "platform/Audio.h"

class CSoundMan {
public:
    CSoundMan();
    ~CSoundMan();
    CSoundMan(const CSoundMan&) = delete;
    CSoundMan& operator=(const CSoundMan&) = delete;

    // Keeps the registry, applies the volume fractions (0..1) and opens the audio device
    // (platform::CreateAudioDevice); false without a device.
    bool Init(CSoundRegistry* resources, float soundVolume, float musicVolume);
    // Group volumes (1 - v) x -1750, -10000 for a fraction of 0.
    void ApplyVolumeSettings(float soundVolume, float musicVolume);

    int32_t PlaySound(int32_t soundId, bool musicGroup, bool looping, int32_t volumeOffset, int32_t variant);
    int32_t PlaySoundDesc(int32_t soundId, ActiveSoundDesc& desc, int32_t variant);
    void PlayMusic(int32_t soundId, bool looping, int32_t volumeOffset);
    bool IsMusicPlaying() const { return IsSoundPlaying(m_musicHandle); }

    bool IsSoundPlaying(int32_t handle) const;
    CActiveSound* GetActiveSound(int32_t handle) const;
    ActiveSoundDesc* GetSoundDesc(int32_t handle) const;

    // Called by the world every tick with the tick length and the listener (the active camera).
    void Update(int32_t milliseconds, const CXForm& listener);
    void ModifySound(ActiveSoundDesc& desc);
    // Called by the world's tick; sound capture buffers are never made, so there is nothing to poll.
    void PollSoundCapture() {}

    void StopSound(int32_t handle);
    void StopAllSounds();
    void StopMusicGroup();
    void UnloadSounds();

    CActiveSound* CreateActiveSound(ActiveSoundDesc& desc);
    int32_t AddActiveSound(CActiveSound* sound);
    void RetireSound(int32_t handle);

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

    platform::IAudioDevice* Device() const { return m_device.get(); }
    CSoundRegistry* Resources() const { return m_resources; }
    int32_t EffectsVolume() const { return m_effectsVolume; }
    int32_t MusicVolume() const { return m_musicVolume; }
    int32_t MusicHandle() const { return m_musicHandle; }
    const CXForm& Listener() const { return m_listener; }
    size_t HandleCount() const { return m_sounds.size(); }

private:
    int32_t GroupVolume(const ActiveSoundDesc& desc) const {
        return desc.musicGroup ? m_musicVolume : m_effectsVolume;
    }
    static constexpr size_t kMaxSlot = 0xFFFF;
    static constexpr uint32_t kMaxGeneration = 0x7FFF;  // a mask: keeps every handle positive
    int32_t HandleOf(size_t slot) const;
    bool SlotOf(int32_t handle, size_t& slot) const;

    std::vector<CActiveSound*> m_sounds;
    std::vector<uint16_t> m_generations;  // per slot, kept when the table is emptied
    int32_t m_effectsVolume = -1500;
    int32_t m_musicVolume = -1500;
    CSoundRegistry* m_resources = nullptr;
    CXForm m_listener;
    float m_updateTimer = 0.0f;
    int32_t m_musicHandle = -1;
    std::unique_ptr<platform::IAudioDevice> m_device;
    bool m_enabled = true;
};

// The manager that interface sounds go to (the first one initialised).
CSoundMan* GetCurrentSoundMan();
// An effects-group, non-looping play of a random variant on the current manager.
void PlayInterfaceSound(int32_t soundId);
// Sets the buffer's rate to the description's frequency when that is at least 1.
void ApplySoundFrequency(ActiveSoundDesc& desc);
// The text of an audio result code.
const char* GetDirectSoundErrorText(platform::AudioResult result);
