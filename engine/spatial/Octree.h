// The world's spatial index. Cells are made on demand while objects are filed: an object is
// pushed down from the root into the octants its box overlaps, to a depth chosen from its size,
// and linked into every cell where the descent stops. Queries draw a fresh stamp each, so every
// object is reported once per query without clearing anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/spatial/BoundedObject.h"

class COctreeNode;
class CViewVolume;
class GenericIntersection;
class RayInfo;

// An entry of a cell's object list; the object's cell list keeps a pointer to it, so removal
// unlinks it without searching.
struct OctreeEntry {
    CBoundedObject* object = nullptr;
    OctreeEntry* prev = nullptr;
    OctreeEntry* next = nullptr;
    uint32_t slot = 0;  // place in the list's dense array, when it has one
};

// A cell's box in 16-bit steps, anything outside the cell on its faces. Two boxes that touch
// still touch in steps, so the steps can only rule overlap out.
struct OctreeGrid {
    float origin[3] = {};
    float scale[3] = {};
    void Set(const CBoundingBox& cell);
    void Round(const CBoundingBox& b, uint16_t lo[3], uint16_t hi[3]) const;
};

// Eight 16-bit lanes compared at once.
typedef uint16_t OctreeLanes __attribute__((vector_size(16)));

// A query box in a cell's steps, laid out against an item's first 16 bytes (lo, hi, flags):
// every lane of the item must lie between the two. Lanes that are not bounds let anything pass.
struct OctreeStepBox {
    OctreeLanes atLeast;  // query lo against the item's hi
    OctreeLanes atMost;   // query hi against the item's lo
    OctreeStepBox(const uint16_t qlo[3], const uint16_t qhi[3])
        : atLeast{0, 0, 0, qlo[0], qlo[1], qlo[2], 0, 0},
          atMost{qhi[0], qhi[1], qhi[2], 65535, 65535, 65535, 65535, 65535} {}
};

// What a crowded cell keeps of one object, taken when it was filed: its box in the cell's steps,
// its flag word, the slot of its mark and the object. A walk rejects and marks most objects
// from these without touching the objects, and reaches an object without a further fetch.
struct OctreeItem {
    uint16_t lo[3];
    uint16_t hi[3];
    uint32_t flags;
    uint32_t stampSlot;
    CBoundedObject* object;

    // lo <= query hi and query lo <= hi on every axis.
    bool Touches(const OctreeStepBox& q) const {
        OctreeLanes a;
        std::memcpy(&a, this, sizeof a);
        const auto inside = (a >= q.atLeast) & (a <= q.atMost);
        uint64_t halves[2];
        std::memcpy(halves, &inside, sizeof halves);
        return (halves[0] & halves[1]) == ~uint64_t(0);
    }
};
static_assert(sizeof(OctreeItem) >= sizeof(OctreeLanes), "an item's test reads its first 16 bytes");

// Doubly linked list of object pointers; new entries go to the front. A crowded list also keeps
// its objects in an array in filing order (a removed one leaves a hole until the array is
// packed), so walks read them in sequence instead of chasing links.
class OctreeObjectList {
public:
    // A list that counts its entries into each object's filedCells (a cell's objects list).
    explicit OctreeObjectList(bool counting = false) : countsFilings(counting) {}
    OctreeObjectList(const OctreeObjectList&) = delete;
    OctreeObjectList& operator=(const OctreeObjectList&) = delete;
    ~OctreeObjectList() { Clear(); }

    OctreeEntry* PushFront(CBoundedObject* object);
    void Unlink(OctreeEntry* entry);
    // Removes every entry of the object.
    void RemoveAll(const CBoundedObject* object);
    bool Contains(const CBoundedObject* object) const;
    void Clear();
    bool Empty() const { return head == nullptr; }
    size_t Size() const { return count; }
    OctreeEntry* First() const { return head; }

    // The array of a crowded list (oldest first, holes included: a null object) and its
    // length; null for a short list, which is walked through its links.
    const OctreeItem* Items(size_t& n) const {
        if (!dense) return nullptr;
        n = items.size();
        return items.data();
    }
    const OctreeGrid& Grid() const { return grid; }

