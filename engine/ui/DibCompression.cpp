/*
 * Packs a string of bytes into a bit stream in which the code for a byte depends on the byte
 * before it, and unpacks it again. The encoder works in two passes: the first counts which bytes
 * follow which and picks a table size for each context, the second writes the codes. All 256
 * tables go out ahead of the data, so the decoder has them complete before it reads a code and
 * never adapts them. The stream has no markers, so both sides must agree on the order and width of
 * each field.
 */
#include "engine/ui/DibCompression.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : m_out(out) { m_out.clear(); }
    void Put(uint32_t value, uint32_t bits) {
        // Bit 0 of the value goes out first, and a zero byte is added only when the position
        // enters it. Put(5, 3) on an empty stream leaves one byte holding 5.
        for (uint32_t i = 0; i < bits; ++i, ++m_pos) {
            if ((m_pos >> 3) >= m_out.size()) m_out.push_back(0);
            if ((value >> i) & 1) m_out[m_pos >> 3] = uint8_t(m_out[m_pos >> 3] | (1u << (m_pos & 7)));
        }
    }
    uint32_t Bits() const { return m_pos; }

private:
    std::vector<uint8_t>& m_out;
    uint32_t m_pos = 0;
};

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size, uint32_t limit) : m_data(data), m_size(size), m_limit(limit) {
        // Never read past the bytes that are there, whatever the stored count says.
        const uint64_t available = uint64_t(size) * 8;
        if (m_limit > available) m_truncated = true;
    }
    // A field of up to 8 bits from at most two byte loads; false when it would reach past the
    // stored bit count.
    bool Get(uint32_t bits, uint32_t& value) {
        // A failed read leaves the position where it was. Past this test a field of at least one
        // bit starts inside the data, so m_data[at] exists.
        if (uint64_t(m_pos) + bits > m_limit || m_truncated) return false;
        value = 0;
        if (bits == 0) return true;
        const size_t at = m_pos >> 3;
        uint32_t window = m_data[at];
        if (at + 1 < m_size) window |= uint32_t(m_data[at + 1]) << 8;
        // With the position at 5, an 8-bit field takes bits 5 to 12: three from the first byte and
        // five from the next.
        value = (window >> (m_pos & 7)) & ((1u << bits) - 1);
        m_pos += bits;
        return true;
    }
    bool AtEnd() const { return m_pos >= m_limit; }

private:
    const uint8_t* m_data;
    size_t m_size;
    uint32_t m_limit;
    uint32_t m_pos = 0;
    bool m_truncated = false;
};

// 18 + 255, the most that the widest form in PutRun can hold; the encoder splits longer runs.
constexpr uint32_t kMaxRun = 273;

// A 0 in one field says that a wider field follows: 3 is written as 3 in 2 bits, 10 as 0 then 7 in
// 4 bits, 100 as 0, 0, then 82 in 8 bits. r must be at least 1, since 0 would read as that sign.
void PutRun(BitWriter& w, uint32_t r) {
    if (r <= 3) {
        w.Put(r, 2);
    } else if (r <= 18) {
        w.Put(0, 2);
        w.Put(r - 3, 4);
    } else {
        w.Put(0, 2);
        w.Put(0, 4);
        w.Put(r - 18, 8);
    }
}

struct ContextStats {
    uint32_t count[256];
    uint8_t order[256];
    uint32_t n;
    uint32_t cost[5];
    int8_t position[256];  // position of a byte in the table, -1 when not in it
};

}  // namespace

