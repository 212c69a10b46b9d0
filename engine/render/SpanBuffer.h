// The software rasterizer's stand-in for a depth buffer: per back-buffer row a list of the spans
// already drawn, sorted by column and never overlapping, each with its reciprocal depth at both
// ends and its depth (the vertices' z, smaller nearer), which decides where the reciprocal depths
// tie exactly, as they do everywhere in an orthographic view. A new span is cut into its visible pieces against the list (depth test) and, when depth
// writing is on, entered into it. Nodes are numbered from a pool taken in order and emptied all at
// once; each row keeps its nodes themselves in an array in list order, so a walk along the row
// reads them in sequence without chasing links, and counts per band of columns of the nodes
// ending left of it, which narrow the search for a walk's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpanNode {
    int32_t x0 = 0, x1 = 0;  // columns x0 up to, not including, x1
    float z0 = 0, z1 = 0;    // 1/w at x0 and at x1
    float dz = 0;            // d(1/w)/dx of the span's triangle
    float d0 = 0, d1 = 0;    // depth at x0 and at x1
    float dd = 0;            // d(depth)/dx
    int32_t next = -1;       // pool index of the next node of the row, -1 at the end (in RowSpans)
};

// Called for each visible piece of a span: columns [xStart, xEnd).
using SpanFiller = void (*)(int32_t xStart, int32_t xEnd);

// A span's reciprocal depth and depth at both ends, with their slopes per column.
struct SpanDepths {
    float zLeft = 0, zRight = 0, dz = 0;
    float depthLeft = 0, depthRight = 0, dDepth = 0;
};

class SpanBuffer {
public:
    // Depth-tested spans are refused while this many nodes or fewer are free.
    static constexpr size_t kReserve = 20;

    // One empty list per row; the old lists are dropped.
    void Resize(uint32_t height);
    // Sizes the pool once (later calls keep the first size) and empties every row.
    void AllocatePool(size_t nodes);
    // Empties every row and returns every node to the pool.
    void Reset();

    // Tests the span [xStart, xEnd) with 1/w zLeft at xStart and zRight at xEnd against the row
    // and fills the visible pieces; with write the pieces are entered. True when a piece was drawn.
    // Where 1/w ties exactly the smaller depth is in front.
    bool Draw(int32_t row, int32_t xStart, int32_t xEnd, const SpanDepths& depths, bool write, SpanFiller fill);
    // The same with depth 0 throughout: an exact tie of 1/w leaves the earlier span in front.
    bool Draw(int32_t row, int32_t xStart, int32_t xEnd, float zLeft, float zRight, float dz, bool write,
              SpanFiller fill) {
        return Draw(row, xStart, xEnd, SpanDepths{zLeft, zRight, dz}, write, fill);
    }

    // False once the pool is down to the reserve: every depth-tested span is refused from then
    // until Reset, since nodes are only ever taken.
    bool TakesSpans() const { return FreeNodes() > kReserve; }

    uint32_t RowCount() const { return uint32_t(m_rows.size()); }
    size_t PoolSize() const { return m_poolSize; }
    size_t UsedNodes() const { return m_used; }
    size_t FreeNodes() const { return m_poolSize - m_used; }
    // The nodes of one row in list order (empty for a row outside the buffer).
    std::vector<SpanNode> RowSpans(uint32_t row) const;
    // Nodes linked into all rows.
    size_t SpanCount() const;

private:
    int32_t NewNode(int32_t x0, int32_t x1);

    // A row's node as the row keeps it, with the pool index that names it. Kept in a pool, the
    // nodes of one row lie scattered in the order they were taken, a cache miss a step.
    struct RowEntry {
        int32_t x0, x1;
        float z0, z1, dz;
        float d0, d1, dd;
        int32_t node;
    };

    // Per row, for each band of 1 << kBandShift columns, how many of its nodes end left of the
    // band: the search for where a walk starts reads only the nodes ending in the start's band,
    // a line or two of the row's array instead of a search's scattered reads over all of it.
    // Columns past the last band count as in it. The counts are kept modulo 65536, so they serve
    // rows of fewer nodes; longer rows are searched whole.
    static constexpr int32_t kBandShift = 6, kBands = 16;
    struct alignas(16) Bands {
        uint16_t count[kBands];
    };
    // A node's end moved from one column to another; kNoEnd for a node added or taken out.
    static constexpr int32_t kNoEnd = INT32_MAX;
    static void MoveEnd(Bands& bands, int32_t from, int32_t to);

    // A row's entries lie in the middle of their storage with room at both ends, so an entry
    // entered or taken out moves whichever side of the row is shorter.
    struct Row {
        std::vector<RowEntry> storage;
        size_t first = 0, count = 0;
        RowEntry* data() { return storage.data() + first; }
        const RowEntry* data() const { return storage.data() + first; }
        size_t size() const { return count; }
        void clear() { first = storage.size() / 2, count = 0; }
        void Insert(size_t at);  // an unset entry before the one at at
        void Erase(size_t from, size_t to);
    };

    std::vector<Row> m_rows;     // each row's nodes, left to right
    std::vector<Bands> m_bands;  // beside each row
    size_t m_poolSize = 0;       // the pool holds only the count of nodes taken
    size_t m_used = 0;
};
