/*
 * Drives the sound manager against a software mixer, so that what is heard can be compared sample
 * by sample without an audio device. The fixture writes sound files to a temporary folder,
 * registers them in a resource registry, plays them through the manager and pulls the mixed frames
 * out of the mixer. Ogg streams are decoded on a thread of their own, so these tests wait for that
 * thread to go idle between pulls, and for it to end before the objects it uses are destroyed.
 * Time for the manager passes through Update, whose work is done once 400 ms have added up.
 */
#include "engine/audio/SoundMan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "SoundTestFixtures.h"
#include "engine/audio/OggFile.h"
#include "engine/audio/VorbisActiveSound.h"
#include "engine/audio/WaveFile.h"
#include "engine/effects/AttachObject.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "platform/DebugOutput.h"
#include "platform/Random.h"
#include "tests/support/TempFolder.h"

using testsupport::TempFolder;

namespace {

constexpr uint32_t kWait = 5000;  // bound on waits for the decoding thread, never a timing

class SoundTest : public ::testing::Test {
protected:
    // The folder becomes current first, since the tests name their files by relative paths. The
    // factory keeps a raw pointer to the mixer it hands out, through which the tests render and
    // count buffers.
    void SetUp() override {
        folder.MakeCurrent();
        ResetResourceHandlers();
        platform::SetAudioDeviceFactory([this] {
            auto m = std::make_unique<platform::AudioMixer>(44100);
            mixer = m.get();
            return std::unique_ptr<platform::IAudioDevice>(std::move(m));
        });
        ASSERT_TRUE(sm.Init(&rm, 1.0f, 1.0f));
        // The factory captures this, so it is cleared as soon as Init has used it; a later Init in
        // another test would otherwise call into a destroyed fixture.
        platform::SetAudioDeviceFactory({});
    }
    // Sounds are stopped before the wait, since a stream's thread may be waiting for buffer space
    // that no further rendering will free. The members are destroyed after this returns, so no
    // thread may still be running then.
    void TearDown() override {
        sm.StopAllSounds();
        EXPECT_TRUE(CVorbisActiveSound::WaitForStreamThreads(kWait));
        FreeSharedFileBuffer();
    }

    // Writes the file and returns its registry index, which is what PlaySound takes. Loading is
    // left to the first play, so a broken file still gets an index here.
    int32_t Add(const std::string& path, const std::vector<uint8_t>& bytes) {
        folder.Put(path, bytes);
        std::string p = path;
        return rm.Register(p);
    }

    // Pulls frames in small steps, letting the stream's thread catch up after each.
    std::vector<int16_t> Pull(size_t frames, CVorbisActiveSound* stream = nullptr, size_t step = 512) {
        // The result is interleaved stereo, left before right, so it holds two samples for each
        // frame. The default step of 512 frames is 2048 bytes, far below a stream's 65536-byte
        // segment, so the thread is not overtaken by the play cursor.
        std::vector<int16_t> out;
        while (frames) {
            size_t n = std::min(step, frames);
            auto part = mixer->Render(n);
            out.insert(out.end(), part.begin(), part.end());
            frames -= n;
            if (stream) {
                EXPECT_TRUE(stream->WaitForStreamIdle(kWait));
            }
        }
        return out;
    }

    // Null both for a handle that names no sound and for a sound that is not an Ogg stream.
    CVorbisActiveSound* Stream(int32_t handle) {
        return dynamic_cast<CVorbisActiveSound*>(sm.GetActiveSound(handle));
    }

    // Registers and plays an Ogg file, and waits until its first segment is in the buffer.
    struct Played {
        int32_t handle;
        CVorbisActiveSound* stream;
    };
    // The checks here do not end the test, since the function returns a value: callers must test
    // the stream for null before using it.
    Played PlayOgg(const std::string& path, const std::vector<uint8_t>& bytes, bool musicGroup, bool looping) {
        int32_t id = Add(path, bytes);
        int32_t h = sm.PlaySound(id, musicGroup, looping, 0, 0);
        CVorbisActiveSound* s = Stream(h);
        EXPECT_NE(s, nullptr) << path;
        if (s) {
            EXPECT_TRUE(s->WaitForStreamIdle(kWait)) << path;
        }
        return {h, s};
    }

    // Members are destroyed in reverse order: the manager first, then the registry, and the folder
    // with the files last.
    TempFolder folder;
    CResourceManager rm;
    platform::AudioMixer* mixer = nullptr;
    CSoundMan sm;  // destroyed before the registry
};

// The expected sample for an amplitude under an attenuation in hundredths of a decibel. For
// example -600 is -6 dB, a gain of about 0.501, so 10000 becomes about 5012. Rounding may differ
// from the mixer's, so callers allow a difference of 1.
int Gain(int amplitude, int32_t volume) {
    return int(std::lround(amplitude * platform::AttenuationToGain(volume)));
}

}  // namespace

TEST(SoundVolumeTest, GroupVolumesFollowTheSettingsFractions) {
    struct Case { float fraction; int32_t volume; };
    // The volumes lie on a line of (1 - fraction) * -1750: 0.6 gives -700, and 0.25 gives -1312.5,
    // cut to -1312. Zero leaves the line, where it would be -1750, and goes to -10000, which is
    // silence.
    const Case cases[] = {{1.0f, 0}, {0.6f, -700}, {0.5f, -875}, {0.25f, -1312}, {0.0f, -10000}};
    for (const Case& c : cases) {
        CSoundMan sm;
        // A new manager starts at -1500, a value none of the cases expects, so a call that changed
        // nothing would be noticed.
        EXPECT_EQ(sm.EffectsVolume(), -1500);
        sm.ApplyVolumeSettings(c.fraction, 1.0f - c.fraction);
        EXPECT_EQ(sm.EffectsVolume(), c.volume) << c.fraction;
    }
}

TEST(SoundErrorTextTest, KnownAndUnknownResults) {
    EXPECT_STREQ(GetDirectSoundErrorText(0), " The request completed successfully. \n");
    EXPECT_STREQ(GetDirectSoundErrorText(platform::AUDIOERR_BADFORMAT), " The specified wave format is not supported. \n");
    // An unknown code gets a text of its own, neither null nor the success text.
    EXPECT_STREQ(GetDirectSoundErrorText(0x12345678), " No error found.\n");
}

