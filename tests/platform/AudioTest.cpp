/*
 * Checks the software mixer by playing small hand-made buffers and comparing the rendered samples
 * with worked-out values. MakeBuffer creates, locks, fills and unlocks a buffer; a test then sets
 * controls, calls Play and asks the mixer to Render n frames, which come back interleaved, so
 * frame i is out[2 * i] and out[2 * i + 1]. Rendering is what moves time on: cursors,
 * notifications and the end of playback advance with the frames asked for, which keeps the numbers
 * exact. Only the SDL test at the end leaves the pace to a device.
 */
#include "platform/Audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace platform;

namespace {

// A buffer owned by the test, released at the end.
struct BufferHolder {
    // A test that calls Release itself sets this back to null, or the destructor would release the
    // buffer again; copying a holder would do the same.
    IAudioBuffer* b = nullptr;
    ~BufferHolder() {
        if (b) b->Release();
    }
    IAudioBuffer* operator->() const { return b; }
};

constexpr uint32_t kAllControls = AUDIOBUFFER_CTRLVOLUME | AUDIOBUFFER_CTRLPAN |
                                  AUDIOBUFFER_CTRLFREQUENCY | AUDIOBUFFER_CTRLPOSITIONNOTIFY;

IAudioBuffer* MakeBuffer(AudioMixer& mixer, const WaveFormat& fmt, const std::vector<uint8_t>& bytes,
                         uint32_t flags = kAllControls) {
    AudioBufferDesc d;
    d.flags = flags;
    d.bytes = uint32_t(bytes.size());
    d.format = fmt;
    IAudioBuffer* b = nullptr;
    EXPECT_EQ(mixer.CreateBuffer(d, &b), AUDIO_OK);
    if (!b) return nullptr;
    void* p1;
    void* p2;
    uint32_t n1, n2;
    // With this flag the offset and size of 0 mean the whole buffer. A region starting at offset 0
    // cannot wrap, so it lies entirely in p1 and copying n1 bytes is enough.
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, AUDIOLOCK_ENTIREBUFFER), AUDIO_OK);
    std::memcpy(p1, bytes.data(), n1);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), AUDIO_OK);
    return b;
}

// Lays samples out low byte first. The cast to uint16_t keeps sign bits out of the shift: -1000 is
// 0xFC18 and becomes 0x18, 0xFC.
std::vector<uint8_t> Mono16(const std::vector<int16_t>& s) {
    std::vector<uint8_t> out;
    for (int16_t v : s) {
        out.push_back(uint8_t(v & 0xFF));
        out.push_back(uint8_t((uint16_t(v) >> 8) & 0xFF));
    }
    return out;
}

std::vector<uint8_t> ConstantMono16(int16_t value, size_t frames) {
    return Mono16(std::vector<int16_t>(frames, value));
}

}  // namespace

// Attenuation counts hundredths of a decibel, so the gain is 10^(v / 2000): -600 gives 10^-0.3 =
// 0.501187. From -10000 down it is silence, and a positive value is held at 1.0.
TEST(AudioGain, FollowsTheDecibelLaw) {
    struct Case { int32_t v; double gain; };
    const Case cases[] = {{0, 1.0}, {-600, 0.501187}, {-2000, 0.1}, {-4000, 0.01}, {-10000, 0.0},
                          {-20000, 0.0}, {100, 1.0}};
    for (const Case& c : cases) EXPECT_NEAR(AttenuationToGain(c.v), c.gain, 1e-5) << c.v;
}

