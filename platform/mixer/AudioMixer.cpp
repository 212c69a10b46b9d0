// The software mixer behind every audio device: buffers, cursors, notifications and the mix.
#include "platform/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

// Turns hundredths of a decibel into a linear factor: -600 gives 10^-0.3, about 0.5, and -2000
// gives 0.1. The minimum is cut to exact zero, which lets Mix skip silent buffers.
double AttenuationToGain(int32_t v) {
    if (v >= 0) return 1.0;
    if (v <= AUDIO_VOLUME_MIN) return 0.0;
    return std::pow(10.0, double(v) / 2000.0);
}

namespace {

class MixBuffer;

}  // namespace

// Shared by the mixer and its buffers through shared_ptr, so a buffer that outlives the mixer
// still has a mutex to lock.
struct AudioMixer::Core {
    mutable std::mutex mutex;
    uint32_t rate = 44100;
    bool alive = true;
    // Not owning: creation and duplication add a buffer, and its Release takes it out and deletes
    // it.
    std::vector<MixBuffer*> buffers;
    // Interleaved left and right sums at 16-bit scale, kept between renders so the memory is
    // reused.
    std::vector<float> acc;
};

namespace {

// Lead of the write cursor over the play cursor while playing.
constexpr uint32_t kWriteLeadMs = 10;

// The blockAlign test ties the frame size to the other fields, so 16-bit stereo needs 2 * 2 = 4.
// It also rules out zero, by which the buffer code divides.
bool ValidFormat(const WaveFormat& f) {
    if (f.formatTag != 1) return false;
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    if (f.blockAlign != f.channels * (f.bitsPerSample / 8)) return false;
    return f.samplesPerSec >= AUDIO_FREQUENCY_MIN && f.samplesPerSec <= AUDIO_FREQUENCY_MAX;
}

class MixBuffer final : public IAudioBuffer {
public:
    MixBuffer(std::shared_ptr<AudioMixer::Core> core, std::shared_ptr<std::vector<uint8_t>> samples,
              const WaveFormat& format, uint32_t flags)
        : m_core(std::move(core)), m_samples(std::move(samples)), m_format(format), m_flags(flags),
          m_size(uint32_t(m_samples->size())) {}

    // Once the entry is gone under the mutex, no Render can reach this buffer. The delete waits
    // until the guard is gone, because it may drop the last reference to the core and with it the
    // mutex.
    AudioResult Release() override {
        {
            std::lock_guard<std::mutex> g(m_core->mutex);
            auto& list = m_core->buffers;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        delete this;
        return AUDIO_OK;
    }

    // Hands out a copy of the region, so the mixer goes on playing the old samples until Unlock
    // writes the new ones back. A region past the end wraps to the start: in a 100-byte buffer,
    // offset 80 with 50 bytes gives parts of 20 and 30.
    AudioResult Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                     uint32_t* bytes2, uint32_t flags) override {
        if (!part1 || !bytes1) return AUDIOERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_core->mutex);
        if (m_locked) return AUDIOERR_INVALIDCALL;
        if (flags & AUDIOLOCK_ENTIREBUFFER) {
            offset = 0;
            bytes = m_size;
        } else if (flags & AUDIOLOCK_FROMWRITECURSOR) {
            offset = WriteCursorLocked();
        }
        if (bytes == 0 || bytes > m_size || offset >= m_size) return AUDIOERR_INVALIDPARAM;
        uint32_t n1 = std::min(bytes, m_size - offset);
        uint32_t n2 = bytes - n1;
        if (n2 && (!part2 || !bytes2)) return AUDIOERR_INVALIDPARAM;
        // Both parts sit back to back in one vector, the wrapped one starting at n1.
        m_staging.assign(m_samples->begin() + offset, m_samples->begin() + offset + n1);
        m_staging.insert(m_staging.end(), m_samples->begin(), m_samples->begin() + n2);
        m_lockOffset = offset;
        m_lock1 = n1;
        m_lock2 = n2;
        m_locked = true;
        *part1 = m_staging.data();
        *bytes1 = n1;
        if (part2) *part2 = n2 ? m_staging.data() + n1 : nullptr;
        if (bytes2) *bytes2 = n2;
        return AUDIO_OK;
    }

