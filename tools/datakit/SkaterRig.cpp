/*
 * Builds the skater's skeleton and bakes the moves' key poses into per-bone keyframes plus a
 * binary table of tracks. RestJoints turns the body measurements into joint places in mesh space;
 * both the skeleton's offsets and the Solver rest on it, so skeleton and animation must be made
 * from the same SkaterBuild. For each move, MakeSkaterAnimation samples times, blends the two keys
 * around each one and has the Solver turn the blend into bone-local transforms. The tracks lie one
 * after another on a single timeline shared by the controllers, and the table records where each
 * begins.
 */
#include "tools/datakit/SkaterRig.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Quaternion.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/NodeAnimState.h"
#include "engine/scene/SkeletonData.h"
#include "platform/ByteStream.h"
#include "tools/datakit/SkaterPoses.h"

namespace datakit {
namespace {

const CVector3 kAxisX(1, 0, 0), kAxisY(0, 1, 0), kAxisZ(0, 0, 1);

// Indexed by bone number, in the same order as kParents. Skeleton and controllers both take their
// names from here, so a bone and its controller carry the same name.
constexpr const char* kBoneNames[kSkaterBoneCount] = {
    "root",       "board",   "pelvis", "spine",  "head",   "upperarm_l", "forearm_l", "upperarm_r",
    "forearm_r",  "thigh_l", "shin_l", "foot_l", "thigh_r", "shin_r",    "foot_r"};

constexpr uint32_t kNoBone = SkeletonBone::kNoParent;
// Only the root has no parent. Chain and LocalTurn use the entry as an index without checking it,
// so neither may be called for the root.
constexpr uint32_t kParents[kSkaterBoneCount] = {kNoBone,    kRoot,   kRoot,  kPelvis, kSpine,
                                                 kSpine,     kUpperArmL, kSpine, kUpperArmR, kPelvis,
                                                 kThighL,    kShinL,  kPelvis, kThighR, kShinR};

CXForm Move(const CVector3& p) { return CXForm(p); }
CXForm RotationOf(const CXForm& t) { return CXForm(t.GetRotation(), CVector3()); }

// A frame whose -z runs along dir and whose y leans toward front: a limb segment hanging from
// its joint toward the next one.
CXForm Aim(const CVector3& dir, const CVector3& front) {
    // With dir (0, 0, -1) and front (0, 1, 0) the result is the identity, so a limb hanging
    // straight down has no turn, as in the rest joints.
    const CVector3 z = -dir.Normalized();
    CVector3 y = front - z * front.Dot(z);
    // When front runs along the limb nothing is left of it to lean toward, so the x axis gives a
    // perpendicular instead; if the limb lies along x as well, y is already perpendicular.
    if (y.LengthSquared() < 1e-8f) y = kAxisX.Cross(z);
    if (y.LengthSquared() < 1e-8f) y = kAxisY;
    y.Normalize();
    CXForm r;
    r.row[0] = y.Cross(z);
    r.row[1] = y;
    r.row[2] = z;
    return r;
}

// The middle joint of a two-bone limb from base to tip, bending toward pole. A tip out of reach
// is pulled in along the same line.
CVector3 MiddleJoint(const CVector3& base, CVector3& tip, float l1, float l2, const CVector3& pole) {
    CVector3 d = tip - base;
    float length = d.Length();
    const CVector3 dir = length > 1e-5f ? d / length : CVector3(0, 0, -1);
    // The upper limit keeps a slight bend, the lower one keeps the triangle from folding flat.
    // With both segments 0.4 long, a tip 1.0 away is pulled in to 0.7992. The limits stay in order
    // only if the shorter segment is a little over 0.01 long, which std::clamp requires.
    length = std::clamp(length, std::fabs(l1 - l2) + 0.02f, (l1 + l2) * 0.999f);
    // The caller's tip is changed here, so the lower segment must be aimed at the new value for
    // its length to fit.
    tip = base + dir * length;
    // The law of cosines gives how far along the line to the tip the joint sits, and Pythagoras
    // how far off it. For 0.4, 0.4 and 0.7992 that is 0.3996 along and about 0.018 out.
    const float along = (l1 * l1 - l2 * l2 + length * length) / (2.0f * length);
    const float out = std::sqrt(std::max(0.0f, l1 * l1 - along * along));
    CVector3 n = pole - dir * pole.Dot(dir);
    // A pole parallel to the limb gives no bending direction, so a perpendicular from Aim stands
    // in.
    if (n.LengthSquared() < 1e-8f) n = Aim(dir, kAxisY).row[1];
    return base + dir * along + n.Normalized() * out;
}

CQuaternion QuaternionOf(const CXForm& t) {
    CQuaternion q;
    q.SetFromMatrix(t.GetRotation());
    return q;
}

CXForm FromQuaternion(const CQuaternion& q) { return CXForm(q.ToMatrix(), CVector3()); }

// Turns a Pose into bone-local transforms by walking from the root outward. The world array holds
// the mesh-space result of each bone done so far, and later bones read it, so a parent must be
// chained before its children. The SkaterBuild is held by reference and must outlive the solver.
class Solver {
public:
    explicit Solver(const SkaterBuild& b) : build(b), rest(RestJoints(b)) {}

