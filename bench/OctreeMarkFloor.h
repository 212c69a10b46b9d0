// The least a box query must do while every query marks what it visits: walk the cells the
// query's box reaches, in the query's order, and write the query's stamp into each cell and into
// the seen mark of each of their objects that qualify for the masks. No box is tested and nothing
// is reported, so the time of this against the real query's shows how far the marks alone hold
// it. Beside it, what the marks cost in memory: the distinct cache lines they are written in.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "engine/spatial/Octree.h"

namespace bench {

template <class F>
void ForEachQueryCell(COctreeNode* cell, const CBoundingBox& box, F&& fn) {
    fn(cell);
    const uint32_t m = cell->OctantMask(box);
    for (int i = 0; i < 8; ++i)
        if ((m & (1u << i)) && cell->children[i]) ForEachQueryCell(cell->children[i], box, fn);
}

// Calls cellMark(word) for the mark of every cell a query of the box visits and mark(word) for
// every qualifying object's mark there.
template <class C, class F>
void ForEachQueryMark(COctree& tree, const CBoundingBox& box, uint32_t required, uint32_t rejected, C&& cellMark,
                      F&& mark) {
    if (!tree.root) return;
    uint32_t* const marks = OctreeStamp::Marks();
    ForEachQueryCell(tree.root.get(), box, [&](COctreeNode* cell) {
        cellMark(cell->queryStamp);
        const OctreeObjectList& list = cell->objects;
        size_t n = 0;
        const OctreeItem* items = list.Items(n);
        if (!items) {
            for (OctreeEntry* e = list.First(); e; e = e->next)
                if (QualifiesForMasks(e->object->flags, required, rejected))
                    mark(marks[e->object->queryStamp.Slot()]);
            return;
        }
        for (size_t i = 0; i < n; ++i)
            if (items[i].object && QualifiesForMasks(items[i].flags, required, rejected)) mark(marks[items[i].stampSlot]);
    });
}

// One query's marks written, nothing else.
inline void MarkFloorQuery(COctree& tree, const CBoundingBox& box, uint32_t required, uint32_t rejected) {
    const uint32_t s = ++tree.queryStamp;
    auto write = [s](uint32_t& word) { word = s; };
    ForEachQueryMark(tree, box, required, rejected, write, write);
}

// Marks and distinct cache lines of marks one query writes.
struct MarkTraffic {
    double cells = 0, marks = 0, lines = 0;
};
inline MarkTraffic CountMarkTraffic(COctree& tree, const CBoundingBox& box, uint32_t required, uint32_t rejected) {
    MarkTraffic t;
    std::unordered_set<uintptr_t> lines;
    ForEachQueryMark(tree, box, required, rejected, [&](uint32_t&) { ++t.cells; }, [&](uint32_t& word) {
        ++t.marks;
        lines.insert(reinterpret_cast<uintptr_t>(&word) / 64);
    });
    t.lines = double(lines.size());
    return t;
}

}  // namespace bench