    AudioResult Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) override {
        std::lock_guard<std::mutex> g(m_core->mutex);
        // The first pointer identifies the lock; a mismatch leaves the buffer locked. Byte counts
        // are cut to the locked lengths, so a caller may commit less than it locked but not more.
        if (!m_locked || part1 != m_staging.data()) return AUDIOERR_INVALIDPARAM;
        uint32_t n1 = std::min(bytes1, m_lock1);
        std::memcpy(m_samples->data() + m_lockOffset, m_staging.data(), n1);
        if (part2 && m_lock2) {
            uint32_t n2 = std::min(bytes2, m_lock2);
            // The second part starts at the locked length of the first, not at the number of bytes
            // committed from it.
            std::memcpy(m_samples->data(), m_staging.data() + m_lock1, n2);
        }
        m_locked = false;
        return AUDIO_OK;
    }

    // Leaves the position alone, so playback resumes where Stop left it. On a buffer that is
    // already playing, this changes just the looping flag.
    AudioResult Play(uint32_t flags) override {
        std::lock_guard<std::mutex> g(m_core->mutex);
        m_playing = true;
        m_looping = (flags & AUDIOPLAY_LOOPING) != 0;
        return AUDIO_OK;
    }

    AudioResult Stop() override {
        // Events are set under the mutex so that a released buffer's events are never touched.
        std::vector<AutoResetEvent*> fire;
        std::lock_guard<std::mutex> g(m_core->mutex);
        if (m_playing) {
            m_playing = false;
            CollectStop(fire);
        }
        for (AutoResetEvent* e : fire) e->Set();
        return AUDIO_OK;
    }

    AudioResult SetCurrentPosition(uint32_t byteOffset) override {
        std::lock_guard<std::mutex> g(m_core->mutex);
        if (byteOffset >= m_size) return AUDIOERR_INVALIDPARAM;
        // Rounds down to a whole frame and clears the fraction: with blockAlign 4, offset 10
        // becomes frame 2.
        m_pos = uint64_t(byteOffset / m_format.blockAlign) << 32;
        return AUDIO_OK;
    }

    AudioResult GetCurrentPosition(uint32_t* play, uint32_t* write) override {
        std::lock_guard<std::mutex> g(m_core->mutex);
        if (play) *play = PlayCursorLocked();
        if (write) *write = WriteCursorLocked();
        return AUDIO_OK;
    }

    AudioResult GetStatus(uint32_t* status) override {
        if (!status) return AUDIOERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_core->mutex);
        *status = m_playing ? (AUDIOSTATUS_PLAYING | (m_looping ? AUDIOSTATUS_LOOPING : 0)) : 0;
        return AUDIO_OK;
    }

    AudioResult Restore() override { return AUDIO_OK; }

    // Mix reads the volume once per call, so a change is heard from the next rendered block on.
    AudioResult SetVolume(int32_t volume) override {
        if (!(m_flags & AUDIOBUFFER_CTRLVOLUME)) return AUDIOERR_CONTROLUNAVAIL;
        if (volume < AUDIO_VOLUME_MIN || volume > AUDIO_VOLUME_MAX) return AUDIOERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_core->mutex);
        m_volume = volume;
        return AUDIO_OK;
    }
    AudioResult GetVolume(int32_t* volume) override {
        if (!volume) return AUDIOERR_INVALIDPARAM;
        if (!(m_flags & AUDIOBUFFER_CTRLVOLUME)) return AUDIOERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> g(m_core->mutex);
        *volume = m_volume;
        return AUDIO_OK;
    }
    AudioResult SetPan(int32_t pan) override {
        if (!(m_flags & AUDIOBUFFER_CTRLPAN)) return AUDIOERR_CONTROLUNAVAIL;
        if (pan < AUDIO_PAN_LEFT || pan > AUDIO_PAN_RIGHT) return AUDIOERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_core->mutex);
        m_pan = pan;
        return AUDIO_OK;
    }
    AudioResult GetPan(int32_t* pan) override {
        if (!pan) return AUDIOERR_INVALIDPARAM;
        if (!(m_flags & AUDIOBUFFER_CTRLPAN)) return AUDIOERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> g(m_core->mutex);
        *pan = m_pan;
        return AUDIO_OK;
    }
    AudioResult SetFrequency(uint32_t hz) override {
        if (!(m_flags & AUDIOBUFFER_CTRLFREQUENCY)) return AUDIOERR_CONTROLUNAVAIL;
        if (hz != AUDIO_FREQUENCY_ORIGINAL && (hz < AUDIO_FREQUENCY_MIN || hz > AUDIO_FREQUENCY_MAX))
            return AUDIOERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_core->mutex);
        m_frequency = hz;
        return AUDIO_OK;
    }
    AudioResult GetFrequency(uint32_t* hz) override {
        if (!hz) return AUDIOERR_INVALIDPARAM;
        if (!(m_flags & AUDIOBUFFER_CTRLFREQUENCY)) return AUDIOERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> g(m_core->mutex);
        *hz = RateLocked();
        return AUDIO_OK;
    }

    // Replaces the whole list, and a count of zero clears it. Every entry is checked before
    // anything is stored, so a bad one leaves the old list in place.
    AudioResult SetNotificationPositions(uint32_t count, const AudioNotifyPosition* positions) override {
        if (!(m_flags & AUDIOBUFFER_CTRLPOSITIONNOTIFY)) return AUDIOERR_CONTROLUNAVAIL;
        if (count && !positions) return AUDIOERR_INVALIDPARAM;
        for (uint32_t i = 0; i < count; ++i) {
            if (!positions[i].event) return AUDIOERR_INVALIDPARAM;
            if (positions[i].offset != AUDIONOTIFY_STOP && positions[i].offset >= m_size)
                return AUDIOERR_INVALIDPARAM;
        }
        std::lock_guard<std::mutex> g(m_core->mutex);
        if (m_playing) return AUDIOERR_INVALIDCALL;
        m_notify.assign(positions, positions + count);
        return AUDIO_OK;
    }

    WaveFormat Format() const override { return m_format; }
    uint32_t Size() const override { return m_size; }
    uint32_t Flags() const override { return m_flags; }

    // DuplicateBuffer holds the mutex while this reads the settings. The sample memory is shared,
    // so data written through one buffer is heard in the other; position, playing state,
    // notifications and lock start fresh.
    MixBuffer* Duplicate() {
        auto* d = new MixBuffer(m_core, m_samples, m_format, m_flags);
        d->m_volume = m_volume;
        d->m_pan = m_pan;
        d->m_frequency = m_frequency;
        return d;
    }

    // Called with the core's mutex held.
    void Mix(float* acc, size_t frames, uint32_t outRate, std::vector<AutoResetEvent*>& fire) {
        if (!m_playing) return;
        const uint32_t fb = m_format.blockAlign;
        const uint64_t nFrames = m_size / fb;
        // With no whole frame to play, the wrap loop below would never end for a looping buffer.
        if (nFrames == 0) {
            m_playing = false;
            CollectStop(fire);
            return;
        }
        // Source frames per output frame in 32.32 fixed point: 22050 Hz into 44100 Hz gives half a
        // frame, 0x80000000.
        const uint64_t step = (uint64_t(RateLocked()) << 32) / outRate;
        const double g = AttenuationToGain(m_volume);
        // Pan lowers just the far side: a positive value attenuates the left channel, a negative
        // one the right, and the other keeps the full volume gain.
        const float gl = float(g * (m_pan > 0 ? AttenuationToGain(-m_pan) : 1.0));
        const float gr = float(g * (m_pan < 0 ? AttenuationToGain(m_pan) : 1.0));
        const bool audible = gl != 0.0f || gr != 0.0f;
        const uint8_t* s = m_samples->data();
        // First frame of the span not yet reported to CollectRange; it goes back to 0 at each
        // wrap.
        uint64_t startFrame = m_pos >> 32;

        for (size_t i = 0; i < frames; ++i) {
            if (audible) {
                uint64_t idx = m_pos >> 32;
                uint32_t frac = uint32_t(m_pos);
                float l, r;
                Fetch(s, idx, l, r);
                if (frac) {
                    // Past the last frame a looping buffer blends into its first, which keeps the
                    // seam smooth; a one-shot buffer holds its last value.
                    uint64_t next = idx + 1 < nFrames ? idx + 1 : (m_looping ? 0 : idx);
                    float l1, r1;
                    Fetch(s, next, l1, r1);
                    float t = float(frac) * (1.0f / 4294967296.0f);
                    l += (l1 - l) * t;
                    r += (r1 - r) * t;
                }
                acc[2 * i] += l * gl;
                acc[2 * i + 1] += r * gr;
            }
            m_pos += step;
            // A loop and not a single test, because one step can exceed a short buffer: a step of
            // 5 frames over 2 frames wraps twice.
            while ((m_pos >> 32) >= nFrames) {
                CollectRange(uint32_t(startFrame * fb), uint32_t(nFrames * fb), fire);
                if (!m_looping) {
                    m_playing = false;
                    // Rewinds so that the next Play starts from the beginning. Events for the
                    // final stretch are already queued ahead of the stop events.
                    m_pos = 0;
                    CollectStop(fire);
                    return;
                }
                // Subtracting the length instead of resetting keeps the fraction, so the loop
                // stays in step with the output rate.
                m_pos -= nFrames << 32;
                startFrame = 0;
            }
        }
        // Reports up to the current frame but not the frame itself; the next call starts its span
        // there, so a position is not reported twice.
        CollectRange(uint32_t(startFrame * fb), uint32_t((m_pos >> 32) * fb), fire);
    }

