// The static lighting of a level's static meshes, computed once from the level's lights and kept
// in the level's "vlights.bin": per octree object a box and mesh identity to find it again, then
// the light colours and corner colours of its instance family.
#pragma once

#include <cstdint>

class COctree;
class CLightList;

// Computes and writes the file; false when it cannot be written.
bool SaveStaticVertexLights(COctree* octree, CLightList* lights, const char* path);
// Reads the file into the instances; false for a missing file, another version, a damaged file
// or a record that finds no instance. time is the world's clock: lit corners wait a second.
bool LoadStaticVertexLights(COctree* octree, const char* path, double time);
