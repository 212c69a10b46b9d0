/*
 * Decodes Ogg Vorbis into a ring buffer on one background thread per sound. StartStream builds the
 * shared record and starts the thread, and has to come before Play, which does nothing without a
 * stream. The sound's methods then set flags in the record and, unless a start is pending, drive
 * the buffer directly. Each pass of the thread picks up a requested seek, decodes one segment,
 * waits for the buffer's event, writes the segment and carries out a pending start. Release takes
 * the buffer away from the thread and tells it to stop, without waiting for it to end.
 */
#include "engine/audio/VorbisActiveSound.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "platform/ThreadGroup.h"
#include "platform/VorbisDecoder.h"

namespace {

using Lock = std::unique_lock<std::recursive_mutex>;

// Consecutive decoding errors after which a stream counts as ended, so corrupt data cannot keep
// the thread spinning.
constexpr int kMaxReadErrors = 32;

// One group for all sounds. EndStream does not join its thread, so a thread can outlive its sound,
// and this group is what still knows of it.
platform::ThreadGroup g_streamThreads;

// Lock can return the range in two parts when it wraps past the end of the buffer, so the block is
// split at n1. When the lock fails, the segment keeps its old contents.
void WriteSegment(platform::IAudioBuffer* buf, uint32_t offset, const uint8_t* block, uint32_t bytes) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (buf->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0) != platform::AUDIO_OK) {
        DebugPrintf("Lock failed");
        return;
    }
    std::memcpy(p1, block, n1);
    if (p2 && n2) std::memcpy(p2, block + n1, std::min(n2, bytes - n1));
    if (buf->Unlock(p1, n1, p2, n2) != platform::AUDIO_OK) DebugPrintf("Unlock failed");
}

// The stream's file no longer holds what it held at load: the stream ends after what it has.
void ReportChangedFile(const VorbisStream& rec) {
    DebugPrintf("CVorbisActiveSound: '%s' changed while it played; the stream ends\n", rec.path.c_str());
}