private:
    // A stored zero means the rate of the format itself.
    uint32_t RateLocked() const { return m_frequency ? m_frequency : m_format.samplesPerSec; }
    uint32_t PlayCursorLocked() const { return uint32_t((m_pos >> 32) * m_format.blockAlign); }
    uint32_t WriteCursorLocked() const {
        uint32_t play = PlayCursorLocked();
        if (!m_playing) return play;
        // At 44100 Hz the lead is 441 frames, or 1764 bytes with blockAlign 4. It is at least one
        // frame, so very low rates still get a lead; a stopped buffer has none.
        uint32_t leadFrames = std::max<uint32_t>(1, RateLocked() * kWriteLeadMs / 1000);
        uint64_t lead = uint64_t(leadFrames) * m_format.blockAlign;
        return uint32_t((play + lead) % m_size);
    }

    // Brings samples to one signed 16-bit scale. 16-bit data is put together low byte first; 8-bit
    // data is unsigned around 128, so 0 becomes -32768 and 255 becomes 32512. Mono goes to both
    // sides.
    void Fetch(const uint8_t* s, uint64_t idx, float& l, float& r) const {
        const uint8_t* p = s + idx * m_format.blockAlign;
        if (m_format.bitsPerSample == 16) {
            l = float(int16_t(uint16_t(p[0] | (p[1] << 8))));
            r = m_format.channels == 2 ? float(int16_t(uint16_t(p[2] | (p[3] << 8)))) : l;
        } else {
            l = float((int(p[0]) - 128) * 256);
            r = m_format.channels == 2 ? float((int(p[1]) - 128) * 256) : l;
        }
    }

    // Offsets the play cursor passed in [from, to).
    void CollectRange(uint32_t from, uint32_t to, std::vector<AutoResetEvent*>& fire) const {
        for (const AudioNotifyPosition& n : m_notify)
            if (n.offset != AUDIONOTIFY_STOP && n.offset >= from && n.offset < to) fire.push_back(n.event);
    }
    void CollectStop(std::vector<AutoResetEvent*>& fire) const {
        for (const AudioNotifyPosition& n : m_notify)
            if (n.offset == AUDIONOTIFY_STOP) fire.push_back(n.event);
    }

    std::shared_ptr<AudioMixer::Core> m_core;
    // Shared with duplicates and not resized after creation.
    std::shared_ptr<std::vector<uint8_t>> m_samples;
    WaveFormat m_format;
    uint32_t m_flags;
    uint32_t m_size;

    // Guarded by the core's mutex.
    bool m_playing = false;
    bool m_looping = false;
    uint64_t m_pos = 0;  // frames, 32.32 fixed point
    int32_t m_volume = 0;
    int32_t m_pan = 0;
    uint32_t m_frequency = AUDIO_FREQUENCY_ORIGINAL;
    std::vector<AudioNotifyPosition> m_notify;
    bool m_locked = false;
    // Holds the locked bytes until Unlock. It must not be reallocated while m_locked is set, since
    // the caller has pointers into it.
    std::vector<uint8_t> m_staging;
    uint32_t m_lockOffset = 0, m_lock1 = 0, m_lock2 = 0;
};

}  // namespace

