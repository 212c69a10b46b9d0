// An Ogg Vorbis sound: the file stays open and every play reads and decodes it on its own thread,
// through ordinary reads, so a file that shrinks or is rewritten under a playing stream ends that
// stream with a diagnostic instead of faulting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/SoundFile.h"
#include "platform/Audio.h"
#include "platform/FileReader.h"

class COggFile : public CSoundFile {
public:
    COggFile() = default;
    ~COggFile() override;
    COggFile(const COggFile&) = delete;
    COggFile& operator=(const COggFile&) = delete;

    // Opens the file and reads the stream's channels and rate; false, holding no data, when the
    // file cannot be opened or is not an Ogg Vorbis stream.
    bool Load(const char* path);

    // The stream is read from the file as it plays: no samples are held in memory.
    const uint8_t* GetData() const override { return nullptr; }
    bool HoldsData() const { return m_file != nullptr; }
    CActiveSound* CreateActiveSound(ActiveSoundDesc& desc, CSoundMan& manager) override;
    void ReleaseData() override;

    uint32_t DataSize() const { return m_dataSize; }
    const platform::WaveFormat& Format() const { return m_format; }

private:
    // Shared with the playing streams, which keep reading it after the file lets go.
    std::shared_ptr<platform::FileReader> m_file;
    std::string m_path;
    uint32_t m_dataSize = 0;
    platform::WaveFormat m_format;
};
