// The skaters' sounds, synthesised: wheels rolling on concrete, wood and metal, grinds and
// slides, landings, footsteps, crashes and splashes, and small formant voices for the cheers,
// screams and the monkey's taunts. Every generator is seeded, so the files never change.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tools/datakit/Skaters.h"
#include "tools/datakit/Sounds.h"

namespace datakit {
namespace {

constexpr double kRate = kSampleRate;
constexpr double kTau = 6.283185307179586;

using Samples = std::vector<float>;

size_t Count(double seconds) { return size_t(seconds * kRate); }

// A linear congruential generator modulo 2^32. Next takes the upper 24 bits, since the low bits of
// such a generator repeat after short cycles, and maps 0..2^24 - 1 to -1 up to just below 1.
class Noise {
public:
    // Multiplying by an odd constant gives each seed its own starting state and spreads neighbours
    // such as seed and seed + 1 apart.
    explicit Noise(uint32_t seed) : state(seed * 2654435761u + 1u) {}
    double Next() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }

private:
    uint32_t state;
};

// A band-pass of constant peak gain.
class Band {
public:
    Band(double hz, double q) { Tune(hz, q); }
    // May be called in the middle of a sound: it replaces the coefficients but keeps the past
    // samples, so Voice and Booster can glide without a break. The q must be above zero.
    void Tune(double hz, double q) {
        // The centre is held between 20 Hz and 0.45 of the sample rate, below the half where the
        // sine reaches zero; alpha thus stays positive and the filter stable.
        const double w = kTau * std::clamp(hz, 20.0, kRate * 0.45) / kRate, alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    }
    double operator()(double x) {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        // Oldest first: x2 and y2 must take the old x1 and y1 before these are overwritten.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }

private:
    double b0 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

class LowPass {
public:
    explicit LowPass(double hz) { Tune(hz); }
    void Tune(double hz) { k = 1.0 - std::exp(-kTau * hz / kRate); }
    double operator()(double x) { return y += k * (x - y); }

private:
    double k = 0, y = 0;
};

// Mixes s into to, growing it with silence when s runs past its end, so parts can be laid in any
// order and an empty buffer is a valid start. The two must be different vectors, because resizing
// to would change s.size() during the loop. Nothing is clipped here; the mixes go through Level
// later.
void Add(Samples& to, const Samples& s, double at, double gain = 1.0) {
    const size_t start = Count(at);
    if (to.size() < start + s.size()) to.resize(start + s.size(), 0.0f);
    for (size_t i = 0; i < s.size(); ++i) to[start + i] += float(s[i] * gain);
}

// Scaled so its loudest sample reaches the level.
Samples Level(Samples s, double level) {
    float peak = 0.0f;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    // A silent or empty buffer has no peak to divide by and is returned as it came.
    if (peak > 0.0f)
        for (float& v : s) v = float(v * level / peak);
    return s;
}

// A loop whose end runs into its start: the last stretch is faded over the first.
Samples Seamless(Samples s, double fade) {
    // At most half the buffer is faded, so the tail being read never overlaps the head being
    // written.
    const size_t n = std::min(Count(fade), s.size() / 2);
    const size_t keep = s.size() - n;
    // At i = 0 the weight u is 0, so the first sample becomes s[keep], the one that followed the
    // new last sample, s[keep - 1]. By i = n the original head has taken over, and neither join
    // jumps.
    for (size_t i = 0; i < n; ++i) {
        const double u = double(i) / double(n);
        s[i] = float(s[i] * u + s[keep + i] * (1.0 - u));
    }
    s.resize(keep);
    return s;
}

// Filtered noise with an envelope.
Samples Hiss(double seconds, uint32_t seed, double hz, double q, const std::function<double(double)>& envelope) {
    Noise n(seed);
    Band band(hz, q);
    Samples out(Count(seconds));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        // The envelope sees the position as 0..1 whatever the length. It comes after the filter,
        // so the ringing of a narrow band can't outlast it.
        out[i] = float(band(n.Next()) * envelope(t / seconds));
    }
    return out;
}

// A struck body: partials decaying at their own rates.
Samples Ring(double seconds, const std::vector<double>& partials, double decay) {
    Samples out(Count(seconds));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        double s = 0;
        // Partial k has the strength 1 / (k + 1) and fades 1 + 0.6k times as fast as the first, so
        // the sound dulls as it dies. At a decay of 14 the first falls to 1/e in about 71 ms, the
        // third in about 32 ms.
        for (size_t k = 0; k < partials.size(); ++k)
            s += std::sin(kTau * partials[k] * t) * std::exp(-t * decay * (1.0 + 0.6 * double(k))) / double(k + 1);
        out[i] = float(s * std::min(1.0, t * 2000.0));
    }
    return out;
}

// A thump: a low sine falling in pitch.
Samples Thud(double seconds, double fromHz, double toHz) {
    Samples out(Count(seconds));
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double u = double(i) / double(out.size());
        // The pitch is summed into a phase step by step; putting the changing pitch straight into
        // sin(kTau * f * t) would sweep past toHz.
        phase += kTau * (fromHz + (toHz - fromHz) * u) / kRate;
        out[i] = float(std::sin(phase) * std::exp(-u * 5.0) * std::min(1.0, double(i) / 40.0));
    }
    return out;
}