// Holds the record's lock except while it waits for the event, which is when the owner's calls get
// through. The stop check comes first because EndStream may have run before this thread got the
// lock; the owner pointer is then null and the record is this thread's to delete.
void StreamThread(VorbisStream* rec) {
    Lock lk(rec->lock);
    if (rec->stopRequested) {
        DebugPrintf("The thread has stopped before it started.  Bail really early.");
        lk.unlock();
        delete rec;
        return;
    }

    platform::VorbisDecoder decoder;
    // A file that does not open skips the loop and goes straight to the ending below, which marks
    // the stream finished.
    if (!decoder.Open(*rec->file)) {
        if (decoder.SourceFailed()) ReportChangedFile(*rec);
    } else {
        const uint32_t s = rec->bufferSize / 3;
        std::vector<uint8_t> block(rec->bufferSize);
        bool looping = rec->owner->Desc().looping;
        bool restart = true;
        // The segment to fill next, starting at byte c * s; lastWithData is the last segment that
        // received decoded sound and not just silence.
        uint32_t c = 0;
        uint32_t lastWithData = 0;
        bool previousPassEnded = false;
        bool fileChanged = false;

        for (;;) {
            if (rec->stopRequested || !rec->owner || !rec->owner->Desc().buffer) break;
            platform::IAudioBuffer* buf = rec->owner->Desc().buffer;
            uint32_t status = 0;
            buf->GetStatus(&status);
            // Ended only when the buffer stopped although the owner wants it playing: a buffer not
            // played yet (the owner's Play may come after the first passes) or paused is not done.
            if (!(status & platform::AUDIOSTATUS_PLAYING) && previousPassEnded && rec->playing) {
                // Stop takes the record's lock again on this same thread, so the lock has to be
                // recursive.
                rec->owner->Stop();
                break;
            }

            if (rec->seekRequested) {
                // While startPending is set, the owner's calls leave the buffer stopped, until
                // segment 0 holds sound from the new position. seekRequested starts out true, so
                // the first pass comes through here too.
                rec->startPending = true;
                buf->Stop();
                rec->seekRequested = false;
                restart = true;
                decoder.SeekTime(rec->seekTime);
            }

            // Decode up to one segment.
            uint32_t filled = 0;
            bool gotData = false;
            bool ended = false;
            bool lastReadHitEnd = false;
            int errors = 0;
            // A segment may take several reads and, for a short loop, several rounds: a looping
            // sound of 20,000 decoded bytes is rewound three times, and its fourth round supplies
            // the last 5,536 of the 65,536 bytes.
            while (filled < s) {
                long r = decoder.Read(block.data() + filled, s - filled);
                if (r > 0) {
                    filled += uint32_t(r);
                    gotData = true;
                    lastReadHitEnd = false;
                    errors = 0;
                    continue;
                }
                if (decoder.SourceFailed()) {
                    // Passes go on while the remaining sound plays out, and each can meet the
                    // failed source again; fileChanged keeps the report to one.
                    if (!fileChanged) ReportChangedFile(*rec);
                    fileChanged = true;
                    looping = false;
                } else if (r < 0) {
                    // A gap in the data is skipped; a stream that keeps failing has ended.
                    if (++errors < kMaxReadErrors) continue;
                    looping = false;
                }
                if (looping) {
                    bool rewindFailed = !decoder.Rewind();
                    // Reaching the end twice with no data in between means that rewinding yields
                    // nothing. Looping is then given up, or an empty stream would circle here for
                    // ever.
                    if (rewindFailed || lastReadHitEnd) looping = false;
                    lastReadHitEnd = true;
                    continue;
                }
                ended = true;
                // The ring has come round to the last segment with sound, so that one has been
                // played. With the last data in segment 1, silence goes to 2 and then to 0, the
                // latter once play has entered 2; the next pass finds c back at 1 and stops the
                // buffer.
                if (!rec->startPending && lastWithData == c) buf->Stop();
                break;
            }
            // Silence fills the rest of the segment, or all of it once the stream has ended, so
            // the ring does not replay old sound while the last data plays out.
            std::memset(block.data() + filled, 0, s - filled);

            // Decoding is done before the wait, so the segment is ready as soon as the cursor
            // moves on. The first pass after a start or seek does not wait, as the stopped buffer
            // sends no notifications.
            if (!restart && !rec->startPending) {
                lk.unlock();
                rec->event.Wait();
                lk.lock();
                if (rec->stopRequested) break;
                // The owner may have ended the stream or dropped its buffer during the wait, so
                // both are checked again under the lock.
                buf = rec->owner ? rec->owner->Desc().buffer : nullptr;
                if (!buf) break;
            }

            if (!restart) {
                uint32_t play = 0, write = 0;
                buf->GetCurrentPosition(&play, &write);
                const uint32_t start = c * s;
                const bool playInside = play >= start && play < start + s;
                const bool writeInside = write >= start && write < start + s;
                if ((playInside && play != start) || (!playInside && writeInside)) {
                    DebugPrintf("Uh oh.  Decompression buffer filling into playback region.  Attempting to fix.\n");
                    DebugPrintf("Original Write Position: %d   Play Position: %d  Write Cursor: %d\n", int(start),
                                int(play), int(write));
                    // Both cases pick the second segment after the one being played. With c = 1
                    // and play at 0x14000, play is inside segment 1 and c becomes 0; with play at
                    // 0xF000 and write at 0x10100, only the write cursor is inside and c becomes
                    // 2.
                    c = (c + (playInside ? 2 : 1)) % 3;
                }
            } else {
                c = 0;
            }

            if (gotData) lastWithData = c;
            WriteSegment(buf, c * s, block.data(), s);
            c = (c + 1) % 3;

            if (restart) {
                restart = false;
                // Drops signals from before the restart, so that they are not taken for
                // notifications of the new run.
                rec->event.Reset();
                c = 1;
                buf->SetCurrentPosition(0);
            }
            if (rec->startPending) {
                rec->startPending = false;
                // A sound stopped or paused while its start was pending has playing false, so its
                // buffer is filled but not started.
                if (rec->playing && rec->owner && rec->owner->Desc().buffer) buf->Play(rec->playFlags);
            }
            previousPassEnded = ended;
        }
        decoder.Close();
    }

    // The lock decides who frees the record: if EndStream came first, this thread does; otherwise
    // finished is set and EndStream will.
    if (rec->stopRequested) {
        lk.unlock();
        delete rec;
    } else {
        // Ended on its own: the owner's buffer is no longer the thread's, so the sound reads as
        // stopped and is retired.
        rec->finished = true;
        rec->startPending = false;
        rec->playing = false;
        lk.unlock();
    }
}

}  // namespace

