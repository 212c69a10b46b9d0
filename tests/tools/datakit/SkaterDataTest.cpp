/*
 * Checks the generated skaters, skating sounds and thought bubble pictures by loading them with
 * the engine's own readers, and checks that the generator repeats itself byte for byte. A skater
 * is copied into a temporary folder and loaded; its instance is then posed at chosen times, and
 * the skinned vertices are picked out by bone and measured with boxes. Moves are thus judged by
 * where board, feet, arms and head end up, not by the numbers in the tracks. Posing changes the
 * instance, but each pose is returned as a copy, so several can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/audio/WaveFile.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "engine/scene/SkeletonNodeInstance.h"
#include "engine/scene/Texture.h"
#include "engine/scene/VertexFetchInterface.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/support/EngineState.h"
#include "tests/support/TempFolder.h"

namespace {

std::string Data(const std::string& path) { return std::string(QUARBY_BINARY_DIR) + "/bin/data/" + path; }

const char* const kVisitors[] = {"mohawkman", "fisherman", "capkid", "rollergirl"};
// The one skater with taunt tracks. Its name is also looked for in the mesh's file name, so no
// visitor's name may contain it.
const char* const kMonkey = "simianjoe";

// The track of every move the skaters play, in move order; the last five are the monkey's.
const char* const kMoveTracks[] = {
    "idle",       "walk",          "walkstairs",   "walkinjured",       "crouch",         "takeoff",
    "landperfect", "LandOffBalance1", "PickupBoard", "PutBoardDown",     "footstop",       "stop1",
    "coast",      "coastleftin",   "coastleft",    "coastleftout",      "coastrightin",   "coastright",
    "coastrightout", "Pushin",     "Push",         "Pushout",           "BumpInto",       "ollie",
    "KICKFLIP",   "SHUVIT",        "indy",         "INDYNOSEBONE",      "METHOD",         "Judo",
    "stiffy",     "BENIHANA",      "JAPAN",        "TAILGRAB",          "NOSEGRAB",       "MADONNA",
    "rocket",     "airwalk",       "christ",       "migtwist",          "frontflip",      "backflip",
    "RAILSLIDE",  "TAILSLIDE",     "NOSESLIDE",    "NoseGrabTailSlide", "BluntSlide",     "NoseGrabBluntSlide",
    "DARKSLIDE",  "NOSEGRIND",     "5050GRIND",    "5oGrind",           "SMITHGRIND",     "MANUAL",
    "NOSEMANUAL", "crash1",        "crash2",       "crash3",            "crash4",         "crash5",
    "run",        "flail",         "tuant1",       "tuant2",            "tuant3",         "tuant4",
    "tuant5"};
// The table holds 67 names, so the taunts are entries 62 to 66. The tests find them by counting
// from the end: a new move has to go in before them, and a new taunt has to raise the count below.
constexpr size_t kMoveCount = sizeof kMoveTracks / sizeof kMoveTracks[0];
constexpr size_t kTaunts = 5;

class SkaterData : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip during set-up keeps the test's body from running, so a build without generated
        // data does not show up as a failure.
        if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    }
};

// A skater mesh loaded by the game's own loader from a copy of its files, and an instance of it.
class LoadedSkater {
public:
    explicit LoadedSkater(const std::string& name) {
        for (const std::string& file : {name + ".mesh", name + "_materials.mob"}) {
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(platform::ReadWholeFile(Data("people/" + name + "/" + file), bytes)) << file;
            folder.Put(file, bytes);
        }
        // Catches what the loader prints, so that a test can search it and show it when the load
        // fails. The text has to be taken while the capture still exists, which is until the
        // constructor returns.
        platform::DebugCapture capture;
        loaded = mesh.Load((folder / (name + ".mesh")).c_str(), nullptr, 0, true, false);
        log = capture.Text();
        // After a failed load the instance has no mesh. The tests therefore assert the loaded flag
        // before they ask for a track or a pose.
        if (!loaded) return;
        instance.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, nullptr, false, nullptr);
    }
    ~LoadedSkater() {
        mesh.Unload();
        ClearBitmapDatabase();
    }

    const AnimTrack* Track(const char* name) const { return instance.animationSet.FindByName(name); }

    // The skinned vertices of the track's pose at a time.
    std::vector<CVector3> Posed(const AnimTrack* track, float time) {
        // The order matters: the track and time are set, Animate works out the pose, and only then
        // are the vertices fetched. The result is in the mesh's vertex order, which Of depends on.
        // The instance stays in this pose afterwards.
        instance.SetAnimation(track, time, 0.0f, 1, nullptr, 1.0f);
        instance.Animate();
        std::vector<CVector3> out(mesh.vertices.size());
        for (uint32_t v = 0; v < out.size(); ++v) instance.vertexFetch->GetVertexPosition(v, out[v]);
        return out;
    }
    uint32_t Bone(const char* name) const {
        // The name goes into a zero-filled field of the full width of a bone's name, so the bytes
        // after it are zeros and not leftovers. A name too long for the field is cut short.
        char field[SkeletonBone::kNameBytes] = {};
        std::snprintf(field, sizeof field, "%s", name);
        return mesh.skeleton->FindBoneByName(field);
    }
    // The posed vertices carried by a bone.
    std::vector<CVector3> Of(const std::vector<CVector3>& posed, const char* bone) const {
        // A vertex counts for the bone of its first influence only. The list must have one entry
        // per mesh vertex in mesh order, as Posed returns it, because the index is used to look up
        // the influence.
        const uint32_t b = Bone(bone);
        std::vector<CVector3> out;
        for (uint32_t v = 0; v < posed.size(); ++v)
            if (mesh.skeleton->GetInfluence(v, 0).bone == b) out.push_back(posed[v]);
        return out;
    }

    testsupport::TempFolder folder;
    ShadedMesh mesh;
    CMeshInstance instance;
    bool loaded = false;
    std::string log;
};

CBoundingBox BoxOf(const std::vector<CVector3>& points) {
    // The box starts inside out, so the first point sets both corners. With no points it stays
    // that way, with its minimum above its maximum.
    CBoundingBox box({FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX});
    for (const CVector3& p : points) {
        box.minimum = {std::min(box.minimum.x, p.x), std::min(box.minimum.y, p.y), std::min(box.minimum.z, p.z)};
        box.maximum = {std::max(box.maximum.x, p.x), std::max(box.maximum.y, p.y), std::max(box.maximum.z, p.z)};
    }
    return box;
}

// How close the nearest point comes to the box around the others.
float Reach(const std::vector<CVector3>& points, const std::vector<CVector3>& of) {
    const CBoundingBox box = BoxOf(of);
    float best = FLT_MAX;
    for (const CVector3& p : points) {
        // On each axis the distance is zero between the two sides and otherwise the gap to the
        // nearer one. With a box from -0.4 to 0.4, a point at 0.5 gives the largest of -0.9, 0 and
        // 0.1, which is 0.1. A point inside the box gives zero on every axis, so touching and
        // reaching into it count the same.
        const CVector3 d(std::max({box.minimum.x - p.x, 0.0f, p.x - box.maximum.x}),
                         std::max({box.minimum.y - p.y, 0.0f, p.y - box.maximum.y}),
                         std::max({box.minimum.z - p.z, 0.0f, p.z - box.maximum.z}));
        best = std::min(best, d.Length());
    }
    return best;
}

TEST_F(SkaterData, EverySkaterLoadsWholeWithItsSkeletonContactPointsAndEveryMoveTrack) {
    std::vector<std::string> names(std::begin(kVisitors), std::end(kVisitors));
    names.push_back(kMonkey);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        LoadedSkater s(name);
        ASSERT_TRUE(s.loaded) << s.log;
        // A mesh can load and still fail here: neither message may appear in what the loader
        // printed.
        EXPECT_EQ(s.log.find("Updating Mesh"), std::string::npos) << s.log;
        EXPECT_EQ(s.log.find("Optimizing Mesh"), std::string::npos) << s.log;
        ASSERT_TRUE(s.mesh.skeleton && s.mesh.animation);
        const CSkeletonData& skeleton = *s.mesh.skeleton;
        EXPECT_EQ(skeleton.BoneCount(), 15u);
        // The counts must agree before the loop below, which would otherwise pass over a bone that
        // has no node.
        ASSERT_EQ(s.instance.boneNodes.size(), skeleton.BoneCount());
        for (CSkeletonNodeInstance* bone : s.instance.boneNodes) EXPECT_NE(bone->animState.controller, nullptr);
        // Of reads influence 0 of every vertex, so each vertex needs at least one.
        for (uint32_t v = 0; v < s.mesh.vertices.size(); ++v) ASSERT_GE(skeleton.GetInfluenceCount(v), 1u) << v;

        // The four contact points, read by name, under the wheels and along the lying body.
        const char* contacts[] = {"frontcontact", "backcontact", "crashfrontcontact", "crashbackcontact"};
        CVector3 at[4];
        for (int k = 0; k < 4; ++k) {
            const uint32_t p = s.mesh.FindNamedAttachPointOrNone(contacts[k]);
            // The result is used as an index just below, so a missing point has to stop the test
            // here.
            ASSERT_NE(p, ShadedMesh::kNotFound) << contacts[k];
            EXPECT_EQ(s.mesh.attachPoints[p].id, AttachPointIds::Named);
            at[k] = s.mesh.attachPoints[p].xform.translation;
        }
        // Along x the points must run in the order crash back, back, front, crash front. The lying
        // body reaches beyond the wheels at both ends, and the wheels' points lie more than 0.15
        // to either side of the origin.
        EXPECT_GT(at[0].x, 0.15f);
        EXPECT_LT(at[1].x, -0.15f);
        EXPECT_GT(at[2].x, at[0].x);
        EXPECT_LT(at[3].x, at[1].x);

        // Every move's track, whatever the case the table spells it in; taunts only on the monkey.
        ASSERT_TRUE(s.instance.hasAnimationSet);
        // This holds only for an instance that has not been posed yet, since Posed changes its
        // track.
        EXPECT_EQ(s.instance.animState.track, s.Track("idle")) << "a new instance stands idle";
        const bool monkey = name == kMonkey;
        // Checked both ways: the monkey's file name must contain its name and a visitor's must
        // not.
        EXPECT_EQ(s.mesh.fileName.find(kMonkey) != std::string::npos, monkey);
        for (size_t m = 0; m < kMoveCount; ++m) {
            const AnimTrack* t = s.Track(kMoveTracks[m]);
            if (m >= kMoveCount - kTaunts && !monkey) {
                // A visitor must lack the taunts altogether. The loop goes on to the next name,
                // because the checks below read the track.
                EXPECT_EQ(t, nullptr) << kMoveTracks[m];
                continue;
            }
            ASSERT_NE(t, nullptr) << kMoveTracks[m];
            EXPECT_EQ(t->type, AnimTrackType::Controller) << kMoveTracks[m];
            EXPECT_GT(t->length, 0.1f) << kMoveTracks[m];
        }
        // The table spells this one in lower case, so finding it in capitals shows that the lookup
        // ignores case.
        EXPECT_NE(s.Track("COAST"), nullptr);
    }
}

TEST_F(SkaterData, HeadBodyAndBoardGroupsOfferDistinctLoadedVariants) {
    for (const char* name : {"mohawkman", kMonkey}) {
        SCOPED_TRACE(name);
        LoadedSkater s(name);
        ASSERT_TRUE(s.loaded) << s.log;
        // Found as the skater finds them, by a substring without regard to case.
        const char* groups[] = {"multitexture_head", "multitexture_body", "multitexture_skateboards"};
        for (const char* group : groups) {
            const MeshTextureAnimation* found = nullptr;
            for (const MeshTextureAnimation& a : s.instance.textureAnimations) {
                // The record's first 64 bytes are taken as the name and cut at the first zero. A
                // name that fills all 64 has no zero of its own, but the string's terminator still
                // ends it.
                std::string n(reinterpret_cast<const char*>(a.record), 64);
                n.resize(std::strlen(n.c_str()));
                // The parameter is an unsigned char because tolower is undefined for the negative
                // values a plain char may hold.
                std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                if (n.find(group) != std::string::npos) found = &a;
            }
            ASSERT_NE(found, nullptr) << group;
            ASSERT_GE(found->FrameCount(), 4u) << group;
            std::vector<CTexture*> seen;
            for (uint32_t f = 0; f < found->FrameCount(); ++f) {
                CTexture* t = s.mesh.GetTexture(found->TextureSlot(f));
                ASSERT_NE(t, nullptr) << group << " frame " << f;
                EXPECT_TRUE(t->HasPixels());
                // Textures are compared by address: two frames that share one texture would offer
                // the player the same look twice.
                EXPECT_EQ(std::find(seen.begin(), seen.end(), t), seen.end()) << group << " frame " << f;
                seen.push_back(t);
            }
            // The group's own slot is the one its faces are drawn with.
            bool drawn = false;
            // A group whose slot no face uses would load and switch its textures without anything
            // changing on the skater.
            for (const MeshFace& face : s.mesh.faces) drawn |= face.materialSlot == found->Slot();
            EXPECT_TRUE(drawn) << group;
        }
    }
}

// What a pose must show from the build camera, checked on the skinned vertices.
struct PoseCase {
    const char* track;
    // When the pose is taken, in the same unit as the track's length.
    float time;
    // Finishes the failure message after the skater and track names, as in "capkid: ollie has the
    // board off the ground".
    const char* what;
    // Gets the skater, to pick out vertices by bone, then the pose under test and the same
    // skater's idle pose to compare it with.
    std::function<bool(LoadedSkater&, const std::vector<CVector3>&, const std::vector<CVector3>& idle)> holds;
};

TEST_F(SkaterData, PosesShowWhatTheirMovesDo) {
    // Height of the highest vertex, board included. Some of the cases below hold it by reference,
    // so it has to live as long as they do.
    auto top = [](const std::vector<CVector3>& p) { return BoxOf(p).maximum.z; };
    const PoseCase cases[] = {
        {"coast", 0.5f, "rides with its wheels on the ground and its feet on the deck",
         [](LoadedSkater& s, const std::vector<CVector3>& p, const std::vector<CVector3>&) {
             const CBoundingBox board = BoxOf(s.Of(p, "board"));
             const CBoundingBox feet = BoxOf(s.Of(p, "foot_l"));
             // The board's lowest point, its wheels, must be within 0.02 of the ground. The foot's
             // lowest point must be between 0.08 and 0.2 up: lower and it would sink through the
             // deck, higher and it would float above it.
             return std::fabs(board.minimum.z) < 0.02f && feet.minimum.z > 0.08f && feet.minimum.z < 0.2f;
         }},
        {"crouch", 1.0f, "is clearly lower than standing",
         [&](LoadedSkater&, const std::vector<CVector3>& p, const std::vector<CVector3>& idle) {
             // Measured against this skater's own idle pose, so that one limit suits skaters of
             // different heights.
             return top(p) < top(idle) - 0.15f;
         }},
        {"ollie", 0.25f, "has the board off the ground",
         [](LoadedSkater& s, const std::vector<CVector3>& p, const std::vector<CVector3>&) {
             return BoxOf(s.Of(p, "board")).minimum.z > 0.15f;
         }},
        {"KICKFLIP", 0.15f, "has the board turned on its edge",
         [](LoadedSkater& s, const std::vector<CVector3>& p, const std::vector<CVector3>&) {
             const CBoundingBox b = BoxOf(s.Of(p, "board"));
             // A board lying flat is thin from top to bottom, so a tall box means it stands on its
             // edge.
             return b.maximum.z - b.minimum.z > 0.15f;
         }},
        {"indy", 0.25f, "holds the board with its back hand",
         [](LoadedSkater& s, const std::vector<CVector3>& p, const std::vector<CVector3>&) {
             // The hand is judged by the vertices of the forearm bone: the nearest of them must
             // come within 0.03 of the box around the board.
             return Reach(s.Of(p, "forearm_l"), s.Of(p, "board")) < 0.03f;
         }},
        {"walk", 0.3f, "carries the board off the ground, upright",
         [](LoadedSkater& s, const std::vector<CVector3>& p, const std::vector<CVector3>&) {
             const CBoundingBox b = BoxOf(s.Of(p, "board"));
             // Three things at once: the board is clear of the ground, its box is tall, so it is
             // not carried flat, and the other forearm reaches it.
             return b.minimum.z > 0.3f && b.maximum.z - b.minimum.z > 0.15f &&
                    Reach(s.Of(p, "forearm_r"), s.Of(p, "board")) < 0.03f;
         }},
        {"RAILSLIDE", 0.2f, "turns the board across its way",
         [](LoadedSkater& s, const std::vector<CVector3>& p, const std::vector<CVector3>&) {
             const CBoundingBox b = BoxOf(s.Of(p, "board"));
             // A board 0.8 wide along y and 0.2 long along x passes, as 0.8 is more than 0.3. One
             // still pointing along x fails.
             return b.maximum.y - b.minimum.y > 1.5f * (b.maximum.x - b.minimum.x);
         }},
        {"crash1", 1.4f, "ends lying on the ground",
         [&](LoadedSkater&, const std::vector<CVector3>& p, const std::vector<CVector3>&) { return top(p) < 0.6f; }},
        {"MANUAL", 0.5f, "rides on its back wheels with the nose up",
         [](LoadedSkater& s, const std::vector<CVector3>& p, const std::vector<CVector3>&) {
             const std::vector<CVector3> board = s.Of(p, "board");
             float nose = -FLT_MAX, tail = -FLT_MAX;
             // Vertices ahead of the origin raise the nose's height and the rest the tail's, each
             // keeping its highest. The nose must end more than 0.1 above the tail while the
             // lowest point of the board stays near the ground, which a board merely lifted would
             // not do.
             for (const CVector3& v : board) (v.x > 0 ? nose : tail) = std::max(v.x > 0 ? nose : tail, v.z);
             return nose > tail + 0.1f && std::fabs(BoxOf(board).minimum.z) < 0.03f;
         }},
    };
    for (const char* name : {"capkid", "fisherman", kMonkey}) {
        LoadedSkater s(name);
        ASSERT_TRUE(s.loaded) << s.log;
        // Taken once per skater and kept as a copy, so the poses that follow do not change it.
        const std::vector<CVector3> idle = s.Posed(s.Track("idle"), 0.0f);
        for (const PoseCase& c : cases) {
            const AnimTrack* t = s.Track(c.track);
            ASSERT_NE(t, nullptr) << c.track;
            EXPECT_TRUE(c.holds(s, s.Posed(t, c.time), idle)) << name << ": " << c.track << " " << c.what;
        }
    }
}

TEST_F(SkaterData, EveryTrackKeepsTheBodyTogetherAboveTheGroundAndInsideTheMeshBounds) {
    LoadedSkater s("rollergirl");
    ASSERT_TRUE(s.loaded) << s.log;
    // The unposed vertices, used below as the true distances between neighbours.
    const std::vector<CVector3> rest = s.mesh.vertices;
    const CBoundingBox& bounds = s.mesh.bounds;
    for (const AnimTrack& t : s.instance.animationSet.tracks) {
        for (float f : {0.0f, 0.25f, 0.5f, 0.75f, 0.99f}) {
            const std::vector<CVector3> p = s.Posed(&t, t.length * f);
            const CBoundingBox box = BoxOf(p);
            for (int axis = 0; axis < 3; ++axis) {
                // The mesh has a single box for all its tracks, so it must be large enough for
                // every pose sampled here. A track that reaches further needs larger bounds in the
                // file.
                EXPECT_GE(box.minimum[axis], bounds.minimum[axis]) << t.name << " at " << f;
                EXPECT_LE(box.maximum[axis], bounds.maximum[axis]) << t.name << " at " << f;
            }
            // The body may dip slightly below the ground, but not sink into it. The limits on
            // height and width catch a part that flies off.
            EXPECT_GT(box.minimum.z, -0.2f) << t.name << " at " << f;
            EXPECT_LT(box.maximum.z, 2.6f) << t.name << " at " << f;
            EXPECT_LT(std::max(box.maximum.x - box.minimum.x, box.maximum.y - box.minimum.y), 3.5f) << t.name;
            // Parts are rigid: each vertex keeps its distance to the first vertex of its bone.
            for (uint32_t v = 1; v < p.size(); v += 7) {
                // Only neighbours in the vertex list are compared: 1 with 0, 8 with 7, 15 with 14
                // and so on. A pair carried by two different bones is passed over, because its
                // distance may change as the joint bends.
                const uint32_t bone = s.mesh.skeleton->GetInfluence(v, 0).bone;
                if (s.mesh.skeleton->GetInfluence(v - 1, 0).bone != bone) continue;
                EXPECT_NEAR((p[v] - p[v - 1]).Length(), (rest[v] - rest[v - 1]).Length(), 1e-3f) << t.name;
            }
        }
        // A loop ends where it starts.
        if (t.wrapMode == 1) {
            // The second pose is taken just short of the track's length, so that it shows the end
            // of the loop and not its start again. A gap of 0.03 or more at a sampled vertex would
            // be seen as a jerk on each round.
            const std::vector<CVector3> a = s.Posed(&t, 0.0f), b = s.Posed(&t, t.length - 1e-4f);
            for (size_t v = 0; v < a.size(); v += 5) EXPECT_LT((a[v] - b[v]).Length(), 0.03f) << t.name;
        }
    }
}

TEST_F(SkaterData, SkatingSoundsLoadWithTheSoundReader) {
    std::vector<std::string> files = {
        "ollie", "land_off_balance", "start_grind", "start_slide", "exit_grind", "exit_slide", "cash_for_trick",
        "change_direction", "push", "push_wood", "put_board_down", "pick_board_up", "hit_wall", "hit_sign",
        "skid", "skid_wood", "skid_metal", "water_splash", "lava_splash", "splash", "swim", "buzz"};
    for (int k = 1; k <= 5; ++k) files.push_back("crash_" + std::to_string(k));
    // Turns the bare names into paths in place. It must run after the crash sounds are added and
    // before the lists below, whose entries are already full paths.
    for (std::string& f : files) f = "sounds/skating/" + f + ".wav";
    for (const char* surface : {"concrete", "wood", "metal"})
        for (const char* kind : {"skate", "slide", "grind", "land"})
            files.push_back(std::string("sounds/skating/") + surface + "/" + kind + "_" + surface + ".wav");
    for (const char* surface : {"concrete", "wood", "metal", "water"})
        for (const char* gait : {"walk", "run"}) files.push_back(std::string("sounds/walking/") + gait + "_" + surface + ".wav");
    for (char c = 'a'; c <= 'e'; ++c) files.push_back(std::string("sounds/monkey/taunt_") + c + ".wav");
    for (const std::string& path : files) {
        std::vector<uint8_t> file;
        ASSERT_TRUE(platform::ReadWholeFile(Data(path), file)) << path;
        CWaveFile sound;
        ASSERT_TRUE(sound.Load(file.data(), uint32_t(file.size()))) << path;
        const platform::WaveFormat& format = sound.Format();
        // The checks below depend on this format: two bytes make one sample, and 22050 samples
        // make one second.
        EXPECT_TRUE(format.channels == 1 && format.bitsPerSample == 16 && format.samplesPerSec == 22050u) << path;
        // At least a tenth of a second, and loud enough to be heard over the rolling.
        const uint32_t samples = sound.DataLength() / 2;
        // At this rate a tenth of a second is 2205 samples.
        EXPECT_GT(samples, format.samplesPerSec / 10u) << path;
        int peak = 0;
        for (uint32_t i = 0; i < samples; ++i) {
            int16_t v;
            // The sound data is plain bytes, so each sample is copied out instead of being read
            // through a pointer that might not be aligned for it.
            std::memcpy(&v, sound.GetData() + 2 * size_t(i), 2);
            // Widened to int first, since the lowest 16-bit value, -32768, has no positive
            // counterpart in 16 bits.
            peak = std::max(peak, std::abs(int(v)));
        }
        // A quarter of full scale: at least one sample must go beyond 8191 in either direction.
        EXPECT_GT(peak, 32767 / 4) << path;
    }
    // The numbered families the skater draws a variant from.
    for (const char* family : {"cool_trick_voice_*.wav", "fall_*.wav", "booster_*.wav"}) {
        // The star stands for the variant's part of the name, and the expansion lists the files
        // that match. Fewer than three would make the variants repeat noticeably.
        const std::vector<std::string> members = CResourceManager::ExpandGroup(Data(std::string("sounds/skating/") + family));
        EXPECT_GE(members.size(), 3u) << family;
    }
}

TEST_F(SkaterData, ThoughtBubblesLoadAsClearEdgedPictures) {
    // The registry made further down should start from fresh engine state, without what earlier
    // tests left behind.
    testsupport::ResetEngineState();
    testsupport::TempFolder folder;
    const char* pictures[] = {"hungry", "thirsty", "pee", "buystuff", "injured", "tired", "cost", "angry"};
    for (const char* p : pictures) {
        const std::string path = std::string("data/textures/thoughtbubbles/") + p + ".tga";
        std::vector<uint8_t> bytes;
        // The first five characters, "data/", are dropped because Data puts its own data folder in
        // front. The copy keeps them, so the same relative path works inside the temporary folder.
        ASSERT_TRUE(platform::ReadWholeFile(Data(path.substr(5)), bytes)) << p;
        folder.Put(path, bytes);
        // A 32-bit picture, clear in its corner and solid in its middle.
        ASSERT_GE(bytes.size(), 18u + 64u * 64u * 4u);
        // Byte 16 of the 18-byte TGA header is the number of bits per pixel.
        EXPECT_EQ(bytes[16], 32);
        EXPECT_EQ(bytes[18 + 3], 0) << p;
        // Four bytes per pixel with alpha last, in rows of 64: row 32, column 32 is pixel 2080, so
        // its alpha is byte 8341 of the file. The size check above keeps this index in range.
        EXPECT_EQ(bytes[18 + (32 * 64 + 32) * 4 + 3], 255) << p;
    }
    // The paths registered below are relative, so the temporary folder must be current before the
    // first picture is fetched.
    folder.MakeCurrent();
    CResourceManager rm;
    for (const char* p : pictures) {
        std::string path = std::string("data/textures/thoughtbubbles/") + p + ".tga";
        auto* texture = static_cast<CTexture*>(rm.Get(rm.Register(path)));
        ASSERT_NE(texture, nullptr) << p;
        EXPECT_TRUE(texture->HasPixels()) << p;
    }
}

TEST_F(SkaterData, TheGeneratorWritesTheSameSkaterFilesEveryTime) {
    const std::string tool = std::string(QUARBY_BINARY_DIR) + "/tools/bin/datakit";
    if (!platform::FileExists(tool)) GTEST_SKIP() << "no generator";
    testsupport::TempFolder folder;
    // Runs the generator again into an empty folder with its output discarded. Unless it reports
    // success there is nothing to compare.
    ASSERT_EQ(std::system((tool + " " + folder.Path() + " > /dev/null 2>&1").c_str()), 0);
    std::vector<std::string> files = {"textures/thoughtbubbles/tired.tga", "sounds/skating/concrete/skate_concrete.wav",
                                      "sounds/monkey/taunt_a.wav"};
    // A selection stands for the whole output: one picture, two sounds, the visitors' meshes and
    // the monkey's materials.
    for (const char* n : kVisitors) files.push_back(std::string("people/") + n + "/" + n + ".mesh");
    files.push_back(std::string("people/") + kMonkey + "/" + kMonkey + "_materials.mob");
    for (const std::string& f : files) {
        std::vector<uint8_t> again, built;
        ASSERT_TRUE(platform::ReadWholeFile(folder / f, again)) << f;
        ASSERT_TRUE(platform::ReadWholeFile(Data(f), built)) << f;
        // The bytes must match exactly, so nothing that differs between runs, such as the time or
        // an unseeded random number, may reach these files. Comparing inside EXPECT_TRUE keeps a
        // failure from printing the contents of both files.
        EXPECT_TRUE(again == built) << f;
    }
}

}  // namespace