// A short knock: a click of noise through a resonance.
Samples Knock(double hz, double q, uint32_t seed, double seconds = 0.08) {
    return Hiss(seconds, seed, hz, q, [](double u) { return std::exp(-u * 9.0); });
}

// --- voices ---

struct Vowel {
    double f1, f2, f3;
};
constexpr Vowel kA{730, 1090, 2440}, kE{530, 1840, 2480}, kI{280, 2250, 2890}, kO{570, 840, 2410},
    kU{310, 870, 2240}, kAe{660, 1720, 2410};

// A point on the path that Voice follows, with the time in seconds and the pitch in hertz. Keys
// run in order of time from 0, and the last one's time is the length of the sound. All the lists
// below begin and end with loudness 0, so the voices start and stop without a click.
struct VoiceKey {
    double time;
    Vowel vowel;
    double pitch, loud;
};

// A buzzing source through three formants, gliding between keys.
Samples Voice(const std::vector<VoiceKey>& keys, uint32_t seed, double breath = 0.05) {
    const double length = keys.back().time;
    Samples out(Count(length));
    Band f1(500, 8), f2(1500, 10), f3(2500, 12);
    Noise n(seed);
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        // Finds the last key at or before t but stops at the last but one, so that k + 1 stays in
        // range; two keys are the least that work. With keys at 0, 0.05 and 0.25 and t = 0.1, k is
        // 1 and u is 0.05 / 0.2 = 0.25: a pitch going from 140 to 110 stands at 132.5.
        size_t k = 0;
        while (k + 2 < keys.size() && keys[k + 1].time <= t) ++k;
        const VoiceKey& a = keys[k];
        const VoiceKey& b = keys[k + 1];
        // Without the lower limit, two keys at the same time would divide by zero.
        const double u = std::clamp((t - a.time) / std::max(1e-6, b.time - a.time), 0.0, 1.0);
        auto mix = [u](double x, double y) { return x + (y - x) * u; };
        // The formants move slowly, so working out new coefficients every 64 samples is enough.
        if (i % 64 == 0) {
            f1.Tune(mix(a.vowel.f1, b.vowel.f1), 6);
            f2.Tune(mix(a.vowel.f2, b.vowel.f2), 9);
            f3.Tune(mix(a.vowel.f3, b.vowel.f3), 11);
        }
        const double pitch = mix(a.pitch, b.pitch) * (1.0 + 0.015 * std::sin(kTau * 5.5 * t));
        phase += pitch / kRate;
        // The phase counts cycles, not radians, and is wrapped to 0..1 so that 2 * phase - 1 is a
        // sawtooth from -1 to 1. Its many harmonics give the three bands something to pick out.
        phase -= std::floor(phase);
        const double source = (2.0 * phase - 1.0) + breath * n.Next();
        const double s = f1(source) + 0.6 * f2(source) + 0.3 * f3(source);
        // Loudness comes after the filters, so a key of 0 is true silence even while they still
        // ring.
        out[i] = float(s * mix(a.loud, b.loud));
    }
    return out;
}

