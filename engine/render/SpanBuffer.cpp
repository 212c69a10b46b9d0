#include "engine/render/SpanBuffer.h"

#include <algorithm>
#include <bit>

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
    for (std::vector<RowEntry>& row : m_rows) row.clear();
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
    if (m_pool.empty()) m_pool.resize(nodes);
    Reset();  // nodes handed out before belong to no row now
}

void SpanBuffer::Reset() {
    // The rows keep their arrays' storage from frame to frame.
    for (std::vector<RowEntry>& row : m_rows) row.clear();
    std::fill(m_bands.begin(), m_bands.end(), Bands{});
    m_used = 0;
}

int32_t SpanBuffer::NewNode(int32_t x0, int32_t x1, float z0, float z1, float dz, float d0, float d1, float dd) {
    if (x0 > x1 || m_used >= m_pool.size()) return -1;
    m_pool[m_used] = PoolNode{x0, x1, z0, z1, dz, d0, d1, dd};
    return int32_t(m_used++);
}

std::vector<SpanNode> SpanBuffer::RowSpans(uint32_t row) const {
    std::vector<SpanNode> out;
    if (row >= m_rows.size()) return out;
    const std::vector<RowEntry>& list = m_rows[row];
    for (size_t i = 0; i < list.size(); ++i) {
        const PoolNode& n = m_pool[size_t(list[i].node)];
        out.push_back(SpanNode{n.x0, n.x1, n.z0, n.z1, n.dz, n.d0, n.d1, n.dd, i + 1 < list.size() ? list[i + 1].node : -1});
    }
    return out;
}

size_t SpanBuffer::SpanCount() const {
    size_t n = 0;
    for (const std::vector<RowEntry>& row : m_rows) n += row.size();
    return n;
}

