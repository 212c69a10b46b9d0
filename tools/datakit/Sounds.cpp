/*
 * Synthesises short sounds as mono float samples and stores them as 16-bit PCM wave or Vorbis
 * files. Melody, Blip and ChordLoop each build a sample vector from sine waves at kSampleRate, and
 * WriteWave or WriteVorbis takes such a vector with the rate to record in the file. Nothing is
 * resampled on the way, so passing a rate other than kSampleRate changes pitch and length.
 */
#include "tools/datakit/Sounds.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "platform/VorbisEncoder.h"

namespace datakit {

namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

std::vector<float> Melody(const std::vector<Note>& notes, double amplitude) {
    std::vector<float> out;
    for (const Note& n : notes) {
        const size_t count = size_t(n.seconds * kSampleRate);
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i) / kSampleRate;
            // Fades to about 5% (e^-3) by the note's end whatever its length; the 5 ms ramp from
            // zero avoids a click at the start.
            const double env = std::exp(-3.0 * t / n.seconds) * std::min(1.0, t * 200.0);
            // A frequency of zero or less is a rest: it still adds its full count of silent
            // samples.
            const double s = n.frequency > 0 ? std::sin(kTwoPi * n.frequency * t) +
                                                   0.3 * std::sin(kTwoPi * 2 * n.frequency * t)
                                             : 0.0;
            out.push_back(float(amplitude * env * s / 1.3));
        }
    }
    return out;
}

std::vector<float> Blip(double fromHz, double toHz, double seconds, double amplitude) {
    std::vector<float> out;
    const size_t count = size_t(seconds * kSampleRate);
    double phase = 0;
    for (size_t i = 0; i < count; ++i) {
        const double k = double(i) / double(count);
        // Phase is summed step by step because the frequency changes with each sample.
        phase += kTwoPi * (fromHz + (toHz - fromHz) * k) / kSampleRate;
        out.push_back(float(amplitude * (1.0 - k) * (1.0 - k) * std::sin(phase)));
    }
    return out;
}

std::vector<float> ChordLoop(const std::vector<std::vector<double>>& chords, double secondsEach,
                             double amplitude) {
    std::vector<float> out;
    const size_t count = size_t(secondsEach * kSampleRate);
    for (const auto& chord : chords) {
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i) / kSampleRate;
            const double env = 0.6 + 0.4 * std::exp(-2.0 * t);
            double s = 0;
            for (double f : chord) s += std::sin(kTwoPi * f * t);
            const double beat = std::fmod(t, secondsEach / 4);
            // A bass pulse an octave below the chord's first note, struck four times per chord; an
            // empty chord would break front().
            s += 1.5 * std::sin(kTwoPi * chord.front() / 2 * t) * std::exp(-8.0 * beat);
            // Divides by the largest possible sum, 4.5 for three notes, keeping peaks within
            // amplitude.
            out.push_back(float(amplitude * env * s / (double(chord.size()) + 1.5)));
        }
    }
    return out;
}

std::vector<uint8_t> WaveBytes(const std::vector<float>& samples, int rate) {
    platform::ByteWriter w;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    w.Bytes("RIFF", 4);
    // 36 counts the header bytes after this field: 4 + 24 + 8.
    w.U32(36 + dataBytes);
    w.Bytes("WAVE", 4);
    w.Bytes("fmt ", 4);
    w.U32(16);
    w.U16(1);  // PCM
    w.U16(1);  // mono
    w.U32(uint32_t(rate));
    w.U32(uint32_t(rate) * 2);
    w.U16(2);
    w.U16(16);
    w.Bytes("data", 4);
    w.U32(dataBytes);
    // Clamping first makes loud peaks flatten instead of wrapping round in 16 bits.
    for (float s : samples) w.U16(uint16_t(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    return w.Take();
}

bool WriteWave(const std::string& path, const std::vector<float>& samples, int rate) {
    const std::vector<uint8_t> bytes = WaveBytes(samples, rate);
    return platform::WriteWholeFile(path, bytes.data(), bytes.size());
}

bool WriteVorbis(const std::string& path, const std::vector<float>& samples, int rate) {
    const std::vector<uint8_t> out = platform::EncodeVorbis(samples.data(), samples.size(), 1, rate, 0.1f, 0x5EED);
    // An empty encoding counts as failure, and no file is written.
    return !out.empty() && platform::WriteWholeFile(path, out.data(), out.size());
}

}  // namespace datakit