    // The bone poses (the transform after each bone's rest offset) of a pose.
    std::array<CXForm, kSkaterBoneCount> Solve(const Pose& p) {
        std::array<CXForm, kSkaterBoneCount> pose;
        // Moves the pivot to the origin, turns, then moves it back with rootAt added, so the pivot
        // point itself shifts by rootAt alone.
        pose[kRoot] = Move(p.rootAt + p.rootPivot).Compose(Turn(p.rootTurn)).Compose(Move(-p.rootPivot));
        world[kRoot] = pose[kRoot];

        const CXForm board = Move(p.boardAt + p.boardPivot).Compose(Turn(p.boardTurn)).Compose(Move(-p.boardPivot));
        if (p.boardInWorld) {
            // The board's own place in the mesh, whatever the body does.
            pose[kBoard] = world[kRoot].Compose(Move(Offset(kBoard))).GetRelative(Move(rest[kBoard]).Compose(board));
        } else {
            pose[kBoard] = board;
        }
        // The board comes before the legs and arms because their goals may be measured from it.
        Chain(kBoard, pose);

        const float legLength = build.thigh + build.shin;
        // With a leg 0.8 long, a crouch of 1 drops the hips by 0.4. The feet are solved from their
        // own goals afterwards, so the knees take up the drop.
        pose[kPelvis] = Move(p.hipAt + CVector3(0, 0, -p.crouch * 0.5f * legLength)).Compose(Turn(p.pelvisTurn));
        Chain(kPelvis, pose);
        pose[kSpine] = Turn(p.spineTurn);
        Chain(kSpine, pose);
        pose[kHead] = Turn(p.headTurn);
        Chain(kHead, pose);

        Leg(p.foot[0], kThighL, kShinL, kFootL, -1.0f, pose);
        Leg(p.foot[1], kThighR, kShinR, kFootR, 1.0f, pose);
        Arm(p.hand[0], kUpperArmL, kForearmL, -1.0f, pose);
        Arm(p.hand[1], kUpperArmR, kForearmR, 1.0f, pose);
        return pose;
    }

    // Holds the mesh-space transform from the latest Solve call, so it has meaning only after one.
    const CXForm& World(int bone) const { return world[size_t(bone)]; }

private:
    CVector3 Offset(int bone) const {
        const uint32_t up = kParents[bone];
        return up == kNoBone ? rest[size_t(bone)] : rest[size_t(bone)] - rest[up];
    }
    void Chain(int bone, const std::array<CXForm, kSkaterBoneCount>& pose) {
        world[size_t(bone)] = world[kParents[bone]].Compose(Move(Offset(bone))).Compose(pose[size_t(bone)]);
    }
    // The turn that puts a bone at the world rotation wanted, under its parent.
    CXForm LocalTurn(int bone, const CXForm& wanted) const {
        // Takes the parent's rotation out of the wanted one. The parent's world entry must already
        // be up to date.
        return RotationOf(world[kParents[bone]]).GetRelative(wanted);
    }

