// The grid cells under a placed piece: the cells its definition's footprint covers, and the
// rectangle around it widened by a margin.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class CSkatableSection;

// Column and row, relative to the grid's origin.
using GridCell = std::pair<int32_t, int32_t>;

// The covered cells of the section's footprint; false when one lies outside the grid (all are
// collected all the same) or there is no section, grid or definition.
bool CollectStructureFootprint(std::vector<GridCell>& cells, CSkatableSection* section);
bool CollectObjectFootprint(std::vector<GridCell>& cells, uint32_t objectId);
// Every cell of the footprint's rectangle grown by margin on each side, inside the grid or not.
void CollectFootprintCells(std::vector<GridCell>& cells, uint32_t objectId, int32_t margin);
