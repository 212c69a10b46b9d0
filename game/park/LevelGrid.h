// A level's grid: its extent from the terrain mesh's markers, its squares' flags from the level's
// "grid_data.bin" or, when that is missing or unusable, by probing the terrain with vertical
// rays (and the file written anew).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/XForm.h"

class COctree;
class CGrid;
class ShadedMesh;
struct MeshAttachPoint;

// Creates the park's grid for the level now in the world, replacing the old one, and starts the
// connectivity run.
void BuildLevelGrid();

// Makes the level's terrain mesh the park's base section, listed on every square, with its skate
// paths joined to the grid, and restarts the connectivity run. Without a registered terrain mesh
// no base section is made.
void CreateTerrainSection();
class CSkatableSection;
// The same from a terrain mesh at hand, for a level built in memory; the new section, or null.
CSkatableSection* CreateTerrainSectionFromMesh(ShadedMesh* terrain, const CXForm& placement);

// The grid a terrain mesh asks for: the "box_string,grid" box, else a "gridorigin" point, else
// 100 x 100 at the origin (reported). Returns the new grid.
CGrid* CreateGridForTerrain(const ShadedMesh* terrain);

// How many vertical probes grid builds have cast so far, for measuring them.
uint64_t GridProbeRayCount();

// The world-space box and name of a named-box marker; false when its blob is too short.
bool ReadMarkerBox(const MeshAttachPoint& marker, CBoundingBox& box, std::string& name);
// The world-space boxes of the named-box markers whose name matches (without regard to case).
std::vector<CBoundingBox> CollectMarkerBoxes(const ShadedMesh* terrain, const char* name);
