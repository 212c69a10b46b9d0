// An Ogg Vorbis sound: the file is mapped read-only and every play decodes it on its own thread.
#pragma once

#include <cstdint>

#include "engine/runtime/SoundFile.h"
#include "platform/Audio.h"
#include "platform/FileSystem.h"

class COggFile : public CSoundFile {
public:
    COggFile() = default;
    ~COggFile() override;
    COggFile(const COggFile&) = delete;
    COggFile& operator=(const COggFile&) = delete;

    // Maps the file and reads the stream's channels and rate; false, holding no data, when the
    // file cannot be mapped or is not an Ogg Vorbis stream.
    bool Load(const char* path);

    const uint8_t* GetData() const override { return m_data; }
    CActiveSound* CreateActiveSound(ActiveSoundDesc& desc, CSoundMan& manager) override;
    void ReleaseData() override;

    uint32_t DataSize() const { return m_dataSize; }
    const platform::WaveFormat& Format() const { return m_format; }

private:
    platform::MappedFile m_map;
    const uint8_t* m_data = nullptr;
    uint32_t m_dataSize = 0;
    platform::WaveFormat m_format;
};
