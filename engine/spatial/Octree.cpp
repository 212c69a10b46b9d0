#include "engine/spatial/Octree.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DebugPrintf.h"
#include "engine/spatial/FloatOrder.h"
#include "engine/spatial/OctreePool.h"

// ---------------------------------------------------------------------------------------------
// Object lists

namespace {
OctreeEntry* NewEntry() { return new (OctreePool<OctreeEntry>::Take()) OctreeEntry; }
void FreeEntry(OctreeEntry* e) {
    e->~OctreeEntry();
    OctreePool<OctreeEntry>::Give(e);
}
}  // namespace

void* COctreeNode::operator new(size_t) { return OctreePool<COctreeNode>::Take(); }
void COctreeNode::operator delete(void* p) { OctreePool<COctreeNode>::Give(p); }

void OctreeGrid::Set(const CBoundingBox& cell) {
    for (int a = 0; a < 3; ++a) {
        origin[a] = cell.minimum[a];
        // A flat or broken cell gives an infinite or NaN scale, and every box then spans all steps.
        scale[a] = 65535.0f / (cell.maximum[a] - cell.minimum[a]);
    }
}

namespace {
// Steps truncated: one monotone rounding for both boxes keeps every touch. A NaN coordinate (a
// broken box, or a flat cell) takes the whole range: the clamps are written so that NaN falls
// to the low end for a low bound and to the high end for a high one, without a branch.
uint16_t LowStep(float q) {
    q = q > 0.0f ? q : 0.0f;
    q = q < 65535.0f ? q : 65535.0f;
    return uint16_t(q);
}
uint16_t HighStep(float q) {
    q = q < 65535.0f ? q : 65535.0f;
    q = q > 0.0f ? q : 0.0f;
    return uint16_t(q);
}
}  // namespace

void OctreeGrid::Round(const CBoundingBox& b, uint16_t lo[3], uint16_t hi[3]) const {
    for (int a = 0; a < 3; ++a) {
        lo[a] = LowStep((b.minimum[a] - origin[a]) * scale[a]);
        hi[a] = HighStep((b.maximum[a] - origin[a]) * scale[a]);
    }
}

namespace {
// A hole: no mark of a live object is written through it, and its steps touch only a query
// that spans the whole cell.
constexpr OctreeItem kHole{{65535, 65535, 65535}, {0, 0, 0}, 0, OctreeStamp::kSpareSlot, nullptr};
}  // namespace