// --- the sounds ---

struct Surface {
    double rumbleHz;    // the wheels' roar
    // Must divide the 2.0 s of Rolling's loop evenly; otherwise the gap across the loop point
    // differs from the others.
    double seamEvery;   // seconds between joints, planks or seams
    double knockHz, knockQ;
    std::vector<double> ring;  // a metal surface rings at every seam
};

const Surface kConcrete{260, 0.5, 1500, 3, {}};
const Surface kWood{180, 0.25, 190, 5, {}};
const Surface kMetal{520, 0.4, 900, 8, {780, 1240, 1910}};

Samples Rolling(const Surface& s, uint32_t seed) {
    const double length = 2.0 + 0.1;
    Noise n(seed);
    LowPass low(s.rumbleHz), grit(s.rumbleHz * 6.0);
    Samples out(Count(length));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        // Stays within 0.6 to 1.0. In 2.0 s the two sines run 6 and 1 whole cycles, so the swell
        // matches at both ends of the loop.
        const double wobble = 0.8 + 0.2 * std::sin(kTau * 3.0 * t) * std::sin(kTau * 0.5 * t);
        out[i] = float((low(n.Next()) * 3.0 + 0.15 * grit(n.Next())) * wobble);
    }
    // Wood, with a seam every 0.25 s, knocks at 0.13, 0.38 and so on to 1.88; the next would fall
    // at 2.13, which is 0.13 into the next round. The last knock and ring end before 2.1 s, so Add
    // doesn't lengthen the buffer and shift the loop.
    for (double at = 0.13; at < 2.0; at += s.seamEvery) {
        Add(out, Knock(s.knockHz, s.knockQ, seed + uint32_t(at * 100)), at, 0.5);
        if (!s.ring.empty()) Add(out, Ring(0.25, s.ring, 14.0), at, 0.12);
    }
    // Levelled last, because the cross-fade can change the peak. Seamless uses up the extra 0.1 s.
    return Level(Seamless(out, 0.1), 0.55);
}

// Metal or board against an edge: a rough band of noise with a few squealing partials.
Samples Scrape(double hz, double q, const std::vector<double>& partials, uint32_t seed, double roughness) {
    const double length = 1.5 + 0.1;
    Noise n(seed);
    Band band(hz, q);
    LowPass jitter(12.0);
    Samples out(Count(length));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        // Noise smoothed to 12 Hz makes a slow, uneven swell; the factor of 40 makes up for how
        // little of it passes so low a filter. The grain scales hiss and tone alike, so they move
        // as one.
        const double grain = 1.0 + roughness * jitter(n.Next() * 40.0);
        double tone = 0;
        for (size_t k = 0; k < partials.size(); ++k)
            tone += std::sin(kTau * partials[k] * t + 2.0 * std::sin(kTau * (3.0 + double(k)) * t)) / double(k + 2);
        out[i] = float(band(n.Next()) * grain + 0.08 * tone * grain);
    }
    return Level(Seamless(out, 0.1), 0.6);
}

Samples Landing(const Surface& s, uint32_t seed) {
    Samples out = Thud(0.3, 90, 40);
    Add(out, Knock(s.knockHz * 1.5, 2.0, seed, 0.06), 0.0, 0.7);
    Add(out, Knock(900, 4, seed + 1, 0.05), 0.03, 0.5);
    if (!s.ring.empty()) Add(out, Ring(0.5, s.ring, 7.0), 0.0, 0.35);
    // Wood alone passes this test, with a knock centre of 190 against 900 and 1500.
    if (s.knockHz < 300) Add(out, Ring(0.3, {150, 310}, 12.0), 0.0, 0.4);
    return Level(out, 0.85);
}

