/*
 * Opens an Ogg Vorbis file once and makes a streaming sound from it for each play. Load checks the
 * stream and keeps the open reader; CreateActiveSound then prepares a silent buffer, has the
 * manager set its volume, and starts a stream that shares the reader.
 */
#include "engine/audio/OggFile.h"

#include <cstring>

#include "engine/audio/SoundMan.h"
#include "engine/audio/VorbisActiveSound.h"
#include "engine/core/DebugPrintf.h"

COggFile::~COggFile() { ReleaseData(); }

bool COggFile::Load(const char* path) {
    // Old data goes first and the members are set after the last check, so a failed load leaves
    // nothing held.
    ReleaseData();
    auto file = std::make_shared<platform::FileReader>();
    if (!path || !file->Open(path)) {
        ReportMissingFile(path ? path : "");
        return false;
    }
    uint16_t channels = 0;
    uint32_t rate = 0;
    // The size is tested before the header is read: an empty file is refused, and so is one too
    // long for the 32-bit m_dataSize.
    if (file->Size() == 0 || file->Size() > 0xFFFFFFFFull || !ReadVorbisInfo(*file, &channels, &rate)) {
        DebugPrintf("COggFile: Not an Ogg Vorbis stream: '%s'\n", path);
        return false;
    }
    m_dataSize = uint32_t(file->Size());
    m_file = std::move(file);
    m_path = path;
    m_format = platform::WaveFormat::Pcm(channels, rate, 16);
    return true;
}

CActiveSound* COggFile::CreateActiveSound(ActiveSoundDesc& desc, CSoundMan& manager) {
    if (!m_file || !manager.Device()) return nullptr;
    platform::AudioBufferDesc bd;
    bd.flags = platform::AUDIOBUFFER_STATIC | platform::AUDIOBUFFER_SOFTWARE | platform::AUDIOBUFFER_CTRLVOLUME |
               platform::AUDIOBUFFER_CTRLPOSITIONNOTIFY | platform::AUDIOBUFFER_GETCURRENTPOSITION2;
    // Music gets no pan or frequency control; ModifySound likewise skips panning for the music
    // group.
    if (!desc.musicGroup) bd.flags |= platform::AUDIOBUFFER_CTRLPAN | platform::AUDIOBUFFER_CTRLFREQUENCY;
    bd.bytes = VORBIS_STREAM_BUFFER_SIZE;
    bd.format = m_format;
    platform::IAudioBuffer* buffer = nullptr;
    if (manager.Device()->CreateBuffer(bd, &buffer) != platform::AUDIO_OK || !buffer) {
        DebugPrintf("Failed to create sound buffer\n");
        return nullptr;
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (buffer->Lock(0, 0, &p1, &n1, &p2, &n2, platform::AUDIOLOCK_ENTIREBUFFER) != platform::AUDIO_OK) {
        DebugPrintf("Lock failed");
    } else {
        // Zero is silence in signed 16-bit samples, so nothing stray is heard before the stream
        // has filled the buffer.
        std::memset(p1, 0, n1);
        if (p2) std::memset(p2, 0, n2);
        if (buffer->Unlock(p1, n1, p2, n2) != platform::AUDIO_OK) DebugPrintf("Unlock failed");
    }
    // The order matters: ModifySound returns early without a buffer, and the new sound should
    // start from the description as the manager left it.
    desc.buffer = buffer;
    desc.sharedBuffer = true;
    manager.ModifySound(desc);
    auto* sound = new CVorbisActiveSound(desc);
    sound->StartStream(m_file, m_path);
    return sound;
}

// m_format keeps its last value; HoldsData() tells whether there is a file.
void COggFile::ReleaseData() {
    m_file.reset();
    m_path.clear();
    m_dataSize = 0;
}