TEST(SoundNoDeviceTest, EveryPlayFailsWithoutADevice) {
    // An empty pointer from the factory stands for a machine without an audio device. Init then
    // reports false, and the manager must still accept calls and answer them with -1.
    platform::SetAudioDeviceFactory([] { return std::unique_ptr<platform::IAudioDevice>(); });
    CResourceManager rm;
    CSoundMan sm;
    EXPECT_FALSE(sm.Init(&rm, 1.0f, 1.0f));
    platform::SetAudioDeviceFactory({});
    EXPECT_EQ(sm.PlaySound(0, false, false, 0, -1), -1);
    sm.PlayMusic(0, true, 0);
    EXPECT_EQ(sm.MusicHandle(), -1);
}

TEST_F(SoundTest, WaveVolumeOffsetsAndGroupVolumesAreHeard) {
    int32_t id = Add("data/sounds/tone.wav", soundtest::ConstantMonoWav(10000, 4410));
    struct Case { float fraction; int32_t offset; int expected; };
    // Offset and group volume add up as decibels: a fraction of 0.5 gives -875, and with the
    // offset of -600 the sound plays at -1475, a sample of about 1830.
    const Case cases[] = {{1.0f, 0, 10000}, {1.0f, -600, Gain(10000, -600)}, {0.5f, 0, Gain(10000, -875)},
                          {0.5f, -600, Gain(10000, -1475)}};
    for (const Case& c : cases) {
        sm.ApplyVolumeSettings(c.fraction, 1.0f);
        int32_t h = sm.PlaySound(id, false, false, c.offset, 0);
        ASSERT_GE(h, 0);
        auto out = Pull(64);
        for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected, 1) << c.offset << " at " << i;
        // Stopped before the next case, since the mixer adds up sounds that play together and the
        // next samples would be too loud.
        sm.StopSound(h);
    }
    // A silenced group refuses new sounds.
    sm.ApplyVolumeSettings(0.0f, 1.0f);
    EXPECT_EQ(sm.PlaySound(id, false, false, 0, 0), -1);
}

TEST_F(SoundTest, InterfaceSoundsGoToTheCurrentManager) {
    int32_t id = Add("data/sounds/ui/click.wav", soundtest::ConstantMonoWav(10000, 441));
    ASSERT_EQ(GetCurrentSoundMan(), &sm);
    sm.ApplyVolumeSettings(0.5f, 1.0f);
    PlayInterfaceSound(id);
    // PlayInterfaceSound gives no handle back; the first sound of a new manager has handle 0, so
    // that one is asked for.
    EXPECT_TRUE(sm.IsSoundPlaying(0));
    auto out = Pull(8);
    EXPECT_NEAR(out[0], Gain(10000, -875), 1);
}

TEST_F(SoundTest, PositionalPanFollowsTheListenerFrame) {
    int32_t id = Add("data/sounds/engine.wav", soundtest::ConstantMonoWav(10000, 44100));
    struct Case { CVector3 local; int32_t pan; };
    // Positions are relative to the listener: x ahead, y to the left. Negative pans are left, and
    // straight ahead is 1, not 0. The pan is far from linear in the angle: {10, 5, 0}, about 27
    // degrees to the left, gives -32 where a source square to the side gives -8192. The last case,
    // close beside and mostly above or below, counts as centred.
    const Case cases[] = {
        {{10, 0, 0}, 1}, {{0, 10, 0}, -8192}, {{0, -10, 0}, 8192}, {{10, 5, 0}, -32}, {{0.5f, 0.9f, 3}, 1},
    };
    for (const Case& c : cases) {
        ActiveSoundDesc d;
        // Reset goes before the assignments, since it puts the fields back to their defaults.
        d.Reset();
        d.range = 100;
        d.looping = true;
        d.position = c.local;
        int32_t h = sm.PlaySoundDesc(id, d, 0);
        ASSERT_GE(h, 0);
        EXPECT_EQ(sm.GetSoundDesc(h)->pan, c.pan) << c.local.x << "," << c.local.y;
        sm.StopSound(h);
    }

    // Full left: the right channel is attenuated by the same decibel law.
    ActiveSoundDesc d;
    // Starting at -100 instead of 0 shows that the fade moves from the description's own
    // attenuation towards the target, and that the first third is taken at the play itself.
    d.Reset();
    d.range = 100;
    d.looping = true;
    d.position = {0, 10, 0};
    d.attenuation = -100;
    int32_t h = sm.PlaySoundDesc(id, d, 0);
    ActiveSoundDesc* desc = sm.GetSoundDesc(h);
    // d = 10: target -1000, one third of the way from -100.
    EXPECT_EQ(desc->attenuation, -400);
    auto out = Pull(16);
    // Even samples are left, odd ones right. Left is 10000 at -4 dB, about 6310; right is that at
    // a further -81.92 dB, about 0.5, so nothing but rounding remains.
    EXPECT_NEAR(out[0], Gain(10000, -400), 1);
    EXPECT_NEAR(out[1], Gain(Gain(10000, -400), -8192), 1);
    sm.StopSound(h);

    // A turned listener: the same world position is now straight ahead.
    CXForm turned;
    // Rows are the listener's axes in the world: ahead is now world +y and left is world -x. The
    // position {0, 10, 0} becomes 10 along the first and 0 along the second, the same as the first
    // case above.
    turned.row[0] = {0, 1, 0};
    turned.row[1] = {-1, 0, 0};
    // A whole 400 ms, so that the update is carried out and the new listener frame is taken over
    // before the next play.
    sm.Update(400, turned);
    d.Reset();
    d.range = 100;
    d.looping = true;
    d.position = {0, 10, 0};
    h = sm.PlaySoundDesc(id, d, 0);
    EXPECT_EQ(sm.GetSoundDesc(h)->pan, 1);
}

