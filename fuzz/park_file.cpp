// Park files of any bytes, read into a park holding the terrain and a placed ramp. A refused file
// must leave the sections and the money as they were; a read one must write again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/park/ParkFile.h"
#include "platform/DebugOutput.h"
#include "tests/game/park/SectionTestPark.h"

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetDebugOutputSink([](const char*) {});
        return true;
    }();
    (void)quiet;
    sectiontest::TestPark p;
    CObjectDefinition* d = p.Define(3150, 2, 1);
    p.Define(20150, 2, 1, ObjectKind::FoodStand);
    p.PlaceNew(d, p.Mesh(sectiontest::RampPath()), 3, 2);
    p.park->gameState.moneyWhole = 777;
    const size_t sections = CollectWorldSections().size();
    const std::vector<uint8_t> bytes(data, data + size);
    if (!ApplyParkFile(bytes)) {
        Check(CollectWorldSections().size() == sections);
        Check(p.park->gameState.moneyWhole == 777);
        return 0;
    }
    for (CSkatableSection* s : CollectWorldSections())
        for (const PathEdgeRecord& e : s->edges) Check(e.from && e.to);
    Check(!BuildParkFile(ParkFilePart::SavedGame).empty());
    return 0;
}
