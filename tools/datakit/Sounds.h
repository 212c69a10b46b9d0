// Synthesised sounds: short interface clicks and jingles as 16-bit mono WAVE files, and the menu
// music as Ogg Vorbis through libvorbisenc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

constexpr int kSampleRate = 22050;

struct Note {
    double frequency;  // Hz; 0 for a rest
    double seconds;
};

// Notes one after another, each a decaying sine with a little of its octave.
std::vector<float> Melody(const std::vector<Note>& notes, double amplitude);
// A short decaying tone that glides from one frequency to another.
std::vector<float> Blip(double fromHz, double toHz, double seconds, double amplitude);
// Chords of three notes, each held for the given time, mixed with a soft bass line.
std::vector<float> ChordLoop(const std::vector<std::vector<double>>& chords, double secondsEach,
                             double amplitude);

std::vector<uint8_t> WaveBytes(const std::vector<float>& samples, int rate);
bool WriteWave(const std::string& path, const std::vector<float>& samples, int rate);
bool WriteVorbis(const std::string& path, const std::vector<float>& samples, int rate);

}  // namespace datakit
