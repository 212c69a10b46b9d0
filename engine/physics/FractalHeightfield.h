// A rugged grid surface over a box by recursive midpoint displacement, drawn from the 15-bit
// generator: seeding it gives the same surface again, the order of the draws being part of the
// result.
#pragma once

#include <cstdint>

#include "engine/core/BoundingBox.h"

class CTexture;
class ShadedMesh;

// The largest level whose grid (2^levels + 1 points a side) keeps its vertex indices in 16 bits.
constexpr uint32_t kMaximumHeightfieldLevels = 7;

// A new grid mesh of 2^levels + 1 points a side (2 for levels 0), owned by the caller. vertical:
// displace along z instead of the local surface normal. Levels above the maximum act as the
// maximum.
ShadedMesh* BuildFractalHeightfieldMesh(const CBoundingBox& box, float roughness, uint32_t levels, CTexture* texture,
                                        bool vertical);
// One square of the recursion with corners (x, y) and (x + 2h, y + 2h) of the n x n grid.
void MidpointDisplace(CVector3* vertices, uint32_t x, uint32_t y, uint32_t h, uint32_t n, float range,
                      float roughness, bool vertical);
