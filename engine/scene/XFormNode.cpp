/*
 * Plays animation tracks on a tree of nodes and keeps each node's world transform up to date on
 * demand. A track table is read from a byte blob, and SetAnimation points a node at one of its
 * records. AdvanceTime moves the clocks, and Animate turns track and time into a controller pose
 * stored in anim. Setting a transform marks the node and its descendants stale, and
 * UpdateWorldTransform later rebuilds parents before children. Nodes hold raw pointers to tracks,
 * so the table must outlive its use and must not be reread meanwhile.
 */
#include "engine/scene/XFormNode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/scene/KeyframeController.h"
#include "platform/ByteStream.h"

// --- tracks ---

bool AnimTrackTable::Read(const uint8_t* blob, size_t size) {
    tracks.clear();
    platform::ByteReader in(blob, size);
    const uint32_t count = in.U32();
    // Dividing the remaining bytes, rather than multiplying the count, keeps a huge count from
    // overflowing its way past the check.
    if (!in.Ok() || count > in.Remaining() / AnimTrack::kRecordBytes) return false;
    tracks.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        AnimTrack& t = tracks[i];
        in.ReadBytes(t.name, sizeof(t.name));
        // A name filling its whole field would have no terminator, and FindByName relies on one to
        // stop.
        t.name[sizeof(t.name) - 1] = 0;
        t.type = in.U32();
        t.wrapMode = in.U32();
        t.firstFrame = in.U32();
        t.frameCount = in.U32();
        t.framesPerSecond = in.F32();
        t.length = in.F32();
        t.inverseLength = in.F32();
        t.extra = in.U32();
        t.tableIndex = i;
        t.tableCount = count;
    }
    return in.Ok();
}

const AnimTrack* AnimTrackTable::FindByName(const char* wanted) const {
    if (!wanted) return nullptr;
    for (const AnimTrack& t : tracks) {
        size_t i = 0;
        while (t.name[i] && wanted[i] &&
               std::tolower(static_cast<unsigned char>(t.name[i])) == std::tolower(static_cast<unsigned char>(wanted[i])))
            ++i;
        // Both strings must end together, so "run" does not match "running".
        if (t.name[i] == 0 && wanted[i] == 0) return &t;
    }
    return nullptr;
}

// Returns the track itself for n = 0 when its type fits, else the n-th match, counted from 0,
// among the records a group spans. A group with extra = 3 is searched over the three records after
// it.
const AnimTrack* FindAnimationTrackByType(const AnimTrack* track, uint32_t type, uint32_t n) {
    if (!track) return nullptr;
    if (track->type == type && n == 0) return track;
    if (track->type != AnimTrackType::Group) return nullptr;
    uint32_t seen = 0;
    for (uint32_t i = 1; i <= track->extra; ++i) {
        const AnimTrack* sub = track->Neighbour(i);
        if (!sub) break;
        if (sub->type == type && seen++ == n) return sub;
    }
    return nullptr;
}

float WrapAnimationTime(const AnimTrack* track, float t, uint32_t mode) {
    if (!track || !(track->length > 0.0f)) return 0.0f;
    const float length = track->length;
    const float frame = track->framesPerSecond > 0.0f ? 1.0f / track->framesPerSecond : 0.0f;
    const float x = t * track->inverseLength;
    switch (mode) {
        case 0:
            if (t < 0.0f) return 0.0f;
            return t > length - frame ? length - frame : t;
        case 1: return (x - std::floor(x)) * length;
        case 2: {
            // Taking floor rather than truncating keeps f within 0 to 1 for negative times: with
            // length 2, t = -0.5 gives whole -1, f 0.75 and a result of 0.5.
            const float whole = std::floor(x);
            const float f = x - whole;
            const bool even = std::fmod(whole, 2.0f) == 0.0f;
            return even ? f * length : (1.0f - f) * length;
        }
        case 3: return (1.0f - (x - std::floor(x))) * length;
        case 4: {
            const float y = length - t;
            if (y < frame) return frame;
            return y > length ? length : y;
        }
        default:
            if (t < 0.0f) return 0.0f;
            return t > length ? length : t;
    }
}

float EvaluateTrackTime(const AnimTrack* track, float t) {
    return track ? WrapAnimationTime(track, t, track->wrapMode) : 0.0f;
}

