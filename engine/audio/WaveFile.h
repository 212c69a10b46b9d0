// A WAVE sound held in memory and played from one master buffer, which overlapping plays
// duplicate.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio/SoundFile.h"
#include "platform/Audio.h"

class CWaveFile : public CSoundFile {
public:
    CWaveFile() = default;
    ~CWaveFile() override;
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // Takes the format and the samples from a file image: the "fmt " and "data" chunks of a RIFF
    // WAVE file (the canonical 44-byte header is the usual case), the data cut to what the file
    // holds; extensible-format PCM is taken as plain PCM. False, with nothing kept, for anything else.
    bool Load(const uint8_t* image, uint32_t size);

    const uint8_t* GetData() const override { return m_samples.empty() ? nullptr : m_samples.data(); }
    CActiveSound* CreateActiveSound(ActiveSoundDesc& desc, CSoundMan& manager) override;
    void ReleaseData() override;

    const platform::WaveFormat& Format() const { return m_format; }
    uint32_t DataLength() const { return m_dataLength; }
    platform::IAudioBuffer* MasterBuffer() const { return m_master; }

private:
    bool CreateMaster(bool musicGroup, CSoundMan& manager);

    std::vector<uint8_t> m_samples;  // freed once the master buffer holds them
    platform::WaveFormat m_format;
    uint32_t m_dataLength = 0;
    platform::IAudioBuffer* m_master = nullptr;
};
