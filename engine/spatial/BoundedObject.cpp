#include "engine/spatial/BoundedObject.h"

#include "engine/spatial/GenericIntersection.h"
#include "engine/spatial/Octree.h"

namespace {
// Slots are handed out again once their object is gone; never destroyed, as objects in static
// storage give theirs back during exit.
struct StampSlots {
    std::vector<uint32_t> marks;
    std::vector<uint32_t> free;
};
StampSlots& Slots() {
    static StampSlots* s = [] {
        auto* slots = new StampSlots;
        slots->marks.push_back(0);  // the spare slot
        return slots;
    }();
    return *s;
}
}  // namespace

uint32_t* OctreeStamp::marks = nullptr;

OctreeStamp::OctreeStamp() {
    StampSlots& s = Slots();
    if (!s.free.empty()) {
        slot = s.free.back();
        s.free.pop_back();
    } else {
        slot = uint32_t(s.marks.size());
        s.marks.push_back(0);
        marks = s.marks.data();
    }
    marks[slot] = 0;
}

OctreeStamp::~OctreeStamp() { Slots().free.push_back(slot); }

bool CBoundedObject::Intersect(GenericIntersection& query) { return query.IntersectBox(box); }

void CBoundedObject::Draw(CRenderer*) {}

CBoundedObject::~CBoundedObject() {
    // An object destroyed while still filed would leave dangling entries in its cells; with a
    // cell list it can take itself out (the tree's own clearing empties the lists first).
    if (cellList && !cellList->empty()) {
        std::vector<OctreeCellRef> refs;
        refs.swap(*cellList);
        for (const OctreeCellRef& ref : refs) {
            ref.cell->objects.Unlink(ref.entry);
            ref.cell->drawables.RemoveAll(this);
            ref.cell->PruneUpward(nullptr);
        }
    }
    cellList.reset();
    while (FrameStampRecord* record = frameStampRecords) {
        FrameStampRecord* next = record->next;
        if (record->linkBack) *record->linkBack = next;
        if (next) next->linkBack = record->linkBack;
        record->next = nullptr;
        record->linkBack = nullptr;
        record->stamp = 0xFFFFFFFFu;
        // A record whose link back did not point at the head would leave it unchanged.
        if (frameStampRecords == record) frameStampRecords = next;
    }
}

static void SetBit(uint32_t& word, uint32_t bit, bool on) {
    if (on)
        word |= bit;
    else
        word &= ~bit;
}

void CBoundedObject::SetRenderFlags(bool drawable, bool b, bool c, bool d, bool e) {
    SetBit(flags, CollisionFlags::Drawable, drawable);
    SetBit(flags, CollisionFlags::RenderOption2000, b);
    SetBit(flags, CollisionFlags::RenderOption400, c);
    SetBit(flags, CollisionFlags::RenderOption1000, d);
    SetBit(flags, CollisionFlags::RenderOption800, e);
    SetBit(flags, CollisionFlags::RenderOption10000000, !e);
}

void CBoundedObject::AttachFrameStampRecord(FrameStampRecord* record) {
    record->next = frameStampRecords;
    record->linkBack = &frameStampRecords;
    if (frameStampRecords) frameStampRecords->linkBack = &record->next;
    frameStampRecords = record;
}

void CBoundedObject::StampFrameRecords(uint32_t frame) {
    for (FrameStampRecord* r = frameStampRecords; r; r = r->next) r->stamp = frame;
}