// Footsteps: two strides per loop.
Samples Steps(double period, double hz, double q, double tail, uint32_t seed, double gain) {
    Samples out(Count(period + 0.1), 0.0f);
    for (int k = 0; k < 2; ++k) {
        const double at = 0.05 + period * 0.5 * k;
        Add(out, Hiss(0.05 + tail, seed + uint32_t(k), hz, q, [](double u) { return std::exp(-u * 6.0); }), at, gain);
        Add(out, Thud(0.08, 120, 70), at, 0.3 * gain);
    }
    // Cuts what runs past the period. When running in water the second step starts at 0.35 s and
    // lasts 0.3 s, so 0.05 s is lost, where its envelope is already down to e^-5, under 1%.
    out.resize(Count(period));
    // Both layers were scaled by the gain, which Level undoes, so it counts through the target:
    // 1.0 gives a peak of 0.5 and 1.2 gives 0.6.
    return Level(out, 0.5 * gain);
}

Samples SplashSound(double seconds, uint32_t seed, double size) {
    Noise n(seed);
    LowPass low(4000);
    Samples out(Count(seconds));
    for (size_t i = 0; i < out.size(); ++i) {
        const double u = double(i) / double(out.size());
        low.Tune(200 + 5000 * std::exp(-u * 4.0));
        out[i] = float(low(n.Next()) * std::exp(-u * 3.0) * std::min(1.0, u * 60.0));
    }
    Noise bubbles(seed + 9);
    // 8 bubbles for size 1.0 and 4 for 0.5. The noise is mapped to start times between 0.2 and 0.8
    // of the length and to pitches of 500 to 1300 Hz.
    for (int k = 0; k < int(8 * size); ++k) {
        const double at = seconds * 0.2 + (bubbles.Next() * 0.5 + 0.5) * seconds * 0.6;
        const double hz = 500 + 400 * (bubbles.Next() + 1.0);
        Samples b(Count(0.04));
        for (size_t i = 0; i < b.size(); ++i) {
            const double t = double(i) / kRate;
            // The factor 1 + 8t bends the pitch upward: the frequency at t is hz * (1 + 16t), 1.64
            // times hz after 0.04 s.
            b[i] = float(std::sin(kTau * hz * (1.0 + 8.0 * t) * t) * std::exp(-t * 60.0));
        }
        Add(out, b, at, 0.3);
    }
    out.resize(Count(seconds));
    return Level(out, 0.75 * std::min(1.0, 0.5 + size * 0.5));
}

Samples Sizzle(double seconds, uint32_t seed) {
    Noise n(seed);
    Band hiss(4500, 1.2);
    Samples out(Count(seconds));
    for (size_t i = 0; i < out.size(); ++i) {
        const double u = double(i) / double(out.size());
        // The noise exceeds 0.995 for about one sample in 400. Such a spike is added after the
        // band-pass, so it stays a sharp crack.
        const double crackle = n.Next() > 0.995 ? 3.0 : 0.0;
        out[i] = float((hiss(n.Next()) + crackle * 0.3) * std::exp(-u * 2.0));
    }
    Add(out, Thud(0.4, 70, 30), 0.0, 0.6);
    return Level(out, 0.7);
}

Samples Clatter(uint32_t seed, int knocks, double spread) {
    Samples out;
    Noise n(seed);
    for (int k = 0; k < knocks; ++k) {
        const double at = spread * double(k) / double(knocks) + 0.02 * (n.Next() + 1.0);
        // Each knock is 0.12 weaker than the one before, which stays above zero for up to 9
        // knocks; the callers ask for 5 and 3.
        Add(out, Knock(600 + 300 * (n.Next() + 1.0), 5, seed + uint32_t(k), 0.07), at, 1.0 - 0.12 * k);
    }
    return out;
}

