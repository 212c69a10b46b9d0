#include "engine/render/SpanBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/Lanes.h"

namespace {

// Depths compare as their bit patterns, which orders the positive values that occur and keeps
// NaN from breaking the order.
int32_t Bits(float z) { return std::bit_cast<int32_t>(z); }
bool Greater(float a, float b) { return Bits(a) > Bits(b); }
float MaxZ(float a, float b) { return Greater(a, b) ? a : b; }
float MinZ(float a, float b) { return Greater(a, b) ? b : a; }

}  // namespace

void SpanBuffer::Resize(uint32_t height) {
    m_rows.resize(height);
    for (Row& row : m_rows) row.clear();
    m_bands.assign(height, Bands{});
}

void SpanBuffer::MoveEnd(Bands& bands, int32_t from, int32_t to) {
    // The first band wholly right of a node's end, in every lane: 0 to kBands (none).
    const auto firstRight = [](int32_t end) {
        return _mm_set1_epi16(int16_t(end < 0 ? 0 : std::min((end >> kBandShift) + 1, kBands)));
    };
    // Band b counts a node when b is at or past the first band right of its end: one more where
    // only the new end counts, one fewer where only the old one did.
    const __m128i gone = firstRight(from), come = firstRight(to);
    __m128i b = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    for (int32_t i = 0; i < kBands; i += 8) {
        __m128i* at = reinterpret_cast<__m128i*>(bands.count + i);
        // cmpgt(first, b) is all ones (-1) where b is before the first band counted.
        const __m128i before = _mm_cmpgt_epi16(come, b), beforeOld = _mm_cmpgt_epi16(gone, b);
        _mm_store_si128(at, _mm_add_epi16(_mm_load_si128(at), _mm_sub_epi16(before, beforeOld)));
        b = _mm_add_epi16(b, _mm_set1_epi16(8));
    }
}

void SpanBuffer::AllocatePool(size_t nodes) {
    if (m_poolSize == 0) m_poolSize = nodes;
    Reset();  // nodes handed out before belong to no row now
}

void SpanBuffer::Reset() {
    // The rows keep their arrays' storage from frame to frame.
    for (Row& row : m_rows) row.clear();
    std::fill(m_bands.begin(), m_bands.end(), Bands{});
    m_used = 0;
}

int32_t SpanBuffer::NewNode(int32_t x0, int32_t x1) {
    if (x0 > x1 || m_used >= m_poolSize) return -1;
    return int32_t(m_used++);
}

void SpanBuffer::Row::Insert(size_t at) {
    const size_t room = storage.size() - first - count;
    if (first == 0 && room == 0) {
        // Twice the size, the entries in the middle again.
        std::vector<RowEntry> grown(std::max<size_t>(16, storage.size() * 2));
        const size_t start = (grown.size() - count - 1) / 2;
        std::copy(data(), data() + at, grown.data() + start);
        std::copy(data() + at, data() + count, grown.data() + start + at + 1);
        storage.swap(grown);
        first = start, ++count;
        return;
    }
    RowEntry* e = data();
    if (first > 0 && (at < count - at || room == 0)) {
        std::memmove(static_cast<void*>(e - 1), e, at * sizeof(RowEntry));
        --first;
    } else {
        std::memmove(static_cast<void*>(e + at + 1), e + at, (count - at) * sizeof(RowEntry));
    }
    ++count;
}

void SpanBuffer::Row::Erase(size_t from, size_t to) {
    RowEntry* e = data();
    const size_t gone = to - from;
    if (from < count - to) {
        std::memmove(static_cast<void*>(e + gone), e, from * sizeof(RowEntry));
        first += gone;
    } else {
        std::memmove(static_cast<void*>(e + from), e + to, (count - to) * sizeof(RowEntry));
    }
    count -= gone;
}

std::vector<SpanNode> SpanBuffer::RowSpans(uint32_t row) const {
    std::vector<SpanNode> out;
    if (row >= m_rows.size()) return out;
    const Row& list = m_rows[row];
    const RowEntry* entries = list.data();
    for (size_t i = 0; i < list.size(); ++i) {
        const RowEntry& n = entries[i];
        out.push_back(SpanNode{n.x0, n.x1, n.z0, n.z1, n.dz, n.d0, n.d1, n.dd, i + 1 < list.size() ? entries[i + 1].node : -1});
    }
    return out;
}