float CNodeAnimState::IsInMarker(uint32_t markerId) const {
    if (!track || time < 0.05f) return 0.0f;
    // The markers under the track: a group's own records, then the markers that follow.
    const int64_t own = track->type == AnimTrackType::Group ? int64_t(track->extra) : 0;
    const AnimTrack* marker = nullptr;
    // Within a group's own records other types are stepped over; beyond them the first record that
    // is not a marker ends the search.
    for (int64_t i = 1;; ++i) {
        const AnimTrack* r = track->Neighbour(i);
        if (!r || (i > own && r->type != AnimTrackType::Marker)) break;
        if (r->type == AnimTrackType::Marker && r->extra == markerId) {
            marker = r;
            break;
        }
    }
    if (!marker) return 0.0f;
    const AnimTrack* base = nullptr;
    // The nearest earlier record that is not a marker supplies the length, rate and first frame;
    // the marker supplies only the wrap mode and its frame range.
    for (int64_t i = -1;; --i) {
        const AnimTrack* r = marker->Neighbour(i);
        if (!r) break;
        if (r->type != AnimTrackType::Marker) {
            base = r;
            break;
        }
    }
    if (!base) return 0.0f;
    const float w = WrapAnimationTime(base, time, marker->wrapMode);
    const float f = w * base->framesPerSecond + float(base->firstFrame);
    // The range test comes before the cast because converting a float outside uint32_t is
    // undefined; NaN fails it too and gives frame 0.
    const uint32_t frame = f > 0.0f && f < 4294967040.0f ? uint32_t(f) : 0u;
    // With a base starting at frame 100 and 30 frames per second, w = 0.5 gives frame 115, which
    // lies in a marker of 10 frames from 110. Subtracting first avoids overflow in firstFrame +
    // frameCount.
    return frame >= marker->firstFrame && frame - marker->firstFrame < marker->frameCount ? 1.0f : 0.0f;
}

// --- nodes ---

uint16_t ClassifyXForm(const CXForm& t) {
    // Mirroring sets every class bit, so it is tested before the scale kinds.
    if (t.IsMirrored()) return 0x1F;
    switch (t.GetScaleKind(0.01f)) {
        case 1: return 0x7;
        case 2: return 0xF;
        default: return t.IsIdentity() ? 0x1 : 0x3;
    }
}

CXFormNode::~CXFormNode() {
    if (parent) {
        auto at = std::find(parent->children.begin(), parent->children.end(), this);
        if (at != parent->children.end()) parent->children.erase(at);
    }
    for (CXFormNode* child : children)
        if (child->parent == this) child->parent = nullptr;
}

void CXFormNode::InvalidateWorld() {
    // A stale node ends the descent: updating a node validates its ancestors first, so nothing
    // below a stale node should still be valid.
    if (!(worldFlags & XFormClass::Valid)) return;
    worldFlags &= uint16_t(~XFormClass::Valid);
    for (CXFormNode* child : children) child->InvalidateWorld();
}

void CXFormNode::SetLocalTransform(const CXForm& transform, uint8_t classify) {
    local = transform;
    InvalidateWorld();
    // Without classification the old class bits stay and the world transform waits for the next
    // reader; otherwise it is rebuilt at once.
    if (!classify) {
        localFlags |= XFormClass::Valid;
        return;
    }
    localFlags = ClassifyXForm(transform);
    UpdateWorldTransform();
}

void CXFormNode::SetAnimTransform(const CXForm& transform, uint8_t classify) {
    anim = transform;
    InvalidateWorld();
    if (!classify) {
        animFlags |= XFormClass::Valid;
        return;
    }
    animFlags = ClassifyXForm(transform);
    UpdateWorldTransform();
}

void CXFormNode::UpdateWorldTransform() {
    if (worldFlags & XFormClass::Valid) return;
    // This is the world before the latest rebuild, which need not be that of the previous frame.
    previousWorld = world;
    const CXForm own = local.Compose(anim);
    if (parent) {
        parent->UpdateWorldTransform();
        // Class bits gather down the tree, so a child of a scaled parent also counts as scaled.
        worldFlags = parent->worldFlags | localFlags;
        if (!(parent->worldFlags & XFormClass::Valid)) parent->UpdateWorldTransform();
        world = parent->world.Compose(own);
    } else {
        worldFlags = localFlags;
        world = own;
    }
    worldFlags |= XFormClass::Valid;
    worldScale = 1.0f;
    if (worldFlags & XFormClass::Scaled) {
        worldScale = 0.0f;
        // The longest row stands for the whole scale, so under uneven scaling the largest axis
        // wins.
        for (const CVector3& r : world.row) worldScale = std::max(worldScale, r.ApproxLength());
    }
}

float CXFormNode::GetWorldScale() {
    UpdateWorldTransform();
    return worldScale;
}

