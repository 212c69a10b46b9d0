/*
 * Plays sounds by ID and keeps the playing ones in a slot table that callers reach through
 * handles. A play request is checked against the device, the group volume and, for positional
 * one-shots, the distance; then a variant's sound file makes the sound, which is started and given
 * a slot. Update, called with the elapsed time, retires finished sounds and reapplies volume and
 * pan to the rest from the listener's position. Stopping a sound moves its slot's generation on,
 * so old handles no longer match.
 */
#include "engine/audio/SoundMan.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/SoundFile.h"
#include "engine/core/DebugPrintf.h"
#include "engine/ui/UIButton.h"
#include "platform/Random.h"

namespace {

// The first manager whose Init gets a device; its destructor clears this pointer.
CSoundMan* g_currentSoundMan = nullptr;

constexpr int32_t kSilent = platform::AUDIO_VOLUME_MIN;
constexpr float kUpdatePeriodMs = 400.0f;

int32_t GroupVolumeFromFraction(float v) {
    // Zero needs its own case, since the formula alone would reach no lower than -1750. Other
    // examples: 1.0 gives 0 and 0.5 gives -875.
    if (v == 0.0f) return kSilent;
    // Fractions come from sliders and settings as floats; rounding them to six decimals first
    // keeps 0.6 at -700 rather than the -699 its float form would give.
    double fraction = std::round(double(v) * 1e6) / 1e6;
    return int32_t(std::trunc((1.0 - fraction) * -1750.0));
}

int32_t ClampVolume(double v) {
    int32_t i = int32_t(std::trunc(v));
    return std::max(i, kSilent);
}

bool FrequencyApplies(int32_t hz) { return hz >= 101 && hz <= 99999; }

}  // namespace

CSoundMan* GetCurrentSoundMan() { return g_currentSoundMan; }

// The toolkit's buttons play their sounds through the current sound manager.
CSoundMan::CSoundMan() {
    // The lambda captures nothing and looks up the current manager at each press, so it does not
    // dangle when this manager is destroyed.
    SetUISoundPlayer([](uint32_t id) { PlayInterfaceSound(int32_t(id)); });
}

CSoundMan::~CSoundMan() {
    if (g_currentSoundMan == this) g_currentSoundMan = nullptr;
    // Sounds are released while the device that made their buffers still exists.
    StopAllSounds();
    m_device.reset();
}

bool CSoundMan::Init(CSoundRegistry* resources, float soundVolume, float musicVolume) {
    // Resources and volumes are stored even if no device can be made; play requests then return
    // -1.
    m_resources = resources;
    ApplyVolumeSettings(soundVolume, musicVolume);
    m_device = platform::CreateAudioDevice();
    if (!m_device) return false;
    if (!g_currentSoundMan) g_currentSoundMan = this;
    return true;
}

// Just stores the levels. A sound already playing takes them up when ModifySound next runs on it.
void CSoundMan::ApplyVolumeSettings(float soundVolume, float musicVolume) {
    m_effectsVolume = GroupVolumeFromFraction(soundVolume);
    m_musicVolume = GroupVolumeFromFraction(musicVolume);
}

int32_t CSoundMan::PlaySound(int32_t soundId, bool musicGroup, bool looping, int32_t volumeOffset,
                             int32_t variant) {
    if (!m_device || soundId == -1) return -1;
    if ((musicGroup ? m_musicVolume : m_effectsVolume) < -9999) return -1;
    ActiveSoundDesc desc;
    desc.Reset();
    desc.looping = looping;
    desc.musicGroup = musicGroup;
    desc.volume = volumeOffset;
    return PlaySoundDesc(soundId, desc, variant);
}