size_t SpanBuffer::SpanCount() const {
    size_t n = 0;
    for (const Row& row : m_rows) n += row.size();
    return n;
}

bool SpanBuffer::Draw(int32_t row, int32_t xStart, int32_t xEnd, const SpanDepths& depths, bool write,
                      SpanFiller fill) {
    if (FreeNodes() <= kReserve || xEnd < xStart) return false;
    if (row < 0 || size_t(row) >= m_rows.size()) return false;
    Row& list = m_rows[size_t(row)];
    Bands& bands = m_bands[size_t(row)];
    const int32_t spanEnd = xEnd;
    const float dz = depths.dz, zEnd = depths.zRight;
    const float dd = depths.dDepth, dEnd = depths.depthRight;
    int32_t xs = xStart;
    float zs = depths.zLeft;      // 1/w of what remains of the span, at xs
    float ds = depths.depthLeft;  // and its depth
    bool drew = false;

    // The walk starts at the first node that ends at or after the span's start: the row is sorted
    // and its nodes do not overlap, so their ends rise. It is searched for among those ending in
    // the start's band only (those before end left of it, those after right of it).
    size_t pos = 0, past = list.size();
    if (xs >= 0 && list.size() <= 0xFFFF) {
        const int32_t band = std::min(xs >> kBandShift, kBands - 1);
        pos = bands.count[band];
        if (band + 1 < kBands) past = bands.count[band + 1];
        // A triangle's next span is most likely on the next row near this column: its nodes are
        // fetched while this span is drawn, the first read of each row being a cache miss.
        if (size_t(row) + 1 < m_rows.size() && m_rows[size_t(row) + 1].size() != 0) {
            const Row& next = m_rows[size_t(row) + 1];
            const char* at = reinterpret_cast<const char*>(
                next.data() + std::min<size_t>(m_bands[size_t(row) + 1].count[band], next.size()));
            __builtin_prefetch(at);
            __builtin_prefetch(at + 64);
            __builtin_prefetch(at + 128);
            __builtin_prefetch(at + 192);
        }
    }
    if (past > pos) {
        // Halving by selects rather than branches, whose outcomes would be guesses.
        const RowEntry* base = list.data() + pos;
        for (size_t n = past - pos; n > 1; n -= n / 2) base = base[n / 2].x1 < xs ? base + n / 2 : base;
        pos = size_t(base - list.data()) + (base->x1 < xs);
    }

    // The walk rewrites the row in place: the entries before out are settled, those from in on
    // not yet walked, and the gap between takes the new ones, so that the rest of the row moves
    // once a span rather than once for each node entered or taken out. Every change to the row's
    // entries keeps its bands' counts.
    size_t out = pos, in = pos;
    RowEntry* entries = list.data();  // again after each insertion
    size_t count = list.size();
    auto keep = [&]() __attribute__((always_inline)) {
        if (out != in) entries[out] = entries[in];
        ++out, ++in;
    };
    auto put = [&](const RowEntry& e) __attribute__((always_inline)) {
        if (out == in) {
            list.Insert(in);
            entries = list.data(), ++count;
            ++in;
        }
        entries[out++] = e;
        MoveEnd(bands, kNoEnd, e.x1);
    };
    auto drop = [&]() __attribute__((always_inline)) {
        MoveEnd(bands, entries[in].x1, kNoEnd);
        ++in;
    };
    auto setEnd = [&](RowEntry& e, int32_t x1) __attribute__((always_inline)) {
        MoveEnd(bands, e.x1, x1);
        e.x1 = x1;
    };
    auto finish = [&]() __attribute__((always_inline)) {
        if (in != out) list.Erase(out, in);
        return drew;
    };

    auto zAt = [&](int32_t x) __attribute__((always_inline)) { return x == spanEnd ? zEnd : zs + float(x - xs) * dz; };
    auto depthAt = [&](int32_t x) __attribute__((always_inline)) { return x == spanEnd ? dEnd : ds + float(x - xs) * dd; };
    auto draw = [&](int32_t a, int32_t b) __attribute__((always_inline)) {
        if (b > a) {
            fill(a, b);
            drew = true;
        }
    };
    // Enters a new node for [a, b) before the entry at in and draws it; false when the pool is dry.
    auto enter = [&](int32_t a, int32_t b) __attribute__((always_inline)) -> bool {
        const int32_t node = NewNode(a, b);
        if (node < 0) return false;
        put(RowEntry{a, b, zAt(a), zAt(b), dz, depthAt(a), depthAt(b), dd, node});
        draw(a, b);
        return true;
    };
    auto advanceTo = [&](int32_t x) __attribute__((always_inline)) {
        zs = zAt(x);
        ds = depthAt(x);
        xs = x;
    };

    while (in < count) {
        if (entries[in].x1 < xs) {
            keep();
            continue;
        }
        RowEntry& n = entries[in];
        if (n.x0 > xEnd) break;

        const float zr = zAt(xEnd);
        bool front;
        if (Greater(MinZ(zs, zr), MaxZ(n.z0, n.z1))) {
            front = true;
        } else if (Greater(MinZ(n.z0, n.z1), MaxZ(zs, zr))) {
            front = false;
        } else {
            const int32_t m = (std::max(xs, n.x0) + std::min(xEnd, n.x1)) / 2;
            const float zS = zs + float(m - xs) * dz, zN = n.z0 + float(m - n.x0) * n.dz;
            // An orthographic view gives every vertex the same 1/w; the depth decides there.
            front = Bits(zS) == Bits(zN) ? ds + float(m - xs) * dd < n.d0 + float(m - n.x0) * n.dd
                                         : Greater(zS, zN);
        }

        if (!write) {
            if (front) {
                if (xEnd <= n.x1) {
                    draw(xs, xEnd);
                    return drew;
                }
            } else {
                if (xs < n.x0) {
                    draw(xs, n.x0);
                    if (xEnd <= n.x1) return drew;
                } else if (xEnd <= n.x1) {
                    return drew;
                }
                advanceTo(n.x1);
            }
            keep();
            continue;
        }

        // Entering a node before this one moves it along the row: n is not read after that.
        if (front) {
            if (xs <= n.x0) {
                if (xEnd > n.x1) {
                    // Wholly covered: taken out of the row.
                    drop();
                    continue;
                }
                if (xEnd < n.x1) {
                    n.z0 += float(xEnd - n.x0) * n.dz;
                    n.d0 += float(xEnd - n.x0) * n.dd;
                    n.x0 = xEnd;
                    enter(xs, xEnd);
                    return finish();
                }
                n.x0 = xs, n.x1 = xEnd, n.z0 = zs, n.z1 = zAt(xEnd), n.dz = dz;
                n.d0 = ds, n.d1 = depthAt(xEnd), n.dd = dd;
                draw(xs, xEnd);
                return finish();
            }
            if (xEnd < n.x1) {
                // Split in three; refused as a whole when the pool cannot hold both new nodes.
                if (FreeNodes() < 2) return finish();
                const RowEntry old = n;
                const int32_t copy = NewNode(xEnd, old.x1);
                setEnd(n, xs);
                n.z1 = old.z1 - float(old.x1 - xs) * old.dz;
                n.d1 = old.d1 - float(old.x1 - xs) * old.dd;
                keep();
                enter(xs, xEnd);
                put(RowEntry{xEnd, old.x1, old.z0 + float(xEnd - old.x0) * old.dz, old.z1, old.dz,
                             old.d0 + float(xEnd - old.x0) * old.dd, old.d1, old.dd, copy});
                return finish();
            }
            const int32_t oldEnd = n.x1;
            n.z1 -= float(oldEnd - xs) * n.dz;
            n.d1 -= float(oldEnd - xs) * n.dd;
            setEnd(n, xs);
            keep();
            if (xEnd == oldEnd) {
                enter(xs, xEnd);
                return finish();
            }
            enter(xs, oldEnd);
            advanceTo(oldEnd);
            continue;
        }

        // Behind.
        const int32_t x0 = n.x0, x1 = n.x1;
        if (xs < x0) {
            enter(xs, x0);
            if (xEnd <= x1) return finish();
        } else if (xEnd <= x1) {
            return finish();
        }
        advanceTo(x1);
        keep();
    }
    if (write) enter(xs, xEnd);
    else draw(xs, xEnd);
    return finish();
}
