// Triangle order for the device's post-transform vertex cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The size of the vertex cache the order is tuned for.
constexpr size_t kVertexCacheEntries = 16;

// Returns the triangles of the list (three indices each, every index below vertexCount) reordered
// for the vertex cache. Every triangle comes back exactly once, degenerate ones included, with
// its corners in their cyclic order, so the winding is kept.
std::vector<uint16_t> OrderTrianglesForVertexCache(const uint16_t* indices, size_t indexCount, size_t vertexCount);

}  // namespace platform
