/*
 * Checks how scene nodes combine their transforms and how animation tracks drive them. A node's
 * world transform is built from its animation transform, its local placement and its parent, and
 * flag words record what kind of transform each is and whether the world one is current. In the
 * animation tests a node's track and clock are turned into a controller time, Animate() writes the
 * sampled pose into the animation transform, and the wrap, lookup and marker rules behind that are
 * also tested alone. Track tables go through Place() once they are complete, because lookups start
 * from a single record and need its position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/scene/KeyframeController.h"
#include "engine/scene/XFormNode.h"
#include "platform/ByteStream.h"

namespace {

CXForm Scaled(float sx, float sy, float sz, CVector3 at = {}) {
    return CXForm(TMatrix(CVector3(sx, 0, 0), CVector3(0, sy, 0), CVector3(0, 0, sz)), at);
}

// The three vectors are the images of the axes, so a positive angle turns x towards y: at a
// quarter turn (1, 0, 0) becomes (0, 1, 0).
CXForm TurnedZ(float angle, CVector3 at = {}) {
    const float c = std::cos(angle), s = std::sin(angle);
    return CXForm(TMatrix(CVector3(c, s, 0), CVector3(-s, c, 0), CVector3(0, 0, 1)), at);
}

// The tolerance absorbs float rounding; the cosine of float(M_PI / 2), for one, is not exactly
// zero.
void ExpectNear(const CVector3& a, const CVector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5) << what;
}

TEST(XFormNode, ClassificationTable) {
    struct Case {
        const char* what;
        CXForm t;
        uint16_t flags;
    };
    // The bits add up: 0x2 for anything but identity, 0x4 for scale, 0x8 for unequal scale, 0x10
    // for mirroring. The mirrored case carries the scale bits too, although its axes all have
    // length 1.
    const Case cases[] = {
        {"identity", CXForm(), 0x1},
        {"moved", CXForm(CVector3(1, 0, 0)), 0x3},
        {"turned", TurnedZ(0.3f), 0x3},
        {"within the tolerance", Scaled(1.005f, 1, 1), 0x3},
        {"uniformly scaled", Scaled(2, 2, 2), 0x7},
        {"non-uniformly scaled", Scaled(2, 1, 1), 0xF},
        {"mirrored", Scaled(-1, 1, 1), 0x1F},
    };
    for (const Case& c : cases) {
        CXFormNode node;
        node.SetLocalTransform(c.t, 1);
        EXPECT_EQ(node.localFlags, c.flags) << c.what;
        // Classifying with 1 also leaves the world transform current, which bit 0x1 records;
        // passing 0 leaves it stale, as the next test shows.
        EXPECT_TRUE(node.worldFlags & 0x1) << c.what;
    }
}

TEST(XFormNode, WorldIsParentThenLocalThenAnimation) {
    CXFormNode root, child;
    root.SetLocalTransform(TurnedZ(float(M_PI / 2), CVector3(10, 0, 0)), 1);
    root.AddChild(&child, nullptr);
    child.SetLocalTransform(CXForm(CVector3(1, 0, 0)), 1);
    child.SetAnimTransform(CXForm(CVector3(0, 2, 0)), 0);
    EXPECT_FALSE(child.worldFlags & 0x1);
    // The point goes through the animation, the local placement, then the parent.
    const CVector3 p = child.GetWorldTransform().TransformPoint(CVector3(0, 0, 0));
    // The origin moves to (0, 2, 0) by the animation and (1, 2, 0) by the local placement; the
    // quarter turn makes that (-2, 1, 0), and the root's offset gives (8, 1, 0).
    // GetWorldTransform() did the pending update itself.
    ExpectNear(p, CVector3(10 - 2, 1, 0), "origin of the child");
    EXPECT_EQ(child.worldFlags, 0x3);
    // Setting the root's transform makes the subtree stale; an update of the child brings back
    // both, and the previous world transform is kept.
    root.SetLocalTransform(CXForm(CVector3(0, 0, 5)), 0);
    EXPECT_FALSE(child.worldFlags & 0x1);
    child.UpdateWorldTransform();
    EXPECT_TRUE(root.worldFlags & 0x1);
    ExpectNear(child.world.translation, CVector3(1, 2, 5), "after the move");
    ExpectNear(child.previousWorld.translation, CVector3(8, 1, 0), "previous");
}

TEST(XFormNode, WorldScaleFollowsTheClassifiedLocalTransformsOnly) {
    CXFormNode root, child;
    root.SetLocalTransform(Scaled(2, 2, 2), 1);
    root.AddChild(&child, nullptr);
    EXPECT_FLOAT_EQ(child.GetWorldScale(), 2.0f);
    // Approximate lengths: the largest component plus a quarter of the others.
    CXFormNode skew;
    // The vector (1, 1, 0) counts as 1 + 0.25 x 1 = 1.25, where its true length is about 1.414.
    skew.SetLocalTransform(CXForm(TMatrix(CVector3(1, 1, 0), CVector3(0, 1, 0), CVector3(0, 0, 1)), {}), 1);
    EXPECT_FLOAT_EQ(skew.GetWorldScale(), 1.25f);

    // Classify 0 keeps the old classification: scaling set that way is not seen.
    CXFormNode plain;
    plain.SetLocalTransform(Scaled(3, 3, 3), 0);
    EXPECT_EQ(plain.localFlags, 0x1);
    EXPECT_FLOAT_EQ(plain.GetWorldScale(), 1.0f);
    // Nor is scaling that comes only from the animation transform.
    CXFormNode animated;
    animated.SetAnimTransform(Scaled(4, 4, 4), 1);
    EXPECT_EQ(animated.animFlags, 0x7);
    // The animation's own flags see the scale, but the world flags do not take it over, so a clear
    // 0x2 here does not mean that the world transform is identity.
    EXPECT_FALSE(animated.worldFlags & 0x2);
    EXPECT_FLOAT_EQ(animated.GetWorldScale(), 1.0f);
}

TEST(XFormNode, AddChildClassifiesAndLeavesTheChildUpToDate) {
    // The children are declared after the root and so destroyed before it, which lets them leave
    // its list while it still exists.
    CXFormNode root, a, b;
    root.SetLocalTransform(CXForm(CVector3(1, 1, 1)), 1);
    // Written straight into the field, past SetLocalTransform(), so the flags checked below can
    // only come from AddChild().
    a.local = Scaled(2, 2, 2, CVector3(0, 0, 3));
    root.AddChild(&a, nullptr);
    EXPECT_EQ(a.localFlags, 0x7);
    EXPECT_TRUE(a.worldFlags & 0x1);
    ExpectNear(a.world.translation, CVector3(1, 1, 4), "own transform kept");
    const CXForm given(CVector3(5, 0, 0));
    root.AddChild(&b, &given);
    ExpectNear(b.world.translation, CVector3(6, 1, 1), "given transform");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[1], &b);
    {
        // The inner scope runs the destructor before the list is counted again.
        CXFormNode temporary;
        root.AddChild(&temporary, nullptr);
    }
    // A destroyed child leaves its parent's list.
    EXPECT_EQ(root.children.size(), 2u);
}

// A controller whose x position equals its time.
struct Clock : CKeyframeController {
    Clock() {
        // With half a second per frame, frame 20 lies at controller time 10. The inverse intervals
        // are worked out from the keys, so that call has to come after them.
        frameTime = 0.5f;
        positionKeys = {{0.0f, 0.0f, {0, 0, 0}}, {100.0f, 0.0f, {100, 0, 0}}};
        UpdateInverseIntervals();
    }
};

// Length is frames over rate: 10 frames at 10 per second last 1 s. A rate of zero, used for group
// heads (type 4) and markers (type 3), gives length and inverse 0 instead of a division by zero.
// For a group head extra is the number of records that follow in the group; for a marker it is the
// id.
AnimTrack Track(uint32_t type, uint32_t mode, uint32_t first, uint32_t count, float fps, uint32_t extra = 0) {
    AnimTrack t;
    t.type = type;
    t.wrapMode = mode;
    t.firstFrame = first;
    t.frameCount = count;
    t.framesPerSecond = fps;
    t.length = fps > 0 ? float(count) / fps : 0.0f;
    t.inverseLength = t.length > 0 ? 1.0f / t.length : 0.0f;
    t.extra = extra;
    return t;
}

// Run this after the last record is in the vector: the index and count let a lookup that gets only
// one record's address reach its neighbours and stop at the table's end.
void Place(std::vector<AnimTrack>& table) {
    for (size_t i = 0; i < table.size(); ++i) {
        table[i].tableIndex = uint32_t(i);
        table[i].tableCount = uint32_t(table.size());
    }
}

TEST(NodeAnimation, ControllerTimeComesFromTheTracksFrames) {
    Clock clock;
    std::vector<AnimTrack> table = {Track(4, 1, 0, 0, 0, 2), Track(0, 1, 0, 10, 10), Track(1, 1, 20, 10, 10)};
    Place(table);
    CXFormNode node;
    node.animState.controller = &clock;
    node.SetAnimation(&table[0], 0.25f, 0.0f, 0, nullptr, 1.0f);
    node.Animate();
    // First frame 20 x 0.5 s + 0.25 s x 10 frames/s x 0.5 s.
    EXPECT_NEAR(node.anim.translation.x, 10.0f + 1.25f, 1e-4);
    // Looping: 1.25 s into a 1 s track plays at 0.25 s.
    node.animState.time = 1.25f;
    node.Animate();
    EXPECT_NEAR(node.anim.translation.x, 11.25f, 1e-4);
    // Without a track the raw time is used; with a track lacking a controller sub-track the
    // animation transform stays.
    node.SetAnimation(nullptr, 3.0f, 0.0f, 0, nullptr, 1.0f);
    node.Animate();
    EXPECT_NEAR(node.anim.translation.x, 3.0f, 1e-5);
    // This record has type 0 and heads no group, so no type 1 record is found and x keeps the 3.0
    // of the previous pose.
    node.SetAnimation(&table[1], 0.5f, 0.0f, 0, nullptr, 1.0f);
    node.Animate();
    EXPECT_NEAR(node.anim.translation.x, 3.0f, 1e-5);
    EXPECT_TRUE(node.HasAnimation());
}

TEST(NodeAnimation, CrossFadeBlendsAndEndsPastItsTime) {
    Clock clock;
    // At 2 frames per second and 0.5 s per frame, track seconds equal controller seconds; the
    // second track merely starts 40 x 0.5 = 20 later.
    std::vector<AnimTrack> table = {Track(1, 0, 0, 100, 2), Track(1, 0, 40, 100, 2)};
    Place(table);
    for (float speed : {1.0f, -1.0f}) {
        CXFormNode node;
        node.animState.controller = &clock;
        node.SetAnimation(&table[0], 10.0f, 0.0f, 0, nullptr, speed);
        // A blend time above zero keeps the replaced track as the previous one, and its clock goes
        // on running during the fade.
        node.SetAnimation(&table[1], 10.0f, 0.5f, 0, nullptr, speed);
        EXPECT_EQ(node.animState.previousTrack, &table[0]);
        EXPECT_FLOAT_EQ(node.animState.inverseBlendTime, 2.0f);
        node.AdvanceTime(0.25f);
        node.Animate();
        // Half way between the old pose (frame time 10 + d) and the new one (20 + 10 + d).
        const float d = 0.25f * speed;
        // Forwards this is 0.5 x 10.25 + 0.5 x 30.25 = 20.25, backwards 19.75. The fade itself
        // advances with elapsed time whatever the sign of the speed.
        EXPECT_NEAR(node.anim.translation.x, 0.5f * (10 + d) * 1.0f + 0.5f * (20 + 10 + d), 1e-3) << speed;
        node.AdvanceTime(0.25f);  // exactly 0.5 s of blending does not end it
        EXPECT_EQ(node.animState.previousTrack, &table[0]) << speed;
        node.AdvanceTime(0.01f);
        EXPECT_EQ(node.animState.previousTrack, nullptr) << speed;
        EXPECT_EQ(node.animState.inverseBlendTime, 0.0f);
    }
}

TEST(NodeAnimation, SetAnimationRecursesAndCopyAnimTimeFollowsOneClock) {
    std::vector<AnimTrack> table = {Track(1, 1, 0, 10, 10)};
    Place(table);
    CXFormNode root, a, b, grandchild;
    root.AddChild(&a, nullptr);
    root.AddChild(&b, nullptr);
    a.AddChild(&grandchild, nullptr);
    // The 1 asks for recursion into the children, and b is the node to leave out.
    root.SetAnimation(&table[0], 0.5f, 0.0f, 1, &b, 2.0f);
    EXPECT_EQ(a.animState.track, &table[0]);
    EXPECT_EQ(grandchild.animState.speed, 2.0f);
    EXPECT_EQ(b.animState.track, nullptr);
    root.AdvanceTime(0.5f);
    // The clock advances by elapsed time times speed: 0.5 + 0.5 x 2 = 1.5.
    EXPECT_FLOAT_EQ(root.animState.time, 1.5f);
    EXPECT_FLOAT_EQ(a.animState.time, 0.5f);  // only the node's own clock moves
    // Stands for a fade in progress, which copying the time must end.
    a.animState.previousTrack = &table[0];
    a.CopyAnimTime(&root);
    EXPECT_FLOAT_EQ(grandchild.animState.time, 1.5f);
    EXPECT_EQ(a.animState.previousTrack, nullptr);
}

TEST(NodeAnimation, WrapModes) {
    const AnimTrack t = Track(1, 0, 0, 20, 10);  // L = 2 s, 1/r = 0.1 s
    struct Case {
        uint32_t mode;
        float time, expected;
    };
    // Mode 0 clamps to the start of the last frame, 2 - 0.1 = 1.9. Mode 1 loops, also from below
    // zero; mode 2 runs back and forth, so 3.0 gives 4 - 3 = 1. Modes 3 and 4 play backwards, 2 -
    // 0.5 = 1.5, and mode 4 stays within 0.1 to 2. The unlisted mode 9 clamps to the full length.
    const Case cases[] = {
        {0, -1.0f, 0.0f}, {0, 1.0f, 1.0f},  {0, 5.0f, 1.9f},  {1, 2.5f, 0.5f},  {1, -0.5f, 1.5f},
        {2, 3.0f, 1.0f},  {2, 4.5f, 0.5f},  {2, 0.5f, 0.5f},  {3, 0.5f, 1.5f},  {4, 0.5f, 1.5f},
        {4, 1.95f, 0.1f}, {4, -1.0f, 2.0f}, {9, 5.0f, 2.0f},  {9, -1.0f, 0.0f}, {9, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(WrapAnimationTime(&t, c.time, c.mode), c.expected, 1e-5) << c.mode << " at " << c.time;
    EXPECT_EQ(WrapAnimationTime(nullptr, 1.0f, 1), 0.0f);
    const AnimTrack empty = Track(1, 1, 0, 0, 10);
    EXPECT_EQ(WrapAnimationTime(&empty, 1.0f, 1), 0.0f);
}

TEST(NodeAnimation, TrackLookupByTypeAndName) {
    std::vector<AnimTrack> table = {Track(4, 0, 0, 0, 0, 3), Track(0, 0, 0, 1, 1), Track(1, 0, 0, 1, 1),
                                    Track(1, 0, 0, 1, 1), Track(1, 0, 0, 1, 1)};
    std::strcpy(table[0].name, "Idle");
    std::strcpy(table[4].name, "idle");
    Place(table);
    EXPECT_EQ(FindAnimationTrackByType(&table[0], 1, 0), &table[2]);
    EXPECT_EQ(FindAnimationTrackByType(&table[0], 1, 1), &table[3]);
    EXPECT_EQ(FindAnimationTrackByType(&table[0], 1, 2), nullptr);  // the fourth record is outside the group
    // Starting from a record that heads no group, only that record itself is considered.
    EXPECT_EQ(FindAnimationTrackByType(&table[2], 1, 0), &table[2]);
    EXPECT_EQ(FindAnimationTrackByType(&table[2], 1, 1), nullptr);
    // A group whose count runs past the table stops at its end.
    table[0].extra = 1000;
    EXPECT_EQ(FindAnimationTrackByType(&table[0], 1, 5), nullptr);

    AnimTrackTable tracks;
    platform::ByteWriter blob;
    // The blob is a 32-bit count followed by records of 68 + 32 = 100 bytes with the name first,
    // 204 bytes in all.
    blob.U32(2);
    for (const char* name : {"Walk", "IDLE"}) {
        blob.FixedString(name, 68);
        blob.Zeros(32);
    }
    ASSERT_TRUE(tracks.Read(blob.Buffer().data(), blob.Size()));
    // Names match regardless of case but only as a whole.
    EXPECT_EQ(tracks.FindByName("idle"), &tracks.tracks[1]);
    EXPECT_EQ(tracks.FindByName("idl"), nullptr);
    // One byte short of the second record is refused, and the tracks of the earlier successful
    // read are gone as well.
    EXPECT_FALSE(tracks.Read(blob.Buffer().data(), blob.Size() - 1));
    EXPECT_EQ(tracks.FindByName("idle"), nullptr);
}

TEST(NodeAnimation, MarkersAndFinishing) {
    // A 2 s track at 10 frames/s from frame 100, with markers 7 (frames 105-109) and 8.
    std::vector<AnimTrack> table = {Track(1, 1, 100, 20, 10), Track(3, 1, 105, 5, 0, 7), Track(3, 1, 0, 200, 0, 8),
                                    Track(1, 1, 0, 10, 10), Track(3, 1, 0, 10, 0, 9)};
    Place(table);
    CXFormNode node;
    EXPECT_TRUE(node.animState.IsFinished());
    EXPECT_EQ(node.animState.IsInMarker(7), 0.0f);
    node.SetAnimation(&table[0], 0.0f, 0.0f, 0, nullptr, 1.0f);
    EXPECT_FALSE(node.animState.IsFinished());
    EXPECT_FLOAT_EQ(node.animState.GetTrackDuration(), 2.0f);
    struct Case {
        float time;
        uint32_t id;
        float expected;
    };
    // Time becomes a frame of the track: 0.55 s is 100 + 5.5 = 105.5, inside marker 7, while 0.45
    // s is 104.5, before it, and 1.05 s is 110.5, past it.
    const Case cases[] = {
        {0.04f, 8, 0.0f},  // nothing in the first 0.05 s
        {0.06f, 8, 1.0f}, {0.45f, 7, 0.0f}, {0.55f, 7, 1.0f}, {0.95f, 7, 1.0f},
        {1.05f, 7, 0.0f}, {2.55f, 7, 1.0f},  // looping with the marker's mode
        {0.55f, 9, 0.0f},                    // a marker of the next track
        {0.55f, 6, 0.0f},
    };
    for (const Case& c : cases) {
        node.animState.time = c.time;
        EXPECT_EQ(node.animState.IsInMarker(c.id), c.expected) << c.id << " at " << c.time;
    }
    node.animState.time = 2.0f;
    // Finishing compares the raw time with the duration, the end included, so even this looping
    // track counts as finished after one pass.
    EXPECT_TRUE(node.animState.IsFinished());
}

}  // namespace
