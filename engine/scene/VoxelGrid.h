// The spatial grid a mesh may carry from its "vxl" companion: X x Y cells of tables and lists,
// kept as read. The mesh owns it; nothing interprets it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class ShadedMesh;

struct VoxelCell {
    struct RangeRecord {
        uint16_t a0 = 0;
        uint32_t a1 = 0;
        uint32_t first = 0;   // the first value of a range
        uint16_t length = 0;  // the length of that range
    };
    struct ListRecord {
        uint32_t firstList = 0;
        uint32_t listCount = 0;
        uint32_t listLength = 0;
        // The list its first-list field numbers, and that list's byte.
        const std::vector<uint32_t>* values = nullptr;
        uint8_t listByte = 0;
    };

    ShadedMesh* owner = nullptr;
    uint32_t words[3] = {};
    std::vector<RangeRecord> ranges;
    std::vector<std::array<uint8_t, 32>> records;
    std::vector<ListRecord> listRecords;
    std::vector<std::vector<uint32_t>> lists;
    std::vector<uint8_t> listBytes;  // one per list
};

struct VoxelGrid {
    uint32_t version = 2;
    uint32_t countX = 0;
    uint32_t countY = 0;
    uint32_t words[4] = {};
    std::vector<std::unique_ptr<VoxelCell>> cells;  // X x Y, in file order
};

// Reads the grid file beside the mesh (its path with the last four characters replaced by
// "vxl") and gives it to the mesh; no file leaves the mesh without a grid.
void LoadVoxelGrid(ShadedMesh* mesh);
// Fills the grid from a file image. Counts, sizes and list numbers are checked against the
// image: a damaged file gives false and leaves the grid without cells.
bool ParseVoxelGrid(VoxelGrid& grid, const uint8_t* data, size_t size, ShadedMesh* owner);
void FreeVoxelGrid(VoxelGrid& grid);
