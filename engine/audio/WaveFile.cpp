/*
 * Turns a WAVE file image into a playable buffer and hands out active sounds on it. Load copies
 * the format and samples out of the image; the first CreateActiveSound moves the samples into a
 * master buffer, and later ones use that buffer or a duplicate. Because the samples are freed once
 * the master is made, a sound whose master was dropped by ReleaseData needs a new Load before it
 * is played again.
 */
#include "engine/audio/WaveFile.h"

#include <algorithm>
#include <cstring>

#include "engine/audio/ActiveSound.h"
#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "platform/ByteStream.h"

namespace {

// Needs four readable bytes at p. The comparison is exact, so the space in "fmt " counts.
bool TagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The sub-format of extensible-format PCM, as stored in the file.
constexpr uint8_t kPcmSubFormat[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

}  // namespace

CWaveFile::~CWaveFile() { ReleaseData(); }

bool CWaveFile::Load(const uint8_t* image, uint32_t size) {
    ReleaseData();
    m_samples.clear();
    m_dataLength = 0;
    platform::ByteReader r(image, size);
    const uint8_t* riff = r.Take(12);
    if (!riff || !TagIs(riff, "RIFF") || !TagIs(riff + 8, "WAVE")) return false;

    bool haveFormat = false;
    const uint8_t* data = nullptr;
    uint32_t dataLength = 0;
    // Walk the chunks; each is padded to an even length.
    while (r.Has(8) && !(haveFormat && data)) {
        const uint8_t* id = r.Take(4);
        uint32_t length = r.U32();
        size_t body = r.Position();
        if (TagIs(id, "fmt ")) {
            // The six fields read below take exactly 16 bytes; a shorter chunk fails the whole
            // load.
            if (length < 16 || !r.Has(16)) return false;
            m_format.formatTag = r.U16();
            m_format.channels = r.U16();
            m_format.samplesPerSec = r.U32();
            m_format.avgBytesPerSec = r.U32();
            m_format.blockAlign = r.U16();
            m_format.bitsPerSample = r.U16();
            // Extensible-format PCM is plain PCM with a longer header: cbSize, valid bits and
            // channel mask come before the sub-format.
            if (m_format.formatTag == kFormatExtensible && length >= 40 && r.Has(24) && r.Take(8)) {
                // With the 16 bytes read before and the 8 just skipped, this ends at byte 40, the
                // least length asked for above. Another sub-format keeps the extensible tag, and
                // the load goes on.
                const uint8_t* sub = r.Take(16);
                if (sub && std::memcmp(sub, kPcmSubFormat, 16) == 0) m_format.formatTag = kFormatPcm;
            }
            haveFormat = true;
        } else if (TagIs(id, "data")) {
            // A length past the end of the file keeps only what the file holds.
            dataLength = uint32_t(std::min<size_t>(length, r.Size() - body));
            // Only points into the image; the copy is made after the walk, so the data chunk may
            // also come before the format.
            data = r.Data() + body;
        }
        // An odd length gets one pad byte: a 5-byte chunk at 20 leads to 20 + 5 + 1 = 26. If that
        // lies past the end, the walk stops, and what has been found so far counts.
        size_t next = body + size_t(length) + (length & 1);
        if (next > r.Size()) break;
        r.Seek(next);
    }
    if (!haveFormat || !data) return false;
    m_samples.assign(data, data + dataLength);
    m_dataLength = dataLength;
    return true;
}

// The group of the first play fixes the controls of the master until ReleaseData: music gets
// volume only, effects also pan and frequency.
bool CWaveFile::CreateMaster(bool musicGroup, CSoundMan& manager) {
    platform::IAudioDevice* device = manager.Device();
    if (!device) return false;
    platform::AudioBufferDesc bd;
    bd.flags = musicGroup ? (platform::AUDIOBUFFER_STATIC | platform::AUDIOBUFFER_HARDWARE |
                             platform::AUDIOBUFFER_CTRLVOLUME)
                          : (platform::AUDIOBUFFER_STATIC | platform::AUDIOBUFFER_HARDWARE |
                             platform::AUDIOBUFFER_CTRLVOLUME | platform::AUDIOBUFFER_CTRLPAN |
                             platform::AUDIOBUFFER_CTRLFREQUENCY);
    bd.bytes = m_dataLength;
    bd.format = m_format;
    platform::IAudioBuffer* buffer = nullptr;
    if (device->CreateBuffer(bd, &buffer) != platform::AUDIO_OK) {
        // The second try asks for a software buffer and keeps the other flags.
        bd.flags = (bd.flags & ~platform::AUDIOBUFFER_HARDWARE) | platform::AUDIOBUFFER_SOFTWARE;
        if (device->CreateBuffer(bd, &buffer) != platform::AUDIO_OK) {
            DebugPrintf("Failed to create sound buffer\n");
            return false;
        }
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (buffer->Lock(0, m_dataLength, &p1, &n1, &p2, &n2, 0) != platform::AUDIO_OK) {
        DebugPrintf("Lock failed");
    } else {
        // Each copy is limited by both the locked part and the samples left: 1000 bytes locked as
        // 600 and 400 are copied from offsets 0 and 600.
        std::memcpy(p1, m_samples.data(), std::min<size_t>(n1, m_samples.size()));
        if (p2 && n2 > 0 && n1 < m_samples.size())
            std::memcpy(p2, m_samples.data() + n1, std::min<size_t>(n2, m_samples.size() - n1));
        if (buffer->Unlock(p1, n1, p2, n2) != platform::AUDIO_OK) DebugPrintf("Unlock failed");
    }
    m_master = buffer;
    // Swapping with an empty vector gives the memory back, which clear() need not do. m_dataLength
    // keeps the size.
    std::vector<uint8_t>().swap(m_samples);
    return true;
}

CActiveSound* CWaveFile::CreateActiveSound(ActiveSoundDesc& desc, CSoundMan& manager) {
    if (!m_master && !CreateMaster(desc.musicGroup, manager)) return nullptr;

    uint32_t status = 0;
    m_master->GetStatus(&status);
    platform::IAudioBuffer* buffer = m_master;
    // A play that begins paused gets a duplicate too: on the master it would not show as playing,
    // and the next play would take the same buffer.
    if ((status & platform::AUDIOSTATUS_PLAYING) || desc.paused) {
        platform::IAudioBuffer* dup = nullptr;
        platform::AudioResult hr = manager.Device()->DuplicateBuffer(m_master, &dup);
        if (hr == platform::AUDIO_OK && dup) {
            buffer = dup;
        } else {
            const char* path = manager.Resources() ? manager.Resources()->GetFileName(desc.soundId) : nullptr;
            DebugPrintf("Soundman Error in Duplicate Buffer: soundsource = %s, %s", path ? path : "",
                        GetDirectSoundErrorText(hr));
            // The play goes ahead on the master itself, even if that is already playing.
            DebugPrintf("Failed to dup sound buffer.\n");
        }
    }
    // Marks a buffer that is the master, which ReleaseData releases, and not a duplicate made for
    // this play.
    desc.sharedBuffer = buffer == m_master;
    desc.buffer = buffer;
    // Comes after desc.buffer is set, so that the settings reach the buffer chosen for this play.
    manager.ModifySound(desc);
    return new CActiveSound(desc);
}

// Can be called repeatedly, as Load and the destructor do, because the pointer is cleared.
// Duplicates are not tracked here, so they are not released.
void CWaveFile::ReleaseData() {
    if (m_master) {
        m_master->Release();
        m_master = nullptr;
    }
}