TEST_F(SoundTest, OutOfRangeSoundsAreCulledOrFadeInByThirds) {
    int32_t id = Add("data/sounds/hum.wav", soundtest::ConstantMonoWav(10000, 44100));
    ActiveSoundDesc d;
    d.Reset();
    d.range = 50;
    d.position = {60, 0, 0};
    // At 60 with a range of 50, a sound that does not loop is refused outright; the looping one
    // further down is kept at silence, since the listener may come nearer while it lasts.
    EXPECT_EQ(sm.PlaySoundDesc(id, d, 0), -1);

    // A sound that follows an object is judged by where the object is.
    CVector3 near{10, 0, 0};
    // The object is passed by address, so it has to outlive the sound; the sound is stopped below
    // while it is still in scope. The position of 60 left in the description must not count any
    // more.
    d.SetFollowPosition(&near);
    int32_t followed = sm.PlaySoundDesc(id, d, 0);
    EXPECT_GE(followed, 0);
    sm.StopSound(followed);

    d.Reset();
    d.range = 50;
    d.position = {60, 0, 0};
    d.looping = true;
    int32_t h = sm.PlaySoundDesc(id, d, 0);
    ASSERT_GE(h, 0);
    ActiveSoundDesc* desc = sm.GetSoundDesc(h);
    EXPECT_EQ(desc->attenuation, -10000);
    auto out = Pull(4);
    EXPECT_EQ(out[0], 0);

    // Listener 35 m closer: d = 25, target -5000; updates only every 400 ms.
    CXForm listener(CVector3(35, 0, 0));
    // 399 ms is one short of the interval, so nothing moves; the remainder is kept, and 1 ms more
    // completes it.
    sm.Update(399, listener);
    EXPECT_EQ(desc->attenuation, -10000);
    sm.Update(1, listener);
    // One third of the way, in whole numbers: from -10000 to -5000 is 5000, a third is 1666,
    // giving -8334. The next update covers 3334 / 3 = 1111 and gives -7223. The target is
    // approached in ever smaller steps, not reached at once.
    EXPECT_EQ(desc->attenuation, -8334);
    sm.Update(400, listener);
    EXPECT_EQ(desc->attenuation, -7223);
    out = Pull(4);
    EXPECT_NEAR(out[0], Gain(10000, -7223), 1);
}

TEST_F(SoundTest, FrequencyChangesThePlaybackRate) {
    std::vector<int16_t> ramp;
    for (int i = 0; i < 4410; ++i) ramp.push_back(int16_t(i * 10));
    int32_t id = Add("data/sounds/ramp.wav", soundtest::MakeWav(1, 44100, 16, soundtest::Samples16(ramp)));
    ActiveSoundDesc d;
    d.Reset();
    // Half of the file's 44100 Hz, so each source sample lasts for two mixer frames.
    d.frequency = 22050;
    int32_t h = sm.PlaySoundDesc(id, d, 0);
    ASSERT_GE(h, 0);
    auto out = Pull(8);
    for (int i = 0; i < 4; ++i) {
        // Two stereo frames are four output samples, so index 4 * i is the left channel of frame 2
        // * i. For i = 3, out[12] is 30, and the frame between, out[14], is 35.
        EXPECT_EQ(out[4 * i], 10 * i);
        EXPECT_EQ(out[4 * i + 2], 10 * i + 5);  // halfway to the next sample
    }
    // Rates outside 101..99999 leave the buffer's own; ApplySoundFrequency sets any rate from 1.
    ActiveSoundDesc* desc = sm.GetSoundDesc(h);
    // 100 is the first rate below the accepted range, so ModifySound leaves the buffer at 22050.
    desc->frequency = 100;
    sm.ModifySound(*desc);
    uint32_t hz = 0;
    desc->buffer->GetFrequency(&hz);
    EXPECT_EQ(hz, 22050u);
    desc->frequency = 88200;
    ApplySoundFrequency(*desc);
    desc->buffer->GetFrequency(&hz);
    EXPECT_EQ(hz, 88200u);
}

TEST_F(SoundTest, OverlappingWavePlaysDuplicateTheMasterBuffer) {
    int32_t id = Add("data/sounds/pop.wav", soundtest::ConstantMonoWav(1000, 4410));
    int32_t first = sm.PlaySound(id, false, false, 0, 0);
    // The first play is still running on the file's master buffer and one buffer can play at one
    // position only, so the second play needs a duplicate.
    int32_t second = sm.PlaySound(id, false, false, 0, 0);
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 1);
    auto* wave = static_cast<CWaveFile*>(static_cast<CSoundFile*>(rm.Get(id)));
    EXPECT_TRUE(sm.GetSoundDesc(first)->sharedBuffer);
    EXPECT_EQ(sm.GetSoundDesc(first)->buffer, wave->MasterBuffer());
    EXPECT_FALSE(sm.GetSoundDesc(second)->sharedBuffer);
    EXPECT_EQ(mixer->BufferCount(), 2u);
    auto out = Pull(1);
    // Both sounds are heard from their starts: 1000 + 1000.
    EXPECT_EQ(out[0], 2000);

    // The duplicate goes with its sound; the master stays with the file.
    sm.StopSound(second);
    EXPECT_EQ(mixer->BufferCount(), 1u);
    sm.StopSound(first);
    EXPECT_EQ(mixer->BufferCount(), 1u);
    EXPECT_NE(wave->MasterBuffer(), nullptr);

    // Freed slots are reused, under a handle of their own: the freed one names nothing. A paused
    // description duplicates even an idle master.
    ActiveSoundDesc d;
    d.Reset();
    d.paused = true;
    int32_t third = sm.PlaySoundDesc(id, d, 0);
    // The low 16 bits of a handle are its slot and the bits above tell the slot's users apart.
    // Here slot 0 is taken again, yet the handle differs from the first one, which had the same
    // slot.
    EXPECT_EQ(third & 0xFFFF, 0);
    // This counts slots, free ones included: one sound lives here, but two slots have been made.
    EXPECT_EQ(sm.HandleCount(), 2u);
    EXPECT_NE(third, first);
    EXPECT_EQ(sm.GetActiveSound(first), nullptr);
    EXPECT_FALSE(sm.GetSoundDesc(third)->sharedBuffer);

    // Unloading gives every buffer back and empties the resource.
    sm.UnloadSounds();
    // Here the master goes too, unlike after StopSound, because the file itself is unloaded.
    EXPECT_EQ(mixer->BufferCount(), 0u);
    EXPECT_FALSE(rm.IsLoaded(id));
    EXPECT_EQ(sm.HandleCount(), 0u);
}