Samples Crash(uint32_t seed, const std::vector<VoiceKey>& grunt) {
    Samples out = Thud(0.45, 80, 35);
    Add(out, Hiss(0.3, seed, 700, 0.7, [](double u) { return std::exp(-u * 5.0); }), 0.0, 0.7);
    Add(out, Clatter(seed + 3, 5, 0.6), 0.12, 0.6);
    Add(out, Voice(grunt, seed + 7), 0.02, 0.5);
    return Level(out, 0.9);
}

Samples Booster(int step) {
    const double seconds = 1.2;
    Noise n(uint32_t(900 + step));
    Band band(300, 2);
    Samples out(Count(seconds));
    double phase = 0;
    // 1.26 is close to the cube root of 2, a third of an octave: steps 0, 1 and 2 end at 900, 1134
    // and about 1429 Hz.
    const double top = 900.0 * std::pow(1.26, step);
    for (size_t i = 0; i < out.size(); ++i) {
        const double u = double(i) / double(out.size());
        if (i % 64 == 0) band.Tune(300 + 2400 * u, 2);
        phase += kTau * (top * 0.4 + top * 0.6 * u) / kRate;
        const double env = std::sin(3.14159 * u);
        out[i] = float((band(n.Next()) + 0.12 * std::sin(phase)) * env);
    }
    return Level(out, 0.7);
}

struct Sound {
    std::string path;
    Samples samples;
};

// A one-shot starts and stops without a click.
Samples Faded(Samples s) {
    // 2 ms in and 12 ms out, each limited to a quarter of the sound so that they can't overlap.
    // With fewer than 4 samples both are 0, and the loops with their division are skipped.
    const size_t in = std::min(Count(0.002), s.size() / 4), out = std::min(Count(0.012), s.size() / 4);
    for (size_t i = 0; i < in; ++i) s[i] = float(s[i] * double(i) / double(in));
    for (size_t i = 0; i < out; ++i) s[s.size() - 1 - i] = float(s[s.size() - 1 - i] * double(i) / double(out));
    return s;
}

