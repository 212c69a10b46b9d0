// A mesh's "vxl" grid companion of any bytes, parsed and every record's list walked.
#include <cstddef>
#include <cstdint>

#include "engine/scene/VoxelGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VoxelGrid grid;
    if (!ParseVoxelGrid(grid, data, size, nullptr)) return 0;
    volatile uint32_t sum = 0;
    for (const auto& cell : grid.cells)
        for (const VoxelCell::ListRecord& r : cell->listRecords)
            if (r.values)
                for (uint32_t v : *r.values) sum = sum + v;
    return 0;
}
