// A spatial cluster of faces of one material group: its box and its faces, positions in the
// mesh's face order. Each cluster later yields one or more vertex-buffer sections, so its box
// bounds what one section covers.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/BoundingBox.h"

struct FaceCluster {
    CBoundingBox box;
    std::vector<uint32_t> faces;
};
