/*
 * Holds the parts of the graph that need no template: the one heap shared by the searches, the
 * defaults of a graph without links, and the start and resumption of a connectivity run.
 * BeginStrongConnectivity sets up the stacks and the stamp; ContinueStrongConnectivity is then
 * called until it returns true, each call taking up the frames the last one left.
 */
#include "game/park/DirectedGraph.h"

// --- the heap ---

CPriorityQueue& CPriorityQueue::Shared() {
    static CPriorityQueue queue;
    return queue;
}

void CPriorityQueue::Clear() {
    // A search takes an index other than -1 for a node in its open heap, so the nodes left over
    // must lose theirs.
    for (CQueueableObject* o : heap) o->queueIndex = -1;
    heap.clear();
}

// --- the graph ---

void CDirectedGraph::GetNeighbours(CGraphNode*, GraphNeighbours&) {}
float CDirectedGraph::EdgeCost(CGraphNode*, CGraphNode*, const PathLinkData*) { return 1.0f; }
float CDirectedGraph::Heuristic(CGraphNode*, CGraphNode*) { return 0.0f; }

bool CDirectedGraph::AStarSearch(CGraphNode* start, CGraphNode* goal, GraphNeighbours* path) {
    return AStarSearchOf(*this, start, goal, path);
}

void CDirectedGraph::BeginStrongConnectivity(CGraphNode* root) {
    if (!root) return;
    // An interrupted run left its finished nodes one stamp ahead of it; stepping over that
    // stamp keeps them from being taken for nodes on the new run's stack.
    stamp += computingGroups ? 2 : 1;
    ++groupCounter;
    root->group = int32_t(groupCounter);
    visitCounter = 0.0f;
    nodeStack.clear();
    frameStack.clear();
    neighbourCount = 0;
    frameStack.push_back({root, -1, 0});
    computingGroups = true;
}

bool CDirectedGraph::ContinueStrongConnectivity(uint32_t budget) {
    if (!computingGroups) return true;
    if (!StepStrongConnectivity(nullptr, budget)) return false;
    // Finished nodes carry the run's stamp plus one. After a run at 5 they hold 6, the stamp
    // becomes 6, and the next run at 7 finds them unvisited.
    ++stamp;
    computingGroups = false;
    return true;
}

void CDirectedGraph::OpenNeighbours(DfsFrame& frame) {
    scratch.clear();
    GetNeighbours(frame.node, scratch);
    CGraphNode** out = ReserveNeighbours(scratch.size());
    for (const auto& [node, link] : scratch) *out++ = node;
    neighbourCount += scratch.size();
}

bool CDirectedGraph::StepStrongConnectivity(std::vector<std::vector<CGraphNode*>>* components, uint32_t budget) {
    return StepStrongConnectivityOf(*this, components, budget);
}