TEST_F(SoundTest, FinishedSoundsAreRetiredAtTheNextUpdate) {
    int32_t id = Add("data/sounds/short.wav", soundtest::ConstantMonoWav(1000, 100));
    int32_t h = sm.PlaySound(id, false, false, 0, 0);
    ASSERT_GE(h, 0);
    // 200 frames are more than the 100 of the file. The buffer stops by itself, but the record
    // stays, so the handle still finds a sound that no longer plays until the next update.
    Pull(200);
    EXPECT_FALSE(sm.IsSoundPlaying(h));
    ASSERT_NE(sm.GetActiveSound(h), nullptr);
    sm.Update(400, CXForm());
    EXPECT_EQ(sm.GetActiveSound(h), nullptr);

    // Paused sounds stay alive.
    h = sm.PlaySound(id, false, false, 0, 0);
    // A paused sound does not play either, so the update has to tell it from a finished one;
    // otherwise Resume would have nothing left to start.
    sm.GetActiveSound(h)->Pause();
    sm.Update(400, CXForm());
    ASSERT_NE(sm.GetActiveSound(h), nullptr);
    sm.GetActiveSound(h)->Resume();
    EXPECT_TRUE(sm.IsSoundPlaying(h));
}

TEST_F(SoundTest, VariantsPickFilesOfAGroup) {
    Add("data/sounds/crash1.wav", soundtest::ConstantMonoWav(100, 441));
    Add("data/sounds/crash2.wav", soundtest::ConstantMonoWav(200, 441));
    Add("data/sounds/crash3.wav", soundtest::ConstantMonoWav(300, 441));
    std::string pattern = "data/sounds/crash*.wav";
    // A wildcard registers as one index for the whole group, and the last argument of PlaySound
    // picks the file from 0. With three files 3 is too high; -1 asks for a random one, while -2 is
    // refused.
    int32_t g = rm.Register(pattern);
    EXPECT_EQ(sm.PlaySound(g, false, false, 0, 3), -1);
    EXPECT_EQ(sm.PlaySound(g, false, false, 0, -2), -1);
    int32_t h = sm.PlaySound(g, false, false, 0, 1);
    ASSERT_GE(h, 0);
    auto out = Pull(1);
    EXPECT_EQ(out[0], 200);
    sm.StopSound(h);

    // A random variant draws from the game's generator.
    platform::srand(7);
    // A second generator with the same seed foretells the draw. The seed is set right before the
    // play, since another draw in between would shift the sequence.
    platform::Random15 expect(7);
    int pick = expect.Next() % 3;
    h = sm.PlaySound(g, false, false, 0, -1);
    out = Pull(1);
    // The amplitude names the file: pick 0 is heard as 100, pick 2 as 300.
    EXPECT_EQ(out[0], 100 * (pick + 1));
    EXPECT_EQ(sm.PlaySound(-1, false, false, 0, -1), -1);
}

TEST_F(SoundTest, MusicSlotKeepsTheSameTrackAndReplacesAnother) {
    int32_t a = Add("data/sounds/music/a.wav", soundtest::ConstantMonoWav(1000, 44100));
    int32_t b = Add("data/sounds/music/b.wav", soundtest::ConstantMonoWav(2000, 44100));
    sm.PlayMusic(a, true, 0);
    int32_t h = sm.MusicHandle();
    ASSERT_GE(h, 0);
    EXPECT_TRUE(sm.GetSoundDesc(h)->musicGroup);
    Pull(100);
    uint32_t play = 0;
    sm.GetSoundDesc(h)->buffer->GetCurrentPosition(&play, nullptr);
    // Nothing is rendered between the two position readings, so an equal position and handle mean
    // that asking for the same track left it running and did not restart it.
    sm.PlayMusic(a, true, 0);
    EXPECT_EQ(sm.MusicHandle(), h);
    uint32_t again = 0;
    sm.GetSoundDesc(h)->buffer->GetCurrentPosition(&again, nullptr);
    EXPECT_EQ(again, play);
    EXPECT_TRUE(sm.IsMusicPlaying());

    sm.PlayMusic(b, true, 0);
    auto out = Pull(1);
    // 2000 and not 3000: the first track has stopped by the time the second is heard.
    EXPECT_EQ(out[0], 2000);
    sm.StopMusicGroup();
    EXPECT_EQ(sm.MusicHandle(), -1);
    EXPECT_FALSE(sm.IsMusicPlaying());
}

TEST(WaveFileTest, ReadsTheFormatAndDataChunks) {
    using soundtest::MakeWav;
    auto canonical = MakeWav(2, 22050, 8, std::vector<uint8_t>(10, 0x90));
    CWaveFile w;
    ASSERT_TRUE(w.Load(canonical.data(), uint32_t(canonical.size())));
    EXPECT_EQ(w.Format().channels, 2);
    EXPECT_EQ(w.Format().samplesPerSec, 22050u);
    EXPECT_EQ(w.Format().bitsPerSample, 8);
    EXPECT_EQ(w.DataLength(), 10u);
    ASSERT_NE(w.GetData(), nullptr);
    EXPECT_EQ(w.GetData()[9], 0x90);

    // A data length past the end keeps what the file holds.
    auto longer = canonical;
    // Bytes 40 to 43 of the 44-byte header hold the data length, low byte first. It now claims
    // 65535 bytes while 10 follow, and the loader must not read past them.
    longer[40] = 0xFF;
    longer[41] = 0xFF;
    ASSERT_TRUE(w.Load(longer.data(), uint32_t(longer.size())));
    EXPECT_EQ(w.DataLength(), 10u);

    // An 18-byte format block and a chunk before the data are walked past.
    platform::ByteWriter x;
    x.Bytes("RIFF", 4);
    // The overall length is left at 0, so the loader has to go by the bytes it was given and not
    // by this field.
    x.U32(0);
    x.Bytes("WAVE", 4);
    x.Bytes("LIST", 4);
    x.U32(3);
    // The chunk says 3 bytes but takes up 4, as chunks start at even offsets. A reader that skips
    // just 3 would look for the next chunk one byte early and miss the format.
    x.Bytes("abc\0", 4);  // odd length, padded
    x.Bytes("fmt ", 4);
    x.U32(18);
    x.U16(1);
    x.U16(1);
    x.U32(8000);
    x.U32(16000);
    x.U16(2);
    x.U16(16);
    // The size of the format's extra data, here none: these two bytes make the block 18 long
    // instead of 16.
    x.U16(0);
    x.Bytes("data", 4);
    x.U32(4);
    x.I16(300);
    x.I16(-300);
    auto extended = x.Take();
    ASSERT_TRUE(w.Load(extended.data(), uint32_t(extended.size())));
    EXPECT_EQ(w.Format().samplesPerSec, 8000u);
    EXPECT_EQ(w.DataLength(), 4u);
    // Samples are stored low byte first: 300 is 0x2C, 0x01, and 0x2C + 1 * 256 is 300 again.
    EXPECT_EQ(int16_t(w.GetData()[0] | (w.GetData()[1] << 8)), 300);
}

