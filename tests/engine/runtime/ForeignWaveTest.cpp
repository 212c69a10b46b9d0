// WAVE files made by Python's wave module, and the extensible-format header written after the
// format's layout, load and play the samples the tool wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/audio/SoundMan.h"
#include "engine/audio/WaveFile.h"
#include "engine/runtime/ResourceManager.h"
#include "platform/Audio.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/support/GameProcess.h"
#include "tests/support/TempFolder.h"

using testsupport::TempFolder;

namespace {

// Writes plain.wav with the wave module (16-bit stereo, 44100 Hz), frames.raw with the frames it
// reads back, and the same frames with an extensible header: pcm.wav with the PCM sub-format,
// float.wav with the IEEE float one.
const char* kScript = R"PY(
import random, struct, sys, wave
folder = sys.argv[1]
random.seed(33)
frames = bytes(random.getrandbits(8) for _ in range(4 * 300))
with wave.open(folder + '/plain.wav', 'wb') as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100); w.writeframes(frames)
with wave.open(folder + '/plain.wav', 'rb') as r:
    frames = r.readframes(r.getnframes())
open(folder + '/frames.raw', 'wb').write(frames)
def extensible(name, sub, bits):
    guid = struct.pack('<H', sub) + bytes.fromhex('000000001000800000aa00389b71')
    fmt = struct.pack('<HHIIHHHHI', 0xFFFE, 2, 44100, 44100 * 2 * bits // 8, 2 * bits // 8, bits, 22, bits, 3) + guid
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(frames)) + frames
    open(folder + '/' + name, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
extensible('pcm.wav', 1, 16)
extensible('float.wav', 3, 32)
)PY";

// Runs the script with the folder as its argument; the single quotes keep a path with spaces in
// one piece. True only when the command exits with status 0.
bool MakeFiles(const TempFolder& tmp) {
    tmp.Put("make.py", std::string(kScript));
    return std::system(("python3 '" + (tmp / "make.py") + "' '" + tmp.Path() + "'").c_str()) == 0;
}

// The outcome of the read is not passed on, so callers have to check the size of what they get.
std::vector<uint8_t> Bytes(const std::string& path) {
    std::vector<uint8_t> v;
    platform::ReadWholeFile(path, v);
    return v;
}

}  // namespace

TEST(ForeignWave, ExtensiblePcmPlaysTheSamplesTheToolWrote) {
    if (!testsupport::Installed("python3")) GTEST_SKIP() << "python3 is not installed";
    TempFolder tmp;
    ASSERT_TRUE(MakeFiles(tmp));
    const std::vector<uint8_t> frames = Bytes(tmp / "frames.raw");
    // 300 frames of two channels with two bytes each make 1200 bytes.
    ASSERT_EQ(frames.size(), 4u * 300);

    for (const char* name : {"plain.wav", "pcm.wav"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = Bytes(tmp / name);
        CWaveFile w;
        ASSERT_TRUE(w.Load(file.data(), uint32_t(file.size())));
        // Both files report tag 1. The header of pcm.wav says 0xFFFE and names PCM only in its
        // sub-format, so the loader must have put the sub-format in its place.
        EXPECT_EQ(w.Format().formatTag, 1);
        EXPECT_EQ(w.Format().channels, 2);
        EXPECT_EQ(w.Format().bitsPerSample, 16);
        // This has to be fatal: the comparison below reads as many bytes from the wave data as
        // there are in frames.
        ASSERT_EQ(w.DataLength(), frames.size());
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), w.GetData()));
    }

    // Played through the mixer, every sample comes out as written; float samples stay refused.
    tmp.MakeCurrent();
    ResetResourceHandlers();
    platform::AudioMixer* mixer = nullptr;
    // The factory hands the mixer over and keeps only a plain pointer for the test, so that
    // pointer may be used only while the sound manager is alive. The mixer runs at the files' own
    // 44100 Hz, so no rate conversion can alter the samples.
    platform::SetAudioDeviceFactory([&mixer] {
        auto m = std::make_unique<platform::AudioMixer>(44100);
        mixer = m.get();
        return std::unique_ptr<platform::IAudioDevice>(std::move(m));
    });
    CResourceManager rm;
    {
        CSoundMan sm;
        ASSERT_TRUE(sm.Init(&rm, 1.0f, 1.0f));
        // The factory refers to a local variable of this test, so it is removed as soon as Init
        // has used it.
        platform::SetAudioDeviceFactory({});
        std::string pcm = "pcm.wav", flt = "float.wav";
        const int32_t pcmId = rm.Register(pcm), floatId = rm.Register(flt);
        {
            platform::DebugCapture cap;
            EXPECT_EQ(sm.PlaySound(floatId, false, false, 0, 0), -1);
            EXPECT_NE(cap.Text().find("Failed to create sound buffer\n"), std::string::npos);
        }
        ASSERT_NE(sm.PlaySound(pcmId, false, false, 0, 0), -1);
        const std::vector<int16_t> out = mixer->Render(300);
        // 300 frames in stereo are 600 interleaved samples.
        ASSERT_EQ(out.size(), 600u);
        int wrong = 0;
        // Samples are stored low byte first: the bytes 0x34 0x12 make 0x1234, and the cast brings
        // back the sign. Mismatches are counted so that a bad run gives one failure and not
        // hundreds.
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != int16_t(frames[2 * i] | (frames[2 * i + 1] << 8))) ++wrong;
        EXPECT_EQ(wrong, 0);
        sm.StopAllSounds();
    }
    FreeSharedFileBuffer();
}