    // A goal's point in mesh space; limbs hang from base (the hip or shoulder) in the frame of
    // the bone above it.
    CVector3 Point(const Goal& g, const CVector3& base, int above, float side, float reach) const {
        switch (g.frame) {
            case Frame::Board: return world[kBoard].TransformPoint(g.at);
            case Frame::Joint:
                // The side factor mirrors x, so one goal serves both limbs. With reach 0.6, a goal
                // of (1, 0, 0) lies 0.6 to the left of the left shoulder in the spine's frame.
                return base + world[size_t(above)].RotateVector(CVector3(g.at.x * side, g.at.y, g.at.z) * reach);
            case Frame::Root: break;
        }
        return world[kRoot].TransformPoint(g.at);
    }
    CXForm FootTurn(const Goal& g) const {
        // A foot goal in the Joint frame takes its turn from the root, as a Root goal does.
        const CXForm& under = g.frame == Frame::Board ? world[kBoard] : world[kRoot];
        return RotationOf(under).Compose(Turn(g.turn));
    }

    void Leg(const Limb& limb, int thigh, int shin, int foot, float side, std::array<CXForm, kSkaterBoneCount>& pose) {
        const CVector3 hip = world[kPelvis].TransformPoint(Offset(thigh));
        const float reach = build.thigh + build.shin;
        // Goals name the sole; the ankle stands above it along the foot's own up.
        CQuaternion q;
        q.Slerp(QuaternionOf(FootTurn(limb.from)), QuaternionOf(FootTurn(limb.to)), limb.mix);
        const CXForm footTurn = FromQuaternion(q);
        // Each goal is brought into mesh space before mixing, so a foot can pass smoothly from the
        // board to the ground. A mix of 0.25 is three quarters from and one quarter to.
        const CVector3 sole = Point(limb.from, hip, kPelvis, side, reach) * (1.0f - limb.mix) +
                              Point(limb.to, hip, kPelvis, side, reach) * limb.mix;
        CVector3 ankle = sole + footTurn.row[2] * build.ankle;
        // The small outward share turns each knee about 8.5 degrees away from straight ahead.
        const CVector3 front = world[kRoot].RotateVector(CVector3(side * 0.15f, 1.0f, 0.0f));
        const CVector3 knee = MiddleJoint(hip, ankle, build.thigh, build.shin, front);
        // Thigh, shin and foot go in this order, since each LocalTurn needs the world transform
        // the previous Chain has just written.
        pose[size_t(thigh)] = LocalTurn(thigh, Aim(knee - hip, front));
        Chain(thigh, pose);
        pose[size_t(shin)] = LocalTurn(shin, Aim(ankle - knee, front));
        Chain(shin, pose);
        pose[size_t(foot)] = LocalTurn(foot, footTurn);
        Chain(foot, pose);
    }

    void Arm(const Limb& limb, int upper, int lower, float side, std::array<CXForm, kSkaterBoneCount>& pose) {
        const CVector3 shoulder = world[kSpine].TransformPoint(Offset(upper));
        const float reach = build.upperArm + build.forearm;
        CVector3 wrist = Point(limb.from, shoulder, kSpine, side, reach) * (1.0f - limb.mix) +
                         Point(limb.to, shoulder, kSpine, side, reach) * limb.mix;
        // Elbows point out, back and down.
        const CVector3 pole = world[kSpine].RotateVector(CVector3(side * 0.7f, -0.6f, -0.4f));
        const CVector3 elbow = MiddleJoint(shoulder, wrist, build.upperArm, build.forearm, pole);
        // The pole only decides where the elbow goes; the roll of the arm's bones follows the
        // chest's forward direction.
        const CVector3 front = world[kSpine].RotateVector(kAxisY);
        pose[size_t(upper)] = LocalTurn(upper, Aim(elbow - shoulder, front));
        Chain(upper, pose);
        pose[size_t(lower)] = LocalTurn(lower, Aim(wrist - elbow, front));
        Chain(lower, pose);
    }