int32_t CSoundMan::PlaySoundDesc(int32_t soundId, ActiveSoundDesc& desc, int32_t variant) {
    if (!m_device || soundId == -1 || !m_enabled) return -1;
    if (GroupVolume(desc) < -9999) return -1;
    // A one-shot out of range is dropped, while a looping sound is started anyway, as it may come
    // into range later; ModifySound silences it until then. The listener is the one stored by the
    // last Update pass.
    if (!desc.looping && desc.range > 0) {
        // Culled by where the sound will be heard from: the followed position when there is one.
        const CVector3& p = desc.followPosition ? *desc.followPosition : desc.position;
        const CVector3 d = p - m_listener.translation;
        const float distSq = d.x * d.x + d.y * d.y + d.z * d.z;
        // Squares are compared to avoid a square root: range 50 gives 2500, so an offset of (30,
        // 40, 1), at 2501, is culled. The product is 64-bit because a range above 46340 would
        // overflow 32 bits.
        const int64_t rangeSq = int64_t(desc.range) * desc.range;
        if (float(rangeSq) < distSq) return -1;
    }
    desc.soundId = soundId;
    desc.variant = variant;
    CActiveSound* sound = CreateActiveSound(desc);
    if (!sound) return -1;
    sound->Play();
    return AddActiveSound(sound);
}

void CSoundMan::PlayMusic(int32_t soundId, bool looping, int32_t volumeOffset) {
    // Asking for the track that already holds the music handle changes nothing, even with another
    // looping flag or volume.
    if (const ActiveSoundDesc* current = GetSoundDesc(m_musicHandle))
        if (current->soundId == soundId) return;
    if (m_musicHandle != -1) StopSound(m_musicHandle);
    m_musicHandle = PlaySound(soundId, true, looping, volumeOffset, -1);
}

bool CSoundMan::IsSoundPlaying(int32_t handle) const {
    CActiveSound* s = GetActiveSound(handle);
    return s && s->IsPlaying();
}

// A handle is its slot in the table and the slot's generation when the sound took it; a slot's
// generation moves on when its sound stops, so a handle kept past its sound names nothing, even
// once another sound has the slot. A slot's first sound has generation 0: its handle is the slot.
int32_t CSoundMan::HandleOf(size_t slot) const { return int32_t((uint32_t(m_generations[slot]) << 16) | slot); }

bool CSoundMan::SlotOf(int32_t handle, size_t& slot) const {
    // Turns away -1, the "no sound" value. For the rest, 131077 is 2 * 65536 + 5: slot 5, valid
    // while that slot's generation is 2. The bounds test comes before m_generations is read.
    if (handle < 0) return false;
    slot = size_t(handle) & 0xFFFF;
    return slot < m_sounds.size() && m_generations[slot] == uint32_t(handle) >> 16;
}

CActiveSound* CSoundMan::GetActiveSound(int32_t handle) const {
    size_t slot;
    return SlotOf(handle, slot) ? m_sounds[slot] : nullptr;
}

ActiveSoundDesc* CSoundMan::GetSoundDesc(int32_t handle) const {
    CActiveSound* s = GetActiveSound(handle);
    return s ? &s->Desc() : nullptr;
}

void CSoundMan::Update(int32_t milliseconds, const CXForm& listener) {
    m_updateTimer += float(milliseconds);
    // Work is done once at least 400 ms have built up: at 16 ms per call, on every 25th call. The
    // timer restarts from zero and any excess is dropped.
    if (m_updateTimer < kUpdatePeriodMs) return;
    m_updateTimer = 0.0f;
    m_listener = listener;
    for (size_t i = 0; i < m_sounds.size(); ++i) {
        if (m_sounds[i]) RetireSound(HandleOf(i));
        // Tested again because RetireSound may just have emptied the slot.
        if (m_sounds[i]) ModifySound(m_sounds[i]->Desc());
    }
}

