// Route search and connectivity over an abstract directed graph: an intrusive binary heap, A*
// with all per-node state inside the nodes, and Tarjan's strongly connected components run in
// slices of a visit budget. The park grid and the free path graphs derive from the graph.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct PathLinkData;
class CGraphNode;

// The neighbours of a node: each with the link that leads there.
using GraphNeighbours = std::vector<std::pair<CGraphNode*, const PathLinkData*>>;

class CQueueableObject {
public:
    virtual ~CQueueableObject() = default;
    virtual bool IsCheaperThan(const CQueueableObject& other) const = 0;

    int32_t queueIndex = -1;  // position in the heap, -1 while not queued
};

class CGraphNode : public CQueueableObject {
public:
    // Smaller f first.
    bool IsCheaperThan(const CQueueableObject& other) const final {
        return f < static_cast<const CGraphNode&>(other).f;
    }

    float g = 0.0f;  // cost from the start; the lowlink while connectivity runs
    float h = 0.0f;  // heuristic to the goal
    float f = 0.0f;  // g + h, the heap order; the visit index while connectivity runs
    uint32_t stamp = 0;
    int32_t group = -1;
    CGraphNode* parent = nullptr;
    const PathLinkData* parentLink = nullptr;
};

// A binary min-heap whose elements know their own position, for decrease-key in O(log n).
class CPriorityQueue {
public:
    void Push(CQueueableObject* object) { PushAs<CQueueableObject>(object); }
    CQueueableObject* Pop() { return PopAs<CQueueableObject>(); }
    // After the object's key changed.
    void Update(CQueueableObject* object) { UpdateAs<CQueueableObject>(object); }
    void Clear();
    bool Empty() const { return heap.empty(); }
    size_t Size() const { return heap.size(); }

    // The same for a heap that holds objects of class T alone: with T's IsCheaperThan final the
    // comparisons are direct calls.
    template <class T>
    void PushAs(CQueueableObject* object);
    template <class T>
    CQueueableObject* PopAs();
    template <class T>
    void UpdateAs(CQueueableObject* object);

    // The one heap every search uses.
    static CPriorityQueue& Shared();

private:
    template <class T>
    static bool Cheaper(const CQueueableObject* a, const CQueueableObject* b) {
        return static_cast<const T*>(a)->IsCheaperThan(*b);
    }
    template <class T>
    void SiftUp(CQueueableObject* object);
    template <class T>
    void SiftDown(CQueueableObject* object);
    void Place(CQueueableObject* object, size_t at) {
        heap[at] = object;
        object->queueIndex = int32_t(at);
    }

    std::vector<CQueueableObject*> heap;
};

template <class T>
void CPriorityQueue::PushAs(CQueueableObject* object) {
    object->queueIndex = int32_t(heap.size());
    heap.push_back(object);
    SiftUp<T>(object);
}

// An element as cheap as its parent rises above it. The elements it passes move down into the
// hole it leaves; it is placed once, where it stops.
template <class T>
void CPriorityQueue::SiftUp(CQueueableObject* object) {
    size_t i = size_t(object->queueIndex);
    while (i != 0) {
        const size_t p = (i - 1) / 2;
        CQueueableObject* parent = heap[p];
        if (Cheaper<T>(parent, object)) break;
        Place(parent, i);
        i = p;
    }
    Place(object, i);
}

// Of two children, the right one is taken unless the left is cheaper.
template <class T>
void CPriorityQueue::SiftDown(CQueueableObject* object) {
    size_t i = size_t(object->queueIndex);
    const size_t n = heap.size();
    for (;;) {
        const size_t l = 2 * i + 1, r = 2 * i + 2;
        size_t c;
        if (r < n) {
            if (Cheaper<T>(object, heap[l]) && Cheaper<T>(object, heap[r])) break;
            c = Cheaper<T>(heap[l], heap[r]) ? l : r;
        } else if (l < n) {
            if (Cheaper<T>(object, heap[l])) break;
            c = l;
        } else {
            break;
        }
        Place(heap[c], i);
        i = c;
    }
    Place(object, i);
}

