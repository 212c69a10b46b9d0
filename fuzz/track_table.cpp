// A mesh's track table of any bytes: every track looked up, its times wrapped in every mode, its
// markers asked for, and played on a small node tree through a keyframe controller.
#include <cstddef>
#include <cstdint>

#include "engine/scene/KeyframeController.h"
#include "engine/scene/NodeAnimState.h"
#include "engine/scene/XFormNode.h"

namespace {

// Built on the first call and shared by both nodes and all later inputs. Its four keys lie at
// times 0 to 3, with scalars running from 0 to 0.75.
CKeyframeController& Controller() {
    static CKeyframeController* c = [] {
        auto* k = new CKeyframeController();
        for (int i = 0; i < 4; ++i) {
            PositionKey p;
            p.time = float(i);
            p.value = CVector3(float(i), 0.0f, 1.0f);
            k->positionKeys.push_back(p);
            ScalarKey s;
            s.time = float(i);
            s.value = 0.25f * float(i);
            k->scalarKeys.push_back(s);
        }
        k->UpdateInverseIntervals();
        k->UpdateLength();
        return k;
    }();
    return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AnimTrackTable table;
    if (!table.Read(data, size)) return 0;
    CXFormNode root, child;
    root.AddChild(&child);
    root.animState.controller = &Controller();
    child.animState.controller = &Controller();
    // Only the first 32 tracks are played, which keeps a large table from making one input take
    // too long.
    const size_t count = table.tracks.size() < 32 ? table.tracks.size() : 32;
    for (size_t i = 0; i < count; ++i) {
        const AnimTrack* track = &table.tracks[i];
        table.FindByName(track->name);
        for (uint32_t type = 0; type <= 4; ++type)
            for (uint32_t n = 0; n < 3; ++n) FindAnimationTrackByType(track, type, n);
        // Times before the start, inside the track, exactly at its end and far beyond it, so each
        // wrap mode meets both its plain case and its edges.
        for (float t : {-1e30f, -1.0f, 0.0f, 0.07f, 1.5f, track->length, 1e30f}) {
            for (uint32_t mode = 0; mode <= 5; ++mode) WrapAnimationTime(track, t, mode);
            EvaluateTrackTime(track, t);
        }
        // The node is handed a pointer into table.tracks. The table is declared before the nodes
        // and so outlives them.
        root.SetAnimation(track, 0.0f, (i & 1) ? 0.5f : 0.0f, 1, nullptr, 1.0f);
        for (float dt : {0.0f, 0.1f, 2.0f, 1e9f}) {
            root.AdvanceTime(dt);
            root.Animate();
            child.Animate();
            child.GetWorldTransform();
            for (uint32_t id = 0; id < 3; ++id) root.animState.IsInMarker(id);
            root.animState.IsInMarker(track->extra);
            root.animState.IsFinished();
        }
    }
    // The child is destroyed before the root, being declared after it, so it is taken out of the
    // tree first.
    root.RemoveChild(&child);
    return 0;
}
