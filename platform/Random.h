// The C runtime's 15-bit generator: state = state * 214013 + 2531011, result = (state >> 16) & 0x7FFF.
// Every rand/srand of the game uses this one, never the C library's.
#pragma once

#include <cstdint>

namespace platform {

constexpr int RAND_MAXIMUM = 32767;

class Random15 {
public:
    explicit Random15(uint32_t seed = 1) : m_state(seed) {}
    void Seed(uint32_t seed) { m_state = seed; }
    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return int((m_state >> 16) & 0x7FFF);
    }
    uint32_t State() const { return m_state; }

private:
    uint32_t m_state;
};

// The process-wide generator (seeded 1 until srand is called, as the C runtime does).
Random15& GlobalRandom();
inline int rand() { return GlobalRandom().Next(); }
inline void srand(uint32_t seed) { GlobalRandom().Seed(seed); }

}  // namespace platform