    // Sixteen items' boxes again in a cell's 256ths (steps / 256), axis by axis: a walk scans
    // these 6 bytes an item sixteen items at a time and reads the full items of the few that
    // may touch. Lanes past the array's end, and holes, reach from 255 down to 0.
    struct CoarseBlock {
        uint8_t lo[3][16];
        uint8_t hi[3][16];
    };
    const CoarseBlock* Coarse() const { return coarse.data(); }

    // A list that queries keep reading also gets rows: each axis of the cell cut into kSlabs
    // slabs of its steps, and for each slab k a bit per array index of the items that reach
    // down to k (their low slab at most k) and of those that reach up to k (their high slab at
    // least k). A box query's candidates are then the items in the rows of its own high and low
    // slabs on every axis, six words per 64 items. The rows cover the items the array held when
    // they were made; those filed since (the tail) are scanned by their coarse boxes, a hole
    // keeps its bits (its steps touch nothing), and an item whose copy is taken again has its
    // bits redone. Packing drops the rows. Filing thus stays about as cheap as without them,
    // though objects come and go in the cells the queries read.
    static constexpr int kSlabShift = 11;  // steps to slabs
    static constexpr int kSlabs = 65536 >> kSlabShift;
    static constexpr uint32_t kQueriesBeforeRows = 64;
    static constexpr size_t kLongestTail = 64;
    // A shorter array's coarse boxes take fewer lines than its six rows.
    static constexpr size_t kRowsFrom = 32;
    // Whether the rows are there, made (again) now once kQueriesBeforeRows queries have read the
    // list without them or with a tail longer than kLongestTail: making them costs a few
    // coarse scans.
    bool RowsReady() {
        if (items.size() < kRowsFrom) return false;
        if (rowsValid && items.size() - rowsCount <= kLongestTail) return true;
        if (++queriesWithoutRows < kQueriesBeforeRows) return rowsValid;
        BuildRows();
        return true;
    }
    // How many items, the first of the array, the rows cover.
    size_t RowsCount() const { return rowsCount; }
    // The row of an axis, side (0: reaching down to k, 1: reaching up to k) and slab.
    const uint64_t* Row(int axis, int side, int slab) const {
        return rows.data() + size_t((axis * 2 + side) * kSlabs + slab) * rowWords;
    }
    // Every live item's copied word has all bits of flagsAll and no bits outside flagsAny (each
    // taken over the items filed since the array was last packed).
    uint32_t FlagsAll() const { return flagsAll; }
    uint32_t FlagsAny() const { return flagsAny; }
    void SetGrid(const CBoundingBox& cell) { grid.Set(cell); }
    // Takes the entry's object's flags and box again.
    void Refresh(const OctreeEntry* entry);

    // fn(object) for every entry in list order (newest first) until fn returns false; false
    // when it was stopped.
    template <class F>
    bool ForEachObject(F&& fn) const {
        if (dense) {
            // The walk reads each object's flags and box; fetching a few objects ahead
            // hides the cache misses of a crowded cell.
            constexpr size_t kAhead = 6;
            const OctreeItem* all = items.data();
            for (size_t i = items.size(); i-- > 0;) {
                if (i >= kAhead)
                    if (const CBoundedObject* later = all[i - kAhead].object) {
                        __builtin_prefetch(later);
                        __builtin_prefetch(reinterpret_cast<const char*>(later) + sizeof(CBoundedObject) - 1);
                    }
                CBoundedObject* object = all[i].object;
                if (object && !fn(object)) return false;
            }
            return true;
        }
        for (OctreeEntry* e = head; e; e = e->next)
            if (!fn(e->object)) return false;
        return true;
    }

    // Lists from this many entries on keep the array.
    static constexpr size_t kDenseFrom = 8;

private:
    // The array again from the links, holes dropped.
    void Pack();

    void Fill(size_t i, CBoundedObject* object);

