// The octree's queries and its visibility data.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/spatial/FloatOrder.h"
#include "engine/spatial/GenericIntersection.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "engine/spatial/ViewVolume.h"
#include "platform/ByteStream.h"

// ---------------------------------------------------------------------------------------------
// Box, generic and ray queries

namespace {

// Sixteen bytes compared at once.
typedef uint8_t OctreeBytes __attribute__((vector_size(16)));

// One bit per lane of a comparison's result (lanes all ones or all zeros), lane 0 lowest.
template <class Lanes>
uint32_t LaneBits(const Lanes& lanes) {
    uint64_t halves[2];
    static_assert(sizeof lanes == sizeof halves, "sixteen byte lanes");
    std::memcpy(halves, &lanes, sizeof halves);
    // Each byte keeps its own bit; the multiply gathers the eight into the top byte.
    constexpr uint64_t kBit = 0x8040201008040201ull, kGather = 0x0101010101010101ull;
    return uint32_t(((halves[0] & kBit) * kGather) >> 56) | uint32_t(((halves[1] & kBit) * kGather) >> 56) << 8;
}

// Bit i of near for every item i from `from` (a multiple of 16) to n whose 256ths touch those
// of the step box lo .. hi; the words of those items start cleared.
void CoarseCandidates(const OctreeObjectList::CoarseBlock* blocks, size_t from, size_t n, const uint16_t lo[3],
                      const uint16_t hi[3], uint64_t* near) {
    // A scalar added to a vector is broadcast to every lane.
    OctreeBytes qlo[3], qhi[3];
    for (int a = 0; a < 3; ++a) {
        qlo[a] = OctreeBytes{} + uint8_t(lo[a] >> 8);
        qhi[a] = OctreeBytes{} + uint8_t(hi[a] >> 8);
    }
    for (size_t b = from / 16; b < (n + 15) / 16; ++b) {
        auto touches = [&](int a) {
            OctreeBytes itemLo, itemHi;
            std::memcpy(&itemLo, blocks[b].lo[a], sizeof itemLo);
            std::memcpy(&itemHi, blocks[b].hi[a], sizeof itemHi);
            return (itemLo <= qhi[a]) & (itemHi >= qlo[a]);
        };
        const auto inside = touches(0) & touches(1) & touches(2);
        near[b / 4] |= uint64_t(LaneBits(inside)) << (16 * (b % 4));
    }
    // Lanes past the end touch a query that spans the whole cell.
    if (n % 64) near[(n - 1) / 64] &= (uint64_t(1) << (n % 64)) - 1;
}

}  // namespace

void COctree::GatherCells(const CBoundingBox& box) {
    // OctantMask's choice from the box's keys, without its branches: on each axis a box wholly
    // on one side of the centre plane keeps that side's octants.
    int32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = FloatOrderKey(box.minimum[a]);
        hi[a] = FloatOrderKey(box.maximum[a]);
    }
    static constexpr uint8_t kUpper[3] = {0xF0, 0xCC, 0xAA};
    // Depth first with children in octant order: they are stacked highest first.
    size_t depth = 0;
    if (walkStack.size() < 16) walkStack.resize(16);
    walkStack[depth++] = root.get();
    while (depth) {
        COctreeNode* cell = walkStack[--depth];
        walkCells.push_back({cell, 0, {}, {}, false});
        uint32_t m = cell->childMask;
        if (!m) continue;
        for (int a = 0; a < 3; ++a) {
            const int32_t c = FloatOrderKey(cell->centre[a]);
            m &= c <= lo[a] ? kUpper[a] : hi[a] < c ? uint8_t(~kUpper[a]) : 0xFF;
        }
        if (walkStack.size() < depth + 8) walkStack.resize(depth + 16);
        while (m) {
            const int i = 31 - __builtin_clz(m);
            m &= ~(1u << i);
            COctreeNode* child = cell->children[i];
            for (int line = 0; line < 4; ++line)
                __builtin_prefetch(reinterpret_cast<const char*>(child) + 64 * line);
            walkStack[depth++] = child;
        }
    }
}