template <class T>
CQueueableObject* CPriorityQueue::PopAs() {
    if (heap.empty()) return nullptr;
    CQueueableObject* top = heap.front();
    top->queueIndex = -1;
    CQueueableObject* last = heap.back();
    heap.pop_back();
    if (!heap.empty()) {
        Place(last, 0);
        SiftDown<T>(last);
    }
    return top;
}

template <class T>
void CPriorityQueue::UpdateAs(CQueueableObject* object) {
    const size_t i = size_t(object->queueIndex);
    if (i != 0 && !Cheaper<T>(heap[(i - 1) / 2], object))
        SiftUp<T>(object);
    else
        SiftDown<T>(object);
}

// The frames' neighbours lie end to end in the run's one neighbour stack, the deepest frame's
// last, so that a visit allocates nothing.
struct DfsFrame {
    CGraphNode* node = nullptr;
    int32_t nextNeighbour = -1;  // -1 before the neighbours were fetched
    uint32_t neighbours = 0;     // where the frame's neighbours start in the neighbour stack
};

class CDirectedGraph {
public:
    CDirectedGraph() = default;
    virtual ~CDirectedGraph() = default;
    CDirectedGraph(const CDirectedGraph&) = delete;
    CDirectedGraph& operator=(const CDirectedGraph&) = delete;

    virtual void GetNeighbours(CGraphNode* node, GraphNeighbours& out);
    virtual float EdgeCost(CGraphNode* from, CGraphNode* to, const PathLinkData* link);
    virtual float Heuristic(CGraphNode* node, CGraphNode* goal);

    // Appends the route goal first, start last (whose link is null). False, with nothing
    // appended, for a missing argument or an unreachable goal.
    bool AStarSearch(CGraphNode* start, CGraphNode* goal, GraphNeighbours* path);

    // Starts a run from the root; a run still in progress is abandoned and this one starts
    // afresh, every node unvisited.
    void BeginStrongConnectivity(CGraphNode* root);
    // True at once without a run; else advances by at most budget node visits and is true when
    // the run has finished.
    bool ContinueStrongConnectivity(uint32_t budget);
    // The worker: true when the run's depth-first stack is empty. With a list, every finished
    // component is appended to it.
    virtual bool StepStrongConnectivity(std::vector<std::vector<CGraphNode*>>* components, uint32_t budget);
    bool IsComputingGroups() const { return computingGroups; }

    uint32_t stamp = 0;
    uint32_t groupCounter = 0;
    uint32_t expansions = 0;
    bool computingGroups = false;
    float visitCounter = 0.0f;
    std::vector<CGraphNode*> nodeStack;
    std::vector<DfsFrame> frameStack;
    // The nodes the frames' links lead to; the first neighbourCount are in use. Kept grown
    // between runs, like the other two stacks.
    std::vector<CGraphNode*> neighbourStack;
    size_t neighbourCount = 0;

protected:
    // The search with the graph's neighbours, costs and heuristic called through Graph, so that
    // a derived graph whose operations are final has them inlined.
    template <class Graph>
    bool AStarSearchOf(Graph& graph, CGraphNode* start, CGraphNode* goal, GraphNeighbours* path);

    // The connectivity step with the fetching of a frame's neighbours called through Graph, so
    // that a graph can put them on the neighbour stack its own way.
    template <class Graph>
    bool StepStrongConnectivityOf(Graph& graph, std::vector<std::vector<CGraphNode*>>* components, uint32_t budget);
    // Room on the neighbour stack for count more nodes past the ones in use.
    CGraphNode** ReserveNeighbours(size_t count) {
        if (neighbourStack.size() < neighbourCount + count)
            neighbourStack.resize(std::max(2 * neighbourStack.size(), neighbourCount + count));
        return neighbourStack.data() + neighbourCount;
    }
    // Pushes the node's neighbours, as GetNeighbours lists them, for its frame.
    void OpenNeighbours(DfsFrame& frame);

private:
    GraphNeighbours scratch;  // a node's neighbours as listed, kept grown between nodes
};

