// Path-graph descriptions of any bytes: read, then every node's neighbours walked, a search and
// a connectivity run over the graph, edits and compaction, all of which must end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/park/3DPath.h"
#include "platform/DebugOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetDebugOutputSink([](const char*) {});
        return true;
    }();
    (void)quiet;
    C3DPath path;
    if (!path.ReadDescription(data, size)) {
        if (!path.nodes.empty() || !path.halfLinks.empty()) std::abort();
        return 0;
    }
    GraphNeighbours out;
    for (CPathNode* n : path.nodes) path.GetNeighbours(n, out);
    if (!path.nodes.empty()) {
        GraphNeighbours route;
        path.AStarSearch(path.nodes.front(), path.nodes.back(), &route);
        path.BeginStrongConnectivity(path.nodes.front());
        while (!path.ContinueStrongConnectivity(3)) {
        }
        path.FindNearestNode(path.nodes.back()->position, {0});
        path.FindNearestEdge(path.nodes.front()->position);
        path.RemoveNode(0);
        path.Compact();
        for (CPathNode* n : path.nodes) path.GetNeighbours(n, out);
    }
    return 0;
}
