/*
 * Ties path nodes together in circular, singly linked rings threaded through ringNext; a node on
 * its own points at itself. The queries walk from a node until they come back to it, so every
 * change must leave a closed cycle or those loops never end. Destroying a node unlinks it first,
 * then notifies the skater holding it.
 */
#include "game/park/SkatePathNode.h"

#include <utility>

#include "engine/runtime/GameObject.h"
#include "engine/runtime/GameWorld.h"

CSkatePathNode::~CSkatePathNode() {
    LeaveRing();
    if (reservingSkaterId == -1) return;
    if (CGameWorld* world = GetCurrentWorld())
        if (auto* skater = dynamic_cast<CPathUser*>(world->GetObjectById(uint32_t(reservingSkaterId))))
            skater->ReleaseReservedNode(this);
}

uint32_t CSkatePathNode::GetRingSize() const {
    uint32_t n = 1;
    for (const CSkatePathNode* m = ringNext; m != this; m = m->ringNext) ++n;
    return n;
}

bool CSkatePathNode::IsInRing(const CSkatePathNode* other) const {
    if (other == this) return true;
    for (const CSkatePathNode* m = ringNext; m != this; m = m->ringNext)
        if (m == other) return true;
    return false;
}

CSkatePathNode* CSkatePathNode::GetRingRepresentative() {
    CSkatePathNode* rep = this;
    for (CSkatePathNode* m = ringNext; m != this; m = m->ringNext) {
        if (m->IsGridSquare()) continue;
        if (rep->IsGridSquare()) {
            rep = m;
        } else if (rep->IsExternal() != m->IsExternal()) {
            // A strict comparison below keeps the earlier node on equal owner ids, so the result
            // can depend on where the walk starts.
            if (rep->IsExternal()) rep = m;
        } else if (m->ownerSectionId < rep->ownerSectionId) {
            rep = m;
        }
    }
    return rep;
}

bool CSkatePathNode::RingHasUnownedNode() const {
    if (IsGridSquare()) return true;
    for (const CSkatePathNode* m = ringNext; m != this; m = m->ringNext)
        if (m->IsGridSquare()) return true;
    return false;
}

void CSkatePathNode::JoinRing(CSkatePathNode* other) {
    if (!other || IsInRing(other)) return;
    other->LeaveRing();
    other->ringNext = ringNext;
    ringNext = other;
}

void CSkatePathNode::SpliceRing(CSkatePathNode* other) {
    if (!other || IsInRing(other)) return;
    // Swapping successors merges two separate rings: A-B-A and C-D-C become A-D-C-B-A. Within one
    // ring the same swap would split it, hence the check above.
    std::swap(ringNext, other->ringNext);
}

void CSkatePathNode::LeaveRing() {
    CSkatePathNode* before = this;
    while (before->ringNext != this) before = before->ringNext;
    before->ringNext = ringNext;
    ringNext = this;
}
