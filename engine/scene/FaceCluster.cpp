/*
 * Groups a mesh's faces into compact clusters in three passes over one linked list: merging faces
 * whose boxes meet, folding small clusters into a neighbour, then dividing those that are too
 * large. The order matters, since division comes last and may again leave pieces below the small
 * limit. Every accepted entry of the face list ends in exactly one cluster. A linked list is used
 * because erasing or appending leaves iterators to the other clusters valid.
 */
#include "engine/scene/FaceCluster.h"

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <list>

#include "engine/scene/ShadedMesh.h"

namespace {

constexpr float kMergeReach = 1.01f;
constexpr float kThird = 0.33333331f;
// Below this count the box size is not tested: four faces within the count limit stay together
// however far they spread, while five are measured.
constexpr size_t kFewFaces = 5;

struct Part {
    FaceCluster cluster;
    // A part whose faces cannot be told apart by their centroids is not divided again.
    bool final = false;
};
using PartList = std::list<Part>;

// Puts front's faces before those of into, moving the larger list rather than copying it.
void Prepend(std::vector<uint32_t>& into, std::vector<uint32_t>&& front) {
    front.insert(front.end(), into.begin(), into.end());
    into = std::move(front);
}

}  // namespace

void ShadedMesh::ClusterFaces(const std::vector<uint32_t>& faceList, std::vector<FaceCluster>& out,
                              uint32_t smallLimit, int32_t largeLimit, const CVector3& sizeLimit) const {
    out.clear();
    // A face counts only if it has both a face record and three indices, so the smaller number is
    // the bound.
    const size_t V = vertices.size(), F = std::min(faces.size(), faceIndices.size() / 3);
    auto cornersOf = [&](uint32_t f, CVector3 p[3]) {
        for (int k = 0; k < 3; ++k) p[k] = vertices[faceIndices[3 * size_t(f) + size_t(k)]];
    };
    auto triangleBox = [&](uint32_t f) {
        CVector3 p[3];
        cornersOf(f, p);
        return CBoundingBox().SetFromThreePoints(p[0], p[1], p[2]);
    };
    // The corner lookup does no range checks, so every face must pass here first; those that fail
    // are dropped silently.
    auto placeable = [&](uint32_t f) {
        if (f >= F) return false;
        for (int k = 0; k < 3; ++k)
            if (faceIndices[3 * size_t(f) + size_t(k)] >= V) return false;
        return true;
    };

    // Merging by proximity: a face joins every cluster its inflated box reaches.
    PartList list;
    for (uint32_t f : faceList) {
        if (!placeable(f)) continue;
        Part c;
        c.cluster.box = triangleBox(f).Inflate({kMergeReach, kMergeReach, kMergeReach});
        c.cluster.faces.push_back(f);
        for (auto k = list.begin(); k != list.end();) {
            if (!k->cluster.box.Overlaps(c.cluster.box)) {
                ++k;
                continue;
            }
            c.cluster.box.GrowToBox(k->cluster.box);
            Prepend(c.cluster.faces, std::move(k->cluster.faces));
            list.erase(k);
            // The grown box may now reach clusters already passed over, so the scan starts again.
            // Once it runs through without a hit, the new cluster overlaps none in the list.
            k = list.begin();
        }
        list.push_back(std::move(c));
    }

    // Absorbing small clusters into the neighbour that grows least.
    for (auto k = list.begin(); k != list.end();) {
        const auto next = std::next(k);
        if (k->cluster.faces.size() >= smallLimit) {
            k = next;
            continue;
        }
        // Taken out of the list before the search so that it cannot be chosen as its own
        // neighbour. If it was the only cluster, it goes back whole despite its size.
        Part small = std::move(*k);
        list.erase(k);
        if (list.empty()) {
            list.push_back(std::move(small));
        } else {
            // Costs that are all infinite or not numbers still leave a neighbour: the first.
            auto best = list.begin();
            float bestCost = FLT_MAX;
            for (auto c = list.begin(); c != list.end(); ++c) {
                const float cost = c->cluster.box.UnionVolumeGrowth(small.cluster.box);
                if (cost < bestCost) {
                    bestCost = cost;
                    best = c;
                }
            }
            best->cluster.box.GrowToBox(small.cluster.box);
            Prepend(best->cluster.faces, std::move(small.cluster.faces));
        }
        k = next;
    }

    // Dividing large clusters at the mean of their corners, along the widest spread of centroids.
    auto fits = [&](const Part& x) {
        const FaceCluster& c = x.cluster;
        // Compared as signed 64-bit values so that a negative limit does not turn into a huge
        // unsigned one. With a limit of zero or less, nothing fits and division goes on as far as
        // it can.
        if (int64_t(c.faces.size()) > int64_t(largeLimit)) return false;
        if (c.faces.size() < kFewFaces) return true;
        const CVector3 extent = GetBoxSize(c.box);
        return !(extent.x > sizeLimit.x) && !(extent.y > sizeLimit.y) && !(extent.z > sizeLimit.z);
    };
    for (auto k = list.begin(); k != list.end();) {
        const auto next = std::next(k);
        // Pieces appended below can be met again by this loop. They either fit or are marked
        // final, so they pass straight through.
        if (k->final || fits(*k)) {
            k = next;
            continue;
        }
        std::vector<Part> pending;
        pending.push_back(std::move(*k));
        list.erase(k);
        while (!pending.empty()) {
            Part x = std::move(pending.back());
            pending.pop_back();
            if (fits(x)) {
                list.push_back(std::move(x));
                continue;
            }
            const std::vector<uint32_t>& xf = x.cluster.faces;
            std::vector<CVector3> centroids(xf.size());
            CVector3 sum;
            CBoundingBox spread;
            for (size_t i = 0; i < xf.size(); ++i) {
                CVector3 p[3];
                cornersOf(xf[i], p);
                const CVector3 corners = p[0] + p[1] + p[2];
                sum += corners;
                centroids[i] = corners * kThird;
                if (i == 0)
                    spread = CBoundingBox(centroids[0], centroids[0]);
                else
                    spread.GrowToPoint(centroids[i]);
            }
            // Measured over centroids and not over whole triangles, so one long triangle does not
            // decide the axis. Ties go to x, then y.
            const CVector3 e = GetBoxSize(spread);
            const int axis = e.x >= e.y && e.x >= e.z ? 0 : (e.y >= e.z ? 1 : 2);
            // Three corners per face make this the mean centroid. Centroids at 1, 2 and 9 along
            // the axis give 4, which puts two faces low and one high.
            const CVector3 m = sum / float(3 * xf.size());
            Part low, high;
            for (size_t i = 0; i < xf.size(); ++i) {
                // A centroid exactly on the mean goes low, so coinciding centroids can leave one
                // side empty.
                Part& side = centroids[i][axis] - m[axis] > 0.0f ? high : low;
                // Boxes are rebuilt from the bare triangles, so divided parts lose the inflation
                // used for merging.
                const CBoundingBox box = triangleBox(xf[i]);
                if (side.cluster.faces.empty())
                    side.cluster.box = box;
                else
                    side.cluster.box.GrowToBox(box);
                side.cluster.faces.push_back(xf[i]);
            }
            // No division is possible here, and marking the part final stops further attempts.
            // Otherwise both sides are smaller than the whole, so the loop must end.
            if (high.cluster.faces.empty() || low.cluster.faces.empty()) {
                Part& whole = high.cluster.faces.empty() ? low : high;
                whole.final = true;
                list.push_back(std::move(whole));
                continue;
            }
            pending.push_back(std::move(high));
            // Pushed last and so taken first: the low side's pieces enter the list before the high
            // side's.
            pending.push_back(std::move(low));
        }
        k = next;
    }

    out.reserve(list.size());
    for (Part& p : list) out.push_back(std::move(p.cluster));
}
