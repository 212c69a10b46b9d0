#include "engine/scene/MeshSections.h"

void CreateMeshSections(CMeshInstance*, CLightList*, COctree*, uint32_t, float, float) {}