TEST(AudioMixerTest, VolumeAndPanScaleEachChannel) {
    // Pan attenuates only the channel it moves away from, on top of the volume. For {-600, 600}
    // the left gets -1200 in all, 10000 * 10^-0.6 = 2512, while the right gets the volume alone,
    // 10000 * 10^-0.3 = 5012.
    struct Case { int32_t volume, pan; int left, right; };
    const Case cases[] = {
        {0, 0, 10000, 10000},
        {-600, 0, 5012, 5012},
        {0, AUDIO_PAN_LEFT, 10000, 0},
        {0, AUDIO_PAN_RIGHT, 0, 10000},
        {0, -600, 10000, 5012},
        {-600, 600, 2512, 5012},
        {AUDIO_VOLUME_MIN, 0, 0, 0},
    };
    for (const Case& c : cases) {
        AudioMixer mixer;
        BufferHolder b{MakeBuffer(mixer, WaveFormat::Pcm(1, 44100, 16), ConstantMono16(10000, 64))};
        ASSERT_EQ(b->SetVolume(c.volume), AUDIO_OK);
        ASSERT_EQ(b->SetPan(c.pan), AUDIO_OK);
        ASSERT_EQ(b->Play(AUDIOPLAY_LOOPING), AUDIO_OK);
        auto out = mixer.Render(16);
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_NEAR(out[2 * i], c.left, 1) << c.volume << " " << c.pan;
            EXPECT_NEAR(out[2 * i + 1], c.right, 1) << c.volume << " " << c.pan;
        }
    }
}

TEST(AudioMixerTest, SampleFormatsAreWidenedToSixteenBitStereo) {
    AudioMixer mixer;
    // 8-bit unsigned stereo: 0x80 is silence, 0xC0 is +64 * 256, 0x00 is -128 * 256.
    BufferHolder b8{MakeBuffer(mixer, WaveFormat::Pcm(2, 44100, 8), {0xC0, 0x00, 0x80, 0xFF})};
    // Bytes are taken in pairs, so 0x80, 0xFF make frame 1. Its right sample is (255 - 128) * 256
    // = 32512: 8-bit samples are shifted up, not stretched to 32767.
    b8->Play(0);
    auto out = mixer.Render(2);
    EXPECT_EQ(out[0], 64 * 256);
    EXPECT_EQ(out[1], -128 * 256);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 127 * 256);

    // 16-bit stereo keeps its channels apart; mono goes to both.
    AudioMixer m2;
    BufferHolder s16{MakeBuffer(m2, WaveFormat::Pcm(2, 44100, 16), Mono16({1234, -4321}))};
    s16->Play(0);
    out = m2.Render(1);
    EXPECT_EQ(out[0], 1234);
    EXPECT_EQ(out[1], -4321);
}

TEST(AudioMixerTest, BuffersAreSummedAndClipped) {
    AudioMixer mixer;
    BufferHolder a{MakeBuffer(mixer, WaveFormat::Pcm(1, 44100, 16), ConstantMono16(30000, 8))};
    BufferHolder b{MakeBuffer(mixer, WaveFormat::Pcm(1, 44100, 16), ConstantMono16(-1000, 8))};
    a->Play(0);
    b->Play(0);
    auto out = mixer.Render(1);
    EXPECT_EQ(out[0], 29000);
    BufferHolder c{MakeBuffer(mixer, WaveFormat::Pcm(1, 44100, 16), ConstantMono16(30000, 8))};
    c->Play(0);
    // The first render used one frame of eight, so a and b still play. The sum 30000 - 1000 +
    // 30000 = 59000 must stop at 32767; wrapped to 16 bits it would be -6536.
    out = mixer.Render(1);
    EXPECT_EQ(out[0], 32767);
}

TEST(AudioMixerTest, FrequencyResamplesAndMovesTheCursor) {
    std::vector<int16_t> ramp;
    for (int i = 0; i < 64; ++i) ramp.push_back(int16_t(i * 100));
    {
        // Twice the output rate: every second sample.
        AudioMixer mixer(44100);
        BufferHolder b{MakeBuffer(mixer, WaveFormat::Pcm(1, 44100, 16), Mono16(ramp))};
        // Each output frame steps 88200 / 44100 = 2 source frames, so output frame 3 is ramp[6] =
        // 600. Eight of them use 16 source frames of 2 bytes, the play position checked below.
        ASSERT_EQ(b->SetFrequency(88200), AUDIO_OK);
        b->Play(AUDIOPLAY_LOOPING);
        auto out = mixer.Render(8);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[2 * i], 2 * i * 100);
        uint32_t play = 0;
        b->GetCurrentPosition(&play, nullptr);
        EXPECT_EQ(play, 16u * 2);
    }
    {
        // A 22050 Hz buffer at 44100: each sample, then the point between it and the next.
        AudioMixer mixer(44100);
        BufferHolder b{MakeBuffer(mixer, WaveFormat::Pcm(1, 22050, 16), Mono16(ramp))};
        b->Play(AUDIOPLAY_LOOPING);
        auto out = mixer.Render(8);
        // The step is 0.5, so two output frames, four interleaved values, cover one source frame.
        // For i = 1, out[4] is 100 and out[6] is halfway to 200, 150.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out[4 * i], i * 100);
            EXPECT_EQ(out[4 * i + 2], i * 100 + 50);
        }
        uint32_t hz = 0;
        b->GetFrequency(&hz);
        EXPECT_EQ(hz, 22050u);
        // Back to the format's own rate.
        ASSERT_EQ(b->SetFrequency(AUDIO_FREQUENCY_ORIGINAL), AUDIO_OK);
        b->GetFrequency(&hz);
        EXPECT_EQ(hz, 22050u);
    }
}

