/*
 * Starts, stops, pauses and queries one sound by passing each request to the audio buffer in its
 * description. The paused flag is kept beside the buffer's own status, because a paused sound's
 * buffer is stopped and would otherwise look finished. Release lets go of the buffer, after which
 * the other calls do nothing to it.
 */
#include "engine/audio/ActiveSound.h"

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"

// Also forgets the buffer pointer without stopping or releasing it.
void ActiveSoundDesc::Reset() { *this = ActiveSoundDesc(); }

CActiveSound::~CActiveSound() {
    if (m_desc.buffer) m_desc.buffer->Stop();
}

void CActiveSound::Pause() {
    if (m_desc.paused) return;
    m_desc.paused = true;
    if (m_desc.buffer) m_desc.buffer->Stop();
}

void CActiveSound::Resume() {
    if (!m_desc.paused) return;
    m_desc.paused = false;
    if (m_desc.buffer) m_desc.buffer->Play(m_desc.looping ? platform::AUDIOPLAY_LOOPING : 0);
}

// Rewinds first, unlike Resume, which leaves the position alone.
void CActiveSound::Play() {
    if (!m_desc.buffer) return;
    m_desc.buffer->SetCurrentPosition(0);
    platform::AudioResult hr = m_desc.buffer->Play(m_desc.looping ? platform::AUDIOPLAY_LOOPING : 0);
    if (hr != platform::AUDIO_OK) DebugPrintf("Soundman Error in Play: %s", GetDirectSoundErrorText(hr));
}

void CActiveSound::Stop() {
    if (m_desc.buffer) m_desc.buffer->Stop();
}

void CActiveSound::Release() {
    if (!m_desc.buffer) return;
    platform::AudioResult hr = m_desc.buffer->Stop();
    if (hr != platform::AUDIO_OK) DebugPrintf("SoundMan Error in Stop: %s", GetDirectSoundErrorText(hr));
    // A shared buffer belongs to someone else, so it is stopped but not released here. Clearing
    // the pointer afterwards makes a second Release harmless.
    if (!m_desc.sharedBuffer) {
        hr = m_desc.buffer->Release();
        if (hr != platform::AUDIO_OK)
            DebugPrintf("SoundMan Error in Release: %s", GetDirectSoundErrorText(hr));
    }
    m_desc.buffer = nullptr;
}

bool CActiveSound::IsPlaying() {
    if (!m_desc.buffer) return false;
    uint32_t status = 0;
    m_desc.buffer->GetStatus(&status);
    return (status & platform::AUDIOSTATUS_PLAYING) != 0;
}

bool CActiveSound::SeekTo(double) { return false; }

bool CActiveSound::IsBufferLost() {
    if (!m_desc.buffer) return false;
    uint32_t status = 0;
    m_desc.buffer->GetStatus(&status);
    return (status & platform::AUDIOSTATUS_BUFFERLOST) != 0;
}

bool CActiveSound::RestoreBuffer() {
    // True means failure, so a sound without a buffer counts as not restored.
    if (!m_desc.buffer) return true;
    return m_desc.buffer->Restore() != platform::AUDIO_OK;
}