std::vector<Sound> AllSounds() {
    std::vector<Sound> s;
    // One-shots pass through Faded. The loops must not, as a fade at each end would be heard as a
    // gap in every round.
    auto add = [&](const std::string& path, Samples samples) { s.push_back({path, Faded(std::move(samples))}); };
    // Played looping while the skater rolls, grinds or walks.
    auto loop = [&](const std::string& path, Samples samples) { s.push_back({path, std::move(samples)}); };
    const std::vector<double> rail = {1830, 2710, 4150};

    add("skating/ollie.wav", Level([] {
            Samples pop = Hiss(0.02, 3, 3500, 0.8, [](double u) { return 1.0 - u; });
            Add(pop, Knock(620, 6, 4, 0.09), 0.004, 1.0);
            Add(pop, Hiss(0.25, 5, 1200, 0.6, [](double u) { return std::sin(3.14159 * u) * 0.25; }), 0.03);
            return pop;
        }(), 0.8));
    Samples offBalance = Landing(kConcrete, 10);
    Add(offBalance, Hiss(0.3, 11, 900, 0.7, [](double u) { return std::exp(-u * 3.0); }), 0.05, 0.5);
    Add(offBalance, Voice({{0, kU, 150, 0}, {0.05, kU, 140, 1}, {0.25, kO, 110, 0}}, 12), 0.08, 0.6);
    add("skating/land_off_balance.wav", Level(offBalance, 0.85));
    Samples clank = Ring(0.45, {1480, 2330, 3600}, 8.0);
    Add(clank, Knock(2000, 3, 13, 0.04), 0.0, 0.8);
    add("skating/start_grind.wav", Level(clank, 0.8));
    Samples clack = Knock(700, 4, 14, 0.1);
    Add(clack, Hiss(0.3, 15, 800, 1.0, [](double u) { return (1.0 - u) * 0.4; }), 0.02);
    add("skating/start_slide.wav", Level(clack, 0.75));
    Samples exitGrind = Knock(900, 3, 16, 0.08);
    Add(exitGrind, Ring(0.3, {1480, 2330}, 12.0), 0.0, 0.4);
    add("skating/exit_grind.wav", Level(exitGrind, 0.7));
    Samples exitSlide = Knock(650, 5, 17, 0.1);
    Add(exitSlide, Hiss(0.12, 18, 700, 0.9, [](double u) { return (1.0 - u) * 0.3; }), 0.04);
    add("skating/exit_slide.wav", Level(exitSlide, 0.7));
    const std::vector<std::vector<VoiceKey>> grunts = {
        {{0, kO, 140, 0}, {0.04, kO, 135, 1}, {0.22, kU, 100, 0}},
        {{0, kA, 170, 0}, {0.04, kA, 180, 1}, {0.3, kU, 120, 0}},
        {{0, kU, 130, 0}, {0.05, kO, 125, 1}, {0.2, kO, 95, 0}},
        {{0, kAe, 190, 0}, {0.05, kA, 200, 1}, {0.35, kO, 130, 0}},
        {{0, kE, 160, 0}, {0.04, kA, 150, 1}, {0.25, kU, 110, 0}}};
    for (int k = 0; k < 5; ++k)
        add("skating/crash_" + std::to_string(k + 1) + ".wav", Crash(uint32_t(20 + 10 * k), grunts[size_t(k)]));
    Samples cash = Knock(3000, 2, 70, 0.03);
    Add(cash, Ring(0.5, {1318.5, 2637, 3951}, 5.0), 0.03, 0.8);
    Add(cash, Ring(0.7, {1760, 3520, 5274}, 4.0), 0.12, 0.9);
    add("skating/cash_for_trick.wav", Level(cash, 0.8));
    add("skating/cool_trick_voice_1.wav",
        Level(Voice({{0, kI, 180, 0}, {0.05, kI, 190, 1}, {0.18, kE, 210, 1}, {0.45, kA, 170, 0.9}, {0.6, kA, 150, 0}}, 71),
              0.8));  // "yeah!"
    add("skating/cool_trick_voice_2.wav",
        Level(Voice({{0, kU, 220, 0}, {0.06, kU, 240, 1}, {0.35, kO, 330, 1}, {0.6, kO, 300, 0}}, 72), 0.8));  // "woo!"
    add("skating/cool_trick_voice_3.wav", Level([] {
            Samples sweet = Hiss(0.14, 73, 6000, 1.5, [](double u) { return std::sin(3.14159 * u) * 0.5; });
            Add(sweet, Voice({{0, kU, 190, 0}, {0.05, kI, 200, 1}, {0.3, kI, 180, 0.9}, {0.38, kI, 170, 0}}, 74), 0.12);
            Add(sweet, Hiss(0.03, 75, 3000, 1, [](double u) { return 1.0 - u; }), 0.52, 0.6);
            return sweet;
        }(), 0.8));  // "sweet!"
    add("skating/change_direction.wav", Level(Hiss(0.3, 80, 1600, 1.2, [](double u) { return std::sin(3.14159 * u); }), 0.6));
    Samples push = Hiss(0.3, 81, 900, 0.5, [](double u) { return std::sin(3.14159 * u) * (1.0 - 0.5 * u); });
    add("skating/push.wav", Level(push, 0.55));
    // Level took a copy, so push still holds the raw hiss, and the board's ring is mixed against
    // that.
    Samples pushWood = push;
    Add(pushWood, Ring(0.25, {170, 340}, 14.0), 0.05, 0.3);
    add("skating/push_wood.wav", Level(pushWood, 0.55));
    Samples down = Knock(750, 4, 82, 0.09);
    Add(down, Thud(0.15, 110, 60), 0.0, 0.5);
    add("skating/put_board_down.wav", Level(down, 0.75));
    add("skating/pick_board_up.wav", Level(Clatter(83, 3, 0.15), 0.6));
    Samples wall = Thud(0.4, 70, 35);
    Add(wall, Knock(400, 2, 84, 0.1), 0.0, 0.8);
    Add(wall, Voice({{0, kU, 140, 0}, {0.04, kO, 130, 1}, {0.2, kU, 100, 0}}, 85), 0.03, 0.5);
    add("skating/hit_wall.wav", Level(wall, 0.85));
    Samples sign = Ring(1.0, {410, 1033, 1729, 2520}, 3.0);
    Add(sign, Knock(1200, 2, 86, 0.03), 0.0, 0.6);
    add("skating/hit_sign.wav", Level(sign, 0.8));
    add("skating/fall_1.wav",
        Level(Voice({{0, kA, 420, 0}, {0.08, kA, 440, 1}, {0.9, kA, 300, 0.9}, {1.3, kO, 220, 0}}, 90, 0.12), 0.8));
    add("skating/fall_2.wav",
        Level(Voice({{0, kAe, 500, 0}, {0.06, kAe, 520, 1}, {0.8, kA, 360, 1}, {1.2, kA, 260, 0}}, 91, 0.12), 0.8));
    add("skating/fall_3.wav",
        Level(Voice({{0, kO, 300, 0}, {0.1, kA, 330, 1}, {0.5, kA, 380, 1}, {1.1, kO, 240, 0}}, 92, 0.12), 0.8));
    loop("skating/skid.wav", Scrape(2600, 1.5, {1150}, 100, 0.4));
    loop("skating/skid_wood.wav", Scrape(1400, 1.2, {620}, 101, 0.5));
    loop("skating/skid_metal.wav", Scrape(3200, 2.0, {1500, 2250}, 102, 0.3));
    add("skating/water_splash.wav", SplashSound(1.0, 110, 1.0));
    add("skating/splash.wav", SplashSound(0.6, 111, 0.5));
    add("skating/lava_splash.wav", Sizzle(1.2, 112));
    // Strokes at 0.1 and 0.7 s in a 1.3 s buffer. Seamless leaves 1.2 s, so the next round's first
    // stroke again comes 0.6 s after the last.
    loop("skating/swim.wav", Level(Seamless([] {
                                      Samples swim(Count(1.3), 0.0f);
                                      for (int k = 0; k < 2; ++k)
                                          Add(swim, Hiss(0.5, 113 + uint32_t(k), 900, 0.6,
                                                         [](double u) { return std::sin(3.14159 * u); }),
                                              0.1 + 0.6 * k, 0.7);
                                      return swim;
                                  }(), 0.1),
                                  0.45));
    for (int k = 0; k < 3; ++k) add("skating/booster_" + std::to_string(k + 1) + ".wav", Booster(k));
    Samples buzz(Count(0.35));
    for (size_t i = 0; i < buzz.size(); ++i) {
        const double t = double(i) / kRate;
        // A 120 Hz square wave that fades over the last 25 ms. It isn't passed through Level, so
        // 0.4 is also its final peak.
        buzz[i] = float((std::fmod(t * 120.0, 1.0) < 0.5 ? 1.0 : -1.0) * 0.4 * std::min(1.0, (0.35 - t) * 40.0));
    }
    add("skating/buzz.wav", buzz);

    struct Kind {
        const char* name;
        const Surface* surface;
        double grindHz, slideHz;
    };
    const Kind kinds[] = {{"concrete", &kConcrete, 900, 650}, {"wood", &kWood, 520, 420}, {"metal", &kMetal, 2400, 1100}};
    uint32_t seed = 200;
    for (const Kind& k : kinds) {
        seed += 20;
        auto path = [&](const char* what) { return std::string("skating/") + k.name + "/" + what + "_" + k.name + ".wav"; };
        loop(path("skate"), Rolling(*k.surface, seed));
        loop(path("slide"), Scrape(k.slideHz, 0.9, {}, seed + 1, 0.6));
        // Metal squeals at the rail's three partials; the others get one at 1.3 times the grind's
        // centre, 1170 Hz for concrete and 676 Hz for wood.
        loop(path("grind"), Scrape(k.grindHz, 1.8, k.surface == &kMetal ? rail : std::vector<double>{k.grindHz * 1.3},
                                  seed + 2, 0.5));
        add(path("land"), Landing(*k.surface, seed + 3));
    }
    loop("walking/walk_concrete.wav", Steps(1.0, 1400, 0.8, 0.02, 300, 1.0));
    loop("walking/run_concrete.wav", Steps(0.6, 1300, 0.8, 0.02, 301, 1.2));
    loop("walking/walk_wood.wav", Steps(1.0, 260, 3.0, 0.06, 302, 1.0));
    loop("walking/run_wood.wav", Steps(0.6, 240, 3.0, 0.06, 303, 1.2));
    loop("walking/walk_metal.wav", Steps(1.0, 950, 9.0, 0.15, 304, 1.0));
    loop("walking/run_metal.wav", Steps(0.6, 900, 9.0, 0.15, 305, 1.2));
    loop("walking/walk_water.wav", Steps(1.0, 1800, 0.7, 0.25, 306, 1.0));
    loop("walking/run_water.wav", Steps(0.6, 1700, 0.7, 0.25, 307, 1.2));

    // The monkey: hoots climbing to a shriek, chatter, a raspberry, a laugh, a call.
    auto hoots = [](int count, double from, double step, uint32_t seed) {
        Samples out;
        for (int k = 0; k < count; ++k) {
            // Each hoot lasts 0.22 s and starts 0.24 s after the last. A step of 60 from 320
            // climbs 320, 380, 440, 500; a step of 0 stays on one note.
            const double p = from + step * k;
            Add(out, Voice({{0, kU, p, 0}, {0.04, kU, p * 1.1, 1}, {0.16, kO, p * 1.3, 0.8}, {0.22, kO, p, 0}}, seed + uint32_t(k)),
                0.24 * k);
        }
        return out;
    };
    add("monkey/taunt_a.wav", Level(hoots(4, 320, 60, 400), 0.8));
    add("monkey/taunt_b.wav", Level(hoots(7, 520, 0, 410), 0.8));
    // A breath of 0.9 instead of the usual 0.05 brings the noise nearly up to the buzz and makes
    // the raspberry.
    add("monkey/taunt_c.wav",
        Level(Voice({{0, kU, 260, 0}, {0.05, kU, 250, 1}, {0.5, kU, 240, 1}, {0.6, kU, 200, 0}}, 420, 0.9), 0.7));
    Samples laugh;
    for (int k = 0; k < 5; ++k)
        Add(laugh, Voice({{0, kA, 420, 0}, {0.03, kA, 440, 1}, {0.11, kAe, 400, 0}}, 430 + uint32_t(k), 0.3), 0.14 * k);
    add("monkey/taunt_d.wav", Level(laugh, 0.8));
    add("monkey/taunt_e.wav",
        Level(Voice({{0, kO, 300, 0}, {0.1, kO, 320, 1}, {0.4, kA, 600, 1}, {0.8, kA, 700, 0.8}, {1.0, kA, 500, 0}}, 440), 0.8));
    return s;
}

}  // namespace

bool WriteSkaterSounds(const std::string& dataFolder) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(dataFolder) / "sounds";
    std::error_code ec;
    // Parents are made along with each path, so skating needs no entry of its own. Passing an
    // error code keeps a failure from throwing.
    for (const char* sub : {"skating/concrete", "skating/wood", "skating/metal", "walking", "monkey"})
        fs::create_directories(root / sub, ec);
    bool ok = true;
    for (const Sound& s : AllSounds()) {
        const bool written = WriteWave((root / s.path).string(), s.samples, kSampleRate);
        if (!written) std::fprintf(stderr, "datakit: cannot write the sound %s\n", s.path.c_str());
        // Carries on after a failure, so one run names each file that couldn't be written.
        ok &= written;
    }
    return ok;
}

}  // namespace datakit
