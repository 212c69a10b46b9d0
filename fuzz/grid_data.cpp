// Grid caches of any bytes: read into a small grid; what is accepted writes back byte for byte,
// and what is refused leaves the squares as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/park/Grid.h"
#include "platform/ByteStream.h"

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CGrid grid(4, 3, CVector3(10, 10, 0), 1.0f, 1.0f);
    std::vector<uint8_t> before;
    grid.WriteGridData(before);
    platform::ByteReader in(data, size);
    if (!grid.ReadGridData(in)) {
        std::vector<uint8_t> after;
        grid.WriteGridData(after);
        Check(after == before && grid.entrances.empty());
        return 0;
    }
    std::vector<uint8_t> again;
    grid.WriteGridData(again);
    Check(in.Position() == again.size() && std::vector<uint8_t>(data, data + again.size()) == again);
    for (const CGridSquare* s : grid.entrances) Check(s->moveFlags & GridMoveFlags::Entrance);
    return 0;
}
