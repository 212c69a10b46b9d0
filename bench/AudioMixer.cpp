// Mixing cost per output block: buffers at the output rate, resampled, and silent ones.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/Audio.h"

namespace {

// Sets up as many looping buffers as the benchmark's argument asks for, then times only the
// rendering of 1024-frame blocks. Items are counted as frames times buffers, so 8 buffers give
// 8192 items a block and the rate can be compared across buffer counts.
void RunMix(benchmark::State& state, uint32_t bufferRate, int32_t volume) {
    platform::AudioMixer mixer(44100);
    const int count = int(state.range(0));
    std::vector<platform::IAudioBuffer*> buffers;
    for (int i = 0; i < count; ++i) {
        platform::AudioBufferDesc d;
        d.flags = platform::AUDIOBUFFER_CTRLVOLUME | platform::AUDIOBUFFER_CTRLPAN | platform::AUDIOBUFFER_CTRLFREQUENCY;
        d.bytes = 0x30000;
        d.format = platform::WaveFormat::Pcm(2, bufferRate, 16);
        platform::IAudioBuffer* b = nullptr;
        mixer.CreateBuffer(d, &b);
        b->SetVolume(volume);
        // Pans cycle through -2000, 0 and 2000 as i % 3 goes 0, 1, 2.
        b->SetPan((i % 3 - 1) * 2000);
        // At 4 bytes a frame the 0x30000 bytes hold 49152 frames, just 48 blocks at 44100, so
        // without looping a long run would go on to time finished buffers.
        b->Play(platform::AUDIOPLAY_LOOPING);
        buffers.push_back(b);
    }
    std::vector<int16_t> out(1024 * 2);
    for (auto _ : state) {
        mixer.Render(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024 * count);
    for (auto* b : buffers) b->Release();
}

void BM_MixSameRate(benchmark::State& s) { RunMix(s, 44100, -600); }
void BM_MixResampled(benchmark::State& s) { RunMix(s, 22050, -600); }
void BM_MixSilent(benchmark::State& s) { RunMix(s, 44100, platform::AUDIO_VOLUME_MIN); }

}  // namespace

BENCHMARK(BM_MixSameRate)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_MixResampled)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_MixSilent)->Arg(8);

BENCHMARK_MAIN();
