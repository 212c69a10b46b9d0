// The rolling terrain shared by the collision benchmarks: 2 x 2 tiles of 159 x 159 quads, about
// 202,000 triangles over 400 m, lying in positive space as the octree expects.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/Vector3.h"

namespace bench {

constexpr int kTilesPerSide = 2;
constexpr int kQuadsPerTile = 159;
constexpr float kCell = 1.25f;
constexpr float kOrigin = 20.0f;
constexpr float kTerrainSize = kTilesPerSide * kQuadsPerTile * kCell;

inline float TerrainHeight(float x, float y) {
    return 50.0f + 3.0f * std::sin(x * 0.05f) * std::cos(y * 0.07f) + 0.4f * std::sin(x * 0.9f + y * 0.4f);
}

// One tile: a grid of vertices and triangles (a, b, c) whose (b - a) x (c - a) faces up.
struct TerrainTile {
    std::vector<CVector3> vertices;
    std::vector<uint32_t> indices;
};

inline std::vector<TerrainTile> MakeTerrainTiles() {
    std::vector<TerrainTile> tiles;
    const int n = kQuadsPerTile + 1;
    for (int ty = 0; ty < kTilesPerSide; ++ty)
        for (int tx = 0; tx < kTilesPerSide; ++tx) {
            TerrainTile tile;
            const float x0 = kOrigin + float(tx * kQuadsPerTile) * kCell;
            const float y0 = kOrigin + float(ty * kQuadsPerTile) * kCell;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const float x = x0 + float(i) * kCell, y = y0 + float(j) * kCell;
                    tile.vertices.emplace_back(x, y, TerrainHeight(x, y));
                }
            for (int i = 0; i < kQuadsPerTile; ++i)
                for (int j = 0; j < kQuadsPerTile; ++j) {
                    const uint32_t a = uint32_t(i * n + j), b = uint32_t((i + 1) * n + j),
                                   c = uint32_t((i + 1) * n + j + 1), d = uint32_t(i * n + j + 1);
                    for (uint32_t k : {a, b, c, a, c, d}) tile.indices.push_back(k);
                }
            tiles.push_back(std::move(tile));
        }
    return tiles;
}

inline size_t TriangleCount(const std::vector<TerrainTile>& tiles) {
    size_t n = 0;
    for (const TerrainTile& t : tiles) n += t.indices.size() / 3;
    return n;
}

}  // namespace bench