    const SkaterBuild& build;
    std::array<CVector3, kSkaterBoneCount> rest;
    std::array<CXForm, kSkaterBoneCount> world;
};

// Eases each stretch between two keys in and out.
float Ease(float u) { return u * u * (3.0f - 2.0f * u); }

// Bones whose poses move their joint, not only turn it.
bool Travels(int bone) { return bone == kRoot || bone == kBoard || bone == kPelvis; }

}  // namespace

// A number outside the bone range yields an empty string, never null.
const char* SkaterBoneName(int bone) { return bone >= 0 && bone < kSkaterBoneCount ? kBoneNames[bone] : ""; }

std::array<CVector3, kSkaterBoneCount> RestJoints(const SkaterBuild& b) {
    std::array<CVector3, kSkaterBoneCount> j;
    // Heights are stacked up from the deck, so the ankle joints end up at kDeckTop plus the ankle
    // height, with legs straight and arms hanging down.
    const float hip = kDeckTop + b.ankle + b.shin + b.thigh;
    const float spine = hip + b.pelvisToSpine, shoulder = spine + b.torso;
    j[kRoot] = {0, 0, 0};
    j[kBoard] = {0, 0, kBoardPivot};
    j[kPelvis] = {0, 0, hip};
    j[kSpine] = {0, 0, spine};
    j[kHead] = {0, 0, shoulder + b.neck};
    for (int s = 0; s < 2; ++s) {
        const float side = s ? 1.0f : -1.0f;
        j[s ? kUpperArmR : kUpperArmL] = {side * b.shoulderHalf, 0, shoulder};
        j[s ? kForearmR : kForearmL] = {side * b.shoulderHalf, 0, shoulder - b.upperArm};
        j[s ? kThighR : kThighL] = {side * b.hipHalf, 0, hip};
        j[s ? kShinR : kShinL] = {side * b.hipHalf, 0, hip - b.thigh};
        j[s ? kFootR : kFootL] = {side * b.hipHalf, 0, hip - b.thigh - b.shin};
    }
    return j;
}

std::unique_ptr<CSkeletonData> MakeSkaterSkeleton(const SkaterBuild& build) {
    const std::array<CVector3, kSkaterBoneCount> joints = RestJoints(build);
    auto skeleton = std::make_unique<CSkeletonData>();
    skeleton->bones.resize(kSkaterBoneCount);
    for (int b = 0; b < kSkaterBoneCount; ++b) {
        SkeletonBone& bone = skeleton->bones[size_t(b)];
        std::strncpy(bone.name, kBoneNames[b], sizeof bone.name - 1);
        bone.parent = kParents[b];
        // Plain differences of mesh-space joints serve as parent-relative offsets because no bone
        // is turned at rest. Solver::Offset computes the same values and has to stay in step.
        bone.rest.translation = kParents[b] == kNoBone ? joints[size_t(b)] : joints[size_t(b)] - joints[kParents[b]];
    }
    skeleton->paletteCuttingCount = kSkaterBoneCount;
    return skeleton;
}

SkaterAnimation MakeSkaterAnimation(const SkaterBuild& build, bool taunts) {
    constexpr float kFrame = 1.0f / kSkaterFramesPerSecond;
    constexpr float kSampleStep = 1.0f / 15.0f;
    SkaterAnimation out;
    out.controllers = std::make_unique<MeshAnimationData>();
    std::vector<CKeyframeController>& controllers = out.controllers->controllers;
    controllers.resize(kSkaterBoneCount);
    for (int b = 0; b < kSkaterBoneCount; ++b) {
        std::strncpy(controllers[size_t(b)].name, kBoneNames[b], sizeof controllers[size_t(b)].name - 1);
        controllers[size_t(b)].frameTime = kFrame;
    }
    auto addKeys = [&](float time, const std::array<CXForm, kSkaterBoneCount>& pose) {
        for (int b = 0; b < kSkaterBoneCount; ++b) {
            CKeyframeController& c = controllers[size_t(b)];
            RotationKey r;
            r.time = time;
            r.value = QuaternionOf(pose[size_t(b)]);
            c.rotationKeys.push_back(r);
            // The other bones get rotation keys only, since their joints stay at the rest offset
            // from the parent.
            if (Travels(b)) {
                PositionKey p;
                p.time = time;
                p.value = pose[size_t(b)].translation;
                c.positionKeys.push_back(p);
            }
        }
    };
    // Time 0 is the rest pose the mesh is modelled in, which the bind transforms are taken from.
    std::array<CXForm, kSkaterBoneCount> restPose;
    addKeys(0.0f, restPose);

    Solver solver(build);
    // Frame 0 belongs to the rest pose, and frame 1 is left free to part it from the first track.
    uint32_t frame = 2;
    for (const SkaterMove& move : SkaterMoves(taunts)) {
        std::vector<PoseKey> keys = move.keys;
        if (keys.empty()) continue;
        // The first pose is repeated at the period to close the loop. The period must not lie
        // before the last key, because length is read from the final entry and the search below
        // expects rising times.
        if (move.loops) keys.push_back({move.period, keys.front().pose});
        const float length = keys.back().time;
        SkaterTrackInfo info;
        info.name = move.track;
        info.loops = move.loops;
        info.firstFrame = frame;
        // A move that ends needs a frame for its last key, while a loop's closing key repeats its
        // first. At 30 frames a second, one second makes 30 frames looping and 31 otherwise.
        info.frameCount = uint32_t(std::lround(length * kSkaterFramesPerSecond)) + (move.loops ? 0u : 1u);
        const float start = float(frame) * kFrame;
        // Samples at a steady rate and at every key, so turns of a whole circle keep their way.
        std::vector<float> times;
        for (float t = 0.0f; t < length; t += kSampleStep) times.push_back(t);
        for (const PoseKey& k : keys) times.push_back(k.time);
        std::sort(times.begin(), times.end());
        // Drops samples that nearly coincide, as where a key falls on the steady grid, so no two
        // keys of a track share a time.
        times.erase(std::unique(times.begin(), times.end(), [](float a, float b) { return b - a < 1e-4f; }),
                    times.end());
        for (float t : times) {
            size_t i = 0;
            while (i + 2 < keys.size() && keys[i + 1].time <= t) ++i;
            const PoseKey& a = keys[i];
            const PoseKey& b = keys[std::min(i + 1, keys.size() - 1)];
            const float span = b.time - a.time;
            // With keys at 0, 0.2 and 0.6, time 0.3 falls in the second stretch with u 0.25, which
            // Ease turns into about 0.156. A move with a single key has no span and takes that
            // pose whole.
            const float u = span > 0.0f ? std::clamp((t - a.time) / span, 0.0f, 1.0f) : 1.0f;
            addKeys(start + t, solver.Solve(Blend(a.pose, b.pose, Ease(u))));
        }
        out.tracks.push_back(info);
        // The two extra frames leave room for a loop's closing key, which falls just past its
        // counted frames, and keep neighbouring tracks from touching.
        frame += info.frameCount + 2;
    }
    // Must come after the last key is added, since it works on the finished key lists.
    for (CKeyframeController& c : controllers) c.UpdateInverseIntervals();

    platform::ByteWriter table;
    table.U32(uint32_t(out.tracks.size()));
    for (const SkaterTrackInfo& t : out.tracks) {
        // Length comes from the frame count, not the last key's time: 31 frames at 30 a second
        // give about 1.033 seconds. It must not be 0, as its inverse is stored too, so a loop's
        // period has to round to at least one frame.
        const float length = float(t.frameCount) * kFrame;
        table.FixedString(t.name, sizeof AnimTrack::name);
        table.U32(AnimTrackType::Controller);
        table.U32(t.loops ? 1u : 0u);
        table.U32(t.firstFrame);
        table.U32(t.frameCount);
        table.F32(kSkaterFramesPerSecond);
        table.F32(length);
        table.F32(1.0f / length);
        table.U32(0);
    }
    out.trackTable = table.Take();
    return out;
}

}  // namespace datakit