uint32_t EncodeContextCoded(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    if (!data || size == 0) return 0;
    auto stats = std::make_unique_for_overwrite<ContextStats[]>(256);  // every field is set below
    for (int c = 0; c < 256; ++c) std::fill(std::begin(stats[c].count), std::end(stats[c].count), 0u);
    std::array<uint32_t, 256> entries{};
    for (size_t i = 1; i < size; ++i) {
        stats[data[i - 1]].count[data[i]]++;
        if (data[i] != data[i - 1]) entries[data[i]]++;
    }
    for (int c = 0; c < 256; ++c) {
        ContextStats& s = stats[c];
        // A stretch of repeats is coded as one symbol plus a run length, so the count of repeats
        // gives way to how often c is entered from another byte. In B A A A A B the three pairs A
        // A count as 1.
        s.count[c] = entries[c];
        std::fill(std::begin(s.position), std::end(s.position), int8_t(-1));
        s.n = 0;
        if (std::all_of(std::begin(s.count), std::end(s.count), [](uint32_t v) { return v == 0; }))
            continue;  // a context that never occurs: an empty table is cheapest
        // Largest count first, lower byte value first among equal counts: the bytes that occur,
        // sorted, then all others in increasing order.
        int used = 0;
        uint64_t total = 0;
        for (int b = 0; b < 256; ++b) {
            if (s.count[b]) s.order[used++] = uint8_t(b);
            total += s.count[b];
        }
        std::stable_sort(s.order, s.order + used, [&](uint8_t a, uint8_t b) { return s.count[a] > s.count[b]; });
        for (int b = 0, k = used; b < 256; ++b)
            if (!s.count[b]) s.order[k++] = uint8_t(b);
        for (uint32_t n = 0; n <= 4; ++n) {
            const uint32_t m = (1u << n) - 1;
            uint64_t inTable = 0;
            for (uint32_t k = 0; k < m; ++k) inTable += s.count[s.order[k]];
            const uint64_t escaped = total - inTable - s.count[s.order[m]];
            const uint64_t cost = n * inTable + 8 * escaped + 8 * (1u << n);
            s.cost[n] = uint32_t(std::min<uint64_t>(cost, UINT32_MAX));
            // The strict comparison keeps the smaller table on a tie. The choice affects only the
            // length of the stream, as the decoder reads n from it.
            if (s.cost[n] < s.cost[s.n]) s.n = n;
        }
        for (uint32_t k = 0; k < (1u << s.n) - 1; ++k) s.position[s.order[k]] = int8_t(k);
    }

    BitWriter w(out);
    for (int c = 0; c < 256; ++c) {
        w.Put(stats[c].n, 3);
        for (uint32_t k = 0; k < (1u << stats[c].n) - 1; ++k) w.Put(stats[c].order[k], 8);
    }
    w.Put(data[0], 8);
    for (size_t i = 1; i < size;) {
        const uint8_t prev = data[i - 1], cur = data[i];
        const ContextStats& s = stats[prev];
        // The all-ones code is reserved for the escape, so n = 3 gives 7 table entries, codes 0 to
        // 6, and escape 7. With n = 0 the escape takes no bits and the literal stands alone.
        const uint32_t escape = (1u << s.n) - 1;
        if (s.position[cur] >= 0) {
            w.Put(uint32_t(s.position[cur]), s.n);
        } else {
            w.Put(escape, s.n);
            w.Put(cur, 8);
        }
        // The run length follows whether the byte came from the table or as a literal. The input 5
        // 5 5 takes 768 bits of empty tables, 8 for the first byte, 8 for a literal and 2 for the
        // run of 2: 786 bits.
        if (cur == prev) {
            uint32_t r = 1;
            while (r < kMaxRun && i + r < size && data[i + r] == prev) ++r;
            PutRun(w, r);
            i += r;
        } else {
            ++i;
        }
    }
    return w.Bits();
}

int64_t DecodeContextCoded(const uint8_t* stream, size_t streamSize, uint32_t bitCount, uint8_t* out,
                           size_t capacity) {
    if (bitCount == 0) return 0;
    if (!stream || !out) return -1;
    BitReader r(stream, streamSize, bitCount);
    uint8_t table[256][16];
    uint8_t length[256];
    for (int c = 0; c < 256; ++c) {
        uint32_t n;
        // A size above 4 would need more entries than a row of table has.
        if (!r.Get(3, n) || n > 4) return -1;
        length[c] = uint8_t(n);
        for (uint32_t k = 0; k < (1u << n) - 1; ++k) {
            uint32_t v;
            if (!r.Get(8, v)) return -1;
            table[c][k] = uint8_t(v);
        }
    }
    uint32_t first;
    if (!r.Get(8, first) || capacity < 1) return -1;
    size_t produced = 0;
    out[produced++] = uint8_t(first);
    uint8_t prev = uint8_t(first);
    while (!r.AtEnd()) {
        const uint32_t n = length[prev];
        const uint32_t escape = (1u << n) - 1;
        uint32_t k = 0;
        // With an empty table k stays 0 and equals the escape, so the literal is read next, just
        // as the encoder wrote it.
        if (n && !r.Get(n, k)) return -1;
        uint32_t symbol;
        if (k < escape) {
            symbol = table[prev][k];
        } else if (!r.Get(8, symbol)) {
            return -1;
        }
        if (symbol != prev) {
            if (produced >= capacity) return -1;
            out[produced++] = uint8_t(symbol);
            prev = uint8_t(symbol);
            continue;
        }
        uint32_t run, q, t;
        if (!r.Get(2, run)) return -1;
        if (run == 0) {
            if (!r.Get(4, q)) return -1;
            if (q) {
                run = q + 3;
            } else {
                if (!r.Get(8, t)) return -1;
                run = t + 18;
            }
        }
        // produced never exceeds capacity, so the subtraction cannot wrap.
        if (run > capacity - produced) return -1;
        std::fill(out + produced, out + produced + run, prev);
        produced += run;
    }
    return int64_t(produced);
}