void CXFormNode::AddChild(CXFormNode* child, const CXForm* t) {
    if (!child || child == this) return;
    child->parent = this;
    // The parent is set first because this call rebuilds the world transform at once and needs the
    // new parent for it.
    child->SetLocalTransform(t ? *t : CXForm(child->local), 1);
    children.push_back(child);
}

void CXFormNode::RemoveChild(CXFormNode* child) {
    auto at = std::find(children.begin(), children.end(), child);
    if (at == children.end()) return;
    children.erase(at);
    if (child->parent == this) child->parent = nullptr;
    child->InvalidateWorld();
}

bool CXFormNode::HasAnimation() const {
    if (animState.controller || animState.track) return true;
    for (const CXFormNode* child : children)
        if (child->HasAnimation()) return true;
    return false;
}

void CXFormNode::SetAnimation(const AnimTrack* track, float startTime, float blendTime, uint8_t recurse,
                              const CXFormNode* skip, float speed) {
    CNodeAnimState& s = animState;
    if (blendTime <= 0.0f) {
        s.previousTrack = nullptr;
        s.previousTime = 0.0f;
        s.blendProgress = 0.0f;
        s.inverseBlendTime = 0.0f;
    } else {
        // The outgoing track keeps its own clock during the blend; a blend time of 0.5 stores 2 as
        // its inverse.
        s.previousTrack = s.track;
        s.previousTime = s.time;
        s.blendProgress = 0.0f;
        s.inverseBlendTime = 1.0f / blendTime;
    }
    s.track = track;
    s.time = startTime;
    s.speed = speed;
    if (!recurse) return;
    for (CXFormNode* child : children)
        if (child && child != skip) child->SetAnimation(track, startTime, blendTime, recurse, skip, speed);
}

void CXFormNode::AdvanceTime(float dt) {
    CNodeAnimState& s = animState;
    const float d = dt * s.speed;
    s.time += d;
    if (!s.previousTrack) return;
    s.previousTime += d;
    // Blending runs on speed-scaled time, and the absolute value lets it progress in reverse play
    // too. With an inverse of 2, progress 0.3 means weight 0.6, and the old track is dropped once
    // progress passes 0.5.
    s.blendProgress += std::fabs(d);
    if (s.blendProgress * s.inverseBlendTime > 1.0f) {
        s.previousTrack = nullptr;
        s.previousTime = 0.0f;
        s.blendProgress = 0.0f;
        s.inverseBlendTime = 0.0f;
    }
}

// Gives the whole subtree the source's clocks and blend state but leaves each node's current track
// alone.
void CXFormNode::CopyAnimTime(const CXFormNode* source) {
    if (!source) return;
    animState.time = source->animState.time;
    animState.previousTime = source->animState.previousTime;
    animState.blendProgress = source->animState.blendProgress;
    animState.inverseBlendTime = source->animState.inverseBlendTime;
    // A zero inverse means no blend is running, so an old track left here would be mixed in at
    // weight 0.
    if (animState.inverseBlendTime == 0.0f) animState.previousTrack = nullptr;
    for (CXFormNode* child : children) child->CopyAnimTime(source);
}

// Needs a controller, which Animate checks before calling.
bool CXFormNode::EvaluateTrackPose(const AnimTrack* track, float t, CXForm& pose) const {
    const AnimTrack* base = FindAnimationTrackByType(track, AnimTrackType::Controller, 0);
    if (!base) return false;
    const float frameTime = animState.controller->GetFrameTime();
    const float w = EvaluateTrackTime(base, t);
    // Converts track time to controller time through frames: first frame 30, w = 0.5 and 30 frames
    // per second give frame 45, then times the frame time.
    const float at = float(base->firstFrame) * frameTime + w * base->framesPerSecond * frameTime;
    animState.controller->EvaluateTransform(at, pose);
    return true;
}

void CXFormNode::Animate() {
    const CNodeAnimState& s = animState;
    if (s.controller) {
        CXForm pose;
        bool posed = true;
        if (!s.track) {
            s.controller->EvaluateTransform(s.time, pose);
        } else {
            posed = EvaluateTrackPose(s.track, s.time, pose);
            CXForm old;
            if (posed && s.previousTrack && EvaluateTrackPose(s.previousTrack, s.previousTime, old)) {
                CXForm blended;
                blended.Interpolate(old, pose, s.blendProgress * s.inverseBlendTime);
                pose = blended;
            }
        }
        // Passing 0 only marks the subtree stale, so world transforms are not rebuilt at every
        // level during the walk. Without a pose the earlier one stays.
        if (posed) SetAnimTransform(pose, 0);
    }
    for (CXFormNode* child : children) child->Animate();
}