void CSoundMan::ModifySound(ActiveSoundDesc& desc) {
    platform::IAudioBuffer* buffer = desc.buffer;
    if (!buffer) return;
    const int32_t group = GroupVolume(desc);

    if (desc.range <= 0) {
        // Volumes are attenuations, so a larger scale makes the sound quieter: -200 with a group
        // of -700 gives -900 at scale 1.0 and -1350 at 1.5.
        int32_t v = ClampVolume(double(desc.volume + group) * desc.volumeScale);
        platform::AudioResult hr = buffer->SetVolume(v);
        if (hr != platform::AUDIO_OK) DebugPrintf("Error In Modify Sound: %s", GetDirectSoundErrorText(hr));
    } else {
        const CVector3& p = desc.followPosition ? *desc.followPosition : desc.position;
        const CVector3 local = m_listener.InverseTransformPoint(p);
        const float ax = std::fabs(local.x), ay = std::fabs(local.y), az = std::fabs(local.z);
        const float big = std::max(ax, std::max(ay, az));
        // Estimates the distance without a square root, as the largest component plus a quarter of
        // the others: (3, 4, 0) gives 4.75 where the exact value is 5.
        float d = big + 0.25f * (ax + ay + az - big);
        if (d == 0.0f) d = 0.1f;

        if (float(desc.range) < d || desc.volume == kSilent) {
            buffer->SetVolume(kSilent);
            desc.pan = 0;
            // The sound goes on playing silently. Starting again from this level makes it fade in
            // when it comes back into range.
            desc.attenuation = kSilent;
            return;
        }
        if (!desc.musicGroup) {
            int32_t pan;
            // Beside the listener in x and y the pan is as good as centred; height is not
            // considered.
            if (ax <= 1.0f && ay <= 1.0f) {
                pan = 1;
            } else {
                float r = std::clamp(-local.y / d, -1.0f, 1.0f);
                // Pan grows in powers of two as the sound moves sideways: r = 0.5 gives n = 6 and
                // pan 64, r = 1 gives n = 13 and pan 8192. A negative local y gives a positive
                // pan.
                int n = int(13.0f * std::fabs(r));
                pan = 1 << n;
                if (r < 0.0f) pan = -pan;
            }
            desc.pan = pan;
            buffer->SetPan(pan);
        }
        const int32_t target = int32_t(d * -10000.0f / float(desc.range));
        // Moves a third of the way to the target on each pass, to smooth changes: from 0 towards
        // -5000 it goes to -1666, then -2777. Integer division ends the approach within 2 of the
        // target.
        desc.attenuation = desc.attenuation - (desc.attenuation - target) / 3;
        buffer->SetVolume(ClampVolume(double(group + desc.attenuation) * desc.volumeScale));
    }
    if (FrequencyApplies(desc.frequency)) buffer->SetFrequency(uint32_t(desc.frequency));
}

void CSoundMan::StopSound(int32_t handle) {
    size_t slot;
    CActiveSound* s = SlotOf(handle, slot) ? m_sounds[slot] : nullptr;
    if (!s) return;
    s->Release();
    delete s;
    m_sounds[slot] = nullptr;
    // Makes every copy of the old handle stale before the slot can be taken again.
    m_generations[slot] = uint16_t((m_generations[slot] + 1) & kMaxGeneration);
    if (handle == m_musicHandle) m_musicHandle = -1;
}

void CSoundMan::StopAllSounds() {
    for (size_t i = 0; i < m_sounds.size(); ++i)
        if (m_sounds[i]) StopSound(HandleOf(i));
    // m_generations is kept, so handles from before the clear still fail to match when their slots
    // are reused.
    m_sounds.clear();
}

void CSoundMan::StopMusicGroup() {
    for (size_t i = 0; i < m_sounds.size(); ++i)
        if (m_sounds[i] && m_sounds[i]->Desc().musicGroup) StopSound(HandleOf(i));
}

void CSoundMan::UnloadSounds() {
    // Playing sounds go first, since they may use buffers or data that their files are about to
    // drop.
    StopAllSounds();
    if (!m_resources) return;
    for (int32_t i = 0; i < m_resources->Count(); ++i) {
        if (!m_resources->IsLoadedWave(i)) continue;
        int32_t n = m_resources->GetVariantCount(i);
        void* const* files = m_resources->GetVariants(i);
        for (int32_t k = 0; files && k < n; ++k)
            if (files[k]) static_cast<CSoundFile*>(files[k])->ReleaseData();
        m_resources->Unload(i);
    }
}