namespace {

// The count must fit 16 bits, so 0, a negative value or one above 65535 is refused before the cast
// could cut it. Either output may be null, and both are left untouched on failure.
bool ReadOpenedInfo(const platform::VorbisDecoder& probe, uint16_t* channels, uint32_t* rate) {
    const int streamChannels = probe.Channels();
    const long streamRate = probe.Rate();
    bool ok = streamChannels > 0 && streamChannels <= 0xFFFF && streamRate > 0;
    if (ok) {
        if (channels) *channels = uint16_t(streamChannels);
        if (rate) *rate = uint32_t(streamRate);
    }
    return ok;
}

}  // namespace

bool ReadVorbisInfo(const uint8_t* data, uint32_t size, uint16_t* channels, uint32_t* rate) {
    platform::VorbisDecoder probe;
    return probe.Open(data, size) && ReadOpenedInfo(probe, channels, rate);
}

bool ReadVorbisInfo(const platform::FileReader& file, uint16_t* channels, uint32_t* rate) {
    platform::VorbisDecoder probe;
    return probe.Open(file) && ReadOpenedInfo(probe, channels, rate);
}

// A sound deleted without Release still lets go of its stream and its buffer.
CVorbisActiveSound::~CVorbisActiveSound() { CVorbisActiveSound::Release(); }

void CVorbisActiveSound::StartStream(std::shared_ptr<const platform::FileReader> file, const std::string& path) {
    if (m_stream) EndStream();
    if (!file) return;
    auto* rec = new VorbisStream;
    rec->file = std::move(file);
    rec->path = path;
    rec->owner = this;
    for (uint32_t i = 0; i < 3; ++i) {
        // Notifications fall at 0, 0x10000 and 0x20000, the start of each segment, and all signal
        // the same event.
        rec->notify[i].offset = i * (rec->bufferSize / 3);
        rec->notify[i].event = &rec->event;
    }
    if (m_desc.buffer) {
        platform::AudioResult hr = m_desc.buffer->SetNotificationPositions(3, rec->notify);
        if (hr != platform::AUDIO_OK) DebugPrintf("%s", GetDirectSoundErrorText(hr));
    }
    // Set before the thread starts, because the thread may call this sound's Stop, which looks at
    // m_stream.
    m_stream = rec;
    if (!g_streamThreads.Start([rec] { StreamThread(rec); })) {
        DebugPrintf("CVorbisActiveSound: Cannot start the decoding thread\n");
        // The notifications point to the event inside the record, so they are removed before it is
        // deleted.
        if (m_desc.buffer) m_desc.buffer->SetNotificationPositions(0, nullptr);
        m_stream = nullptr;
        delete rec;
    }
}

// Gives up the record. A waiting thread is woken by the event, sees stopRequested and frees the
// record; a finished one can no longer do so, and it is deleted here, after unlocking because the
// lock is part of it.
void CVorbisActiveSound::EndStream() {
    VorbisStream* rec = m_stream;
    if (!rec) return;
    m_stream = nullptr;
    Lock lk(rec->lock);
    rec->stopRequested = true;
    rec->owner = nullptr;
    rec->event.Set();
    if (rec->finished) {
        lk.unlock();
        delete rec;
    }
}

// Waking always means a seek: the thread restarts from seekTime, so the caller sets that first.
void CVorbisActiveSound::WakeStream() {
    if (!m_stream) return;
    Lock lk(m_stream->lock);
    m_stream->seekRequested = true;
    m_stream->event.Set();
}

void CVorbisActiveSound::SetStreamPlaying(bool playing, uint32_t playFlags) {
    auto apply = [this, playing, playFlags] {
        if (!m_desc.buffer) return;
        if (playing)
            m_desc.buffer->Play(playFlags);
        else
            m_desc.buffer->Stop();
    };
    if (!m_stream) {
        apply();
        return;
    }
    Lock lk(m_stream->lock);
    // Recorded even when the buffer is left alone, because the thread reads it when the pending
    // start comes due.
    m_stream->playing = playing;
    // While a start is pending the buffer is the thread's to start; a stream whose thread has
    // ended has nothing to play, and its buffer would loop silence for ever.
    if (!m_stream->startPending && !(playing && m_stream->finished)) apply();
}

