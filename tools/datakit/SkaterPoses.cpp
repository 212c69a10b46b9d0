/*
 * Builds the skater's moves as lists of timed key poses. Small helpers make goals for feet and
 * hands in one of three frames: the board, the rider's root or the limb's own joint. Base poses
 * such as Stance and Air are copied and altered into the others, and builders such as AirTrick and
 * Gait string them into moves, many of which begin in the pose where another ends. SkaterMoves
 * gathers the groups into one list, and Blend gives the pose between two keys. Angles are in
 * radians, with x toward the board's nose, y toward the toe side and z up.
 */
#include "tools/datakit/SkaterPoses.h"

#include <algorithm>
#include <cmath>

#include "tools/datakit/SkaterRig.h"

namespace datakit {

// The components are turns about the x, y and z axes. The order of composing them matters as soon
// as two are not zero, as for the board in Carry.
CXForm Turn(const CVector3& angles) {
    return Spin({0, 0, 1}, angles.z).Compose(Spin({0, 1, 0}, angles.y)).Compose(Spin({1, 0, 0}, angles.x));
}

// The axis-angle formula applied to each basis vector in turn, so row i is where axis i ends up.
// For a quarter turn about z, row 0 becomes (0, 1, 0) and row 1 becomes (-1, 0, 0).
CXForm Spin(const CVector3& axis, float angle) {
    const CVector3 k = axis.Normalized();
    const float c = std::cos(angle), s = std::sin(angle);
    CXForm r;
    for (int i = 0; i < 3; ++i) {
        CVector3 e;
        e[i] = 1.0f;
        r.row[i] = e * c + k.Cross(e) * s + k * (k.Dot(e) * (1.0f - c));
    }
    return r;
}

// Vectors are mixed component by component, angles too, with no search for the shorter way round.
// A turn from 0 to 2 pi therefore runs through the whole circle and is at pi when u is 0.5. u is
// not clamped, so values outside 0..1 extrapolate.
Pose Blend(const Pose& a, const Pose& b, float u) {
    auto mix = [u](const CVector3& p, const CVector3& q) { return p + (q - p) * u; };
    // Starting from a copy of b gives the fields that are not mixed below, such as boardInWorld,
    // the value of the later key.
    Pose p = b;
    p.rootAt = mix(a.rootAt, b.rootAt);
    p.rootTurn = mix(a.rootTurn, b.rootTurn);
    p.rootPivot = mix(a.rootPivot, b.rootPivot);
    p.boardAt = mix(a.boardAt, b.boardAt);
    p.boardTurn = mix(a.boardTurn, b.boardTurn);
    p.boardPivot = mix(a.boardPivot, b.boardPivot);
    p.crouch = a.crouch + (b.crouch - a.crouch) * u;
    p.hipAt = mix(a.hipAt, b.hipAt);
    p.pelvisTurn = mix(a.pelvisTurn, b.pelvisTurn);
    p.spineTurn = mix(a.spineTurn, b.spineTurn);
    p.headTurn = mix(a.headTurn, b.headTurn);
    for (int s = 0; s < 2; ++s) {
        // The two goals are kept side by side with the fraction, because they may lie in different
        // frames, say the board and the ground, and then their numbers cannot be averaged. Only
        // the "to" goal of each pose is read, so a and b should be key poses, not results of
        // Blend.
        p.foot[s] = {a.foot[s].to, b.foot[s].to, u};
        p.hand[s] = {a.hand[s].to, b.hand[s].to, u};
    }
    return p;
}

Pose& Pose::Foot(int side, const Goal& g) {
    foot[side] = {g, g, 0.0f};
    return *this;
}
Pose& Pose::Hand(int side, const Goal& g) {
    hand[side] = {g, g, 0.0f};
    return *this;
}
Pose& Pose::Feet(const Goal& left, const Goal& right) { return Foot(0, left).Foot(1, right); }
Pose& Pose::Hands(const Goal& left, const Goal& right) { return Hand(0, left).Hand(1, right); }

namespace {

constexpr float kPi = 3.14159265f;
constexpr int L = 0, R = 1;
constexpr float kDeckLocal = kDeckTop - kBoardPivot;  // the deck's top above the board's middle

// A sole on the deck, x along the board, turned about the deck's up.
Goal OnDeck(float x, float lift = 0.0f, float yaw = 0.0f) { return {Frame::Board, {x, 0.0f, kDeckLocal + lift}, {0, 0, yaw}}; }
// A sole on the ground (or above it), in the rider's frame.
Goal Ground(float x, float y, float lift = 0.0f, float yaw = 0.0f) { return {Frame::Root, {x, y, lift}, {0, 0, yaw}}; }
// A hand or foot from its own joint, x outward, in limb lengths.
Goal Reach(float out, float forward, float up) { return {Frame::Joint, {out, forward, up}, {}}; }
// A wrist over a point of the deck, the hand closing round the edge below it.
Goal Grip(float x, float y) { return {Frame::Board, {x, y, kDeckLocal + 0.09f}, {}}; }

// Standing on the board, knees soft, looking the way it rolls.
Pose Stance() {
    Pose p;
    p.crouch = 0.12f;
    p.Feet(OnDeck(-0.21f), OnDeck(0.21f));
    // Outward is positive for both arms, so equal numbers give mirrored arms. This reach is about
    // 0.92 limb lengths long, which leaves the elbows slightly bent.
    p.Hands(Reach(0.35f, 0.1f, -0.85f), Reach(0.35f, 0.1f, -0.85f));
    // Negative x folds the back forward, and negative z turns from the toe side, which the body
    // faces, toward the nose.
    p.spineTurn = {-0.05f, 0, -0.12f};
    p.headTurn = {-0.1f, 0, -0.65f};
    return p;
}

Pose Crouched(float depth) {
    Pose p = Stance();
    p.crouch = depth;
    p.spineTurn.x = -0.6f * depth;
    p.Hands(Reach(0.3f, 0.55f, -0.55f), Reach(0.3f, 0.55f, -0.55f));
    return p;
}

// The tail snapping down: nose up about the tail, legs stretched, arms rising.
Pose Pop() {
    Pose p = Stance();
    p.crouch = 0.02f;
    p.rootAt.z = 0.08f;
    p.boardTurn.y = -0.45f;
    // The pivot lies under the end of the tail at wheel level, so the tail stays down while the
    // nose rises. About the board's middle, the same turn would push the tail downward.
    p.boardPivot = {-kBoardHalfLength, 0, -kBoardPivot};
    p.Feet(OnDeck(-0.32f), OnDeck(0.05f, 0.03f));
    p.Hands(Reach(0.55f, 0.25f, -0.45f), Reach(0.55f, 0.25f, -0.45f));
    return p;
}

// In the air with the board under the feet.
Pose Air(float lift) {
    Pose p = Stance();
    p.rootAt.z = 0.08f;
    p.boardAt.z = lift;
    // The knees fold as far as the board has risen, on top of a slight bend: Air(0.2f) crouches
    // 0.3.
    p.crouch = 0.1f + lift;
    p.spineTurn.x = -0.2f;
    p.Hands(Reach(0.65f, 0.15f, -0.35f), Reach(0.65f, 0.15f, -0.35f));
    return p;
}

// Knees drawn up, the board at the hips, folded over it to grab.
Pose Tuck() {
    Pose p = Air(0.3f);
    p.crouch = 0.8f;
    p.rootAt.z = 0.12f;
    p.spineTurn.x = -0.95f;
    p.headTurn = {0.3f, 0, -0.5f};
    return p;
}

// Air tricks, flips and whole turns end in this pose and "landperfect" begins in it, so a change
// here shows in all of them.
Pose LandReady() {
    Pose p = Stance();
    p.crouch = 0.3f;
    p.boardAt.z = 0.04f;
    p.Hands(Reach(0.6f, 0.2f, -0.45f), Reach(0.6f, 0.2f, -0.45f));
    return p;
}

// Balancing on a rail: low, arms spread.
Pose Grind(float yaw, float noseDown, float pivotX) {
    Pose p = Stance();
    p.crouch = 0.3f;
    p.rootTurn.z = yaw;
    p.boardTurn.y = noseDown;
    // pivotX is the point along the board that stays on the rail: 0 for the middle, plus or minus
    // kBoardHalfLength for the nose or the tail.
    p.boardPivot = {pivotX, 0, -kBoardPivot};
    p.spineTurn.x = -0.25f - 0.6f * noseDown;
    p.Hands(Reach(0.8f, 0.05f, -0.25f), Reach(0.8f, 0.05f, -0.25f));
    return p;
}

// The same pose rocking: arms see-sawing and a little sway, back again after the loop.
std::vector<PoseKey> Balance(Pose p, float period) {
    // Two keys are enough, as the loop's wrap from the second back to the first makes the return
    // half. The sway is added to the given pose, so it works on a yawed or pitched grind as well.
    Pose b = p;
    b.rootTurn.y += 0.06f;
    b.spineTurn.y -= 0.12f;
    b.Hands(Reach(0.8f, 0.0f, 0.05f), Reach(0.75f, 0.1f, -0.5f));
    return {{0.0f, p}, {period * 0.5f, b}};
}

// Leaning toward the toes (side 1, the skater's left) or the heels (-1) on a curve.
Pose Lean(float side, float amount) {
    Pose p = Stance();
    // With side 1 the turn about x is negative, which tips the head toward +y, the toe side.
    p.rootTurn.x = -side * amount;
    p.crouch = 0.22f;
    p.spineTurn.x = side > 0 ? -0.25f : 0.1f;
    const float forward = side > 0 ? 0.0f : 0.45f;
    p.Hands(Reach(0.6f, forward, -0.55f), Reach(0.6f, forward, -0.55f));
    return p;
}

// Carrying the board under the right arm, deck toward the leg, walking toward +y.
Pose Carry() {
    Pose p;
    p.rootTurn.z = -kPi / 2;
    // The hips are otherwise placed for feet on the deck, so standing on the ground takes the
    // deck's height off.
    p.hipAt.z = -kDeckTop;
    p.crouch = 0.03f;
    p.boardAt = {0.3f, 0.0f, 0.6f};
    p.boardTurn = {-kPi / 2, 0, kPi / 2};
    p.Feet(Ground(-0.1f, 0.0f), Ground(0.1f, 0.0f));
    // The right wrist over the board's upper rail (its heel edge, turned up).
    p.Hands(Reach(0.15f, 0.0f, -0.95f), {Frame::Board, {0.0f, -0.16f, 0.0f}, {}});
    return p;
}

// A walking or running cycle: stride, foot lift, hip bob and lean, arms swinging against legs.
std::vector<PoseKey> Gait(float period, float stride, float lift, float lean, float armSwing, float armBend,
                          bool injured) {
    // The four keys are left foot forward, left leg under the body, right foot forward and right
    // leg under the body, at quarters of the period. The last quarter is the loop's way back to
    // the first key, so Loop must be given the same period.
    std::vector<PoseKey> keys;
    for (int k = 0; k < 4; ++k) {
        Pose p = Carry();
        p.spineTurn.x = -lean;
        p.headTurn.x = lean * 0.5f;
        const int front = k < 2 ? L : R;  // the leg reaching forward in this half
        const bool contact = k % 2 == 0;
        const float s = front == L ? 1.0f : -1.0f;
        if (contact) {
            p.Foot(front, Ground(front == L ? -0.1f : 0.1f, stride, 0.0f));
            p.Foot(1 - front, Ground(front == L ? 0.1f : -0.1f, -stride, 0.03f));
            p.hipAt.z -= 0.03f;
        } else {
            p.Foot(front, Ground(front == L ? -0.1f : 0.1f, 0.0f, 0.0f));
            // The free foot passes just ahead of the standing one. In the injured walk it barely
            // clears the ground, at 0.02, while the left leg carries the weight, which makes the
            // limp.
            p.Foot(1 - front, Ground(front == L ? 0.1f : -0.1f, 0.05f, injured && front == L ? 0.02f : lift));
        }
        p.pelvisTurn.z = contact ? 0.12f * s : 0.0f;
        p.spineTurn.z = contact ? -0.1f * s : 0.0f;
        // The free (left) arm swings against the left leg.
        const float swing = contact ? -armSwing * s : 0.0f;
        p.Hand(L, Reach(0.15f, swing, -armBend));
        if (injured) {
            p.pelvisTurn.y = contact && front == R ? 0.12f : 0.0f;
            p.Hand(L, Reach(-0.25f, 0.45f, -0.5f));  // holding the sore side
            p.headTurn.x = 0.35f;
        }
        keys.push_back({period * 0.25f * float(k), p});
    }
    return keys;
}

SkaterMove Once(const char* track, std::vector<PoseKey> keys) { return {track, false, 0.0f, std::move(keys)}; }
// The period must lie beyond the last key, as the stretch between them leads back to the first
// pose: "idle" has keys at 0 and 1.5 and wraps at 3.
SkaterMove Loop(const char* track, float period, std::vector<PoseKey> keys) {
    return {track, true, period, std::move(keys)};
}

// The same keys played backwards.
std::vector<PoseKey> Reversed(std::vector<PoseKey> keys) {
    // The list must not be empty and should start at 0. Times 0, 0.25, 0.45, 0.8 come out as 0,
    // 0.35, 0.55, 0.8; the order is reversed as well so that the times still rise.
    const float length = keys.back().time;
    std::reverse(keys.begin(), keys.end());
    for (PoseKey& k : keys) k.time = length - k.time;
    return keys;
}

// How long the tricks last. A ridden skater's trick crashes unless it is at least four fifths
// over when the board comes down, and a tapped ollie off flat ground is in the air for two thirds
// of a second, in which a new rider takes about half a second to type a flip's keys: at these
// lengths that flip lands, a short crouch gives the air for a grab typed as slowly, a full one a
// flip and a grab in a row, and the whole turns need a full crouch or the air of a ramp. Visitors
// play theirs to fit their flight.
constexpr float kGrabSeconds = 0.35f, kBoardTrickSeconds = 0.25f, kBodyTurnSeconds = 0.6f;

// The keys spread over the given length, in their proportions.
std::vector<PoseKey> Lasting(std::vector<PoseKey> keys, float seconds) {
    // The last key must come later than 0, or the scale is not finite. An air trick's keys at 0.3,
    // 0.7 and 1 move to 0.105, 0.245 and 0.35 seconds.
    const float scale = seconds / keys.back().time;
    for (PoseKey& k : keys) k.time *= scale;
    return keys;
}

// An air trick: from the take-off's end, into the held pose, a tweak of it, down to the landing.
SkaterMove AirTrick(const char* track, const Pose& held, const Pose& tweak) {
    // Air(0.2f) is also the last key of "takeoff", so the trick carries on from it without a jump.
    return Once(track, Lasting({{0.0f, Air(0.2f)}, {0.3f, held}, {0.7f, tweak}, {1.0f, LandReady()}}, kGrabSeconds));
}

// A grab with one hand, the other arm thrown out.
Pose Grab(int hand, const Goal& grip) {
    Pose p = Tuck();
    p.Hand(hand, grip);
    p.Hand(1 - hand, Reach(0.55f, 0.1f, 0.6f));
    return p;
}

// Adds to the pose's own angles, so the tweak keeps what the grab has already turned.
Pose Tweaked(Pose p, float boardRoll, float boardPitch, float lean) {
    p.boardTurn.x += boardRoll;
    p.boardTurn.y += boardPitch;
    p.spineTurn.x += lean;
    return p;
}

// The board turning under lifted feet (flip about its length or shove about its up), then the
// feet catching it.
SkaterMove BoardTrick(const char* track, const CVector3& turn) {
    Pose lifted = Air(0.25f);
    // Height above the rider's ground: the deck's top, the 0.25 by which Air raises the board and
    // 0.12 of room for it to turn.
    const float soleZ = kDeckTop + 0.25f + 0.12f;
    // The soles hang in the rider's frame; goals on the deck would be carried round with the flip.
    lifted.Feet(Ground(-0.21f, -0.05f, soleZ), Ground(0.21f, -0.05f, soleZ));
    std::vector<PoseKey> keys = {{0.0f, Air(0.2f)}, {0.12f, lifted}};
    // Quarter steps at 0.22, 0.32, 0.42 and 0.52 on a scale that ends at 0.85, so after Lasting
    // the turn is complete at about 0.15 of the 0.25 seconds.
    for (int k = 1; k <= 4; ++k) {
        Pose p = lifted;
        p.boardTurn = turn * (0.25f * float(k));
        keys.push_back({0.12f + 0.1f * float(k), p});
    }
    Pose caught = Air(0.2f);
    // The full turn is kept and not reset to zero: both look the same, but Blend would spin the
    // board back on the way from 2 pi to 0.
    caught.boardTurn = turn;
    Pose land = LandReady();
    land.boardTurn = turn;
    keys.push_back({0.62f, caught});
    keys.push_back({0.85f, land});
    return Once(track, Lasting(keys, kBoardTrickSeconds));
}

// A whole turn of the body about an axis through its middle, tucked and grabbing.
SkaterMove BodyTurn(const char* track, const CVector3& turn, float tilt) {
    Pose held = Grab(L, Grip(0.02f, kBoardHalfWidth));
    held.rootPivot = {0, 0, 0.75f};
    std::vector<PoseKey> keys = {{0.0f, Air(0.2f)}, {0.12f, held}};
    for (int k = 1; k <= 8; ++k) {
        Pose p = held;
        const float f = float(k) / 8.0f;
        p.rootTurn = turn * f;
        // The tilt rises to its full value halfway round and is gone at the end: half of it at f =
        // 0.25, all of it at 0.5, half again at 0.75.
        p.rootTurn.x += tilt * (f < 0.5f ? f * 2.0f : (1.0f - f) * 2.0f);
        keys.push_back({0.12f + 0.09f * float(k), p});
    }
    Pose land = LandReady();
    // The whole turn stays in the landing key, as Blend would otherwise unwind it. A full circle
    // leaves the body where it was, so it does not matter that land has no pivot of its own.
    land.rootTurn = turn;
    keys.push_back({1.05f, land});
    return Once(track, Lasting(keys, kBodyTurnSeconds));
}

// A fall: the body turns over its feet about a point at the ground (raised by lift for a body
// coming down on its side) while the board shoots off.
SkaterMove Crash(const char* track, const CVector3& fall, float lift, const CVector3& boardTo, const Pose& lying,
                 float knees) {
    Pose start = Stance();
    // The board is placed in the world, so it does not turn with the falling body. Blend takes
    // this flag from the later key, so it has to be set on both start and the copy of lying.
    start.boardInWorld = true;
    Pose going = start;
    going.rootPivot = {0, 0, 0.12f};
    // At half of the 0.6 seconds the body has done 45 percent of the turn, so the second part of
    // the fall is a little faster.
    going.rootTurn = fall * 0.45f;
    going.rootAt.z = lift * 0.5f;
    going.crouch = knees;
    going.boardAt = boardTo * 0.5f;
    going.boardTurn = {0, 0, 1.2f};
    going.Hands(Reach(0.7f, 0.4f, 0.3f), Reach(0.7f, 0.3f, 0.5f));
    going.Feet(Reach(0.1f, 0.25f, -0.7f), Reach(0.2f, -0.1f, -0.75f));
    Pose down = lying;
    down.boardInWorld = true;
    down.rootPivot = {0, 0, 0.12f};
    down.rootTurn = fall;
    down.rootAt.z = lift;
    down.boardAt = boardTo;
    down.boardTurn = {0, 0, 2.6f};
    Pose still = down;
    still.headTurn.x += 0.25f;
    return Once(track, {{0.0f, start}, {0.3f, going}, {0.6f, down}, {1.5f, still}});
}

Pose Sprawled() {
    Pose p;
    p.Hands(Reach(0.9f, 0.2f, -0.2f), Reach(0.85f, -0.1f, 0.1f));
    p.Feet(Reach(0.3f, 0.1f, -0.95f), Reach(0.15f, 0.3f, -0.9f));
    return p;
}

// A monkey's taunt: standing on the board, alternating between two poses.
SkaterMove Taunt(const char* track, const Pose& a, const Pose& b, int beats, float beat) {
    std::vector<PoseKey> keys = {{0.0f, Stance()}};
    // Even beats show a and odd ones b, the first coming half a beat after the start. Six beats of
    // 0.25 put keys from 0.125 to 1.375, and Stance returns at 1.625.
    for (int k = 0; k < beats; ++k) keys.push_back({beat * 0.5f + beat * float(k), k % 2 ? b : a});
    keys.push_back({beat * (0.5f + float(beats)), Stance()});
    return Once(track, keys);
}

std::vector<SkaterMove> Locomotion() {
    std::vector<SkaterMove> moves;
    Pose idleLook = Stance();
    idleLook.crouch = 0.06f;
    idleLook.Hands(Reach(0.15f, 0.0f, -0.95f), Reach(0.15f, 0.05f, -0.95f));
    Pose idleAround = idleLook;
    idleAround.headTurn = {0.05f, 0, 0.1f};
    idleAround.spineTurn = {0.02f, 0, 0.1f};
    moves.push_back(Loop("idle", 3.0f, {{0.0f, idleLook}, {1.5f, idleAround}}));
    moves.push_back(Loop("walk", 1.0f, Gait(1.0f, 0.24f, 0.1f, 0.05f, 0.35f, 0.92f, false)));
    moves.push_back(Loop("walkstairs", 1.1f, Gait(1.1f, 0.22f, 0.28f, 0.25f, 0.3f, 0.9f, false)));
    moves.push_back(Loop("walkinjured", 1.5f, Gait(1.5f, 0.16f, 0.08f, 0.2f, 0.0f, 0.9f, true)));

    moves.push_back(Once("crouch", {{0.0f, Stance()}, {0.5f, Crouched(0.6f)}, {1.0f, Crouched(0.62f)}}));
    moves.push_back(Once("takeoff", {{0.0f, Crouched(0.6f)}, {0.1f, Pop()}, {0.2f, Air(0.2f)}}));
    Pose armsOut = Crouched(0.45f);
    armsOut.Hands(Reach(0.8f, 0.2f, -0.3f), Reach(0.8f, 0.2f, -0.3f));
    moves.push_back(Once("landperfect", {{0.0f, LandReady()}, {0.12f, armsOut}, {0.5f, Stance()}}));
    Pose wobbleBack = Crouched(0.5f);
    wobbleBack.rootTurn.x = 0.22f;
    wobbleBack.spineTurn = {0.2f, 0, 0.4f};
    wobbleBack.Hands(Reach(0.6f, -0.3f, 0.6f), Reach(0.6f, 0.6f, -0.1f));
    Pose wobbleForward = Crouched(0.4f);
    wobbleForward.rootTurn.x = -0.16f;
    wobbleForward.spineTurn = {-0.4f, 0, -0.3f};
    wobbleForward.Hands(Reach(0.6f, 0.6f, 0.2f), Reach(0.6f, -0.3f, 0.5f));
    moves.push_back(Once("LandOffBalance1",
                         {{0.0f, Crouched(0.5f)}, {0.2f, wobbleBack}, {0.45f, wobbleForward}, {0.9f, Stance()}}));

    // Stepping off to the toe side and lifting the board by its nose into the carry.
    Pose onBoard = Stance();
    // Set before the copies are made, so stepOff and tipped inherit it; carried starts from Carry
    // and sets its own.
    onBoard.boardInWorld = true;
    Pose stepOff = onBoard;
    stepOff.rootTurn.z = -0.8f;
    stepOff.hipAt.z = -0.06f;
    stepOff.crouch = 0.35f;
    stepOff.spineTurn = {-0.5f, 0, 0};
    stepOff.Foot(L, Ground(-0.15f, 0.28f));
    // The hand holds a point of the board, so in tipped, which copies this goal, it rises with the
    // nose.
    stepOff.Hand(R, Grip(kBoardHalfLength - 0.03f, 0.0f));
    Pose tipped = stepOff;
    tipped.rootTurn.z = -kPi / 2;
    tipped.hipAt.z = -kDeckTop;
    tipped.crouch = 0.3f;
    tipped.boardTurn.y = -0.9f;
    tipped.boardPivot = {-kBoardHalfLength, 0, -kBoardPivot};
    tipped.Feet(Ground(-0.12f, -0.05f), Ground(0.12f, 0.05f));
    Pose carried = Carry();
    carried.boardInWorld = true;
    // The same place as Carry's board, written in the world instead of the rider's frame: turning
    // (0.3, 0) by -pi / 2 gives (0, -0.3), and Carry's board yaw of pi / 2 cancels to 0. Change
    // both together, or the board jumps when a walk follows.
    carried.boardAt = {0.0f, -0.3f, 0.6f};
    carried.boardTurn = {-kPi / 2, 0, 0};
    std::vector<PoseKey> pickup = {{0.0f, onBoard}, {0.25f, stepOff}, {0.45f, tipped}, {0.8f, carried}};
    moves.push_back(Once("PickupBoard", pickup));
    moves.push_back(Once("PutBoardDown", Reversed(pickup)));

    Pose dragging = Stance();
    dragging.crouch = 0.38f;
    dragging.pelvisTurn.z = -0.7f;
    dragging.spineTurn = {-0.2f, 0, -0.3f};
    // The front foot turns its toes from the side to the nose, so the hips can turn forward while
    // the other foot is on the ground.
    dragging.Foot(R, OnDeck(0.18f, 0.0f, -kPi / 2));
    dragging.Foot(L, Ground(-0.3f, 0.2f, 0.0f, -kPi / 2));
    Pose dragged = dragging;
    dragged.Foot(L, Ground(-0.42f, 0.2f, 0.0f, -kPi / 2));
    Pose upright = dragged;
    upright.crouch = 0.2f;
    moves.push_back(Once("footstop", {{0.0f, Stance()}, {0.3f, dragging}, {0.75f, dragged}, {1.0f, upright}}));

    Pose tail = Stance();
    tail.crouch = 0.3f;
    tail.boardTurn.y = -0.3f;
    tail.boardPivot = {-kBoardHalfLength, 0, -kBoardPivot};
    tail.spineTurn.x = 0.2f;
    tail.Feet(OnDeck(-0.32f), OnDeck(0.12f));
    tail.Hands(Reach(0.45f, 0.5f, -0.5f), Reach(0.45f, 0.5f, -0.5f));
    moves.push_back(Once("stop1", {{0.0f, Stance()}, {0.3f, tail}, {0.5f, tail}}));
    return moves;
}

std::vector<SkaterMove> Coasting() {
    std::vector<SkaterMove> moves;
    Pose low = Stance();
    low.crouch = 0.17f;
    low.spineTurn = {-0.1f, 0, -0.18f};
    low.headTurn = {-0.05f, 0, -0.55f};
    moves.push_back(Loop("coast", 2.0f, {{0.0f, Stance()}, {1.0f, low}}));
    // The in, loop and out moves of a side meet in the same pose, so a turn can be held for any
    // time between them.
    for (float side : {1.0f, -1.0f}) {
        const bool left = side > 0;
        const Pose in = Lean(side, 0.22f), deeper = Lean(side, 0.27f);
        moves.push_back(Once(left ? "coastleftin" : "coastrightin", {{0.0f, Stance()}, {0.4f, in}}));
        moves.push_back(Loop(left ? "coastleft" : "coastright", 1.2f, {{0.0f, in}, {0.6f, deeper}}));
        moves.push_back(Once(left ? "coastleftout" : "coastrightout", {{0.0f, in}, {0.4f, Stance()}}));
    }
    // Pushing: the front foot turns along the board, the back foot strikes the ground on the toe
    // side and sweeps back.
    Pose strike = Stance();
    strike.crouch = 0.38f;
    strike.pelvisTurn.z = -0.9f;
    strike.spineTurn = {-0.15f, 0, -0.35f};
    strike.headTurn = {-0.1f, 0, -0.2f};
    strike.Foot(R, OnDeck(0.15f, 0.0f, -kPi / 2));
    strike.Foot(L, Ground(0.05f, 0.24f, 0.0f, -kPi / 2));
    strike.Hands(Reach(0.2f, -0.3f, -0.9f), Reach(0.2f, 0.3f, -0.9f));
    Pose swept = strike;
    swept.Foot(L, Ground(-0.5f, 0.22f, 0.0f, -kPi / 2));
    swept.Hands(Reach(0.2f, 0.3f, -0.9f), Reach(0.2f, -0.3f, -0.9f));
    Pose lifted = swept;
    lifted.crouch = 0.28f;
    lifted.Foot(L, Ground(-0.42f, 0.2f, 0.16f, -kPi / 2));
    // The three moves join at strike and at lifted, so Push belongs between the other two.
    moves.push_back(Once("Pushin", {{0.0f, Stance()}, {0.4f, strike}}));
    moves.push_back(Once("Push", {{0.0f, strike}, {0.35f, swept}, {0.6f, lifted}}));
    moves.push_back(Once("Pushout", {{0.0f, lifted}, {0.4f, Stance()}}));
    Pose recoil = Stance();
    recoil.rootAt.x = -0.06f;
    recoil.crouch = 0.25f;
    recoil.spineTurn = {0.5f, 0, 0.2f};
    recoil.headTurn = {0.3f, 0, -0.3f};
    recoil.Hands(Reach(0.5f, 0.55f, 0.15f), Reach(0.5f, 0.55f, 0.15f));
    moves.push_back(Once("BumpInto", {{0.0f, Stance()}, {0.15f, recoil}, {0.6f, Stance()}}));
    return moves;
}

std::vector<SkaterMove> AirTricks() {
    std::vector<SkaterMove> moves;
    moves.push_back(Once("ollie", {{0.0f, Pop()}, {0.2f, Air(0.3f)}, {0.5f, Air(0.25f)}, {0.8f, LandReady()}}));
    moves.push_back(BoardTrick("KICKFLIP", {2.0f * kPi, 0, 0}));
    moves.push_back(BoardTrick("SHUVIT", {0, 0, 2.0f * kPi}));

    // These goals belong to the board, so a gripping hand follows later changes to boardTurn or
    // boardAt.
    const Goal toeMiddle = Grip(0.02f, kBoardHalfWidth), heelMiddle = Grip(0.0f, -kBoardHalfWidth);
    const Goal nose = Grip(kBoardHalfLength - 0.02f, 0.0f), tailEnd = Grip(-kBoardHalfLength + 0.02f, 0.0f);
    const Pose indy = Grab(L, toeMiddle);
    moves.push_back(AirTrick("indy", indy, Tweaked(indy, -0.2f, 0.0f, 0.1f)));
    Pose nosebone = indy;
    nosebone.boardTurn.y = 0.35f;
    nosebone.Foot(R, OnDeck(0.26f));
    moves.push_back(AirTrick("INDYNOSEBONE", nosebone, Tweaked(nosebone, 0.0f, 0.1f, 0.0f)));
    Pose method = Grab(R, heelMiddle);
    method.boardAt = {0.0f, -0.15f, 0.4f};
    method.boardTurn.x = 0.8f;
    method.spineTurn.x = -0.3f;
    method.Hand(L, Reach(0.85f, 0.25f, 0.2f));
    moves.push_back(AirTrick("METHOD", method, Tweaked(method, 0.25f, 0.0f, 0.15f)));
    Pose judo = Grab(R, Grip(0.3f, kBoardHalfWidth));
    judo.Foot(R, Reach(0.3f, 0.8f, -0.5f));
    moves.push_back(AirTrick("Judo", judo, Tweaked(judo, 0.0f, -0.15f, 0.0f)));
    Pose stiffy = Grab(L, Grip(-0.1f, kBoardHalfWidth));
    stiffy.crouch = 0.25f;
    stiffy.boardAt.z = 0.1f;
    stiffy.rootTurn.x = -0.55f;
    stiffy.rootPivot = {0, 0, 0.6f};
    moves.push_back(AirTrick("stiffy", stiffy, Tweaked(stiffy, -0.2f, 0.0f, 0.0f)));
    Pose benihana = Grab(R, tailEnd);
    benihana.Foot(L, Reach(0.15f, -0.35f, -0.92f));
    moves.push_back(AirTrick("BENIHANA", benihana, Tweaked(benihana, 0.0f, 0.2f, 0.0f)));
    Pose japan = Grab(R, Grip(0.2f, kBoardHalfWidth));
    japan.boardTurn.x = -0.5f;
    japan.Hand(L, Reach(0.6f, -0.5f, 0.5f));
    moves.push_back(AirTrick("JAPAN", japan, Tweaked(japan, -0.25f, 0.0f, -0.1f)));
    Pose tailgrab = Grab(L, tailEnd);
    // Dips the nose so that the tail comes up to the hand; the nose grab below turns the other way
    // for the same reason.
    tailgrab.boardTurn.y = 0.35f;
    moves.push_back(AirTrick("TAILGRAB", tailgrab, Tweaked(tailgrab, 0.0f, 0.12f, 0.0f)));
    Pose nosegrab = Grab(R, nose);
    nosegrab.boardTurn.y = -0.35f;
    moves.push_back(AirTrick("NOSEGRAB", nosegrab, Tweaked(nosegrab, 0.0f, -0.12f, 0.0f)));
    Pose madonna = Grab(R, nose);
    madonna.Foot(R, Reach(0.2f, 0.35f, -0.95f));
    madonna.spineTurn.x = -0.5f;
    moves.push_back(AirTrick("MADONNA", madonna, Tweaked(madonna, 0.0f, -0.2f, 0.15f)));
    Pose rocket = Air(0.35f);
    rocket.crouch = 0.3f;
    rocket.boardTurn.y = -1.1f;
    rocket.spineTurn.x = -0.2f;
    rocket.Feet(OnDeck(-0.32f), OnDeck(-0.14f));
    rocket.Hands(Grip(kBoardHalfLength - 0.04f, -0.06f), Grip(kBoardHalfLength - 0.04f, 0.06f));
    moves.push_back(AirTrick("rocket", rocket, Tweaked(rocket, 0.0f, -0.15f, 0.0f)));
    Pose airwalk = Grab(R, nose);
    airwalk.crouch = 0.3f;
    airwalk.spineTurn.x = -0.4f;
    airwalk.Feet(Reach(0.05f, -0.55f, -0.85f), Reach(0.05f, 0.6f, -0.8f));
    Pose airwalked = airwalk;
    // The legs change places in the air while the hand, copied from airwalk, keeps hold of the
    // nose.
    airwalked.Feet(Reach(0.05f, 0.4f, -0.9f), Reach(0.05f, -0.45f, -0.88f));
    moves.push_back(AirTrick("airwalk", airwalk, airwalked));
    Pose christ = Air(0.1f);
    christ.crouch = 0.05f;
    christ.spineTurn.x = 0.1f;
    christ.headTurn = {0.3f, 0, 0};
    christ.Hands(Reach(1.0f, 0.0f, 0.12f), Reach(1.0f, 0.0f, 0.12f));
    moves.push_back(AirTrick("christ", christ, Tweaked(christ, 0.0f, 0.0f, 0.1f)));
    moves.push_back(BodyTurn("migtwist", {0, 0, 2.0f * kPi}, -0.8f));
    moves.push_back(BodyTurn("frontflip", {-2.0f * kPi, 0, 0}, 0.0f));
    moves.push_back(BodyTurn("backflip", {2.0f * kPi, 0, 0}, 0.0f));
    return moves;
}

std::vector<SkaterMove> Grinds() {
    std::vector<SkaterMove> moves;
    const float nose = kBoardHalfLength, tail = -kBoardHalfLength;
    auto add = [&](const char* track, const Pose& p) { moves.push_back(Loop(track, 1.0f, Balance(p, 1.0f))); };
    add("RAILSLIDE", Grind(-kPi / 2, 0.0f, 0.0f));
    // The end on the rail is the lower one here: the tail pivot goes with a negative pitch, as
    // NOSESLIDE pairs the nose with a positive one.
    Pose tailslide = Grind(0.9f, -0.15f, tail);
    tailslide.Feet(OnDeck(-0.3f), OnDeck(0.15f));
    add("TAILSLIDE", tailslide);
    add("NOSESLIDE", Grind(-0.9f, 0.15f, nose));
    Pose grabbedTail = tailslide;
    grabbedTail.crouch = 0.5f;
    grabbedTail.spineTurn.x = -0.6f;
    grabbedTail.Hand(R, Grip(nose - 0.03f, 0.0f));
    add("NoseGrabTailSlide", grabbedTail);
    Pose blunt = Grind(1.2f, -0.8f, tail);
    blunt.spineTurn.x = 0.15f;
    blunt.Feet(OnDeck(-0.28f), OnDeck(0.18f, 0.02f));
    add("BluntSlide", blunt);
    Pose grabbedBlunt = blunt;
    grabbedBlunt.crouch = 0.45f;
    grabbedBlunt.spineTurn.x = -0.4f;
    grabbedBlunt.Hand(R, Grip(nose - 0.05f, 0.0f));
    add("NoseGrabBluntSlide", grabbedBlunt);
    Pose dark = Grind(0.0f, 0.0f, 0.0f);
    dark.boardTurn.x = kPi;
    const float underside = -kBoardPivot - kDeckLocal;  // the wheels, turned up
    // The half turn of each sole undoes the board's own, so the feet still point down while the
    // board lies on its back.
    dark.Feet({Frame::Board, {-0.2f, 0, underside}, {kPi, 0, 0}}, {Frame::Board, {0.2f, 0, underside}, {kPi, 0, 0}});
    add("DARKSLIDE", dark);
    add("NOSEGRIND", Grind(0.0f, 0.2f, nose));
    add("5050GRIND", Grind(0.0f, 0.0f, 0.0f));
    Pose fiveO = Grind(0.0f, -0.22f, tail);
    fiveO.spineTurn.x = 0.05f;
    add("5oGrind", fiveO);
    // Unlike the other tail grinds this one has a positive pitch, so the nose hangs lower than the
    // tail, and the roll below tips the board sideways.
    Pose smith = Grind(0.0f, 0.17f, tail);
    smith.boardTurn.x = -0.3f;
    add("SMITHGRIND", smith);

    for (bool noseDown : {false, true}) {
        Pose wheelie = Stance();
        wheelie.crouch = 0.22f;
        wheelie.boardTurn.y = noseDown ? 0.28f : -0.28f;
        // The board tips about a point 0.28 from its middle, not about its end, and the feet move
        // over to that side.
        wheelie.boardPivot = {noseDown ? 0.28f : -0.28f, 0, -kBoardPivot};
        wheelie.spineTurn.x = noseDown ? -0.35f : 0.12f;
        wheelie.Feet(OnDeck(noseDown ? -0.1f : -0.26f), OnDeck(noseDown ? 0.26f : 0.1f));
        wheelie.Hands(Reach(0.85f, 0.1f, -0.1f), Reach(0.85f, 0.1f, -0.1f));
        Pose held = wheelie;
        // Scaling instead of adding suits both directions: 0.28 becomes 0.336 and -0.28 becomes
        // -0.336.
        held.boardTurn.y *= 1.2f;
        held.Hands(Reach(0.85f, -0.1f, 0.15f), Reach(0.8f, 0.3f, -0.35f));
        moves.push_back(Once(noseDown ? "NOSEMANUAL" : "MANUAL",
                             {{0.0f, Stance()}, {0.25f, wheelie}, {0.75f, held}, {1.2f, wheelie}, {1.5f, Stance()}}));
    }
    return moves;
}

std::vector<SkaterMove> Falls() {
    std::vector<SkaterMove> moves;
    // On the back limbs may reach forward (up); face down they reach out and overhead; on the
    // right side the right limbs stay in.
    Pose onBack = Sprawled();
    // A positive quarter turn about x lays the body back over the heels; a negative one, as in
    // crash2, lays it face down over the toes.
    moves.push_back(Crash("crash1", {kPi / 2, 0, 0}, 0.0f, {0.9f, 0.1f, 0}, onBack, 0.2f));
    Pose faceDown = onBack;
    faceDown.Hands(Reach(0.6f, -0.15f, 0.55f), Reach(0.7f, -0.1f, 0.4f));
    faceDown.Feet(Reach(0.2f, -0.1f, -0.95f), Reach(0.1f, -0.15f, -0.9f));
    faceDown.headTurn = {0.5f, 0, 0.4f};
    moves.push_back(Crash("crash2", {-kPi / 2, 0, 0}, 0.0f, {-0.9f, -0.1f, 0}, faceDown, 0.3f));
    Pose onSide = onBack;
    onSide.Hands(Reach(0.6f, 0.3f, 0.5f), Reach(-0.15f, 0.6f, -0.6f));
    onSide.Feet(Reach(0.25f, -0.2f, -0.9f), Reach(-0.05f, 0.3f, -0.9f));
    moves.push_back(Crash("crash3", {0.3f, kPi / 2, 0.6f}, 0.16f, {-0.7f, 0.5f, 0}, onSide, 0.4f));
    Pose knees = faceDown;
    knees.Feet(Reach(0.1f, -0.6f, -0.5f), Reach(0.1f, -0.6f, -0.5f));
    moves.push_back(Crash("crash4", {-kPi / 2, 0, -0.3f}, 0.0f, {0.6f, -0.4f, 0}, knees, 0.9f));
    Pose sitting;
    sitting.crouch = 1.7f;
    sitting.hipAt.z = -kDeckTop;
    sitting.spineTurn.x = 0.35f;
    sitting.headTurn.x = -0.2f;
    sitting.Feet(Ground(-0.15f, 0.6f), Ground(0.15f, 0.55f));
    sitting.Hands(Reach(0.4f, -0.5f, -0.75f), Reach(0.4f, -0.5f, -0.75f));
    // With no fall angle the body stays upright and just sinks, its crouch going from 1.2 on the
    // way down to 1.7 in the sitting pose.
    moves.push_back(Crash("crash5", {0, 0, 0}, 0.0f, {0.8f, 0.0f, 0}, sitting, 1.2f));
    return moves;
}

std::vector<SkaterMove> Extras() {
    std::vector<SkaterMove> moves;
    std::vector<PoseKey> run = Gait(0.6f, 0.4f, 0.25f, 0.3f, 0.45f, 0.55f, false);
    for (PoseKey& k : run) k.pose.hipAt.z -= 0.03f;
    moves.push_back(Loop("run", 0.6f, run));
    // Arms wheeling and legs kicking, the board tumbling below.
    std::vector<PoseKey> flail;
    const CVector3 circle[4] = {{0.3f, 0.0f, 0.95f}, {0.5f, 0.85f, 0.1f}, {0.4f, 0.1f, -0.9f}, {0.5f, -0.8f, 0.0f}};
    for (int k = 0; k < 4; ++k) {
        Pose p;
        p.rootAt.z = 0.35f;
        p.spineTurn.x = 0.25f;
        p.headTurn.x = 0.3f;
        p.boardAt = {0.1f, 0.15f, -0.25f};
        p.boardTurn = {0.4f + 0.2f * float(k), 0.3f, 0.2f};
        const CVector3& a = circle[k];
        // Two places further round the circle, so the right arm is up when the left is down.
        const CVector3& b = circle[(k + 2) % 4];
        p.Hands(Reach(a.x, a.y, a.z), Reach(b.x, b.y, b.z));
        const float kick = k % 2 ? 0.35f : -0.35f;
        p.Feet(Reach(0.15f, kick, -0.85f), Reach(0.15f, -kick, -0.85f));
        flail.push_back({0.2f * float(k), p});
    }
    moves.push_back(Loop("flail", 0.8f, flail));
    return moves;
}

std::vector<SkaterMove> Taunts() {
    std::vector<SkaterMove> moves;
    Pose up = Stance();
    // The board is placed in the rider's frame here, so raising the root hops both off the ground.
    up.rootAt.z = 0.22f;
    up.crouch = 0.0f;
    up.Hands(Reach(0.3f, 0.1f, 0.95f), Reach(0.3f, 0.1f, 0.95f));
    Pose down = Crouched(0.4f);
    down.Hands(Reach(0.5f, 0.2f, 0.4f), Reach(0.5f, 0.2f, 0.4f));
    moves.push_back(Taunt("tuant1", up, down, 6, 0.25f));
    Pose scratch = Stance();
    scratch.headTurn = {-0.2f, 0.25f, -0.3f};
    // Negative outward values bring a hand across the body, here the right one up toward the head.
    scratch.Hands(Reach(-0.15f, 0.15f, -0.45f), Reach(-0.35f, 0.1f, 0.55f));
    Pose scratched = scratch;
    scratched.Hands(Reach(-0.05f, 0.1f, -0.4f), Reach(-0.25f, 0.05f, 0.6f));
    moves.push_back(Taunt("tuant2", scratch, scratched, 8, 0.18f));
    Pose beatLeft = Stance();
    beatLeft.spineTurn.x = 0.2f;
    beatLeft.headTurn.x = 0.3f;
    beatLeft.Hands(Reach(-0.4f, 0.35f, -0.4f), Reach(0.15f, 0.55f, -0.35f));
    Pose beatRight = beatLeft;
    beatRight.Hands(Reach(0.15f, 0.55f, -0.35f), Reach(-0.4f, 0.35f, -0.4f));
    moves.push_back(Taunt("tuant3", beatLeft, beatRight, 8, 0.18f));
    Pose point = Stance();
    point.spineTurn = {0.15f, 0, -0.3f};
    point.headTurn = {0.35f, 0, -0.2f};
    point.Hands(Reach(-0.3f, 0.45f, -0.6f), Reach(0.15f, 0.95f, 0.15f));
    Pose laugh = point;
    laugh.spineTurn.x = -0.2f;
    laugh.headTurn.x = -0.1f;
    laugh.crouch = 0.25f;
    moves.push_back(Taunt("tuant4", point, laugh, 6, 0.22f));
    Pose swayLeft = Stance();
    swayLeft.hipAt.x = -0.07f;
    swayLeft.pelvisTurn.z = 0.3f;
    swayLeft.spineTurn.y = 0.15f;
    swayLeft.Hands(Reach(0.5f, 0.2f, 0.8f), Reach(0.6f, 0.3f, 0.3f));
    Pose swayRight = swayLeft;
    swayRight.hipAt.x = 0.07f;
    swayRight.pelvisTurn.z = -0.3f;
    swayRight.spineTurn.y = -0.15f;
    swayRight.Hands(Reach(0.6f, 0.3f, 0.3f), Reach(0.5f, 0.2f, 0.8f));
    moves.push_back(Taunt("tuant5", swayLeft, swayRight, 6, 0.3f));
    return moves;
}

}  // namespace

std::vector<SkaterMove> SkaterMoves(bool taunts) {
    std::vector<SkaterMove> moves;
    // The groups are called and appended in this order, which is also the order of the moves in
    // the result; the taunts come last and only on request.
    for (auto* group : {Locomotion, Coasting, AirTricks, Grinds, Falls, Extras}) {
        std::vector<SkaterMove> more = group();
        moves.insert(moves.end(), more.begin(), more.end());
    }
    if (taunts) {
        std::vector<SkaterMove> more = Taunts();
        moves.insert(moves.end(), more.begin(), more.end());
    }
    return moves;
}

}  // namespace datakit
