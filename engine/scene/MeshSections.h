// Mesh sections: one per vertex-buffer section and patch tile of an instance, filed in the octree.
#pragma once

#include <cstdint>

class CMeshInstance;
class CLightList;
class COctree;

void CreateMeshSections(CMeshInstance* instance, CLightList* lights, COctree* octree,
                        uint32_t sectionKind, float valueA, float valueB);