TEST(WaveFileTest, RejectsWhatIsNotAWaveFile) {
    auto good = soundtest::MakeWav(1, 44100, 16, std::vector<uint8_t>(8, 1));
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back({});
    // One byte short of the 12 that hold "RIFF", the length and "WAVE".
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 11));
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 30));  // fmt cut short
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 36));  // no data chunk
    auto notRiff = good;
    notRiff[0] = 'X';
    bad.push_back(notRiff);
    auto shortFmt = good;
    // Offset 16 is the format block's length; 14 is less than the 16 bytes that the PCM fields
    // take up.
    shortFmt[16] = 14;
    bad.push_back(shortFmt);
    for (size_t i = 0; i < bad.size(); ++i) {
        CWaveFile w;
        EXPECT_FALSE(w.Load(bad[i].data(), uint32_t(bad[i].size()))) << i;
        EXPECT_EQ(w.GetData(), nullptr) << i;
    }
}

TEST_F(SoundTest, UnplayableWaveFilesGiveNoSoundAndADiagnostic) {
    auto stereo24 = soundtest::MakeWav(2, 44100, 16, std::vector<uint8_t>(16, 0));
    stereo24[34] = 24;  // 24-bit samples, which the mixer does not take
    int32_t odd = Add("data/sounds/odd.wav", stereo24);
    int32_t empty = Add("data/sounds/empty.wav", soundtest::MakeWav(1, 44100, 16, {}));
    int32_t junk = Add("data/sounds/junk.wav", std::vector<uint8_t>(100, 'j'));
    platform::DebugCapture cap;
    for (int32_t id : {odd, empty, junk}) EXPECT_EQ(sm.PlaySound(id, false, false, 0, 0), -1) << id;
    // The two messages come from different stages: this one from making a buffer out of a file
    // that was read, the next from reading a file that is not a wave at all. Either way the caller
    // just sees -1.
    EXPECT_NE(cap.Text().find("Failed to create sound buffer\n"), std::string::npos);
    EXPECT_NE(cap.Text().find("CWaveFile: Not a PCM wave file: 'data/sounds/junk.wav'"), std::string::npos);
}

TEST_F(SoundTest, OggFilesReportTheirPcmFormat) {
    auto mono = soundtest::EncodeOgg(1, 22050, soundtest::Tone(1, 22050, 22050));
    folder.Put("mono.ogg", mono);
    COggFile f;
    ASSERT_TRUE(f.Load("mono.ogg"));
    EXPECT_EQ(f.Format().channels, 1);
    EXPECT_EQ(f.Format().samplesPerSec, 22050u);
    EXPECT_EQ(f.Format().bitsPerSample, 16);
    EXPECT_EQ(f.Format().blockAlign, 2);
    EXPECT_EQ(f.Format().avgBytesPerSec, 44100u);
    // The size is that of the compressed file, while the format above describes the decoded
    // samples: 22050 samples of 2 bytes are 44100 bytes a second.
    EXPECT_EQ(f.DataSize(), mono.size());
    EXPECT_TRUE(f.HoldsData());
    f.ReleaseData();
    EXPECT_FALSE(f.HoldsData());
}

TEST_F(SoundTest, BrokenOggFilesHoldNoData) {
    auto good = soundtest::EncodeOgg(2, 44100, soundtest::Tone(2, 44100, 4410));
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"empty.ogg", {}},
        {"text.ogg", std::vector<uint8_t>(5000, 'x')},
        {"head.ogg", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"wave.ogg", soundtest::ConstantMonoWav(5, 100)},
    };
    // An Ogg stream of another codec: a page with a non-Vorbis first packet.
    auto other = good;
    // An Ogg page header with one segment entry takes 28 bytes, so the first packet starts at 28.
    // Overwriting its start removes the Vorbis mark and leaves the page's own "OggS" in place.
    for (size_t i = 28; i < 36 && i < other.size(); ++i) other[i] = 'Q';
    files.push_back({"other.ogg", other});
    for (auto& [name, bytes] : files) {
        folder.Put(name, bytes);
        // A new capture for each file, so that the message of an earlier one cannot satisfy the
        // check.
        platform::DebugCapture cap;
        COggFile f;
        EXPECT_FALSE(f.Load(name.c_str())) << name;
        EXPECT_FALSE(f.HoldsData()) << name;
        EXPECT_NE(cap.Text().find("COggFile: Not an Ogg Vorbis stream: '" + name + "'"), std::string::npos) << name;
    }
    platform::DebugCapture cap;
    COggFile missing;
    EXPECT_FALSE(missing.Load("missing.ogg"));
    EXPECT_NE(cap.Text().find("Error Loading File: 'missing.ogg'"), std::string::npos);
}

TEST_F(SoundTest, OggStreamPlaysAcrossSegmentsAndStopsAfterItsData) {
    // One second of stereo: 176,400 bytes, almost three segments.
    auto pcm = soundtest::Tone(2, 44100, 44100);
    auto bytes = soundtest::EncodeOgg(2, 44100, pcm);
    // Vorbis is lossy, so the stream is compared with a separate decoding of the same bytes, not
    // with the tone that went in.
    auto expected = soundtest::DecodeOgg(bytes);
    auto [h, s] = PlayOgg("data/sounds/song.ogg", bytes, true, false);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(sm.IsSoundPlaying(h));

    platform::DebugCapture cap;
    const size_t frames = expected.size() / 2;
    // One second more than the data, so that the end of the stream and the silence after it are
    // part of what is checked.
    auto heard = Pull(frames + 44100, s);
    ASSERT_EQ(heard.size(), (frames + 44100) * 2);
    size_t mismatches = 0;
    // Counted first and compared once: a check for each sample could print thousands of failures.
    for (size_t i = 0; i < expected.size(); ++i) mismatches += heard[i] != expected[i];
    EXPECT_EQ(mismatches, 0u);
    // Silence after the data, and the buffer has stopped.
    size_t loud = 0;
    for (size_t i = expected.size(); i < heard.size(); ++i) loud += heard[i] != 0;
    EXPECT_EQ(loud, 0u);
    EXPECT_FALSE(sm.IsSoundPlaying(h));
    EXPECT_EQ(cap.Text().find("Uh oh."), std::string::npos);

    sm.Update(400, CXForm());
    EXPECT_EQ(sm.GetActiveSound(h), nullptr);
    EXPECT_TRUE(CVorbisActiveSound::WaitForStreamThreads(kWait));
}