AudioMixer::AudioMixer(uint32_t outputRate) : m_core(std::make_shared<Core>()) {
    // The fallback also keeps Mix from dividing by a zero rate.
    m_core->rate = outputRate ? outputRate : 44100;
}

// Empties the list without deleting the buffers, which still belong to their callers. Their later
// Release finds nothing to remove and just deletes the object.
AudioMixer::~AudioMixer() {
    std::lock_guard<std::mutex> g(m_core->mutex);
    m_core->alive = false;
    m_core->buffers.clear();
}

uint32_t AudioMixer::OutputRate() const { return m_core->rate; }

size_t AudioMixer::BufferCount() const {
    std::lock_guard<std::mutex> g(m_core->mutex);
    return m_core->buffers.size();
}

AudioResult AudioMixer::CreateBuffer(const AudioBufferDesc& desc, IAudioBuffer** out) {
    if (!out) return AUDIOERR_INVALIDPARAM;
    *out = nullptr;
    if (!ValidFormat(desc.format)) return AUDIOERR_BADFORMAT;
    if (desc.bytes < AUDIO_BUFFER_MIN_BYTES || desc.bytes > AUDIO_BUFFER_MAX_BYTES)
        return AUDIOERR_INVALIDPARAM;
    std::shared_ptr<std::vector<uint8_t>> samples;
    try {
        // Both fill values are silence: Fetch subtracts 128 from 8-bit samples, so 0x80 becomes 0.
        samples = std::make_shared<std::vector<uint8_t>>(desc.bytes,
                                                         desc.format.bitsPerSample == 8 ? 0x80 : 0);
    } catch (const std::bad_alloc&) {
        return AUDIOERR_OUTOFMEMORY;
    }
    // A new buffer is not playing, so it adds nothing to the mix until Play is called.
    auto* b = new MixBuffer(m_core, std::move(samples), desc.format, desc.flags);
    {
        std::lock_guard<std::mutex> g(m_core->mutex);
        m_core->buffers.push_back(b);
    }
    *out = b;
    return AUDIO_OK;
}

