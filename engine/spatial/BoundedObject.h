// The base of everything the octree holds: world box, the cells that hold it, the per-query
// stamp, the collision flag word, the frame-stamp records others keep about it, and its owner.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/BoundingBox.h"

class COctreeNode;
class CRenderer;
class GenericIntersection;
struct OctreeEntry;

// The flag word of a bounded object. Queries select by a required mask (every bit present) and
// a rejected mask (no bit present); the octree treats every bit alike.
namespace CollisionFlags {
constexpr uint32_t InOctree = 0x1;
constexpr uint32_t NoCellList = 0x2;
constexpr uint32_t Collidable = 0x4;
constexpr uint32_t Drawable = 0x200;
constexpr uint32_t RenderOption400 = 0x400;
constexpr uint32_t RenderOption800 = 0x800;
constexpr uint32_t RenderOption1000 = 0x1000;
constexpr uint32_t RenderOption2000 = 0x2000;
constexpr uint32_t CollidableTerrainPolygon = 0x20000;
constexpr uint32_t OwnedElsewhere = 0x80000;
constexpr uint32_t Terrain = 0x100000;
constexpr uint32_t Spline = 0x1000000;
constexpr uint32_t PlacedSection = 0x4000000;
constexpr uint32_t RenderOption10000000 = 0x10000000;
constexpr uint32_t OwnedTerrainPolygon = 0x40000000;
}  // namespace CollisionFlags

inline bool QualifiesForMasks(uint32_t flags, uint32_t required, uint32_t rejected) {
    return (flags & required) == required && (flags & rejected) == 0;
}

// A record another object keeps about a bounded object: linked into the object's list, stamped
// with the frame number when the object is drawn, and set to stamp 0xFFFFFFFF when it dies.
struct FrameStampRecord {
    FrameStampRecord* next = nullptr;
    FrameStampRecord** linkBack = nullptr;  // the word that points at this record
    uint32_t stamp = 0;
};

// One cell that holds the object, and the object's entry in that cell's list of all objects.
struct OctreeCellRef {
    COctreeNode* cell;
    OctreeEntry* entry;
};

// The per-query "seen" mark of a bounded object, written by the ray march and the collections
// (a box query keeps its own account, see COctree::FirstSighting). The marks of all objects
// live side by side in one array: a march through a crowded cell marks hundreds of objects, and
// writing into each object's own memory would fetch every one of them.
class OctreeStamp {
public:
    OctreeStamp();
    ~OctreeStamp();
    OctreeStamp(const OctreeStamp&) = delete;
    OctreeStamp& operator=(const OctreeStamp&) = delete;

    operator uint32_t() const { return Marks()[slot]; }
    OctreeStamp& operator=(uint32_t value) {
        Marks()[slot] = value;
        return *this;
    }
    uint32_t Slot() const { return slot; }
    // A slot of no object, for writes that must go somewhere.
    static constexpr uint32_t kSpareSlot = 0;
    // The array of all marks, indexed by slot; it moves when objects are made.
    static uint32_t* Marks() { return marks; }

private:
    uint32_t slot;
    static uint32_t* marks;
};

class CBoundedObject {
public:
    CBoundedObject() = default;
    CBoundedObject(const CBoundedObject&) = delete;
    CBoundedObject& operator=(const CBoundedObject&) = delete;

    // Virtual operations in slot order. The base hands its own box to the query.
    virtual bool Intersect(GenericIntersection& query);
    virtual void Draw(CRenderer* renderer);
    // Releases the cell list and detaches every frame-stamp record. Owners remove the object
    // from the octree first; one that is still filed through its cell list is unlinked from
    // those cells here, so no cell keeps a dangling entry.
    virtual ~CBoundedObject();

    // Sets or clears 0x200, 0x2000, 0x400 and 0x1000 in that order, then exactly one of 0x800
    // (last argument true) and 0x10000000.
    void SetRenderFlags(bool drawable, bool b, bool c, bool d, bool e);

    // Links a record at the front of the frame-stamp list.
    void AttachFrameStampRecord(FrameStampRecord* record);
    // Writes the frame number into every record (done by drawing).
    void StampFrameRecords(uint32_t frame);

    std::unique_ptr<std::vector<OctreeCellRef>> cellList;
    OctreeStamp queryStamp;
    CBoundingBox box;
    uint32_t flags = 0;
    // Entries in cells' object lists, in every tree: a box query meets an object held once
    // only once, and needs to remember only the others it reported.
    uint32_t filedCells = 0;
    FrameStampRecord* frameStampRecords = nullptr;
    // The geometry this object stands for; a collision object keeps its mesh instance here.
    void* owner = nullptr;
};
