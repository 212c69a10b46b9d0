#include "game/park/DirectedGraph.h"

#include <algorithm>

// --- the heap ---

CPriorityQueue& CPriorityQueue::Shared() {
    static CPriorityQueue queue;
    return queue;
}

void CPriorityQueue::Clear() {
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
    neighbourStack.clear();
    frameStack.push_back({root, -1, 0});
    computingGroups = true;
}

bool CDirectedGraph::ContinueStrongConnectivity(uint32_t budget) {
    if (!computingGroups) return true;
    if (!StepStrongConnectivity(nullptr, budget)) return false;
    ++stamp;
    computingGroups = false;
    return true;
}

bool CDirectedGraph::StepStrongConnectivity(std::vector<std::vector<CGraphNode*>>* components, uint32_t budget) {
    // The run's stamp and the lowlink being worked out stay in locals: the nodes' own fields could
    // alias them for all the compiler knows, which would have it reload them at every neighbour.
    const uint32_t run = stamp;
    uint32_t visits = 0;
    while (!frameStack.empty() && visits < budget) {
        DfsFrame* frame = &frameStack.back();
        CGraphNode* v = frame->node;
        float low;
        if (frame->nextNeighbour == -1) {
            frame->neighbours = uint32_t(neighbourStack.size());
            GetNeighbours(v, neighbourStack);
            v->stamp = run;
            low = v->f = v->g = visitCounter;
            visitCounter += 1.0f;
            nodeStack.push_back(v);
            frame->nextNeighbour = 0;
            ++visits;
        } else {
            // Back from the child at nextNeighbour.
            low = std::min(v->g, neighbourStack[frame->neighbours + uint32_t(frame->nextNeighbour)].first->g);
            ++frame->nextNeighbour;
        }
        const std::pair<CGraphNode*, const PathLinkData*>* neighbours = neighbourStack.data();
        const size_t end = neighbourStack.size();
        size_t at = frame->neighbours + size_t(frame->nextNeighbour);
        for (; at < end; ++at) {
            CGraphNode* w = neighbours[at].first;
            if (w->stamp < run) break;
            if (w->stamp == run) low = std::min(low, w->f);
        }
        v->g = low;
        if (at < end) {
            frame->nextNeighbour = int32_t(at - frame->neighbours);
            frameStack.push_back({neighbours[at].first, -1, 0});  // may move the frames
            continue;
        }
        neighbourStack.resize(frame->neighbours);
        frameStack.pop_back();
        if (v->f == low) {
            std::vector<CGraphNode*> component;
            CGraphNode* popped;
            do {
                popped = nodeStack.back();
                nodeStack.pop_back();
                popped->stamp = run + 1;
                popped->group = int32_t(groupCounter);
                if (components) component.push_back(popped);
            } while (popped != v);
            if (components) components->push_back(std::move(component));
            ++groupCounter;
        }
    }
    return frameStack.empty();
}