TEST(AudioMixerTest, OnceStopsAtTheEndAndLoopingWraps) {
    AudioMixer mixer;
    BufferHolder once{MakeBuffer(mixer, WaveFormat::Pcm(1, 44100, 16), Mono16({1, 2, 3, 4}))};
    once->Play(0);
    auto out = mixer.Render(6);
    const int16_t expectOnce[] = {1, 2, 3, 4, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[2 * i], expectOnce[i]);
    uint32_t status = 99;
    once->GetStatus(&status);
    EXPECT_EQ(status, 0u);

    AudioMixer m2;
    BufferHolder loop{MakeBuffer(m2, WaveFormat::Pcm(1, 44100, 16), Mono16({1, 2, 3, 4}))};
    loop->Play(AUDIOPLAY_LOOPING);
    out = m2.Render(10);
    const int16_t expectLoop[] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[2 * i], expectLoop[i]);
    loop->GetStatus(&status);
    EXPECT_EQ(status, AUDIOSTATUS_PLAYING | AUDIOSTATUS_LOOPING);
    // Ten frames of a four-frame loop leave the cursor at 10 % 4 = 2, so playback resumes with the
    // third sample, 3. The silent frames rendered in between must not move it.
    loop->Stop();
    out = m2.Render(2);
    EXPECT_EQ(out[0], 0);
    // Stopping keeps the position; playing again goes on from there.
    loop->Play(0);
    out = m2.Render(1);
    EXPECT_EQ(out[0], 3);
}

TEST(AudioMixerTest, LockWrapsIntoTwoRegions) {
    AudioMixer mixer;
    BufferHolder b{MakeBuffer(mixer, WaveFormat::Pcm(1, 44100, 16), std::vector<uint8_t>(16, 0))};
    void* p1;
    void* p2;
    uint32_t n1, n2;
    // Offset 12 plus 8 bytes passes the end at 16, so bytes 12 to 15 form the first region and
    // bytes 0 to 3 the second.
    ASSERT_EQ(b->Lock(12, 8, &p1, &n1, &p2, &n2, 0), AUDIO_OK);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    std::memcpy(p1, "\x01\x00\x02\x00", 4);
    std::memcpy(p2, "\x03\x00\x04\x00", 4);
    // A second lock while one is open is refused.
    void* q1;
    uint32_t m1;
    EXPECT_NE(b->Lock(0, 4, &q1, &m1, nullptr, nullptr, 0), AUDIO_OK);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), AUDIO_OK);

    b->SetCurrentPosition(12);
    b->Play(AUDIOPLAY_LOOPING);
    auto out = mixer.Render(4);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 2);
    EXPECT_EQ(out[4], 3);
    EXPECT_EQ(out[6], 4);

    // Bad regions.
    EXPECT_EQ(b->Lock(16, 4, &p1, &n1, &p2, &n2, 0), AUDIOERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 17, &p1, &n1, &p2, &n2, 0), AUDIOERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(8, 16, &p1, &n1, nullptr, nullptr, 0), AUDIOERR_INVALIDPARAM);
}