void COctree::BeginSightings() {
    sighted = 0;
    if (++sightingRound == 0) {
        // Wrapped: entries left from an earlier round 1 would look live.
        std::fill(sightings.begin(), sightings.end(), Sighting{nullptr, 0});
        sightingRound = 1;
    }
}

bool COctree::FirstSighting(const CBoundedObject* object) {
    const uint32_t r = sightingRound;
    if (2 * (sighted + 1) > sightings.size()) {
        // Grown, with this round's entries moved over.
        std::vector<Sighting> old(std::max<size_t>(64, 2 * sightings.size()), Sighting{nullptr, 0});
        old.swap(sightings);
        sighted = 0;
        for (const Sighting& e : old)
            if (e.round == r) FirstSighting(e.object);
    }
    const size_t mask = sightings.size() - 1;
    size_t i = size_t((uint64_t(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    for (;; i = (i + 1) & mask) {
        Sighting& e = sightings[i];
        if (e.round != r) {
            e = {object, r};
            ++sighted;
            return true;
        }
        if (e.object == object) return false;
    }
}

void COctree::QueryBox(const CBoundingBox& box, BoundedObjectList* output, uint32_t required, uint32_t rejected) {
    BoundedObjectList& out = OutputFor(output);
    if (!root || !IsFiniteBox(box)) return;
    const uint32_t s = ++queryStamp;
    BeginSightings();
    // The cells in walk order: the root, then each cell's children in octant order, depth first.
    walkCells.clear();
    GatherCells(box);

    // Crowded cells are read in steps, each step asking for what the next one reads, for all
    // cells at once: the cells' waits then overlap. What the steps find comes out in walk order
    // below, as a walk of one cell after another would give it.
    size_t bitWords = 0;
    constexpr int kShift = OctreeObjectList::kSlabShift;
    for (WalkCell& w : walkCells) {
        size_t n = 0;
        OctreeObjectList& list = w.cell->objects;
        if (!list.Items(n)) continue;
        list.Grid().Round(box, w.lo, w.hi);
        w.bitsAt = bitWords;
        const size_t words = (n + 63) / 64;
        bitWords += 2 * words;
        w.rows = list.RowsReady();
        size_t tail = 0;
        if (w.rows) {
            const size_t rowWords = (list.RowsCount() + 63) / 64;
            for (int a = 0; a < 3 && rowWords; ++a)
                for (const uint64_t* row : {list.Row(a, 0, w.hi[a] >> kShift), list.Row(a, 1, w.lo[a] >> kShift)}) {
                    __builtin_prefetch(row);
                    __builtin_prefetch(row + rowWords - 1);
                }
            tail = list.RowsCount() / 16;
        }
        const char* coarse = reinterpret_cast<const char*>(list.Coarse());
        for (size_t b = tail * sizeof(OctreeObjectList::CoarseBlock);
             b < (n + 15) / 16 * sizeof(OctreeObjectList::CoarseBlock); b += 64)
            __builtin_prefetch(coarse + b);
    }
    if (walkBits.size() < bitWords) walkBits.resize(bitWords);

    // The candidates: only items that reach the box's slabs on every axis, or whose 256ths
    // touch the box's, can touch it (steps in order are slabs and 256ths in order).
    for (const WalkCell& w : walkCells) {
        size_t n = 0;
        const OctreeObjectList& list = w.cell->objects;
        const OctreeItem* items = list.Items(n);
        if (!items) continue;
        const size_t words = (n + 63) / 64;
        uint64_t* const near = walkBits.data() + w.bitsAt;
        size_t rowWords = 0;
        if (w.rows) {
            const uint64_t* reach[6];
            for (int a = 0; a < 3; ++a) {
                reach[2 * a] = list.Row(a, 0, w.hi[a] >> kShift);
                reach[2 * a + 1] = list.Row(a, 1, w.lo[a] >> kShift);
            }
            rowWords = (list.RowsCount() + 63) / 64;
            for (size_t k = 0; k < rowWords; ++k)
                near[k] = reach[0][k] & reach[1][k] & reach[2][k] & reach[3][k] & reach[4][k] & reach[5][k];
        }
        // The tail the rows do not cover (all of the array without them), from the block the
        // rows end in: a bit of both only adds a candidate the steps then settle.
        std::fill(near + rowWords, near + words, 0);
        CoarseCandidates(list.Coarse(), w.rows ? list.RowsCount() / 16 * 16 : 0, n, w.lo, w.hi, near);
        for (size_t k = 0; k < words; ++k)
            for (uint64_t left = near[k]; left; left &= left - 1)
                __builtin_prefetch(items + k * 64 + size_t(__builtin_ctzll(left)));
    }

    for (const WalkCell& w : walkCells) {
        size_t n = 0;
        const OctreeItem* items = w.cell->objects.Items(n);
        if (!items) continue;
        const size_t words = (n + 63) / 64;
        const uint64_t* const near = walkBits.data() + w.bitsAt;
        uint64_t* const touching = walkBits.data() + w.bitsAt + words;
        const OctreeStepBox steps(w.lo, w.hi);
        for (size_t k = 0; k < words; ++k) {
            uint64_t found = 0;
            for (uint64_t left = near[k]; left; left &= left - 1) {
                const int j = __builtin_ctzll(left);
                const OctreeItem& item = items[k * 64 + size_t(j)];
                if (!item.Touches(steps) || !item.object) continue;
                __builtin_prefetch(&item.object->box);
                __builtin_prefetch(&item.object->flags);
                found |= uint64_t(1) << j;
            }
            touching[k] = found;
        }
    }

    // Whether an object qualifies and overlaps does not depend on the cell it is met in, so it
    // is reported where it is first met; only one filed in several cells can be met again.
    auto report = [&](CBoundedObject* object) {
        if (!QualifiesForMasks(object->flags, required, rejected) || !KeyBoxesTouch(object->box, box)) return;
        if (object->filedCells > 1 && !FirstSighting(object)) return;
        out.push_back(object);
    };
    for (const WalkCell& w : walkCells) {
        COctreeNode* cell = w.cell;
        cell->queryStamp = s;
        size_t n = 0;
        const OctreeObjectList& list = cell->objects;
        const OctreeItem* items = list.Items(n);
        if (!items) {
            for (OctreeEntry* e = list.First(); e; e = e->next) report(e->object);
            continue;
        }
        const size_t words = (n + 63) / 64;
        const uint64_t* const touching = walkBits.data() + w.bitsAt + words;
        // Newest first, as the links run. One whose steps touch is settled by its own word and
        // box: a bit set since it was filed is not in the copy, and a mover clears a bit of its
        // own for the length of one query to leave itself out.
        for (size_t k = words; k-- > 0;) {
            for (uint64_t left = touching[k]; left;) {
                const int j = 63 - __builtin_clzll(left);
                left &= ~(uint64_t(1) << j);
                report(items[k * 64 + size_t(j)].object);
            }
        }
    }
}

bool COctree::Intersect(GenericIntersection& query, CBoundedObject** hitOut, uint32_t required) {
    const CBoundingBox bounds = query.GetBounds();
    if (!IsFiniteBox(bounds)) {
        if (hitOut) *hitOut = nullptr;
        return false;
    }
    QueryBox(bounds, nullptr, required, 0);
    CIntersectionResult best = query.result;
    best.Reset();
    CBoundedObject* bestObject = nullptr;
    for (size_t i = 0; i < results.size(); ++i) {
        CBoundedObject* candidate = results[i];
        query.result.fraction = kNoHitFraction;
        if (candidate->Intersect(query) && query.result.fraction < best.fraction) {
            best = query.result;
            bestObject = candidate;
        }
    }
    if (hitOut) *hitOut = bestObject;
    if (!bestObject) return false;
    query.result = best;
    return true;
}

namespace {

// The segment against boxes by slabs, for turning away candidates before their own test. Each
// box is widened by a margin far above the rounding of the exact box test, and an axis along
// which the segment barely moves only compares its extent, so a box that test could accept is
// never turned away.
struct SegmentSlabs {
    float start[3], delta[3], inverse[3];
    bool flat[3];

    explicit SegmentSlabs(const RayInfo& ray) {
        for (int a = 0; a < 3; ++a) {
            start[a] = ray.start[a];
            delta[a] = ray.end[a] - ray.start[a];
            flat[a] = !(std::fabs(delta[a]) > 1e-6f * (1.0f + std::fabs(start[a])));
            inverse[a] = flat[a] ? 0.0f : 1.0f / delta[a];
        }
    }

    bool MayMeet(const CBoundingBox& b) const {
        float t0 = 0.0f, t1 = 1.0f;
        for (int a = 0; a < 3; ++a) {
            const float margin =
                1e-5f * (1.0f + std::fabs(start[a]) + std::fabs(delta[a]) + std::fabs(b.minimum[a]) +
                         std::fabs(b.maximum[a]));
            const float lo = b.minimum[a] - margin, hi = b.maximum[a] + margin;
            if (flat[a]) {
                const float from = std::min(start[a], start[a] + delta[a]);
                const float to = std::max(start[a], start[a] + delta[a]);
                if (to < lo || from > hi) return false;
                continue;
            }
            float near = (lo - start[a]) * inverse[a], far = (hi - start[a]) * inverse[a];
            if (near > far) std::swap(near, far);
            t0 = std::max(t0, near);
            t1 = std::min(t1, far);
        }
        // A box with a coordinate that is not a number is left to the exact test.
        return !(t0 > t1);
    }
};

}  // namespace

bool COctree::CastRay(RayInfo& ray, CBoundedObject** hitOut, uint32_t required, bool nearest, uint32_t rejected) {
    if (hitOut) *hitOut = nullptr;
    if (!ray.IsFinite()) return false;
    ray.ClipToPositiveSpace();
    CBoundingBox span;
    span.SetFromTwoPoints(ray.start, ray.end);
    QueryBox(span, nullptr, required, rejected);
    CIntersectionResult best = ray.result;
    best.Reset();
    CBoundedObject* hit = nullptr;
    // What the segment cannot reach of a candidate's box, the candidate cannot hit.
    const SegmentSlabs segment(ray);
    for (size_t i = 0; i < results.size(); ++i) {
        CBoundedObject* candidate = results[i];
        if (!segment.MayMeet(candidate->box) || !candidate->Intersect(ray)) continue;
        if (!nearest) {
            if (hitOut) *hitOut = candidate;
            return true;
        }
        if (ray.result.fraction < best.fraction) {
            best = ray.result;
            hit = candidate;
        }
    }
    if (hitOut) *hitOut = hit;
    if (!hit) return false;
    ray.result = best;
    return true;
}

namespace {

// The march's segment in a cell's 16-bit steps, for ruling out objects from the cell's copies.
// Each copy is widened by a margin of steps, and to no end at all where it was clamped to the
// cell's faces, so an object the exact box test could accept is never ruled out.
struct MarchCellSteps {
    float start[3], inverse[3], margin = 0.0f;
    bool still[3];

    // False for a flat or broken cell, whose steps say nothing.
    bool Set(const OctreeGrid& grid, const CVector3& s, const CVector3& d) {
        float extent = 1.0f;
        for (int a = 0; a < 3; ++a) {
            const float scale = grid.scale[a];
            if (!(scale > 0.0f && scale < 1e30f)) return false;
            start[a] = (s[a] - grid.origin[a]) * scale;
            const float step = d[a] * scale;
            still[a] = step == 0.0f;
            inverse[a] = still[a] ? 0.0f : 1.0f / step;
            extent = std::max({extent, std::fabs(s[a]) + std::fabs(d[a]), std::fabs(grid.origin[a]),
                               std::fabs(grid.origin[a]) + 65535.0f / scale});
            // The rounding of a coordinate this large, in steps, far above what the box test loses.
            margin = std::max(margin, extent * scale * 1e-5f);
        }
        margin += 2.0f;
        return true;
    }

    bool MayMeet(const OctreeItem& item) const {
        constexpr float kOpen = 3.0e38f;
        float t0 = 0.0f, t1 = 1.0f;
        for (int a = 0; a < 3; ++a) {
            const float lo = item.lo[a] == 0 ? -kOpen : float(item.lo[a]) - margin;
            const float hi = item.hi[a] == 65535 ? kOpen : float(item.hi[a]) + 1.0f + margin;
            if (still[a]) {
                if (start[a] < lo || start[a] > hi) return false;
                continue;
            }
            float near = (lo - start[a]) * inverse[a], far = (hi - start[a]) * inverse[a];
            if (near > far) std::swap(near, far);
            t0 = std::max(t0, near);
            t1 = std::min(t1, far);
        }
        return t0 <= t1;
    }
};

}  // namespace

float COctree::MarchStepFraction(float step, float length) {
    return length == 0.0f ? 0.1f : std::max(step / length, 0.0005f);
}

bool COctree::MarchRay(RayInfo& ray, CBoundedObject** hitOut, uint32_t required, bool nearest, float step,
                       uint32_t rejected) {
    if (hitOut) *hitOut = nullptr;
    if (!root || !ray.IsFinite() || !std::isfinite(step)) return false;
    const uint32_t s = ++queryStamp;
    const CVector3 d = ray.end - ray.start;
    const float length = d.Length();
    const float stepFraction = MarchStepFraction(step, length);

    float t;
    if (KeyBoxContainsPoint(root->box, ray.start)) {
        t = 0.0f;
    } else {
        if (!ray.RayInfo::IntersectBox(root->box)) return false;
        t = ray.result.fraction + stepFraction;
    }
    CBoundedObject* hit = nullptr;
    RayInfo best = ray;
    best.result.fraction = kNoHitFraction;
    if (t > 1.0f) return false;

    COctreeNode* cell = root.get();
    for (;;) {
        const CVector3 p = ray.start + d * t;
        while (cell && !KeyBoxContainsPoint(cell->box, p)) cell = cell->parent;
        if (!cell) return false;
        int missing = -1;
        for (;;) {
            if (cell->queryStamp != s) {
                cell->queryStamp = s;
                CBoundedObject* first = nullptr;
                auto test = [&](CBoundedObject* object) {
                    if (!QualifiesForMasks(object->flags, required, rejected) || object->queryStamp == s) return true;
                    object->queryStamp = s;
                    if (ignoredObject && object->owner == ignoredObject) return true;
                    if (!ray.RayInfo::IntersectBox(object->box) || !object->Intersect(ray)) return true;
                    if (!nearest) {
                        first = object;
                        return false;
                    }
                    if (ray.result.fraction < best.result.fraction) {
                        best = ray;
                        hit = object;
                    }
                    return true;
                };
                size_t n = 0;
                const OctreeItem* items = cell->objects.Items(n);
                MarchCellSteps steps;
                if (items && steps.Set(cell->objects.Grid(), ray.start, d)) {
                    // A crowded cell: what the copies show the segment cannot reach is marked
                    // seen without fetching its object; the rest are tested as above.
                    uint32_t* const marks = OctreeStamp::Marks();
                    for (size_t k = n; k-- > 0;) {
                        const OctreeItem& item = items[k];
                        if (!QualifiesForMasks(item.flags, required, rejected)) continue;
                        // Marked without reading the mark first: writing it costs no wait.
                        if (!steps.MayMeet(item)) {
                            marks[item.stampSlot] = s;
                            continue;
                        }
                        if (marks[item.stampSlot] == s) continue;
                        if (CBoundedObject* object = item.object; object && !test(object)) break;
                    }
                } else {
                    cell->objects.ForEachObject(test);
                }
                if (first) {
                    if (hitOut) *hitOut = first;
                    return true;
                }
            }
            // The march's own octant choice puts a point on a centre plane on the minimum side.
            const int i = (KeyLT(cell->centre.x, p.x) ? 4 : 0) | (KeyLT(cell->centre.y, p.y) ? 2 : 0) |
                          (KeyLT(cell->centre.z, p.z) ? 1 : 0);
            if (!cell->children[i]) {
                missing = i;
                break;
            }
            cell = cell->children[i];
        }
        if (hit) {
            ray = best;
            if (hitOut) *hitOut = hit;
            return true;
        }
        const CBoundingBox exitBox = cell->IsLeaf() ? cell->box : cell->ChildBounds(missing);
        RayInfo rest(p, ray.end);
        if (!rest.IntersectBox(exitBox)) return false;
        t = t + (1.0f - t) * rest.result.fraction + stepFraction;
        if (t > 1.0f) return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Collections and culls

static const OctreeObjectList& ListFor(const COctreeNode* cell, uint32_t mask) {
    return (mask & CollisionFlags::Drawable) ? cell->drawables : cell->objects;
}

void COctree::CollectCell(COctreeNode* cell, BoundedObjectList& out, uint32_t mask, bool descend) {
    const uint32_t s = queryStamp;
    // Objects filed in the larger cells around this one count too.
    if (cell->parent && cell->parent->queryStamp != s) CollectCell(cell->parent, out, mask, false);
    if (cell->queryStamp == s) return;
    cell->queryStamp = s;
    ListFor(cell, mask).ForEachObject([&](CBoundedObject* object) {
        if (object->queryStamp == s) return true;
        object->queryStamp = s;
        if ((object->flags & mask) == mask) out.push_back(object);
        return true;
    });
    if (!descend || cell->IsLeaf()) return;
    for (auto* child : cell->children)
        if (child) CollectCell(child, out, mask, true);
}

void COctree::CollectAll(BoundedObjectList* output, uint32_t mask) {
    BoundedObjectList& out = OutputFor(output);
    ++queryStamp;
    if (root) CollectCell(root.get(), out, mask, true);
}

void COctree::VolumeWalk(COctreeNode* cell, const CViewVolume& volume, BoundedObjectList& out, uint32_t mask,
                         int limit) {
    const int c = volume.ClassifyBox(cell->box);
    if (c == ViewClass::Outside) return;
    if (c == ViewClass::Inside || limit == 0) {
        CollectCell(cell, out, mask, true);
        return;
    }
    const uint32_t s = queryStamp;
    if (cell->parent && cell->parent->queryStamp != s) CollectCell(cell->parent, out, mask, false);
    if (cell->queryStamp != s) {
        cell->queryStamp = s;
        ListFor(cell, mask).ForEachObject([&](CBoundedObject* object) {
            if (object->queryStamp == s) return true;
            object->queryStamp = s;
            if ((object->flags & mask) == mask && volume.ClassifyBox(object->box) != ViewClass::Outside)
                out.push_back(object);
            return true;
        });
    }
    for (auto* child : cell->children)
        if (child) VolumeWalk(child, volume, out, mask, limit - 1);
}

void COctree::QueryViewVolume(const CViewVolume& volume, BoundedObjectList* output, uint32_t mask, int depthLimit) {
    BoundedObjectList& out = OutputFor(output);
    ++queryStamp;
    if (root) VolumeWalk(root.get(), volume, out, mask, depthLimit);
}

static int VisibleLimit(int depthLimit, const COctreeNode* cell) {
    return std::clamp(depthLimit - static_cast<int>(cell->Depth()), 0, std::max(depthLimit, 0));
}

void COctree::CollectVisible(const CVector3& point, const CViewVolume& volume, BoundedObjectList* output,
                             uint32_t mask, int depthLimit) {
    BoundedObjectList& out = OutputFor(output);
    if (!root || !IsFiniteVector(point)) return;
    const uint32_t s = ++queryStamp;
    if (!KeyBoxContainsPoint(root->box, point)) {
        VolumeWalk(root.get(), volume, out, mask, 3);
        return;
    }
    root->queryStamp = s;
    for (OctreeEntry* e = ListFor(root.get(), mask).First(); e; e = e->next) {
        CBoundedObject* object = e->object;
        if ((object->flags & mask) != mask || object->queryStamp == s) continue;
        object->queryStamp = s;
        if (volume.ClassifyBox(object->box) != ViewClass::Outside) out.push_back(object);
    }
    for (COctreeNode* cell = root.get(); cell; cell = cell->ChildAt(point)) {
        if (!cell->visibleCells || cell->visibleCells->count == 0) continue;
        for (COctreeNode* v : cell->visibleCells->cells)
            if (v) VolumeWalk(v, volume, out, mask, VisibleLimit(depthLimit, v));
    }
}

void COctree::CollectPotentiallyVisible(const CVector3& point, BoundedObjectList* output, uint32_t mask) {
    BoundedObjectList& out = OutputFor(output);
    if (!root || !IsFiniteVector(point)) return;
    ++queryStamp;
    if (!KeyBoxContainsPoint(root->box, point)) {
        CollectCell(root.get(), out, mask, true);
        return;
    }
    for (COctreeNode* cell = root.get(); cell; cell = cell->ChildAt(point)) {
        if (!cell->visibleCells) continue;
        for (COctreeNode* v : cell->visibleCells->cells)
            if (v) CollectCell(v, out, mask, true);
    }
}

void COctree::CellWalk(COctreeNode* cell, const CViewVolume& volume, OctreeCellList& out, int limit) {
    const int c = volume.ClassifyBox(cell->box);
    if (c == ViewClass::Outside) return;
    // A partly visible cell without children would otherwise vanish from the list.
    if (c == ViewClass::Inside || limit == 0 || !cell->HasChildren()) {
        out.push_back(cell);
        return;
    }
    for (auto* child : cell->children)
        if (child) CellWalk(child, volume, out, limit - 1);
}

void COctree::CollectVisibleCells(OctreeCellList& output, const CVector3& point, const CViewVolume& volume,
                                  uint32_t, int depthLimit) {
    if (!root || !IsFiniteVector(point)) return;
    ++queryStamp;
    for (COctreeNode* cell = root.get(); cell; cell = cell->ChildAt(point)) {
        if (!cell->visibleCells) continue;
        for (COctreeNode* v : cell->visibleCells->cells)
            if (v) CellWalk(v, volume, output, VisibleLimit(depthLimit, v));
    }
}

// ---------------------------------------------------------------------------------------------
// "visnodes.bin"

bool COctree::LoadVisibilityNodes(const uint8_t* data, size_t size) {
    if (!root) return false;
    // Check the whole file before touching the tree: a truncated file loads nothing.
    platform::ByteReader check(data, size);
    const uint32_t n = check.U32();
    if (!check.Ok()) return false;
    for (uint32_t r = 0; r < n; ++r) {
        check.Skip(8);
        const uint32_t m = check.U32();
        check.Skip(4);
        if (!check.Ok() || !check.Skip(size_t(m) * 4)) return false;
    }

    ++queryStamp;
    platform::ByteReader in(data, size);
    in.U32();
    for (uint32_t r = 0; r < n; ++r) {
        const uint32_t code = in.U32();
        const uint32_t form = in.U32();
        const uint32_t m = in.U32();
        in.U32();  // placeholder for the set's own array
        COctreeNode* seeing = LocateCell(code, true);
        auto set = std::make_unique<CVisibleCellSet>();
        set->form = form;
        set->count = m;
        set->cells.resize(m);
        for (uint32_t k = 0; k < m; ++k) {
            COctreeNode* seen = LocateCell(in.U32(), true);
            seen->flags |= OctreeCellFlags::NamedVisible;
            set->cells[k] = seen;
        }
        seeing->visibleCells = std::move(set);
        seeing->flags |= OctreeCellFlags::HasVisibleCells;
    }
    return true;
}