AudioResult AudioMixer::DuplicateBuffer(IAudioBuffer* original, IAudioBuffer** out) {
    if (!out) return AUDIOERR_INVALIDPARAM;
    *out = nullptr;
    // The cast gives null for a null pointer or another IAudioBuffer implementation. The search
    // below then refuses a buffer that belongs to a different mixer.
    auto* src = dynamic_cast<MixBuffer*>(original);
    if (!src) return AUDIOERR_INVALIDPARAM;
    std::lock_guard<std::mutex> g(m_core->mutex);
    if (std::find(m_core->buffers.begin(), m_core->buffers.end(), src) == m_core->buffers.end())
        return AUDIOERR_INVALIDCALL;
    MixBuffer* d = src->Duplicate();
    m_core->buffers.push_back(d);
    *out = d;
    return AUDIO_OK;
}

// Writes frames * 2 samples, left and right interleaved. Sums stay in float until all buffers are
// added, so clipping happens once at the end: 30000 + 10000 comes out as 32767.
void AudioMixer::Render(int16_t* out, size_t frames) {
    std::vector<AutoResetEvent*> fire;
    {
        std::lock_guard<std::mutex> g(m_core->mutex);
        auto& acc = m_core->acc;
        acc.assign(frames * 2, 0.0f);
        for (MixBuffer* b : m_core->buffers) b->Mix(acc.data(), frames, m_core->rate, fire);
        for (size_t i = 0; i < frames * 2; ++i) {
            long v = std::lrint(acc[i]);
            out[i] = int16_t(std::clamp<long>(v, -32768, 32767));
        }
        // Set after the block is written but under the mutex, so a woken thread that calls a
        // locking method waits until this render is done.
        for (AutoResetEvent* e : fire) e->Set();
    }
}

std::vector<int16_t> AudioMixer::Render(size_t frames) {
    std::vector<int16_t> out(frames * 2);
    Render(out.data(), frames);
    return out;
}

}  // namespace platform