TEST_F(SoundTest, OggStreamEndingOnASegmentBoundaryStopsCleanly) {
    // 32768 frames of 4 bytes are 131072 bytes, exactly 2 * 65536. No partly filled segment marks
    // the end here, and the old contents of the buffer must not be heard again.
    auto bytes = soundtest::EncodeOgg(2, 44100, soundtest::Tone(2, 44100, 32768));
    auto expected = soundtest::DecodeOgg(bytes);
    ASSERT_EQ(expected.size(), 32768u * 2);  // two whole segments
    auto [h, s] = PlayOgg("data/sounds/exact.ogg", bytes, false, false);
    ASSERT_NE(s, nullptr);
    auto heard = Pull(32768 + 32768 + 4096, s);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
    EXPECT_TRUE(std::all_of(heard.begin() + expected.size(), heard.end(), [](int16_t v) { return v == 0; }));
    EXPECT_FALSE(sm.IsSoundPlaying(h));
}

TEST_F(SoundTest, LoopingOggStreamWrapsWithoutAGap) {
    // 20000 frames are 80000 bytes, more than one segment and less than two, so the loop's join
    // falls inside a segment and the rest must be filled from the start of the file.
    auto bytes = soundtest::EncodeOgg(2, 44100, soundtest::Tone(2, 44100, 20000));
    auto once = soundtest::DecodeOgg(bytes);
    auto [h, s] = PlayOgg("data/sounds/loop.ogg", bytes, false, true);
    ASSERT_NE(s, nullptr);
    const size_t frames = once.size() / 2;
    // Two and a half rounds, 50000 frames, cross the join twice. The index modulo the length of
    // one round finds the sample that is due.
    auto heard = Pull(frames * 5 / 2, s);
    size_t mismatches = 0;
    for (size_t i = 0; i < heard.size(); ++i) mismatches += heard[i] != once[i % once.size()];
    EXPECT_EQ(mismatches, 0u);
    EXPECT_TRUE(sm.IsSoundPlaying(h));
}

TEST_F(SoundTest, OggStreamSeeksAndStopsMidway) {
    auto bytes = soundtest::EncodeOgg(2, 44100, soundtest::Tone(2, 44100, 88200));
    auto expected = soundtest::DecodeOgg(bytes);
    auto [h, s] = PlayOgg("data/sounds/long.ogg", bytes, false, false);
    ASSERT_NE(s, nullptr);
    Pull(10000, s);

    // Seeking while playing restarts the buffer with data from the new time.
    EXPECT_TRUE(s->SeekTo(0.5));
    ASSERT_TRUE(s->WaitForStreamIdle(kWait));
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint32_t play = 1;
    sm.GetSoundDesc(h)->buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    EXPECT_TRUE(sm.IsSoundPlaying(h));
    auto heard = Pull(40000, s);
    size_t mismatches = 0;
    // Half a second is frame 22050, and with two samples a frame the comparison starts at 44100. A
    // difference of 1 is allowed, since decoding from the middle may round differently.
    for (size_t i = 0; i < heard.size(); ++i) mismatches += std::abs(heard[i] - expected[22050 * 2 + i]) > 1;
    EXPECT_EQ(mismatches, 0u);

    // Stopping while the thread waits ends it and frees the record.
    EXPECT_EQ(CVorbisActiveSound::RunningStreamThreads(), 1);
    sm.StopSound(h);
    EXPECT_EQ(sm.GetActiveSound(h), nullptr);
    EXPECT_TRUE(CVorbisActiveSound::WaitForStreamThreads(kWait));
    auto after = Pull(512);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t v) { return v == 0; }));
    // A stream's buffer goes with its sound; there is no master kept by the file as there is for
    // waves.
    EXPECT_EQ(mixer->BufferCount(), 0u);
}

TEST_F(SoundTest, OggPauseAndResumeKeepTheStream) {
    auto bytes = soundtest::EncodeOgg(1, 44100, soundtest::Tone(1, 44100, 44100));
    auto [h, s] = PlayOgg("data/sounds/voice.ogg", bytes, false, false);
    ASSERT_NE(s, nullptr);
    Pull(2048, s);
    s->Pause();
    EXPECT_TRUE(s->IsPaused());
    EXPECT_FALSE(s->IsPlaying());
    // The update retires sounds that have ended; a paused stream must come through it with the
    // same record and buffer.
    sm.Update(400, CXForm());
    ASSERT_EQ(sm.GetActiveSound(h), s);
    auto silent = Pull(512, s);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t v) { return v == 0; }));
    s->Resume();
    EXPECT_TRUE(s->IsPlaying());
}

TEST_F(SoundTest, TruncatedOggStreamEndsWithoutHanging) {
    auto bytes = soundtest::EncodeOgg(2, 44100, soundtest::Tone(2, 44100, 44100));
    // The headers at the start survive, so the file loads and plays; the missing second half shows
    // up on the thread, which must take it for the end.
    bytes.resize(bytes.size() / 2);
    auto [h, s] = PlayOgg("data/sounds/cut.ogg", bytes, false, false);
    ASSERT_NE(s, nullptr);
    Pull(44100 * 2, s);
    EXPECT_FALSE(sm.IsSoundPlaying(h));
    sm.Update(400, CXForm());
    EXPECT_EQ(sm.GetActiveSound(h), nullptr);
}

