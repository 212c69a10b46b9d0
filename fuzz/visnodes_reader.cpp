// Visibility files of any bytes: loaded into a tree with objects, then walked by every query
// that follows visible-cell sets, compacted, emptied and loaded again. A file is accepted only
// when every record lies within it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/scene/CameraView.h"
#include "engine/spatial/BoundedObject.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/ViewVolume.h"
#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

class FuzzBox : public CBoundedObject {
public:
    FuzzBox(const CVector3& lo, float size, uint32_t f) {
        box = CBoundingBox(lo, lo + CVector3(size, size, size));
        flags = f;
    }
};

// A second, independent reading of the layout: a count, then for each record 8 bytes, a count m, 4
// bytes and m words. One record with m = 2 needs 4 + 16 + 8 = 28 bytes. Bytes left over at the end
// are accepted.
bool RecordsFit(const uint8_t* data, size_t size) {
    platform::ByteReader in(data, size);
    const uint32_t n = in.U32();
    for (uint32_t r = 0; r < n && in.Ok(); ++r) {
        in.Skip(8);
        const uint32_t m = in.U32();
        in.Skip(4);
        // After a failed read m means nothing, so it is not used to skip further.
        if (in.Ok()) in.Skip(size_t(m) * 4);
    }
    return in.Ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::DebugCapture quiet;
    std::vector<std::unique_ptr<FuzzBox>> objects;
    // The boxes run from (10, 600, 5) to (565, 75, 590) with sizes 1 to 16, all inside the
    // 640-unit tree. Their flags include 0x200, the bit the queries ask for.
    for (int i = 0; i < 16; ++i)
        objects.push_back(std::make_unique<FuzzBox>(CVector3(10.0f + 37.0f * i, 600.0f - 35.0f * i, 5.0f + 39.0f * i),
                                                    1.0f + i, 0x204));
    {
        COctree tree;
        tree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(640, 640, 640)));
        for (auto& o : objects) tree.Insert(o.get(), 7, 3);

        const bool loaded = tree.LoadVisibilityNodes(data, size);
        Check(loaded == RecordsFit(data, size));

        CCameraView view;
        view.translation = CVector3(320, 320, 320);
        view.farDistance = 300;
        const CViewVolume volume(view, false);
        // A point near a corner, the exact centre of the tree, and one outside it, since 700 is
        // beyond 640.
        const CVector3 points[3] = {{20, 20, 20}, {320, 320, 320}, {700, 10, 10}};
        OctreeCellList cells;
        for (const CVector3& p : points) {
            tree.CollectPotentiallyVisible(p, nullptr, 0x200);
            tree.CollectVisible(p, volume, nullptr, 0x200, 5);
            tree.CollectVisibleCells(cells, p, volume, 0, 5);
        }
        tree.Rebalance(12);
        for (auto& o : objects) tree.RemoveObject(o.get());
        tree.Rebalance(12);
        // Queries the tree with its objects gone and its cells rebalanced, while the sets from the
        // first load have not been freed yet.
        tree.CollectPotentiallyVisible(points[0], nullptr, 0x200);
        tree.root->FreeVisibleCells();
        // The verdict depends on the bytes alone, so a reshaped tree must give the same one.
        Check(tree.LoadVisibilityNodes(data, size) == loaded);
        for (auto& o : objects) tree.AddObject(o.get(), 7, 3);
        tree.CollectVisible(points[1], volume, nullptr, 0x200, 5);
        for (auto& o : objects) tree.RemoveObject(o.get());
    }
    return 0;
}
