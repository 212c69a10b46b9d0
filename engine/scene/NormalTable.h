// The fixed table of 5120 unit normals that meshes index with u16 normal numbers: the face
// normals of an icosahedron whose faces are each cut into a 16 x 16 triangular grid on the sphere.
#pragma once

#include <cstdint>

#include "engine/core/Vector3.h"

namespace NormalTable {
constexpr uint32_t kCount = 5120;
constexpr uint16_t kNone = 0xFFFF;
// Entry i (i below kCount).
const CVector3& Get(uint32_t index);
const CVector3* Entries();
}  // namespace NormalTable

// The index of the nearest entry; the lowest index wins a tie, 0xFFFF for a vector with NaN.
uint16_t NearestNormalIndex(const CVector3& v);
// The entry at rand() mod 5120.
CVector3 RandomUnitVector();