TEST_F(SoundTest, OggSoundPlayedAfterItsThreadWentIdlePlaysAndEnds) {
    // The thread fills the first segment before the sound is played; a stream shorter than that
    // has already met its end, one that is paused has no more to give when it resumes.
    struct Case {
        const char* name;
        size_t frames;
        bool pauseFirst;
    };
    const Case cases[] = {
        {"shorter than a segment", 4410, false},
        {"longer than the buffer", 60000, false},
        {"shorter than a segment, paused and resumed", 4410, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = soundtest::EncodeOgg(2, 44100, soundtest::Tone(2, 44100, c.frames));
        auto expected = soundtest::DecodeOgg(bytes);
        folder.Put("idle.ogg", bytes);
        COggFile file;
        ASSERT_TRUE(file.Load("idle.ogg"));
        ActiveSoundDesc desc;
        desc.Reset();
        // Made directly from the file rather than by PlaySound, which would start it at once. This
        // leaves time for the thread to fill the first segment and go idle before Play.
        auto* s = static_cast<CVorbisActiveSound*>(file.CreateActiveSound(desc, sm));
        ASSERT_NE(s, nullptr);
        const int32_t h = sm.AddActiveSound(s);
        ASSERT_TRUE(s->WaitForStreamIdle(kWait));
        if (c.pauseFirst) {
            s->Pause();
            ASSERT_TRUE(s->WaitForStreamIdle(kWait));
            s->Resume();
        }
        s->Play();
        ASSERT_TRUE(s->WaitForStreamIdle(kWait));
        EXPECT_TRUE(sm.IsSoundPlaying(h));
        // 16384 frames are one segment of 65536 bytes. Three of them after the data leave room for
        // the buffer to run out and stop.
        auto heard = Pull(c.frames + 3 * 16384, s);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
        EXPECT_FALSE(sm.IsSoundPlaying(h));
        // The stream was made from the local file, so both the sound and its thread must be gone
        // before the file leaves scope at the end of this round.
        sm.StopAllSounds();
        EXPECT_TRUE(CVorbisActiveSound::WaitForStreamThreads(kWait));
    }
}

TEST_F(SoundTest, MusicFileChangedWhilePlayingEndsTheStreamWithADiagnostic) {
    // Three seconds of stereo: the thread has read about a quarter of the file when it is changed.
    auto bytes = soundtest::EncodeOgg(2, 44100, soundtest::Tone(2, 44100, 3 * 44100));
    auto expected = soundtest::DecodeOgg(bytes);
    auto other = soundtest::EncodeOgg(1, 22050, soundtest::Tone(1, 22050, 2205));
    const std::string path = "data/sounds/music.ogg";
    const std::string diagnostic = "CVorbisActiveSound: '" + path + "' changed while it played; the stream ends\n";
    enum Change { TruncateHalf, TruncateAll, RewriteInPlace, ReplaceByRename };
    struct Case {
        const char* name;
        Change change;
        bool looping;
    };
    const Case cases[] = {
        {"cut to half", TruncateHalf, false},
        {"cut to half, looping", TruncateHalf, true},
        {"emptied, looping", TruncateAll, true},
        {"rewritten in place by a shorter file", RewriteInPlace, true},
        {"replaced by rename", ReplaceByRename, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the last case loaded. The path is the same in each case, and a kept entry
        // would still describe the file before PlayOgg wrote it anew.
        rm.ReleaseAll();
        auto [h, s] = PlayOgg(path, bytes, true, c.looping);
        ASSERT_NE(s, nullptr);
        platform::DebugCapture cap;
        // 4096 frames stay within the first segment, so the change falls in while the stream plays
        // from data decoded earlier.
        auto heard = Pull(4096, s);
        const std::string onDisk = folder / path;
        switch (c.change) {
        case TruncateHalf: std::filesystem::resize_file(onDisk, bytes.size() / 2); break;
        case TruncateAll: std::filesystem::resize_file(onDisk, 0); break;
        case RewriteInPlace: {
            // Opening with trunc empties and refills the very file the stream has open. The rename
            // below puts a different file under the name instead and leaves the open one as it
            // was.
            std::ofstream out(onDisk, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));
            break;
        }
        case ReplaceByRename: ASSERT_TRUE(platform::WriteWholeFile(onDisk, other)); break;
        }
        // Four seconds for a track of three: even the untouched stream ends within it, and a
        // looping one that failed to end would still be heard.
        auto rest = Pull(4 * 44100, s);
        heard.insert(heard.end(), rest.begin(), rest.end());

        // What was decoded before the change is heard as it was.
        const size_t before = 32768 * 2;
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + before, heard.begin()));
        if (c.change == ReplaceByRename) {
            // The open file is the one loaded: it plays to its end untouched.
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
            EXPECT_EQ(cap.Text().find(diagnostic), std::string::npos);
        } else {
            // The stream ends, once and for good, even when looping.
            size_t first = cap.Text().find(diagnostic);
            ASSERT_NE(first, std::string::npos) << cap.Text();
            // Searched again from behind the first hit: the message must not come a second time,
            // as it would if a looping stream kept trying.
            EXPECT_EQ(cap.Text().find(diagnostic, first + 1), std::string::npos);
            EXPECT_FALSE(std::equal(expected.begin(), expected.end(), heard.begin()));
            EXPECT_TRUE(std::all_of(heard.end() - 44100 * 2, heard.end(), [](int16_t v) { return v == 0; }));
        }
        EXPECT_FALSE(sm.IsSoundPlaying(h));
        sm.Update(400, CXForm());
        EXPECT_EQ(sm.GetActiveSound(h), nullptr);
        EXPECT_TRUE(CVorbisActiveSound::WaitForStreamThreads(kWait));

        // The game goes on asking for the sound: a changed file gives the diagnostic and no sound,
        // the file as loaded plays again.
        cap.Clear();
        std::string name = path;
        int32_t again = sm.PlaySound(rm.Register(name), true, false, 0, 0);
        CVorbisActiveSound* s2 = Stream(again);
        ASSERT_NE(s2, nullptr);
        EXPECT_TRUE(s2->WaitForStreamIdle(kWait));
        // A stream object is made in each case, but it plays just where the loaded file was left
        // alone.
        EXPECT_EQ(sm.IsSoundPlaying(again), c.change == ReplaceByRename);
        EXPECT_EQ(cap.Text().find(diagnostic) != std::string::npos, c.change != ReplaceByRename);
        sm.StopAllSounds();
        EXPECT_TRUE(CVorbisActiveSound::WaitForStreamThreads(kWait));
    }
}

