#include "platform/StripKit.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>

namespace platform {
namespace {

using Triangle = std::array<uint16_t, 3>;

// The rotation of the triangle that starts at its smallest index: equal for every cyclic order
// of the same corners, different for the other winding.
Triangle Canonical(const uint16_t* t) {
    int first = 0;
    if (t[1] < t[first]) first = 1;
    if (t[2] < t[first]) first = 2;
    return {t[first], t[(first + 1) % 3], t[(first + 2) % 3]};
}

std::vector<Triangle> SortedTriangles(const uint16_t* indices, size_t count) {
    std::vector<Triangle> out(count / 3);
    for (size_t i = 0; i < out.size(); ++i) out[i] = Canonical(indices + 3 * i);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<uint16_t> OrderTrianglesForVertexCache(const uint16_t* indices, size_t indexCount, size_t vertexCount) {
    indexCount -= indexCount % 3;
    std::vector<uint16_t> out(indices, indices + indexCount);
    if (indexCount == 0 || vertexCount == 0) return out;
    for (size_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) return out;
    meshopt_optimizeVertexCacheFifo(out.data(), indices, indexCount, vertexCount, unsigned(kVertexCacheEntries));
    // Callers match the triangles back to their faces, so a result that is not a reordering of
    // the very same triangles is not used.
    if (SortedTriangles(out.data(), indexCount) != SortedTriangles(indices, indexCount))
        out.assign(indices, indices + indexCount);
    return out;
}

}  // namespace platform
