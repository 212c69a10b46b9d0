#include "tools/datakit/Levels.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tools/datakit/Sounds.h"

namespace datakit {
namespace {

// A progression of triads from the degrees of a major scale, moved to the key.
std::vector<std::vector<double>> Progression(double tonicHz, const std::vector<int>& degrees) {
    static const int kScale[7] = {0, 2, 4, 5, 7, 9, 11};
    std::vector<std::vector<double>> chords;
    for (int d : degrees) {
        std::vector<double> chord;
        for (int k = 0; k < 3; ++k) {
            const int step = d + 2 * k;
            const int semitones = kScale[step % 7] + 12 * (step / 7);
            chord.push_back(tonicHz * std::pow(2.0, semitones / 12.0));
        }
        chords.push_back(chord);
    }
    return chords;
}

}  // namespace

bool WriteParkMusic(const std::string& dataFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(dataFolder) / "sounds/music", ec);
    struct Track {
        double tonic;
        std::vector<int> degrees;
        double secondsEach;
    };
    const Track tracks[11] = {
        {196.00, {0, 4, 5, 3}, 1.2}, {220.00, {0, 5, 3, 4}, 1.0}, {174.61, {0, 3, 4, 0}, 1.4},
        {246.94, {5, 3, 0, 4}, 1.1}, {261.63, {0, 1, 4, 0}, 0.9}, {207.65, {0, 4, 5, 4}, 1.3},
        {233.08, {0, 3, 5, 4}, 1.0}, {185.00, {5, 4, 3, 4}, 1.2}, {164.81, {0, 5, 1, 4}, 1.5},
        {277.18, {0, 4, 3, 3}, 0.8}, {196.00, {3, 4, 0, 5}, 1.0},
    };
    bool ok = true;
    for (int i = 0; i < 11; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "sounds/music/track%02d.ogg", i);
        const Track& t = tracks[i];
        // Twice round the progression.
        std::vector<int> twice = t.degrees;
        twice.insert(twice.end(), t.degrees.begin(), t.degrees.end());
        ok &= WriteVorbis((fs::path(dataFolder) / name).string(), ChordLoop(Progression(t.tonic, twice), t.secondsEach, 0.45),
                          kSampleRate);
    }
    if (!ok) std::fprintf(stderr, "datakit: cannot write the park music\n");
    return ok;
}

}  // namespace datakit
