// The skaters' shared skeleton and the poses of every move: a small rig whose limbs reach for
// goals (feet on the deck, a hand on the nose) through two-bone IK, sampled into one keyframe
// controller per bone, and the named track table that cuts the controllers' timeline into moves.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"

class CSkeletonData;
class MeshAnimationData;

namespace datakit {

// Bones in skeleton order. The rider stands across the board: the board runs along x (the way
// the skater travels), the rider faces +y and the right side ("_r") is toward +x.
enum SkaterBone : uint16_t {
    kRoot,
    kBoard,
    kPelvis,
    kSpine,
    kHead,
    kUpperArmL,
    kForearmL,
    kUpperArmR,
    kForearmR,
    kThighL,
    kShinL,
    kFootL,
    kThighR,
    kShinR,
    kFootR,
    kSkaterBoneCount
};

const char* SkaterBoneName(int bone);

// Body proportions in metres; the rest pose stands straight on the deck with arms hanging.
struct SkaterBuild {
    float hipHalf = 0.1f;       // hip joint from the middle
    float thigh = 0.4f;
    float shin = 0.4f;
    float ankle = 0.08f;        // ankle joint above the sole
    float footLength = 0.24f;
    float pelvisToSpine = 0.1f;
    float torso = 0.36f;        // spine joint to the shoulders
    float shoulderHalf = 0.19f;
    float upperArm = 0.28f;
    float forearm = 0.25f;
    float neck = 0.05f;         // shoulders to the head joint
};

constexpr float kDeckTop = 0.12f;     // wheels on the ground at z 0
constexpr float kBoardPivot = 0.09f;  // the deck's middle
constexpr float kBoardHalfLength = 0.4f;
constexpr float kBoardHalfWidth = 0.11f;

// Where each bone's joint lies in the rest pose, in mesh space (bones are not turned at rest).
std::array<CVector3, kSkaterBoneCount> RestJoints(const SkaterBuild& build);
std::unique_ptr<CSkeletonData> MakeSkaterSkeleton(const SkaterBuild& build);

// A named track of the move table: its poses run [0, length] and either loop or hold the last.
struct SkaterTrackInfo {
    std::string name;
    bool loops = false;
    uint32_t firstFrame = 0;
    uint32_t frameCount = 0;
};

// The controllers of every bone and the track table (attach point 63's blob) for one build.
// Taunts adds the monkey's five taunt tracks.
struct SkaterAnimation {
    std::unique_ptr<MeshAnimationData> controllers;
    std::vector<uint8_t> trackTable;
    std::vector<SkaterTrackInfo> tracks;
};
SkaterAnimation MakeSkaterAnimation(const SkaterBuild& build, bool taunts);

constexpr float kSkaterFramesPerSecond = 30.0f;

}  // namespace datakit
