// Skate-path strings of any bytes: parsed alone, then as the placements of a section placed into
// a small park beside another, linked and connected, picked up and destroyed. No node may be left
// in a ring once its section is gone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
    const std::string text(reinterpret_cast<const char*>(data), size);
    SkateNodeString parsed;
    ParseSkateNodeString(text.c_str(), parsed);

    // Up to eight strings separated by '|', each at a point taken from its first bytes.
    std::vector<sectiontest::PathPoint> points;
    size_t at = 0;
    while (at <= text.size() && points.size() < 8) {
        size_t end = text.find('|', at);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(at, end - at);
        const float x = piece.empty() ? 0.0f : float(uint8_t(piece[0]) % 3);
        const float z = piece.size() < 2 ? 0.0f : float(uint8_t(piece[1]) % 2);
        points.push_back({{x, 0, z}, piece});
        at = end + 1;
    }
    {
        sectiontest::TestPark p;
        CObjectDefinition* d = p.Define(3150, 2, 1);
        CSkatableSection* a = p.PlaceNew(d, p.Mesh(points), 3, 2);
        CSkatableSection* b = p.PlaceNew(d, p.Mesh(sectiontest::RampPath()), 5, 2);
        for (const PathEdgeRecord& e : a->edges) Check(e.from && e.to && GetEdgeDifficulty(e) >= 0.0f && GetEdgeDifficulty(e) <= 1.0f);
        a->UpdateConnectedState();
        std::vector<const PathEdgeRecord*> near;
        CollectSectionEdgesNear(near, CVector3(104, 102, 50), 2.0f, 0x1000);
        std::vector<CSkatePathNode*> reach;
        CollectReachableNodesOfKind(FindNearestStartNode(CVector3(104, 102, 50)), reach, 1);
        a->OnPickedUp();
        a->OnPlaced();
        p.park->RemoveObjectById(a->CGameObject::id);
        for (const CGridSquare& s : p.Grid().squares) Check(s.GetRingSize() <= 2);
        for (const CObjectSkatePathNode& n : b->nodes) Check(n.GetRingSize() <= 2);
    }
    return 0;
}
