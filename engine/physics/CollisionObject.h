// Everything that takes part in collisions: a bounded object of the octree that may carry a
// mesh instance to draw, answers queries with its own shape, and exchanges contact records with
// whatever touches it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/spatial/BoundedObject.h"
#include "engine/spatial/GenericIntersection.h"

class CCollisionObject;
class CMeshInstance;
class CSphereCollisionObject;
struct CSurfaceMaterial;

// Bits of the flag word that collision objects and the move step read, besides those of
// CollisionFlags.
namespace CollisionObjectFlags {
constexpr uint32_t HandsOutMessages = 0x8;        // its message list goes to every mover touching it
constexpr uint32_t Movable = 0x10;                // may be pushed ahead by another movable mover
constexpr uint32_t BacksOff = 0x20;               // stops 0.05 m short of a contact
constexpr uint32_t Blocking = 0x40;               // the nearest accepted hit stops the move
constexpr uint32_t ReceivesMoverMessages = 0x80;  // a mover touching it sends its own record
constexpr uint32_t Solid = 0x100;                 // one-sided face
constexpr uint32_t OverlapTarget = 0x8000;  // what TestOverlap looks for, with 0x4 and 0x40
constexpr uint32_t SolidFace = 0x40000;
constexpr uint32_t AsksAcceptsContact = 0x400000;
constexpr uint32_t Flag8000000 = 0x8000000;
constexpr uint32_t PatchPrimitive = 0x20000000;
}  // namespace CollisionObjectFlags

namespace ContactKind {
constexpr uint32_t StaticPrimitive = 1;
constexpr uint32_t Body = 2;
constexpr uint32_t Sphere = 3;
constexpr uint32_t Impact = 4;
}  // namespace ContactKind

// The record one collision object hands to another's HandleCollisionMessage: a kind, then what
// that kind carries. Game objects add kinds of their own.
struct CContactMessage {
    explicit CContactMessage(uint32_t k) : kind(k) {}
    uint32_t kind;
};

// Sent by terrain polygons, patches and static obstacles.
struct CStaticContactMessage : CContactMessage {
    CStaticContactMessage() : CContactMessage(ContactKind::StaticPrimitive) {}
    CCollisionObject* primitive = nullptr;
    const CSurfaceMaterial* material = nullptr;
    // The structure the primitive belongs to, or the mesh section that holds a patch tile.
    CBoundedObject* owner = nullptr;
};

// Sent by rigid bodies and wheels.
struct CBodyContactMessage : CContactMessage {
    CBodyContactMessage() : CContactMessage(ContactKind::Body) {}
    CCollisionObject* body = nullptr;
    const CSurfaceMaterial* material = nullptr;
};

// Sent by sphere objects.
struct CSphereContactMessage : CContactMessage {
    CSphereContactMessage() : CContactMessage(ContactKind::Sphere) {}
    CSphereCollisionObject* owner = nullptr;
    CCollisionObject* handler = nullptr;  // receives every contact in the object's place
};

class CCollisionObject : public CBoundedObject {
public:
    // Collidable and drawable (0x204).
    CCollisionObject();
    // Deletes the mesh instance.
    ~CCollisionObject() override;

    // Stamps the frame-stamp records with the renderer's frame counter and draws the mesh
    // instance.
    void Draw(CRenderer* renderer) override;
    // The record this object hands to other; none in the base.
    virtual CContactMessage* GetContactMessage(CCollisionObject* other);
    virtual bool AcceptsContact(CCollisionObject* candidate);
    virtual bool HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result);

    // Sets or clears 0x4, 0x8, 0x10, 0x20, 0x40 and 0x80, one flag each.
    void SetCollisionFlags(bool collidable, bool handsOutMessages, bool movable, bool backsOff, bool blocking,
                           bool receivesMoverMessages);

    CMeshInstance* GetMeshInstance() const { return static_cast<CMeshInstance*>(owner); }

    // The last top-level move in which this object exchanged contact messages.
    uint32_t contactStamp = 0;
    // Records handed to every mover that touches it (with 0x8); not owned.
    std::vector<CContactMessage*> contactMessages;
};