bool SpanBuffer::Draw(int32_t row, int32_t xStart, int32_t xEnd, const SpanDepths& depths, bool write,
                      SpanFiller fill) {
    if (FreeNodes() <= kReserve || xEnd < xStart) return false;
    if (row < 0 || size_t(row) >= m_rows.size()) return false;
    std::vector<RowEntry>& list = m_rows[size_t(row)];
    Bands& bands = m_bands[size_t(row)];
    // Every change to the row's entries keeps its bands' counts.
    auto insertEntry = [&](size_t at, RowEntry e) __attribute__((always_inline)) {
        list.insert(list.begin() + std::ptrdiff_t(at), e);
        MoveEnd(bands, kNoEnd, e.x1);
    };
    auto eraseEntry = [&](size_t at) __attribute__((always_inline)) {
        MoveEnd(bands, list[at].x1, kNoEnd);
        list.erase(list.begin() + std::ptrdiff_t(at));
    };
    auto setEnd = [&](size_t at, int32_t x1) __attribute__((always_inline)) {
        MoveEnd(bands, list[at].x1, x1);
        list[at].x1 = x1;
    };
    const int32_t spanEnd = xEnd;
    const float dz = depths.dz, zEnd = depths.zRight;
    const float dd = depths.dDepth, dEnd = depths.depthRight;
    int32_t xs = xStart;
    float zs = depths.zLeft;      // 1/w of what remains of the span, at xs
    float ds = depths.depthLeft;  // and its depth
    bool drew = false;

    auto zAt = [&](int32_t x) __attribute__((always_inline)) { return x == spanEnd ? zEnd : zs + float(x - xs) * dz; };
    auto depthAt = [&](int32_t x) __attribute__((always_inline)) { return x == spanEnd ? dEnd : ds + float(x - xs) * dd; };
    auto draw = [&](int32_t a, int32_t b) __attribute__((always_inline)) {
        if (b > a) {
            fill(a, b);
            drew = true;
        }
    };
    // Enters a new node for [a, b) at position at of the row and draws it; false when the pool
    // is dry.
    auto enter = [&](size_t at, int32_t a, int32_t b) __attribute__((always_inline)) -> bool {
        const int32_t node = NewNode(a, b, zAt(a), zAt(b), dz, depthAt(a), depthAt(b), dd);
        if (node < 0) return false;
        insertEntry(at, RowEntry{b, node});
        draw(a, b);
        return true;
    };
    auto advanceTo = [&](int32_t x) __attribute__((always_inline)) {
        zs = zAt(x);
        ds = depthAt(x);
        xs = x;
    };

    // pos is the current node's place; the node before it is the one a new piece follows. The
    // row is sorted and its nodes do not overlap, so their ends rise: the walk starts at the first
    // node that ends at or after the span's start, searched for among those ending in the start's
    // band only (those before end left of it, those after right of it).
    size_t pos = 0, past = list.size();
    if (xs >= 0 && list.size() <= 0xFFFF) {
        const int32_t band = std::min(xs >> kBandShift, kBands - 1);
        pos = bands.count[band];
        if (band + 1 < kBands) past = bands.count[band + 1];
    }
    pos = size_t(std::partition_point(list.begin() + std::ptrdiff_t(pos), list.begin() + std::ptrdiff_t(past),
                                      [&](const RowEntry& e) { return e.x1 < xs; }) -
                 list.begin());
    while (pos < list.size()) {
        if (list[pos].x1 < xs) {
            ++pos;
            continue;
        }
        const int32_t cur = list[pos].node;
        PoolNode& n = m_pool[size_t(cur)];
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
            ++pos;
            continue;
        }

        if (front) {
            if (xs <= n.x0) {
                if (xEnd > n.x1) {
                    // Wholly covered: taken out of the row.
                    eraseEntry(pos);
                    continue;
                }
                if (xEnd < n.x1) {
                    n.z0 += float(xEnd - n.x0) * n.dz;
                    n.d0 += float(xEnd - n.x0) * n.dd;
                    n.x0 = xEnd;
                    enter(pos, xs, xEnd);
                    return drew;
                }
                n.x0 = xs, n.x1 = xEnd, n.z0 = zs, n.z1 = zAt(xEnd), n.dz = dz;
                n.d0 = ds, n.d1 = depthAt(xEnd), n.dd = dd;
                list[pos].x1 = xEnd;
                draw(xs, xEnd);
                return drew;
            }
            if (xEnd < n.x1) {
                // Split in three; refused as a whole when the pool cannot hold both new nodes.
                if (FreeNodes() < 2) return drew;
                const PoolNode old = n;
                const int32_t copy = NewNode(xEnd, old.x1, old.z0 + float(xEnd - old.x0) * old.dz, old.z1, old.dz,
                                             old.d0 + float(xEnd - old.x0) * old.dd, old.d1, old.dd);
                insertEntry(pos + 1, RowEntry{old.x1, copy});
                PoolNode& left = m_pool[size_t(cur)];
                left.x1 = xs;
                setEnd(pos, xs);
                left.z1 = old.z1 - float(old.x1 - xs) * old.dz;
                left.d1 = old.d1 - float(old.x1 - xs) * old.dd;
                enter(pos + 1, xs, xEnd);
                return drew;
            }
            const int32_t oldEnd = n.x1;
            n.z1 -= float(oldEnd - xs) * n.dz;
            n.d1 -= float(oldEnd - xs) * n.dd;
            n.x1 = xs;
            setEnd(pos, xs);
            if (xEnd == oldEnd) {
                enter(pos + 1, xs, xEnd);
                return drew;
            }
            const bool entered = enter(pos + 1, xs, oldEnd);
            advanceTo(oldEnd);
            pos += entered ? 2 : 1;
            continue;
        }

        // Behind.
        if (xs < n.x0) {
            if (enter(pos, xs, n.x0)) ++pos;
            if (xEnd <= n.x1) return drew;
        } else if (xEnd <= n.x1) {
            return drew;
        }
        advanceTo(n.x1);
        ++pos;
    }
    if (write) enter(pos, xs, xEnd);
    else draw(xs, xEnd);
    return drew;
}
