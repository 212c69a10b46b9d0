/*
 * Turns a section's definition and world transform into grid cells. Both collectors share one
 * walk, which snaps a reference point to a grid node and steps along the section's own X and Y
 * axes, so a turned section yields turned cells. One keeps the cells the definition covers and
 * reports whether they fit the grid; the other takes the whole widened rectangle.
 */
#include "game/park/SectionFootprint.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/GameWorld.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"

namespace {

CGrid* ParkGrid() {
    CSkatePark* park = GetSkatePark();
    return park ? park->grid : nullptr;
}

CSkatableSection* SectionById(uint32_t id) {
    CGameWorld* world = GetCurrentWorld();
    return world ? dynamic_cast<CSkatableSection*>(world->GetObjectById(id)) : nullptr;
}

// The clamp keeps the cast defined, since a float beyond the range of int32_t cannot be converted.
int32_t Truncate(float v) { return int32_t(std::clamp(v, -2.0e9f, 2.0e9f)); }

// Walks the rectangle from (i0, j0) to (i1, j1), rows outer, with the cell of every point
// R + (i + 0.5) X + (j + 0.5) Y, R the reference node relative to the origin.
template <class Fn>
void WalkFootprint(CGrid& grid, CSkatableSection& s, const CVector3& reference, int32_t i0, int32_t i1, int32_t j0,
                   int32_t j1, Fn fn) {
    CVector3 r;
    grid.SnapToGridNode(r, reference.x, reference.y, reference.z, 1);
    r = r - grid.origin;
    const CXForm& t = s.GetWorldTransform();
    for (int32_t j = j0; j <= j1; ++j)
        for (int32_t i = i0; i <= i1; ++i) {
            // The half steps aim at cell centres, away from the borders. With cells of 2, R.x = 8
            // and X along the grid, i = 1 gives 8 + 1.5 * 2 = 11, and 11 / 2 = 5.5 is column 5.
            const CVector3 p = r + t.row[0] * ((float(i) + 0.5f) * grid.cellSizeX) + t.row[1] * ((float(j) + 0.5f) * grid.cellSizeY);
            fn(i, j, GridCell(Truncate(p.x / grid.cellSizeX), Truncate(p.y / grid.cellSizeY)));
        }
}

}  // namespace

bool CollectStructureFootprint(std::vector<GridCell>& cells, CSkatableSection* section) {
    if (!section) return false;
    cells.clear();
    CGrid* grid = ParkGrid();
    const CObjectDefinition* d = section->definition;
    if (!grid || !d) return false;
    const CVector3 at = section->GetWorldTransform().translation + CVector3(0.5f, 0.5f, 0.0f);
    bool inside = true;
    WalkFootprint(*grid, *section, at, 0, d->width - 1, 0, d->depth - 1, [&](int32_t i, int32_t j, GridCell c) {
        if (!d->Covers(i, j)) return;
        cells.push_back(c);
        if (c.first < 0 || c.second < 0 || c.first >= grid->width || c.second >= grid->height) inside = false;
    });
    return inside;
}

bool CollectObjectFootprint(std::vector<GridCell>& cells, uint32_t objectId) {
    CSkatableSection* s = SectionById(objectId);
    // For an unknown id the list keeps its old contents, because the clearing happens inside the
    // call.
    return s && CollectStructureFootprint(cells, s);
}

void CollectFootprintCells(std::vector<GridCell>& cells, uint32_t objectId, int32_t margin) {
    cells.clear();
    CSkatableSection* s = SectionById(objectId);
    CGrid* grid = ParkGrid();
    if (!s || !grid || !s->definition) return;
    const int32_t m = margin;
    // Both bounds are inclusive: a width of 2 with a margin of 5 runs from -5 to 6, 12 columns.
    WalkFootprint(*grid, *s, s->GetWorldTransform().translation, -m, s->definition->width + m - 1, -m,
                  s->definition->depth + m - 1, [&](int32_t, int32_t, GridCell c) { cells.push_back(c); });
}