namespace {

// A buffer whose memory is lost and cannot be restored.
class LostBuffer final : public platform::IAudioBuffer {
public:
    explicit LostBuffer(int* released) : m_released(released) {}
    // The buffer deletes itself, so it has to be created with new and must not be used after this
    // call. The counter lives outside it and can be read afterwards.
    platform::AudioResult Release() override {
        ++*m_released;
        delete this;
        return platform::AUDIO_OK;
    }
    platform::AudioResult Lock(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*, uint32_t) override {
        return platform::AUDIOERR_BUFFERLOST;
    }
    platform::AudioResult Unlock(void*, uint32_t, void*, uint32_t) override { return platform::AUDIOERR_BUFFERLOST; }
    platform::AudioResult Play(uint32_t) override { return platform::AUDIOERR_BUFFERLOST; }
    platform::AudioResult Stop() override { return platform::AUDIO_OK; }
    platform::AudioResult SetCurrentPosition(uint32_t) override { return platform::AUDIO_OK; }
    platform::AudioResult GetCurrentPosition(uint32_t*, uint32_t*) override { return platform::AUDIO_OK; }
    // Lost and playing are reported together, so the sound cannot be retired merely for having
    // stopped: the update has to act on the loss.
    platform::AudioResult GetStatus(uint32_t* s) override {
        *s = platform::AUDIOSTATUS_BUFFERLOST | platform::AUDIOSTATUS_PLAYING;
        return platform::AUDIO_OK;
    }
    // Fails on each try, which leaves ending the sound as the way out.
    platform::AudioResult Restore() override { return platform::AUDIOERR_BUFFERLOST; }
    platform::AudioResult SetVolume(int32_t) override { return platform::AUDIO_OK; }
    platform::AudioResult GetVolume(int32_t*) override { return platform::AUDIO_OK; }
    platform::AudioResult SetPan(int32_t) override { return platform::AUDIO_OK; }
    platform::AudioResult GetPan(int32_t*) override { return platform::AUDIO_OK; }
    platform::AudioResult SetFrequency(uint32_t) override { return platform::AUDIO_OK; }
    platform::AudioResult GetFrequency(uint32_t*) override { return platform::AUDIO_OK; }
    platform::AudioResult SetNotificationPositions(uint32_t, const platform::AudioNotifyPosition*) override {
        return platform::AUDIO_OK;
    }
    platform::WaveFormat Format() const override { return {}; }
    uint32_t Size() const override { return 4; }
    uint32_t Flags() const override { return 0; }

private:
    int* m_released;
};

}  // namespace

TEST_F(SoundTest, LostBuffersThatCannotBeRestoredEndTheirSound) {
    int released = 0;
    ActiveSoundDesc d;
    d.Reset();
    // The description carries the buffer into the sound, which releases it when it is destroyed;
    // the count of exactly 1 at the end rules out both a leak and a double release.
    d.buffer = new LostBuffer(&released);
    platform::DebugCapture cap;
    auto* sound = new CActiveSound(d);
    // The failure is reported as text and not returned, so the sound can still be added below and
    // counts as playing until the update.
    sound->Play();
    EXPECT_NE(cap.Text().find("Soundman Error in Play:  The buffer memory has been lost and must be restored. \n"),
              std::string::npos);
    int32_t h = sm.AddActiveSound(sound);
    EXPECT_TRUE(sm.IsSoundPlaying(h));
    sm.Update(400, CXForm());
    EXPECT_EQ(sm.GetActiveSound(h), nullptr);
    EXPECT_EQ(released, 1);
}

TEST_F(SoundTest, StreamThatFallsBehindSkipsThePlayingSegment) {
    auto bytes = soundtest::EncodeOgg(2, 44100, soundtest::Tone(2, 44100, 88200));
    auto [h, s] = PlayOgg("data/sounds/behind.ogg", bytes, false, false);
    ASSERT_NE(s, nullptr);
    platform::DebugCapture cap;
    // One large pull carries the play cursor into segment 1 before the thread could fill it.
    mixer->Render(20000);
    ASSERT_TRUE(s->WaitForStreamIdle(kWait));
    EXPECT_NE(cap.Text().find("Uh oh.  Decompression buffer filling into playback region.  Attempting to fix.\n"),
              std::string::npos);
    EXPECT_NE(cap.Text().find("Original Write Position: 65536   Play Position: 80000  Write Cursor: 81764\n"),
              std::string::npos);
    // The stream goes on, one segment ahead again, and still ends.
    Pull(88200 + 44100, s);
    // The skipped segment costs some sound but not the ending: the stream still finds its end and
    // stops the buffer.
    EXPECT_FALSE(sm.IsSoundPlaying(h));
}

// A handle kept past its sound names nothing, even once another sound has taken its slot: an
// attached sound effect that still holds it neither turns that sound down nor stops it.
TEST_F(SoundTest, AHandleKeptPastItsSoundLeavesTheSoundInItsSlotAlone) {
    const int32_t bell = Add("data/sounds/bell.wav", soundtest::ConstantMonoWav(1000, 4410));
    const int32_t other = Add("data/sounds/other.wav", soundtest::ConstantMonoWav(2000, 44100));
    // The effect is given no manager; it reaches this one through the current world, so the world
    // must be set before the first Tick.
    CGameWorld world(nullptr, nullptr);
    SetCurrentWorld(&world);
    world.sound = &sm;
    int32_t taken = -1;
    {
        CTriggeredSound effect;
        effect.soundIndex = bell;
        effect.volume = 0.5f;
        effect.playTime = 1.0f;
        // The first Tick starts the bell and leaves its handle in the effect.
        effect.Tick(0.1f);
        const int32_t old = effect.handle;
        ASSERT_NE(sm.GetActiveSound(old), nullptr);
        // The bell ends and is retired; the next sound takes the same slot.
        sm.StopSound(old);
        // The offset of -300 serves as a mark: it differs from what the effect's volume of 0.5
        // would set, so a write through the old handle would show.
        taken = sm.PlaySound(other, false, false, -300, 0);
        ASSERT_NE(sm.GetActiveSound(taken), nullptr);
        EXPECT_NE(taken, old);
        EXPECT_EQ(sm.GetActiveSound(old), nullptr);
        // Stopping through the old handle must do nothing, although its slot is in use again.
        sm.StopSound(old);
        EXPECT_NE(sm.GetActiveSound(taken), nullptr);

        effect.Tick(0.1f);  // what rewrote the volume to the effect's own
        EXPECT_EQ(sm.GetSoundDesc(taken)->volume, -300);
        // Put back by hand, since the Tick before may have dropped a handle that names nothing,
        // and the stop at the end of the play time would then go untested.
        effect.handle = old;
        effect.Tick(2.0f);  // past its play time: what stopped the sound
        EXPECT_NE(sm.GetActiveSound(taken), nullptr);
        effect.handle = old;
    }  // and its destructor, which stopped it too
    EXPECT_NE(sm.GetActiveSound(taken), nullptr);
    // The world is a local object, so it is taken out of use before it is destroyed; the fixture's
    // manager lives on until TearDown has stopped its sounds.
    world.sound = nullptr;
    SetCurrentWorld(nullptr);
}
