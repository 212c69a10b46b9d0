// The poses of the skaters' moves, in the rider's own frame: x toward the board's nose (the
// rider's right), y where the rider faces (the skater's left), z up, the ground at z 0.
#pragma once

#include <string>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"

namespace datakit {

// What a limb's goal is measured from: the root (feet: the sole on the ground), the board
// (board-local, from the deck's middle), or the limb's own joint (in the frame of the bone
// above it, x outward, in limb lengths).
enum class Frame : unsigned char { Root, Board, Joint };

struct Goal {
    Frame frame = Frame::Root;
    CVector3 at;
    CVector3 turn;  // feet: turn of the sole from the board's or the root's
};

// A limb between two goals; poses between keys carry both.
struct Limb {
    Goal from, to;
    float mix = 0.0f;
};

struct Pose {
    CVector3 rootAt, rootTurn, rootPivot;
    // Relative to the root, or with boardInWorld to the board's rest place in the mesh.
    CVector3 boardAt, boardTurn, boardPivot;
    bool boardInWorld = false;
    float crouch = 0.0f;  // the hips drop by crouch x half the leg's length
    CVector3 hipAt, pelvisTurn, spineTurn, headTurn;
    Limb foot[2], hand[2];  // 0 left (the tail side), 1 right (the nose side)

    Pose& Feet(const Goal& left, const Goal& right);
    Pose& Hands(const Goal& left, const Goal& right);
    Pose& Foot(int side, const Goal& g);
    Pose& Hand(int side, const Goal& g);
};

struct PoseKey {
    float time;
    Pose pose;
};

struct SkaterMove {
    std::string track;
    bool loops = false;
    float period = 0.0f;  // a looping move comes back to its first key after this
    std::vector<PoseKey> keys;
};

// Every move's track in the order of the move table; the taunts only with taunts set.
std::vector<SkaterMove> SkaterMoves(bool taunts);

// Turns about x, then y, then z (radians); a turn about an axis by the right-hand rule.
CXForm Turn(const CVector3& angles);
CXForm Spin(const CVector3& axis, float angle);
// Between two poses, u of the way to b.
Pose Blend(const Pose& a, const Pose& b, float u);

}  // namespace datakit