namespace {
constexpr OctreeObjectList::CoarseBlock kHoleBlock = {
    {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
     {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
     {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    {}};
}  // namespace

void OctreeObjectList::MoveRows(size_t i, const OctreeItem& from, const OctreeItem& to) {
    // Only the slabs between the old and the new reach change; an item that moved within its
    // slabs writes nothing.
    const uint64_t bit = uint64_t(1) << (i % 64);
    uint64_t* words = rows.data() + i / 64;
    auto span = [&](uint64_t* row, int first, int last, bool set) {
        for (int k = first; k < last; ++k) {
            uint64_t& w = row[size_t(k) * rowWords];
            w = set ? w | bit : w & ~bit;
        }
    };
    for (int a = 0; a < 3; ++a) {
        uint64_t* down = words + size_t(a * 2 * kSlabs) * rowWords;
        uint64_t* up = down + size_t(kSlabs) * rowWords;
        const int oldLo = from.lo[a] >> kSlabShift, newLo = to.lo[a] >> kSlabShift;
        const int oldHi = from.hi[a] >> kSlabShift, newHi = to.hi[a] >> kSlabShift;
        // Down rows from the low slab on, up rows to the high slab.
        if (newLo < oldLo) span(down, newLo, oldLo, true);
        if (newLo > oldLo) span(down, oldLo, newLo, false);
        if (newHi > oldHi) span(up, oldHi + 1, newHi + 1, true);
        if (newHi < oldHi) span(up, newHi + 1, oldHi + 1, false);
    }
}

void OctreeObjectList::BuildRows() {
    rowsCount = items.size();
    rowWords = (rowsCount + 63) / 64;
    rows.assign(size_t(6 * kSlabs) * rowWords, 0);
    // Each item in the row of its own slab only, then the rows gathered along the slabs: an
    // item reaches down to every slab from its low one and up to every slab to its high one.
    for (size_t i = 0; i < rowsCount; ++i) {
        const OctreeItem& item = items[i];
        if (!item.object) continue;
        const uint64_t bit = uint64_t(1) << (i % 64);
        for (int a = 0; a < 3; ++a) {
            uint64_t* down = rows.data() + size_t(a * 2 * kSlabs) * rowWords + i / 64;
            uint64_t* up = down + size_t(kSlabs) * rowWords;
            down[size_t(item.lo[a] >> kSlabShift) * rowWords] |= bit;
            up[size_t(item.hi[a] >> kSlabShift) * rowWords] |= bit;
        }
    }
    for (int a = 0; a < 3; ++a) {
        uint64_t* down = rows.data() + size_t(a * 2 * kSlabs) * rowWords;
        uint64_t* up = down + size_t(kSlabs) * rowWords;
        for (int k = 1; k < kSlabs; ++k)
            for (size_t w = 0; w < rowWords; ++w) down[size_t(k) * rowWords + w] |= down[size_t(k - 1) * rowWords + w];
        for (int k = kSlabs - 1; k-- > 0;)
            for (size_t w = 0; w < rowWords; ++w) up[size_t(k) * rowWords + w] |= up[size_t(k + 1) * rowWords + w];
    }
    rowsValid = true;
    queriesWithoutRows = 0;
}

void OctreeObjectList::Fill(size_t i, CBoundedObject* object) {
    OctreeItem& item = items[i];
    // Within the rows a live item's bits are redone; a hole leaves them, and only a hole's slot
    // is never filled again but by packing, which drops the rows first.
    const bool inRows = rowsValid && i < rowsCount && object;
    if (inRows && !item.object) rowsValid = false;
    const OctreeItem before = item;
    if (object) {
        grid.Round(object->box, item.lo, item.hi);
        item.flags = object->flags;
        item.stampSlot = object->queryStamp.Slot();
        item.object = object;
        flagsAll &= item.flags;
        flagsAny |= item.flags;
    } else {
        item = kHole;
    }
    if (inRows && rowsValid) MoveRows(i, before, item);
    CoarseBlock& block = coarse[i / 16];
    for (int a = 0; a < 3; ++a) {
        block.lo[a][i % 16] = uint8_t(item.lo[a] >> 8);
        block.hi[a][i % 16] = uint8_t(item.hi[a] >> 8);
    }
}

OctreeEntry* OctreeObjectList::PushFront(CBoundedObject* object) {
    OctreeEntry* e = NewEntry();
    e->object = object;
    if (countsFilings) ++object->filedCells;
    e->next = head;
    if (head) head->prev = e;
    head = e;
    ++count;
    if (dense) {
        e->slot = uint32_t(items.size());
        items.push_back(kHole);
        if (e->slot % 16 == 0) coarse.push_back(kHoleBlock);
        Fill(e->slot, object);
    } else if (count >= kDenseFrom) {
        dense = true;
        Pack();
    }
    return e;
}

void OctreeObjectList::Refresh(const OctreeEntry* entry) {
    if (dense) Fill(entry->slot, entry->object);
}

void OctreeObjectList::Unlink(OctreeEntry* entry) {
    if (entry->prev)
        entry->prev->next = entry->next;
    else
        head = entry->next;
    if (entry->next) entry->next->prev = entry->prev;
    if (countsFilings) --entry->object->filedCells;
    if (dense) {
        Fill(entry->slot, nullptr);
        ++holes;
    }
    FreeEntry(entry);
    --count;
    if (dense && holes > 8 && holes > count) Pack();
}

void OctreeObjectList::Pack() {
    // The oldest entry is the last of the links and the first of the array.
    rowsValid = false;
    items.assign(count, kHole);
    coarse.assign((count + 15) / 16, kHoleBlock);
    flagsAll = ~0u;
    flagsAny = 0;
    size_t i = count;
    for (OctreeEntry* e = head; e; e = e->next) {
        e->slot = uint32_t(--i);
        Fill(i, e->object);
    }
    holes = 0;
}

void OctreeObjectList::RemoveAll(const CBoundedObject* object) {
    for (OctreeEntry* e = head; e;) {
        OctreeEntry* next = e->next;
        if (e->object == object) Unlink(e);
        e = next;
    }
}

bool OctreeObjectList::Contains(const CBoundedObject* object) const {
    for (OctreeEntry* e = head; e; e = e->next)
        if (e->object == object) return true;
    return false;
}

void OctreeObjectList::Clear() {
    while (head) {
        OctreeEntry* next = head->next;
        FreeEntry(head);
        head = next;
    }
    count = 0;
    items.clear();
    coarse.clear();
    rowsValid = false;
    queriesWithoutRows = 0;
    flagsAll = ~0u;
    flagsAny = 0;
    holes = 0;
}

// ---------------------------------------------------------------------------------------------
// Cells

COctreeNode::COctreeNode(const CBoundingBox& b, COctreeNode* p, uint32_t f, CVisibleCellSet* visible)
    : centre(b.minimum + (b.maximum - b.minimum) * 0.5f), box(b), parent(p), visibleCells(visible) {
    const uint32_t depth = p ? p->Depth() + 1 : 0;
    flags = (f & ~OctreeCellFlags::DepthMask) | OctreeCellFlags::Leaf | (depth & OctreeCellFlags::DepthMask);
    objects.SetGrid(b);
    drawables.SetGrid(b);
}

COctreeNode::~COctreeNode() {
    for (auto*& child : children) {
        delete child;
        child = nullptr;
    }
}

bool COctreeNode::HasChildren() const {
    for (auto* child : children)
        if (child) return true;
    return false;
}

uint32_t COctreeNode::OctantMask(const CBoundingBox& b) const {
    uint32_t m = 0xFF;
    if (KeyLE(centre.x, b.minimum.x))
        m &= 0xF0;
    else if (KeyLT(b.maximum.x, centre.x))
        m &= 0x0F;
    if (KeyLE(centre.y, b.minimum.y))
        m &= 0xCC;
    else if (KeyLT(b.maximum.y, centre.y))
        m &= 0x33;
    if (KeyLE(centre.z, b.minimum.z))
        m &= 0xAA;
    else if (KeyLT(b.maximum.z, centre.z))
        m &= 0x55;
    return m;
}

int COctreeNode::ChildIndexAt(const CVector3& p) const {
    return (KeyLE(centre.x, p.x) ? 4 : 0) | (KeyLE(centre.y, p.y) ? 2 : 0) | (KeyLE(centre.z, p.z) ? 1 : 0);
}

COctreeNode* COctreeNode::ChildAt(const CVector3& p) const { return children[ChildIndexAt(p)]; }

CBoundingBox COctreeNode::ChildBounds(int i) const {
    const CVector3 half = (box.maximum - box.minimum) * 0.5f;
    CBoundingBox b;
    b.minimum = CVector3(box.minimum.x + ((i & 4) ? half.x : 0.0f), box.minimum.y + ((i & 2) ? half.y : 0.0f),
                         box.minimum.z + ((i & 1) ? half.z : 0.0f));
    b.maximum = b.minimum + half;
    return b;
}

// Octants in an octant mask, without a library call on targets that lack a count instruction.
static int OctantCount(uint32_t m) {
    m = m - ((m >> 1) & 0x55);
    m = (m & 0x33) + ((m >> 2) & 0x33);
    return int((m + (m >> 4)) & 0x0F);
}

COctreeNode* COctreeNode::MakeChild(int i) {
    if (!children[i]) {
        children[i] = new COctreeNode(ChildBounds(i), this, 0, nullptr);
        childMask |= uint8_t(1u << i);
        flags &= ~OctreeCellFlags::Leaf;
    }
    return children[i];
}

void COctreeNode::DestroyChild(int i) {
    delete children[i];
    children[i] = nullptr;
    childMask &= uint8_t(~(1u << i));
}

void COctreeNode::Link(CBoundedObject* object) {
    if (!parent) DebugPrintf("Object added to root\n");
    OctreeEntry* entry = objects.PushFront(object);
    if (object->cellList) object->cellList->push_back({this, entry});
    if (object->flags & CollisionFlags::Drawable) drawables.PushFront(object);
}

void COctreeNode::InsertRange(CBoundedObject* object, int maximumDepth, int minimumDepth) {
    const int d = static_cast<int>(Depth());
    if (d >= maximumDepth) {
        Link(object);
        return;
    }
    const uint32_t m = OctantMask(object->box);
    if (d < minimumDepth) {
        for (int i = 0; i < 8; ++i)
            if (m & (1u << i)) MakeChild(i)->InsertRange(object, maximumDepth, minimumDepth);
        return;
    }
    if (OctantCount(m) > 4 || IsLeaf()) {
        Link(object);
        return;
    }
    for (int i = 0; i < 8; ++i) {
        if ((m & (1u << i)) && !children[i]) {
            Link(object);
            return;
        }
    }
    for (int i = 0; i < 8; ++i)
        if (m & (1u << i)) children[i]->InsertRange(object, maximumDepth, minimumDepth);
}

void COctreeNode::InsertByLevels(CBoundedObject* object, int levels) {
    const int d = static_cast<int>(Depth());
    if (levels <= 0 && d > 3) {
        Link(object);
        return;
    }
    const uint32_t m = OctantMask(object->box);
    if (d > 3 && OctantCount(m) > 4) {
        Link(object);
        return;
    }
    for (int i = 0; i < 8; ++i)
        if (m & (1u << i)) MakeChild(i)->InsertByLevels(object, levels - 1);
}

bool COctreeNode::IsPinned() const {
    return (flags & (OctreeCellFlags::HasVisibleCells | OctreeCellFlags::NamedVisible)) ||
           (visibleCells && visibleCells->count > 0);
}

void COctreeNode::PruneUpward(COctreeNode* child) {
    COctreeNode* cell = this;
    while (cell) {
        if (child) {
            for (int i = 0; i < 8; ++i) {
                if (cell->children[i] == child) {
                    cell->DestroyChild(i);
                    break;
                }
            }
        }
        if (cell->IsPinned() || !cell->objects.Empty() || !cell->parent || cell->HasChildren()) return;
        child = cell;
        cell = cell->parent;
    }
}

// Every cell holding the object takes its flags and box again, so its copies agree wherever it
// is filed.
static void RefreshCopies(const CBoundedObject* object) {
    if (!object->cellList) return;
    for (const OctreeCellRef& ref : *object->cellList) ref.cell->objects.Refresh(ref.entry);
}

// Whether cell lies in the subtree of ancestor (ancestor itself included).
static bool IsInSubtree(const COctreeNode* cell, const COctreeNode* ancestor) {
    for (; cell; cell = cell->parent)
        if (cell == ancestor) return true;
    return false;
}

static void RemoveFromSubtreeBelow(COctreeNode* top, COctreeNode* cell, const CBoundedObject* object) {
    if (cell != top) {
        cell->objects.RemoveAll(object);
        cell->drawables.RemoveAll(object);
    }
    for (auto* child : cell->children)
        if (child) RemoveFromSubtreeBelow(top, child, object);
}

void COctreeNode::Rebalance(uint32_t minimumObjects) {
    for (int i = 0; i < 8; ++i) {
        COctreeNode* child = children[i];
        if (!child) continue;
        child->Rebalance(minimumObjects);
        // Cells that visibility sets name stay, or those sets would point at freed cells.
        if (child->objects.Empty() && child->IsLeaf() && !child->IsPinned()) DestroyChild(i);
    }
    if (!HasChildren()) flags |= OctreeCellFlags::Leaf;
    if (objects.Size() >= minimumObjects || Depth() <= 3 || !parent) return;

    COctreeNode* p = parent;
    const float parentVolume = p->box.GetVolume();
    std::vector<CBoundedObject*> moving;
    moving.reserve(objects.Size());
    for (OctreeEntry* e = objects.First(); e; e = e->next) moving.push_back(e->object);
    for (CBoundedObject* object : moving) {
        const bool parentHeld = p->objects.Contains(object);
        if (object->cellList) {
            auto& list = *object->cellList;
            size_t kept = 0;
            for (size_t k = 0; k < list.size(); ++k) {
                COctreeNode* cell = list[k].cell;
                const bool below = cell != p && KeyBoxContainsPoint(p->box, cell->centre) &&
                                   cell->box.GetVolume() < parentVolume && IsInSubtree(cell, p);
                if (below) {
                    cell->objects.Unlink(list[k].entry);
                    cell->drawables.RemoveAll(object);
                } else {
                    list[kept++] = list[k];
                }
            }
            list.resize(kept);
        } else {
            RemoveFromSubtreeBelow(p, p, object);
        }
        if (!parentHeld) p->Link(object);
        RefreshCopies(object);
    }
}

void COctreeNode::FreeVisibleCells() {
    visibleCells.reset();
    flags &= ~OctreeCellFlags::HasVisibleCells;
    for (auto* child : children)
        if (child) child->FreeVisibleCells();
}

// ---------------------------------------------------------------------------------------------
// The tree

namespace {
COctree* g_currentOctree = nullptr;
}

COctree::COctree() { g_currentOctree = this; }

COctree::~COctree() {
    Clear();
    if (g_currentOctree == this) g_currentOctree = nullptr;
}

COctree* COctree::GetCurrent() { return g_currentOctree; }

BoundedObjectList& COctree::OutputFor(BoundedObjectList* output) {
    if (output) return *output;
    results.clear();
    return results;
}

void COctree::Create(const CBoundingBox& box) {
    Clear();
    auto* set = new CVisibleCellSet;
    root = std::make_unique<COctreeNode>(box, nullptr, 0, set);
    maximumDepth = 5;
    queryStamp = 0;
    if (results.capacity() < 100000) results.reserve(100000);
}

void COctree::Reset(const CBoundingBox& box) {
    CollectAll(nullptr, 0);
    BoundedObjectList collected = std::move(results);
    results = BoundedObjectList();
    Clear();
    Create(box);
    for (CBoundedObject* object : collected) Insert(object, 7, 3);
}

static void ForgetCells(COctreeNode* cell) {
    for (OctreeEntry* e = cell->objects.First(); e; e = e->next) {
        CBoundedObject* object = e->object;
        object->flags &= ~CollisionFlags::InOctree;
        --object->filedCells;  // the lists are dropped with their cells
        if (object->cellList) object->cellList->clear();
    }
    for (auto* child : cell->children)
        if (child) ForgetCells(child);
}

void COctree::Clear() {
    if (!root) return;
    ForgetCells(root.get());
    root.reset();
}

void COctree::PrepareForInsert(CBoundedObject* object) {
    object->flags |= CollisionFlags::InOctree;
    // Filed again without leaving first: the cells it is already in take its new word and box.
    RefreshCopies(object);
    // A stamp left by another tree, or by this one before Create counted from 0 again, would
    // hide the object from the query that draws the same number.
    object->queryStamp = 0;
    if (object->flags & CollisionFlags::NoCellList)
        object->cellList.reset();
    else if (!object->cellList)
        object->cellList = std::make_unique<std::vector<OctreeCellRef>>();
}

int COctree::SizeDepth(const CBoundedObject* object, int bound) const {
    const CVector3 s = object->box.GetBoxSize();
    CVector3 c = root->box.GetBoxSize() * 0.5f;
    int level = 0;
    while (level < bound) {
        // Cells of size c that the box can straddle in the worst alignment.
        double n = 1.0;
        for (int a = 0; a < 3; ++a) n *= std::ceil(double(s[a] / c[a] + 0.001f)) + 1.0;
        if (n > 15.0) break;
        ++level;
        c *= 0.5f;
    }
    return level;
}

void COctree::Insert(CBoundedObject* object, int, int minimumDepth) {
    if (!root || !object) return;
    PrepareForInsert(object);
    const int level = SizeDepth(object, static_cast<int>(maximumDepth));
    if (KeyBoxContains(root->box, object->box))
        root->InsertRange(object, level + 1, minimumDepth);
    else
        root->Link(object);
}

// Whether InsertRange from cell would link the box into the cells of refs from `at` on, in that
// order, without making a cell.
static bool FilesInto(const COctreeNode* cell, const CBoundingBox& b, int maximumDepth, int minimumDepth,
                      const std::vector<OctreeCellRef>& refs, size_t& at) {
    auto linkedHere = [&] { return at < refs.size() && refs[at++].cell == cell; };
    const int d = static_cast<int>(cell->Depth());
    if (d >= maximumDepth) return linkedHere();
    const uint32_t m = cell->OctantMask(b);
    if (d >= minimumDepth) {
        if (OctantCount(m) > 4 || cell->IsLeaf()) return linkedHere();
        for (int i = 0; i < 8; ++i)
            if ((m & (1u << i)) && !cell->children[i]) return linkedHere();
    }
    for (int i = 0; i < 8; ++i)
        if ((m & (1u << i)) && (!cell->children[i] || !FilesInto(cell->children[i], b, maximumDepth, minimumDepth,
                                                                 refs, at)))
            return false;
    return true;
}

bool COctree::RefileInPlace(CBoundedObject* object, int minimumDepth) {
    if (!root || !object || !object->cellList || object->cellList->empty()) return false;
    if (!(object->flags & CollisionFlags::InOctree) || (object->flags & CollisionFlags::NoCellList)) return false;
    // Leaving and coming back changes nothing when the object is the newest entry of every cell
    // it is in (where it would come back), and no cell empties and is pruned on the way out.
    const std::vector<OctreeCellRef>& refs = *object->cellList;
    const bool drawable = (object->flags & CollisionFlags::Drawable) != 0;
    for (const OctreeCellRef& ref : refs) {
        const COctreeNode* cell = ref.cell;
        if (!cell->parent || cell->objects.First() != ref.entry || cell->objects.Size() < 2) return false;
        const OctreeEntry* newestDrawn = cell->drawables.First();
        if (drawable ? !newestDrawn || newestDrawn->object != object : cell->drawables.Contains(object))
            return false;
    }
    if (!KeyBoxContains(root->box, object->box)) return false;
    const int level = SizeDepth(object, static_cast<int>(maximumDepth));
    size_t at = 0;
    if (!FilesInto(root.get(), object->box, level + 1, minimumDepth, refs, at) || at != refs.size()) return false;
    PrepareForInsert(object);
    return true;
}

void COctree::AddObject(CBoundedObject* object, int levelHint, int minimumDepth) {
    if (RefileInPlace(object, minimumDepth)) return;
    RemoveObject(object);
    Insert(object, levelHint, minimumDepth);
}

void COctree::InsertFine(CBoundedObject* object, int maximumLevels) {
    if (!root || !object) return;
    PrepareForInsert(object);
    const int level = SizeDepth(object, maximumLevels);
    if (KeyBoxContains(root->box, object->box))
        root->InsertByLevels(object, level);
    else
        root->Link(object);
}

void COctree::InsertAtDepth(CBoundedObject* object, int depth, bool byLevels) {
    if (!root || !object) return;
    PrepareForInsert(object);
    if (byLevels)
        root->InsertByLevels(object, depth);
    else
        root->InsertRange(object, depth, depth);
}

static bool CellOverlaps(const COctreeNode* cell, const CBoundingBox& b) {
    return cell->box.minimum.x < b.maximum.x && cell->box.maximum.x >= b.minimum.x &&
           cell->box.minimum.y < b.maximum.y && cell->box.maximum.y >= b.minimum.y &&
           cell->box.minimum.z < b.maximum.z && cell->box.maximum.z >= b.minimum.z;
}

static void GatherOverlapping(COctreeNode* cell, const CBoundingBox& b, std::vector<COctreeNode*>& out) {
    if (!CellOverlaps(cell, b)) return;
    out.push_back(cell);
    for (auto* child : cell->children)
        if (child) GatherOverlapping(child, b, out);
}

static void RemoveFromEveryCell(COctreeNode* cell, CBoundedObject* object) {
    cell->objects.RemoveAll(object);
    cell->drawables.RemoveAll(object);
    for (auto* child : cell->children)
        if (child) RemoveFromEveryCell(child, object);
}

void COctree::RemoveObject(CBoundedObject* object) {
    if (!object) return;
    object->flags &= ~CollisionFlags::InOctree;
    if (object->cellList) {
        // Pruning may free cells the list names later only once they are empty of this object,
        // so the list is walked from a copy and the cells are visited in order.
        std::vector<OctreeCellRef> refs;
        refs.swap(*object->cellList);
        for (const OctreeCellRef& ref : refs) {
            ref.cell->objects.Unlink(ref.entry);
            ref.cell->drawables.RemoveAll(object);
            ref.cell->PruneUpward(nullptr);
        }
        refs.clear();
        object->cellList->swap(refs);  // keeps the array's storage
        return;
    }
    if (!root) return;
    CBoundingBox grown = object->box;
    grown.Inflate(CVector3(0.1f, 0.1f, 0.1f));
    std::vector<COctreeNode*> cells;
    GatherOverlapping(root.get(), grown, cells);
    if (cells.empty()) cells.push_back(root.get());
    for (COctreeNode* cell : cells) {
        cell->objects.RemoveAll(object);
        cell->drawables.RemoveAll(object);
    }
    // A box that changed since the object was filed, or one that is no number, misses cells it is
    // still in; left there, the object would be met (and freed) again after its deletion. Its count
    // of filings tells, and the whole tree is walked for the rest.
    if (object->filedCells > 0) RemoveFromEveryCell(root.get(), object);
}

void COctree::Rebalance(uint32_t minimumObjects) {
    if (root) root->Rebalance(minimumObjects);
}

static uint32_t CountCellsBelow(const COctreeNode* cell, uint32_t mask) {
    uint32_t n = (cell->flags & mask) == mask ? 1 : 0;
    for (auto* child : cell->children)
        if (child) n += CountCellsBelow(child, mask);
    return n;
}

uint32_t COctree::CountCells(uint32_t mask) const { return root ? CountCellsBelow(root.get(), mask) : 0; }

COctreeNode* COctree::LocateCell(uint32_t code, bool create) {
    if (!root) return nullptr;
    int path[16];
    int steps = 0;
    while (code != 0) {
        path[steps++] = static_cast<int>((code - 1) % 8);
        code = (code - 1) / 8;
    }
    COctreeNode* cell = root.get();
    for (int k = steps - 1; k >= 0; --k) {
        const int i = path[k];
        if (!cell->children[i]) {
            if (!create) return nullptr;
            cell->MakeChild(i);
        }
        cell = cell->children[i];
    }
    return cell;
}
