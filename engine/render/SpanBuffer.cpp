#include "engine/render/SpanBuffer.h"

#include <algorithm>
#include <bit>

namespace {

// Depths compare as their bit patterns, which orders the positive values that occur and keeps
// NaN from breaking the order.
int32_t Bits(float z) { return std::bit_cast<int32_t>(z); }
bool Greater(float a, float b) { return Bits(a) > Bits(b); }
float MaxZ(float a, float b) { return Greater(a, b) ? a : b; }
float MinZ(float a, float b) { return Greater(a, b) ? b : a; }

}  // namespace

void SpanBuffer::Resize(uint32_t height) { m_heads.assign(height, -1); }

void SpanBuffer::AllocatePool(size_t nodes) {
    if (m_pool.empty()) m_pool.resize(nodes);
    Reset();  // nodes handed out before belong to no row now
}

void SpanBuffer::Reset() {
    std::fill(m_heads.begin(), m_heads.end(), -1);
    m_used = 0;
}

int32_t SpanBuffer::NewNode(int32_t x0, int32_t x1, float z0, float z1, float dz) {
    if (x0 > x1 || m_used >= m_pool.size()) return -1;
    SpanNode& n = m_pool[m_used];
    n.x0 = x0, n.x1 = x1, n.z0 = z0, n.z1 = z1, n.dz = dz, n.next = -1;
    return int32_t(m_used++);
}

std::vector<SpanNode> SpanBuffer::RowSpans(uint32_t row) const {
    std::vector<SpanNode> out;
    if (row >= m_heads.size()) return out;
    for (int32_t i = m_heads[row]; i >= 0; i = m_pool[size_t(i)].next) out.push_back(m_pool[size_t(i)]);
    return out;
}

size_t SpanBuffer::SpanCount() const {
    size_t n = 0;
    for (uint32_t row = 0; row < m_heads.size(); ++row)
        for (int32_t i = m_heads[row]; i >= 0; i = m_pool[size_t(i)].next) ++n;
    return n;
}

bool SpanBuffer::Draw(int32_t row, int32_t xStart, int32_t xEnd, float zLeft, float zRight, float dz, bool write,
                      SpanFiller fill) {
    if (FreeNodes() <= kReserve || xEnd < xStart) return false;
    if (row < 0 || size_t(row) >= m_heads.size()) return false;
    int32_t& head = m_heads[size_t(row)];
    const int32_t spanEnd = xEnd;
    const float zEnd = zRight;
    int32_t xs = xStart;
    float zs = zLeft;  // 1/w of what remains of the span, at xs
    bool drew = false;

    auto zAt = [&](int32_t x) { return x == spanEnd ? zEnd : zs + float(x - xs) * dz; };
    auto draw = [&](int32_t a, int32_t b) {
        if (b > a) {
            fill(a, b);
            drew = true;
        }
    };
    // Links a new node for [a, b) after prev (at the head when prev is -1) and draws it.
    auto enter = [&](int32_t prev, int32_t a, int32_t b) -> int32_t {
        const int32_t node = NewNode(a, b, zAt(a), zAt(b), dz);
        if (node < 0) return -1;
        int32_t& link = prev < 0 ? head : m_pool[size_t(prev)].next;
        m_pool[size_t(node)].next = link;
        link = node;
        draw(a, b);
        return node;
    };
    auto advanceTo = [&](int32_t x) {
        zs = zAt(x);
        xs = x;
    };

    int32_t prev = -1;
    for (int32_t cur = head; cur >= 0;) {
        SpanNode& n = m_pool[size_t(cur)];
        if (n.x1 < xs) {
            prev = cur;
            cur = n.next;
            continue;
        }
        if (n.x0 > xEnd) break;

        const float zr = zAt(xEnd);
        bool front;
        if (Greater(MinZ(zs, zr), MaxZ(n.z0, n.z1))) {
            front = true;
        } else if (Greater(MinZ(n.z0, n.z1), MaxZ(zs, zr))) {
            front = false;
        } else {
            const int32_t m = (std::max(xs, n.x0) + std::min(xEnd, n.x1)) / 2;
            front = Greater(zs + float(m - xs) * dz, n.z0 + float(m - n.x0) * n.dz);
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
            cur = n.next;
            continue;
        }

        if (front) {
            if (xs <= n.x0) {
                if (xEnd > n.x1) {
                    // Wholly covered: unlinked.
                    (prev < 0 ? head : m_pool[size_t(prev)].next) = n.next;
                    cur = n.next;
                    continue;
                }
                if (xEnd < n.x1) {
                    n.z0 += float(xEnd - n.x0) * n.dz;
                    n.x0 = xEnd;
                    enter(prev, xs, xEnd);
                    return drew;
                }
                n.x0 = xs, n.x1 = xEnd, n.z0 = zs, n.z1 = zAt(xEnd), n.dz = dz;
                draw(xs, xEnd);
                return drew;
            }
            if (xEnd < n.x1) {
                // Split in three; refused as a whole when the pool cannot hold both new nodes.
                if (FreeNodes() < 2) return drew;
                const SpanNode old = n;
                const int32_t copy = NewNode(xEnd, old.x1, old.z0 + float(xEnd - old.x0) * old.dz, old.z1, old.dz);
                m_pool[size_t(copy)].next = old.next;
                SpanNode& left = m_pool[size_t(cur)];
                left.next = copy;
                left.x1 = xs;
                left.z1 = old.z1 - float(old.x1 - xs) * old.dz;
                enter(cur, xs, xEnd);
                return drew;
            }
            const int32_t oldEnd = n.x1;
            n.z1 -= float(oldEnd - xs) * n.dz;
            n.x1 = xs;
            if (xEnd == oldEnd) {
                enter(cur, xs, xEnd);
                return drew;
            }
            const int32_t piece = enter(cur, xs, oldEnd);
            advanceTo(oldEnd);
            prev = piece >= 0 ? piece : cur;
            cur = m_pool[size_t(prev)].next;
            continue;
        }

        // Behind.
        if (xs < n.x0) {
            const int32_t piece = enter(prev, xs, n.x0);
            (void)piece;
            if (xEnd <= n.x1) return drew;
        } else if (xEnd <= n.x1) {
            return drew;
        }
        advanceTo(n.x1);
        prev = cur;
        cur = n.next;
    }
    if (write) enter(prev, xs, xEnd);
    else draw(xs, xEnd);
    return drew;
}
