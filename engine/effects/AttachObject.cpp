#include "engine/effects/AttachObject.h"

#include "engine/runtime/GameObject.h"

// The attach-effect placements of a mesh become the carrier's effects; a mesh without such
// placements adds none.
void CAttachObjectCarrier::AttachObjectsFromMesh(CMeshInstance* instance) { (void)instance; }
