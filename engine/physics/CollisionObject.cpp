/*
 * Supplies the default behaviour of colliding objects: it draws through the mesh instance kept in
 * the inherited owner pointer, accepts contacts, hands out no message and handles none.
 */
#include "engine/physics/CollisionObject.h"

#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"

CCollisionObject::CCollisionObject() { flags = CollisionFlags::Collidable | CollisionFlags::Drawable; }

CCollisionObject::~CCollisionObject() {
    delete GetMeshInstance();
    // Cleared so that the base destructor, which runs next, does not see the deleted instance.
    owner = nullptr;
}

void CCollisionObject::Draw(CRenderer* renderer) {
    if (!renderer) return;
    StampFrameRecords(renderer->frameCounter);
    if (CMeshInstance* instance = GetMeshInstance()) renderer->DrawMesh(instance);
}

CContactMessage* CCollisionObject::GetContactMessage(CCollisionObject*) { return nullptr; }

bool CCollisionObject::AcceptsContact(CCollisionObject*) { return true; }

bool CCollisionObject::HandleCollisionMessage(CContactMessage*, const CIntersectionResult&) { return false; }

void CCollisionObject::SetCollisionFlags(bool collidable, bool handsOutMessages, bool movable, bool backsOff,
                                         bool blocking, bool receivesMoverMessages) {
    const bool bits[6] = {collidable, handsOutMessages, movable, backsOff, blocking, receivesMoverMessages};
    for (int i = 0; i < 6; ++i) {
        // The array order must follow the bit order: i = 0 gives 0x4, i = 3 gives 0x20 (backsOff),
        // i = 5 gives 0x80.
        const uint32_t bit = 0x4u << i;
        if (bits[i])
            flags |= bit;
        else
            flags &= ~bit;
    }
}
