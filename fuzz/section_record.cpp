// Section records of any bytes, the first byte choosing section or facility: read into a park
// that has a placed piece and the terrain's section, resolved, written again and destroyed. A
// refused record must leave nothing in the world or the placed list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/ByteStream.h"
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
    if (size < 1) return 0;
    sectiontest::TestPark p;
    CObjectDefinition* d = p.Define(3150, 2, 1);
    p.Define(20150, 2, 1, ObjectKind::FoodStand);
    CSkatableSection* placed = p.PlaceNew(d, p.Mesh(sectiontest::RampPath()), 3, 2);
    const size_t listed = GetSectionList().size();
    CSkatableSection* s = CreateSectionForKind(data[0] & 1 ? ObjectKind::FoodStand : 0);
    platform::ByteReader in(data + 1, size - 1);
    CVector3 offset;
    if (s->Read(in, offset, (data[0] & 2) != 0) == -1) {
        Check(GetSectionList().size() == listed && s->CGameObject::id == 0);
        delete s;
        return 0;
    }
    s->ResolveNodeLinks();
    s->ResolveEdgeNodes();
    for (const PathEdgeRecord& e : s->edges) Check(e.from && e.to);
    std::vector<uint8_t> again;
    s->Write(again);
    p.Connect();
    s->UpdateConnectedState();
    p.park->RemoveObjectById(s->CGameObject::id);
    for (const CObjectSkatePathNode& n : placed->nodes) Check(n.GetRingSize() <= 3);
    return 0;
}