void CVorbisActiveSound::Pause() {
    if (m_desc.paused) return;
    m_desc.paused = true;
    SetStreamPlaying(false, 0);
}

void CVorbisActiveSound::Resume() {
    if (!m_desc.paused) return;
    m_desc.paused = false;
    // The buffer is a ring, so it plays looping even when the sound itself does not loop.
    SetStreamPlaying(true, platform::AUDIOPLAY_LOOPING);
}

void CVorbisActiveSound::Play() {
    SeekTo(0.0);
    if (!m_stream) return;
    // Held from the cursor move to the start, so no pass of the thread falls between them.
    Lock lk(m_stream->lock);
    if (m_desc.buffer) m_desc.buffer->SetCurrentPosition(0);
    SetStreamPlaying(true, m_stream->playFlags);
}

void CVorbisActiveSound::Stop() { SetStreamPlaying(false, 0); }

void CVorbisActiveSound::Release() {
    if (m_stream) {
        Lock lk(m_stream->lock);
        Stop();
        // The buffer's notifications point into the record, which the thread frees once it is
        // told to stop: the buffer lets go of them first.
        if (m_desc.buffer) {
            // Stop leaves the buffer alone while a start is pending, so it is also stopped
            // directly.
            m_desc.buffer->Stop();
            m_desc.buffer->SetNotificationPositions(0, nullptr);
        }
    }
    // Has to come before the buffer is released: it waits for the lock, and after it the thread
    // finds no owner and leaves the buffer alone.
    EndStream();
    if (m_desc.buffer) {
        platform::AudioResult hr = m_desc.buffer->Stop();
        if (hr != platform::AUDIO_OK) DebugPrintf("SoundMan Error in Stop: %s", GetDirectSoundErrorText(hr));
        m_desc.buffer->Release();
        m_desc.buffer = nullptr;
    }
}

bool CVorbisActiveSound::IsPlaying() {
    if (m_stream) {
        Lock lk(m_stream->lock);
        // The buffer is not running yet, so the recorded wish is the answer; otherwise a sound
        // just started would read as stopped.
        if (m_stream->startPending) return m_stream->playing;
    }
    return CActiveSound::IsPlaying();
}

bool CVorbisActiveSound::SeekTo(double seconds) {
    if (!m_stream) return false;
    Lock lk(m_stream->lock);
    const bool wasPlaying = m_stream->playing;
    m_stream->playFlags = platform::AUDIOPLAY_LOOPING;
    m_stream->playing = false;
    if (!m_stream->startPending && m_desc.buffer) m_desc.buffer->Stop();
    m_stream->seekTime = seconds;
    WakeStream();
    if (wasPlaying) {
        // The buffer goes on with its old sound until the thread reaches the seek and restarts it.
        m_stream->playing = true;
        if (!m_stream->startPending && m_desc.buffer) m_desc.buffer->Play(m_stream->playFlags);
    }
    // The seek is carried out by the decoding thread; asking for it succeeded.
    return true;
}

bool CVorbisActiveSound::WaitForStreamIdle(uint32_t timeoutMs) {
    if (!m_stream) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            Lock lk(m_stream->lock);
            if (m_stream->finished) return true;
        }
        // Waits in steps of 10 ms without the lock, so the thread can go on and the end of the
        // stream is noticed. The deadline is tested after each try, so a timeout of 0 still checks
        // once.
        if (m_stream->event.WaitUntilIdleWaiter(10)) {
            // The thread might be waiting while a seek it has not seen yet is due.
            Lock lk(m_stream->lock);
            if (!m_stream->seekRequested && !m_stream->event.IsSet()) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

int CVorbisActiveSound::RunningStreamThreads() { return g_streamThreads.Running(); }

bool CVorbisActiveSound::WaitForStreamThreads(uint32_t timeoutMs) { return g_streamThreads.WaitForAll(timeoutMs); }
