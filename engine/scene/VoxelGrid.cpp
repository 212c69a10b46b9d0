/*
 * Loads a grid of cells from a file named after a mesh and gives it to that mesh. LoadVoxelGrid
 * finds and reads the file, and ParseVoxelGrid reads the header and then the cells one after
 * another through a single reader, so each cell must consume exactly its own bytes for the next to
 * start right. Counts from the file are checked against the bytes left before memory is sized by
 * them, and a failed parse leaves the grid without cells.
 */
#include "engine/scene/VoxelGrid.h"

#include "engine/core/DebugPrintf.h"
#include "engine/core/FileLoader.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

namespace {

constexpr size_t kCellHeaderBytes = 24;

// Dividing avoids the overflow that count * each could have: 50 bytes left and 16 each allow a
// count of 3.
bool Fits(const platform::ByteReader& in, uint64_t count, uint64_t each) {
    return each == 0 || count <= in.Remaining() / each;
}

bool ParseCell(VoxelCell& cell, platform::ByteReader& in, uint32_t version) {
    for (uint32_t& w : cell.words) w = in.U32();
    const uint32_t nA = in.U32(), nB = in.U32(), nC = in.U32();
    if (!in.Ok()) return false;
    // Version 1 records are four 16-bit fields, 8 bytes; the others take 2 + 2 + 4 + 4 + 2 + 2 =
    // 16.
    if (!Fits(in, nA, version == 1 ? 8 : 16)) return false;
    cell.ranges.resize(nA);
    for (VoxelCell::RangeRecord& r : cell.ranges) {
        if (version == 1) {
            // The old layout keeps the range's end; it is held as a length.
            r.a0 = in.U16();
            r.a1 = in.U16();
            r.first = in.U16();
            // An end of 14 with first 10 gives length 4.
            r.length = uint16_t(in.U16() - r.first);
        } else {
            r.a0 = in.U16();
            in.Skip(2);
            r.a1 = in.U32();
            r.first = in.U32();
            r.length = in.U16();
            in.Skip(2);
        }
    }
    if (!Fits(in, nB, 32)) return false;
    cell.records.resize(nB);
    for (auto& r : cell.records) in.ReadBytes(r.data(), r.size());
    if (!Fits(in, nC, 12)) return false;
    cell.listRecords.resize(nC);
    uint64_t listCount = 0;
    for (VoxelCell::ListRecord& r : cell.listRecords) {
        r.firstList = in.U32();
        r.listCount = in.U32();
        r.listLength = in.U32();
        listCount += r.listCount;
    }
    if (!in.Ok()) return false;
    // Every list takes at least its byte, so a count beyond the rest of the file is damage.
    if (listCount > in.Remaining()) return false;
    cell.lists.reserve(size_t(listCount));
    for (const VoxelCell::ListRecord& r : cell.listRecords) {
        if (r.listCount && !Fits(in, uint64_t(r.listCount) * r.listLength, 4)) return false;
        for (uint32_t i = 0; i < r.listCount; ++i) {
            std::vector<uint32_t>& list = cell.lists.emplace_back(r.listLength);
            for (uint32_t& v : list) v = in.U32();
        }
    }
    // The lists have used up bytes since listCount was first checked, so it is tested again
    // against what is left.
    if (!Fits(in, listCount, 1)) return false;
    cell.listBytes.resize(size_t(listCount));
    in.ReadBytes(cell.listBytes.data(), cell.listBytes.size());
    for (VoxelCell::ListRecord& r : cell.listRecords) {
        if (r.listCount == 0) continue;  // names no list of its own
        if (r.firstList >= cell.lists.size()) return false;
        // The pointer goes into cell.lists, so it is taken only after the last list is added;
        // growing lists later could move its elements and leave the pointer dangling.
        r.values = &cell.lists[r.firstList];
        r.listByte = cell.listBytes[r.firstList];
    }
    return in.Ok();
}

}  // namespace

bool ParseVoxelGrid(VoxelGrid& grid, const uint8_t* data, size_t size, ShadedMesh* owner) {
    FreeVoxelGrid(grid);
    platform::ByteReader in(data, size);
    grid.version = in.U32();
    grid.countX = in.U32();
    grid.countY = in.U32();
    for (uint32_t& w : grid.words) w = in.U32();
    if (!in.Ok()) return false;
    const uint64_t cells = uint64_t(grid.countX) * grid.countY;
    if (!Fits(in, cells, kCellHeaderBytes)) return false;
    grid.cells.reserve(size_t(cells));
    for (uint64_t i = 0; i < cells; ++i) {
        auto cell = std::make_unique<VoxelCell>();
        cell->owner = owner;
        if (!ParseCell(*cell, in, grid.version)) {
            FreeVoxelGrid(grid);
            return false;
        }
        grid.cells.push_back(std::move(cell));
    }
    return true;
}

void FreeVoxelGrid(VoxelGrid& grid) {
    grid.cells.clear();
    // clear keeps the vector's storage, so shrink_to_fit asks for it to be given back.
    grid.cells.shrink_to_fit();
}

void LoadVoxelGrid(ShadedMesh* mesh) {
    if (!mesh || mesh->fileName.size() < 4) return;
    const std::string name = mesh->fileName.substr(0, mesh->fileName.size() - 4) + "vxl";
    // Without a file the mesh keeps whatever grid it has, while a file that cannot be loaded or
    // parsed sets the grid to null.
    if (platform::FindFiles(name).empty()) return;
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> image = CFileLoader(name, CFileLoader::kWholeFile).Load(&size);
    if (!image) {
        DebugPrintf("Error Loading File: '%s' - Check Path and File Exists!\n", name.c_str());
        DebugPrintf("Current Working Directory: %s\n", platform::GetCurrentDirectory().c_str());
        mesh->SetVoxelGrid(nullptr);
        return;
    }
    auto grid = std::make_unique<VoxelGrid>();
    if (!ParseVoxelGrid(*grid, image.get(), size, mesh)) {
        DebugPrintf("Grid File Damaged: '%s'\n", name.c_str());
        mesh->SetVoxelGrid(nullptr);
        return;
    }
    mesh->SetVoxelGrid(std::move(grid));
}