TEST(AudioMixerTest, DuplicatesShareSamplesButNotState) {
    AudioMixer mixer;
    BufferHolder a{MakeBuffer(mixer, WaveFormat::Pcm(1, 44100, 16), ConstantMono16(1000, 8))};
    BufferHolder d;
    ASSERT_EQ(mixer.DuplicateBuffer(a.b, &d.b), AUDIO_OK);
    EXPECT_EQ(mixer.BufferCount(), 2u);
    // Samples written through the original are heard through the duplicate.
    void* p1;
    void* p2;
    uint32_t n1, n2;
    a->Lock(0, 0, &p1, &n1, &p2, &n2, AUDIOLOCK_ENTIREBUFFER);
    auto samples = ConstantMono16(2000, 8);
    std::memcpy(p1, samples.data(), n1);
    a->Unlock(p1, n1, p2, n2);
    // Volume belongs to the duplicate alone: -2000 is a gain of 0.1, so the new samples of 2000
    // are heard as 200.
    d->SetVolume(-2000);
    d->Play(0);
    auto out = mixer.Render(1);
    EXPECT_EQ(out[0], 200);
    uint32_t status = 0;
    a->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    // Releasing the original leaves the duplicate playing.
    a->Release();
    a.b = nullptr;
    out = mixer.Render(1);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(mixer.BufferCount(), 1u);
}

TEST(AudioMixerTest, NotificationsFireWhenTheCursorReachesThem) {
    AudioMixer mixer;
    // 16 frames of 16-bit mono: 32 bytes, notifications at 0, 16 and on stop.
    BufferHolder b{MakeBuffer(mixer, WaveFormat::Pcm(1, 44100, 16), std::vector<uint8_t>(32, 0))};
    AutoResetEvent atStart, atHalf, atStop;
    AudioNotifyPosition n[3] = {{0, &atStart}, {16, &atHalf}, {AUDIONOTIFY_STOP, &atStop}};
    ASSERT_EQ(b->SetNotificationPositions(3, n), AUDIO_OK);
    b->Play(AUDIOPLAY_LOOPING);
    EXPECT_EQ(b->SetNotificationPositions(3, n), AUDIOERR_INVALIDCALL);
    mixer.Render(4);
    EXPECT_TRUE(atStart.IsSet());
    EXPECT_FALSE(atHalf.IsSet());
    atStart.Reset();
    mixer.Render(4);  // frames 4..7, offsets 8..15
    EXPECT_FALSE(atHalf.IsSet());
    mixer.Render(1);  // frame 8, offset 16
    EXPECT_TRUE(atHalf.IsSet());
    EXPECT_FALSE(atStart.IsSet());
    // Frames 9 to 15 finish the loop and leave the cursor at 0. An event is set when the frame at
    // its offset is played, so atStart needs one more frame.
    mixer.Render(7);  // wraps back to 0
    EXPECT_FALSE(atStart.IsSet());
    mixer.Render(1);
    EXPECT_TRUE(atStart.IsSet());
    EXPECT_FALSE(atStop.IsSet());
    b->Stop();
    EXPECT_TRUE(atStop.IsSet());
}

TEST(AudioMixerTest, WriteCursorLeadsWhilePlaying) {
    AudioMixer mixer;
    BufferHolder b{MakeBuffer(mixer, WaveFormat::Pcm(2, 44100, 16), std::vector<uint8_t>(44100 * 4, 0))};
    b->SetCurrentPosition(400);
    uint32_t play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 400u);
    EXPECT_EQ(write, 400u);
    b->Play(0);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 400u);
    // While playing, the write cursor runs 441 frames ahead, 10 ms at 44100 Hz: 441 * 4 = 1764
    // bytes, giving 2164.
    EXPECT_EQ(write, 400u + 441u * 4);
    // Positions inside a frame go to its start.
    b->SetCurrentPosition(7);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 4u);
}