CActiveSound* CSoundMan::CreateActiveSound(ActiveSoundDesc& desc) {
    if (!m_resources) return nullptr;
    int32_t n = m_resources->GetVariantCount(desc.soundId);
    if (n <= 0) return nullptr;
    // The unsigned comparison covers both ends: with 3 variants, 3 is refused, and so is -2, which
    // becomes 4294967294. A variant of -1 means a random pick.
    if (desc.variant != -1 && uint32_t(desc.variant) >= uint32_t(n)) return nullptr;
    int32_t which = desc.variant == -1 ? platform::rand() % n : desc.variant;
    void* const* files = m_resources->GetVariants(desc.soundId);
    if (!files || !files[which]) return nullptr;
    return static_cast<CSoundFile*>(files[which])->CreateActiveSound(desc, *this);
}

int32_t CSoundMan::AddActiveSound(CActiveSound* sound) {
    // The first empty slot is reused before the table grows.
    for (size_t i = 0; i < m_sounds.size(); ++i) {
        if (!m_sounds[i]) {
            m_sounds[i] = sound;
            return HandleOf(i);
        }
    }
    if (m_sounds.size() > kMaxSlot) {
        // No handle can name another slot: the sound is not kept.
        sound->Release();
        delete sound;
        return -1;
    }
    m_sounds.push_back(sound);
    // After StopAllSounds the generations can outnumber the slots; the existing entry is then kept
    // rather than started again at 0.
    if (m_generations.size() < m_sounds.size()) m_generations.push_back(0);
    return HandleOf(m_sounds.size() - 1);
}

void CSoundMan::RetireSound(int32_t handle) {
    CActiveSound* s = GetActiveSound(handle);
    if (!s) return;
    // RestoreBuffer returns true on failure. Releasing the sound then clears its buffer, so it no
    // longer counts as playing and, unless paused, is stopped below.
    if (s->IsBufferLost() && s->RestoreBuffer()) {
        s->Stop();
        s->Release();
    }
    if (!s->IsAlive()) StopSound(handle);
}

void PlayInterfaceSound(int32_t soundId) {
    if (CSoundMan* m = GetCurrentSoundMan()) m->PlaySound(soundId, false, false, 0, -1);
}

void ApplySoundFrequency(ActiveSoundDesc& desc) {
    // Accepts any frequency from 1 up, a wider range than the 101 to 99999 that ModifySound
    // applies.
    if (desc.frequency >= 1 && desc.buffer) desc.buffer->SetFrequency(uint32_t(desc.frequency));
}

const char* GetDirectSoundErrorText(platform::AudioResult result) {
    switch (result) {
    case 0x00000000: return " The request completed successfully. \n";
    case 0x88780032: return " This function is not valid for the current state of this object. \n";
    case 0x80070057: return " An invalid parameter was passed to the returning function. \n";
    case 0x8878000A:
        return " The request failed because resources, such as a priority level, were already in use by "
               "another caller. \n";
    case 0x8878001E: return " The buffer control (volume, pan, and so on) requested by the caller is not available. \n";
    case 0x80004001: return " The function called is not supported at this time. \n";
    case 0x80004002: return " The requested COM interface is not available. \n";
    case 0x80004005: return " An undetermined error occurred inside the DirectSound subsystem. \n";
    case 0x80040110: return " The object does not support aggregation. \n";
    case 0x8007000E:
        return " The DirectSound subsystem could not allocate sufficient memory to complete the caller's "
               "request. \n";
    case 0x887800A0: return " Another application has a higher priority level, preventing this call from succeeding \n";
    case 0x887800AA:
        return " The IDirectSound::Initialize method has not been called or has not been called successfully "
               "before other methods were called. \n";
    case 0x88780046: return " The caller does not have the priority level required for the function to succeed. \n";
    case 0x88780064: return " The specified wave format is not supported. \n";
    case 0x88780078: return " No sound driver is available for use. \n";
    case 0x88780082: return " The object is already initialized. \n";
    case 0x88780096: return " The buffer memory has been lost and must be restored. \n";
    // Codes not listed above end here too, so this text after a failed call means an unlisted
    // code, not success.
    default: return " No error found.\n";
    }
}