    // Held in the list itself: a walk reaches the arrays without a further fetch.
    std::vector<OctreeItem> items;
    OctreeGrid grid;
    OctreeEntry* head = nullptr;
    uint32_t count = 0;
    uint32_t holes = 0;
    bool dense = false;
    bool countsFilings = false;
    uint32_t flagsAll = ~0u;
    uint32_t flagsAny = 0;
    std::vector<CoarseBlock> coarse;
    void BuildRows();
    // Item i's bits in the rows, from where the copy from put them to where the copy to does.
    void MoveRows(size_t i, const OctreeItem& from, const OctreeItem& to);
    bool rowsValid = false;
    uint32_t queriesWithoutRows = 0;
    size_t rowsCount = 0;
    size_t rowWords = 0;
    std::vector<uint64_t> rows;
};

// The cells that can be seen from inside a cell.
class CVisibleCellSet {
public:
    uint32_t form = 2;  // 2: an array of cell pointers
    uint32_t count = 0;
    std::vector<COctreeNode*> cells;
};

namespace OctreeCellFlags {
constexpr uint32_t DepthMask = 0xFF;
constexpr uint32_t HasVisibleCells = 0x100;
constexpr uint32_t Leaf = 0x1000;
constexpr uint32_t NamedVisible = 0x10000;
}  // namespace OctreeCellFlags

class COctreeNode {
public:
    COctreeNode(const CBoundingBox& box, COctreeNode* parent, uint32_t flags, CVisibleCellSet* visibleCells);
    COctreeNode(const COctreeNode&) = delete;
    COctreeNode& operator=(const COctreeNode&) = delete;
    // Destroys the subtree, both lists and the visible-cell set.
    ~COctreeNode();
    // Cells come from a pool: pruned and remade as objects move.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    uint32_t Depth() const { return flags & OctreeCellFlags::DepthMask; }
    bool IsLeaf() const { return (flags & OctreeCellFlags::Leaf) != 0; }
    bool HasChildren() const;

    // Bit i for every child octant i the box overlaps (1, 2, 4 or 8 bits).
    uint32_t OctantMask(const CBoundingBox& b) const;
    // The child whose octant holds the point (maximum side when >= centre); no containment test.
    COctreeNode* ChildAt(const CVector3& p) const;
    int ChildIndexAt(const CVector3& p) const;
    // Octant i of this cell's box.
    CBoundingBox ChildBounds(int i) const;
    // Child i, made when missing (this cell then loses its leaf bit).
    COctreeNode* MakeChild(int i);
    // Destroys child i and clears its slot.
    void DestroyChild(int i);

    void InsertRange(CBoundedObject* object, int maximumDepth, int minimumDepth);
    void InsertByLevels(CBoundedObject* object, int levels);
    void Link(CBoundedObject* object);
    // Destroys the given child, then climbs while cells become empty and unreferenced.
    void PruneUpward(COctreeNode* child);
    void Rebalance(uint32_t minimumObjects);
    // Releases every visible-cell set of the subtree and clears 0x100.
    void FreeVisibleCells();
    // Whether pruning and compaction must keep this cell.
    bool IsPinned() const;

    // What a box query reads of a cell comes first, in its first four cache lines.
    CVector3 centre;
    uint32_t queryStamp = 0;
    uint32_t flags = 0;
    uint8_t childMask = 0;  // bit i while children[i] is there
    COctreeNode* children[8] = {};  // owned
    OctreeObjectList objects{true};
    CBoundingBox box;
    COctreeNode* parent = nullptr;
    OctreeObjectList drawables;
    std::unique_ptr<CVisibleCellSet> visibleCells;
};

using BoundedObjectList = std::vector<CBoundedObject*>;
using OctreeCellList = std::vector<COctreeNode*>;

class COctree {
public:
    // Becomes the current octree.
    COctree();
    COctree(const COctree&) = delete;
    COctree& operator=(const COctree&) = delete;
    // Clears and stops being the current octree.
    ~COctree();

    // The octree that code without a world at hand files into (the last one constructed).
    static COctree* GetCurrent();

