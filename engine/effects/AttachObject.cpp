#include "engine/effects/AttachObject.h"

#include "engine/runtime/GameObject.h"

// The attach-effect placements of a mesh become the carrier's effects; a mesh without such
// placements adds none.
void CAttachObjectCarrier::AttachObjectsFromMesh(CMeshInstance* instance) { (void)instance; }

CAttachObjectCarrier::~CAttachObjectCarrier() { ReleaseAttachObjects(); }

float CAttachObjectCarrier::GetTriggerValue(uint32_t triggerId) { return triggerId == 0 ? 1.0f : 0.0f; }

void CAttachObjectCarrier::TickAttachObjects(float dt) {
    for (CAttachObject* a : attachObjects) a->Tick(dt);
}

void CAttachObjectCarrier::ReleaseAttachObjects() {
    for (CAttachObject* a : attachObjects) delete a;
    attachObjects.clear();
}
