#include "launcher/LzoStream.h"

#include <algorithm>
#include <memory>

namespace {

constexpr size_t kWindow = 64 * 1024;  // a power of two above the farthest match
constexpr size_t kChunk = 16 * 1024;   // pushed out whole; divides the window
constexpr size_t kInput = 64 * 1024;
// The distances of the block's two- and three-byte forms.
constexpr uint64_t kM2MaxOffset = 0x0800;
constexpr uint64_t kM4Base = 0x4000;

class Unpacker {
public:
    Unpacker(const LzoSource& source, uint64_t packed, uint64_t unpacked, const LzoSink& sink)
        : m_source(source), m_sink(sink), m_packed(packed), m_unpacked(unpacked),
          m_window(new uint8_t[kWindow]), m_input(new uint8_t[kInput]) {}

    bool Run();

private:
    bool Byte(uint64_t& b) {
        if (m_inAt == m_inEnd) {
            if (m_consumed >= m_packed) return false;
            const uint64_t want = std::min<uint64_t>(kInput, m_packed - m_consumed);
            const int64_t got = m_source(m_input.get(), size_t(want));
            if (got <= 0 || uint64_t(got) > want) return false;
            m_consumed += uint64_t(got);
            m_inAt = 0;
            m_inEnd = size_t(got);
        }
        b = m_input[m_inAt++];
        return true;
    }
    // A run length continued by zero bytes (each worth 255) and a last byte added to base.
    bool Extended(uint64_t& t, uint64_t base) {
        uint64_t b = 0;
        if (!Byte(b)) return false;
        while (b == 0) {
            t += 255;
            if (t > m_unpacked || !Byte(b)) return false;
        }
        t += base + b;
        return true;
    }
    bool Put(uint8_t b) {
        if (m_out >= m_unpacked) return false;
        m_window[size_t(m_out % kWindow)] = b;
        ++m_out;
        return m_out % kChunk != 0 || m_sink(&m_window[size_t((m_out - kChunk) % kWindow)], kChunk);
    }
    bool Literals(uint64_t n) {
        for (uint64_t b = 0; n > 0; --n)
            if (!Byte(b) || !Put(uint8_t(b))) return false;
        return true;
    }
    bool Copy(uint64_t distance, uint64_t n) {
        if (distance == 0 || distance > m_out || distance > kWindow) return false;
        for (; n > 0; --n)
            if (!Put(m_window[size_t((m_out - distance) % kWindow)])) return false;
        return true;
    }

    const LzoSource& m_source;
    const LzoSink& m_sink;
    const uint64_t m_packed, m_unpacked;
    std::unique_ptr<uint8_t[]> m_window, m_input;
    size_t m_inAt = 0, m_inEnd = 0;
    uint64_t m_consumed = 0;  // packed bytes taken from the source
    uint64_t m_out = 0;       // unpacked bytes made
};

// The block's grammar, step by step as the format defines it: a literal run, then matches, each
// followed by up to three literals (the low two bits of the match's state byte) or a new run.
bool Unpacker::Run() {
    uint64_t t = 0, b = 0, c = 0, state = 0;
    if (!Byte(t)) return false;
    if (t > 17) {
        t -= 17;
        if (t < 4) goto match_next;
        if (!Literals(t)) return false;
        goto first_literal_run;
    }
    goto instruction;
    for (;;) {
        if (!Byte(t)) return false;
    instruction:
        if (t >= 16) goto match;
        if (t == 0 && !Extended(t, 15)) return false;
        if (!Literals(t + 3)) return false;
    first_literal_run:
        if (!Byte(t)) return false;
        if (t >= 16) goto match;
        if (!Byte(b) || !Copy(1 + kM2MaxOffset + (t >> 2) + (b << 2), 3)) return false;
        state = t & 3;
        goto match_done;
        for (;;) {
        match:
            if (t >= 64) {
                if (!Byte(b) || !Copy(1 + ((t >> 2) & 7) + (b << 3), (t >> 5) + 1)) return false;
                state = t & 3;
            } else if (t >= 32) {
                t &= 31;
                if (t == 0 && !Extended(t, 31)) return false;
                if (!Byte(b) || !Byte(c) || !Copy(1 + (b >> 2) + (c << 6), t + 2)) return false;
                state = b & 3;
            } else if (t >= 16) {
                uint64_t back = (t & 8) << 11;
                t &= 7;
                if (t == 0 && !Extended(t, 7)) return false;
                if (!Byte(b) || !Byte(c)) return false;
                back += (b >> 2) + (c << 6);
                if (back == 0) goto end_of_block;
                if (!Copy(back + kM4Base, t + 2)) return false;
                state = b & 3;
            } else {
                if (!Byte(b) || !Copy(1 + (t >> 2) + (b << 2), 2)) return false;
                state = t & 3;
            }
        match_done:
            t = state;
            if (t == 0) break;
        match_next:
            if (!Literals(t) || !Byte(t)) return false;
        }
    }
end_of_block:
    // Every packed byte used, exactly the announced size made; then the last part goes out.
    if (m_inAt != m_inEnd || m_consumed != m_packed || m_out != m_unpacked) return false;
    const size_t rest = size_t(m_out % kChunk);
    return rest == 0 || m_sink(&m_window[size_t((m_out - rest) % kWindow)], rest);
}

}  // namespace

bool LzoUnpackStream(const LzoSource& source, uint64_t packedSize, uint64_t unpackedSize, const LzoSink& sink) {
    Unpacker unpacker(source, packedSize, unpackedSize, sink);
    return unpacker.Run();
}
