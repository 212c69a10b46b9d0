#include "game/skaters/PickupItem.h"

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/SessionManager.h"

void CPickupItem::Init(bool) {
    CGameWorld* world = GetCurrentWorld();
    CSessionManager* session = world ? world->GetSessionManager() : nullptr;
    if (!session) return;
    RadarMarker marker;
    marker.owner = 0;
    marker.position = &position;
    marker.object = this;
    marker.kind = 3;
    marker.visibility = 0;
    session->AddMarker(id, marker);
}

CPickupItem::~CPickupItem() {
    CGameWorld* world = GetCurrentWorld();
    CSessionManager* session = world ? world->GetSessionManager() : nullptr;
    if (session) session->RemoveMarker(id);
}