TEST(AudioMixerTest, RefusesWhatItCannotDo) {
    AudioMixer mixer;
    AudioBufferDesc d;
    d.bytes = 64;
    IAudioBuffer* b = nullptr;
    // In turn: three channels, 24 bits, a rate of 50 Hz, and a blockAlign of 4 where one 16-bit
    // channel takes 2 bytes.
    WaveFormat bad[4] = {WaveFormat::Pcm(3, 44100, 16), WaveFormat::Pcm(1, 44100, 24),
                         WaveFormat::Pcm(1, 50, 16), WaveFormat::Pcm(1, 44100, 16)};
    bad[3].blockAlign = 4;
    for (const WaveFormat& f : bad) {
        d.format = f;
        EXPECT_EQ(mixer.CreateBuffer(d, &b), AUDIOERR_BADFORMAT);
        EXPECT_EQ(b, nullptr);
    }
    d.format = WaveFormat::Pcm(1, 44100, 16);
    d.bytes = 0;
    EXPECT_EQ(mixer.CreateBuffer(d, &b), AUDIOERR_INVALIDPARAM);

    // Controls the buffer was not made with.
    d.bytes = 64;
    d.flags = AUDIOBUFFER_CTRLVOLUME;
    ASSERT_EQ(mixer.CreateBuffer(d, &b), AUDIO_OK);
    BufferHolder h{b};
    EXPECT_EQ(b->SetPan(100), AUDIOERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->SetFrequency(22050), AUDIOERR_CONTROLUNAVAIL);
    AutoResetEvent e;
    AudioNotifyPosition n{0, &e};
    EXPECT_EQ(b->SetNotificationPositions(1, &n), AUDIOERR_CONTROLUNAVAIL);
    // Volume outside -10000 to 0 is refused here, whereas AttenuationToGain holds it at the
    // nearest end.
    EXPECT_EQ(b->SetVolume(1), AUDIOERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-10001), AUDIOERR_INVALIDPARAM);
    EXPECT_EQ(b->SetCurrentPosition(64), AUDIOERR_INVALIDPARAM);
}

TEST(AudioMixerTest, BuffersOutliveTheirMixer) {
    IAudioBuffer* b = nullptr;
    {
        AudioMixer mixer;
        b = MakeBuffer(mixer, WaveFormat::Pcm(1, 44100, 16), ConstantMono16(5, 8));
        ASSERT_NE(b, nullptr);
        // The buffer is still looping when the mixer is destroyed, so the mixer has to let go of
        // it without freeing it. The caller's reference ends with Release below.
        b->Play(AUDIOPLAY_LOOPING);
    }
    uint32_t status = 0;
    EXPECT_EQ(b->GetStatus(&status), AUDIO_OK);
    EXPECT_EQ(b->Release(), AUDIO_OK);
}

TEST(AudioDeviceFactoryTest, InstalledFactoryIsUsed) {
    AudioMixer* made = nullptr;
    // The lambda holds made by reference, so the factory must not outlive this test. It is cleared
    // below before an ASSERT can leave the test early.
    SetAudioDeviceFactory([&made] {
        auto m = std::make_unique<AudioMixer>(22050);
        made = m.get();
        return std::unique_ptr<IAudioDevice>(std::move(m));
    });
    auto dev = CreateAudioDevice();
    SetAudioDeviceFactory({});
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev.get(), made);
    EXPECT_EQ(dev->OutputRate(), 22050u);
}

TEST(AutoResetEventTest, ReleasesOneWaitAndClears) {
    // Starts set. A wait that succeeds uses up the signal, so the next one runs into its time
    // limit. All this is one thread, so Set must come before Wait, which would otherwise block for
    // ever.
    AutoResetEvent e(true);
    EXPECT_TRUE(e.WaitFor(0));
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.WaitFor(1));
    e.Set();
    e.Wait();
    EXPECT_FALSE(e.IsSet());
}

TEST(SdlAudioDeviceTest, PlaysABufferToItsEnd) {
    // SDL's dummy driver consumes audio like a card would, without one.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto dev = CreateSdlAudioDevice();
    if (!dev) GTEST_SKIP() << "no SDL audio device";
    AudioBufferDesc d;
    d.flags = AUDIOBUFFER_CTRLVOLUME | AUDIOBUFFER_CTRLPOSITIONNOTIFY;
    d.bytes = 441 * 2;
    d.format = WaveFormat::Pcm(1, 44100, 16);
    BufferHolder b;
    ASSERT_EQ(dev->CreateBuffer(d, &b.b), AUDIO_OK);
    AutoResetEvent stopped;
    AudioNotifyPosition n{AUDIONOTIFY_STOP, &stopped};
    ASSERT_EQ(b->SetNotificationPositions(1, &n), AUDIO_OK);
    ASSERT_EQ(b->Play(0), AUDIO_OK);
    // The device takes frames at its own pace, so the test waits for the stop event, with a limit
    // that turns a hang into a failure.
    EXPECT_TRUE(stopped.WaitFor(10000));
    uint32_t status = 1;
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
}