template <class Graph>
bool CDirectedGraph::AStarSearchOf(Graph& graph, CGraphNode* start, CGraphNode* goal, GraphNeighbours* path) {
    if (!start || !goal || !path) return false;
    CPriorityQueue& open = CPriorityQueue::Shared();
    ++stamp;
    expansions = 0;
    start->g = start->h = start->f = 0.0f;
    start->parent = nullptr;
    start->parentLink = nullptr;
    open.PushAs<CGraphNode>(start);
    bool found = false;
    while (!open.Empty()) {
        auto* n = static_cast<CGraphNode*>(open.PopAs<CGraphNode>());
        ++expansions;
        n->stamp = stamp;
        if (n == goal) {
            found = true;
            break;
        }
        scratch.clear();
        graph.GetNeighbours(n, scratch);
        for (const auto& [m, link] : scratch) {
            if (m->stamp == stamp) continue;  // closed in this search
            const float cost = graph.EdgeCost(n, m, link) + n->g;
            if (m->queueIndex != -1) {
                if (cost < m->g) {
                    m->g = cost;
                    m->parent = n;
                    m->f = cost + m->h;
                    m->parentLink = link;
                    open.UpdateAs<CGraphNode>(m);
                }
            } else {
                // Whatever its fields hold from earlier searches, the node is new to this one.
                m->g = cost;
                m->h = graph.Heuristic(m, goal);
                m->f = m->g + m->h;
                m->parent = n;
                m->parentLink = link;
                open.PushAs<CGraphNode>(m);
            }
        }
        if (open.Empty()) {
            open.Clear();
            return false;
        }
    }
    if (!found) return false;
    for (CGraphNode* node = goal; node; node = node->parent) path->emplace_back(node, node->parentLink);
    open.Clear();
    return true;
}

template <class Graph>
bool CDirectedGraph::StepStrongConnectivityOf(Graph& graph, std::vector<std::vector<CGraphNode*>>* components,
                                              uint32_t budget) {
    // The run's stamp and the lowlink being worked out stay in locals: the nodes' own fields could
    // alias them for all the compiler knows, which would have it reload them at every neighbour.
    const uint32_t run = stamp;
    uint32_t visits = 0;
    while (!frameStack.empty() && visits < budget) {
        DfsFrame* frame = &frameStack.back();
        CGraphNode* v = frame->node;
        float low;
        if (frame->nextNeighbour == -1) {
            frame->neighbours = uint32_t(neighbourCount);
            frame->nextNeighbour = 0;
            graph.OpenNeighbours(*frame);
            v->stamp = run;
            low = v->f = v->g = visitCounter;
            visitCounter += 1.0f;
            nodeStack.push_back(v);
            ++visits;
        } else {
            // Back from the child at nextNeighbour.
            low = std::min(v->g, neighbourStack[frame->neighbours + uint32_t(frame->nextNeighbour)]->g);
            ++frame->nextNeighbour;
        }
        CGraphNode* const* neighbours = neighbourStack.data();
        const size_t end = neighbourCount;
        size_t at = frame->neighbours + size_t(frame->nextNeighbour);
        for (; at < end; ++at) {
            CGraphNode* w = neighbours[at];
            if (w->stamp < run) break;
            if (w->stamp == run) low = std::min(low, w->f);
        }
        v->g = low;
        if (at < end) {
            frame->nextNeighbour = int32_t(at - frame->neighbours);
            frameStack.push_back({neighbours[at], -1, 0});  // may move the frames
            continue;
        }
        neighbourCount = frame->neighbours;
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