    // Filing (every caller of Insert and AddObject passes 7 and 3; the hint is not used).
    void Create(const CBoundingBox& box);
    void Reset(const CBoundingBox& box);
    void Clear();
    void Insert(CBoundedObject* object, int levelHint, int minimumDepth);
    void AddObject(CBoundedObject* object, int levelHint, int minimumDepth);
    void InsertFine(CBoundedObject* object, int maximumLevels);
    void InsertAtDepth(CBoundedObject* object, int depth, bool byLevels);
    void RemoveObject(CBoundedObject* object);
    void Rebalance(uint32_t minimumObjects);
    uint32_t CountCells(uint32_t mask) const;
    COctreeNode* LocateCell(uint32_t code, bool create);

    // Queries. A null output means the octree's own result vector, emptied first; a caller's
    // vector is appended to.
    void QueryBox(const CBoundingBox& box, BoundedObjectList* output, uint32_t required, uint32_t rejected);
    bool Intersect(GenericIntersection& query, CBoundedObject** hitOut, uint32_t required);
    bool CastRay(RayInfo& ray, CBoundedObject** hitOut, uint32_t required, bool nearest, uint32_t rejected);
    bool MarchRay(RayInfo& ray, CBoundedObject** hitOut, uint32_t required, bool nearest, float step,
                  uint32_t rejected);
    // The march's step as a fraction of the ray: step / length, at least 0.0005; 0.1 for a ray
    // of length 0.
    static float MarchStepFraction(float step, float length);
    void CollectAll(BoundedObjectList* output, uint32_t mask);
    void QueryViewVolume(const CViewVolume& volume, BoundedObjectList* output, uint32_t mask, int depthLimit);
    void CollectVisible(const CVector3& point, const CViewVolume& volume, BoundedObjectList* output, uint32_t mask,
                        int depthLimit);
    void CollectPotentiallyVisible(const CVector3& point, BoundedObjectList* output, uint32_t mask);
    void CollectVisibleCells(OctreeCellList& output, const CVector3& point, const CViewVolume& volume,
                             uint32_t ignored, int depthLimit);
    // Builds the visible-cell sets from the bytes of "visnodes.bin". A file whose counts run
    // past its end, or a tree without a root, loads nothing and gives false.
    bool LoadVisibilityNodes(const uint8_t* data, size_t size);

    std::unique_ptr<COctreeNode> root;
    uint32_t queryStamp = 0;
    uint32_t maximumDepth = 0;
    BoundedObjectList results;
    // Objects whose owner equals this are skipped by MarchRay (a caster's own shape under its
    // shadow rays); null for none.
    const void* ignoredObject = nullptr;

private:
    // A box query's cells in the order it visits them, and for each crowded one bit words: the
    // items whose 256ths touch, then those whose steps touch.
    struct WalkCell {
        COctreeNode* cell;
        size_t bitsAt;
        uint16_t lo[3], hi[3];
        bool rows;
    };
    std::vector<WalkCell> walkCells;
    std::vector<uint64_t> walkBits;
    std::vector<COctreeNode*> walkStack;
    void GatherCells(const CBoundingBox& box);
    // The objects filed in more than one cell that the present box query has reported, open
    // addressed by pointer. Entries of earlier queries (another round) are free; the rounds are
    // the table's own, as the query stamp may be set back by callers or by Create.
    struct Sighting {
        const CBoundedObject* object;
        uint32_t round;
    };
    std::vector<Sighting> sightings;
    size_t sighted = 0;
    uint32_t sightingRound = 0;
    void BeginSightings();
    // True the first time the present query asks about the object.
    bool FirstSighting(const CBoundedObject* object);

    BoundedObjectList& OutputFor(BoundedObjectList* output);
    void CollectCell(COctreeNode* cell, BoundedObjectList& out, uint32_t mask, bool descend);
    void VolumeWalk(COctreeNode* cell, const CViewVolume& volume, BoundedObjectList& out, uint32_t mask,
                    int limit);
    void CellWalk(COctreeNode* cell, const CViewVolume& volume, OctreeCellList& out, int limit);
    int SizeDepth(const CBoundedObject* object, int bound) const;
    void PrepareForInsert(CBoundedObject* object);
    // AddObject for an object that would be filed again into the cells it is in: only its
    // copies are taken again. False, changing nothing, otherwise.
    bool RefileInPlace(CBoundedObject* object, int minimumDepth);
};
