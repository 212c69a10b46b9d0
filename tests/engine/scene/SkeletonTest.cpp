// Skeletons: the skeleton record in both formats, damaged records, bone nodes with their cached
// transforms and inverse bind transforms, and software skinning against hand-computed poses.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Matrix44.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "engine/scene/SkeletonNodeInstance.h"
#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"

namespace {

// p.x row0 + p.y row1 + p.z row2: a quarter turn about z carries x onto y.
CXForm QuarterTurnZ() {
    CXForm t;
    t.row[0] = {0, 1, 0};
    t.row[1] = {-1, 0, 0};
    return t;
}

SkeletonBone Bone(const char* name, uint32_t parent, const CXForm& rest) {
    SkeletonBone b;
    std::strncpy(b.name, name, sizeof b.name - 1);
    b.parent = parent;
    b.rest = rest;
    return b;
}

SkinInfluence Influence(uint16_t bone, CVector3 position, CVector3 normal, float weight) {
    SkinInfluence k;
    k.bone = bone;
    k.position = position;
    k.normal = normal;
    k.weight = weight;
    return k;
}

void ExpectNear(const CVector3& a, const CVector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

void ExpectNear(const CXForm& a, const CXForm& b, const char* what) {
    for (int r = 0; r < 3; ++r) ExpectNear(a.row[r], b.row[r], what);
    ExpectNear(a.translation, b.translation, what);
}

// A hip at (0, 1, 0) and a knee one unit above it; five mesh vertices, four of them skinned.
struct TwoBoneFigure {
    TwoBoneFigure() {
        skeleton.bones = {Bone("hip", SkeletonBone::kNoParent, CXForm::FromPosition({0, 1, 0})),
                          Bone("knee", 0, CXForm::FromPosition({0, 1, 0}))};
        skeleton.vertexCount = 4;
        skeleton.influenceOffsets = {0, 2, 3, 3, 5};
        skeleton.influences = {
            // Vertex 0 at (1, 2, 0), half on each bone.
            Influence(0, {1, 1, 0}, {1, 0, 0}, 0.5f), Influence(1, {1, 0, 0}, {1, 0, 0}, 0.5f),
            // Vertex 1: one influence of weight 0.5 and a normal of length 2.
            Influence(1, {1, 0, 0}, {2, 0, 0}, 0.5f),
            // Vertex 2 has none. Vertex 3: two normals that cancel.
            Influence(0, {0, 0, 0}, {1, 0, 0}, 1.0f), Influence(0, {0, 0, 0}, {-1, 0, 0}, 0.0f)};
        nodes = CSkeletonNodeInstance::CreateNodes(skeleton, nullptr, owner);
    }
    ~TwoBoneFigure() { CSkeletonNodeInstance::DeleteNodes(nodes); }

    CXFormNode owner;
    CSkeletonData skeleton;
    std::vector<CSkeletonNodeInstance*> nodes;
    std::vector<CVector3> positions{{1, 2, 0}, {9, 9, 9}, {4, 5, 6}, {0, 0, 0}, {7, 8, 9}};
    std::vector<uint16_t> normalIndices{0, 0, 17, 0, 33};
};

std::vector<uint8_t> RecordOf(CSkeletonData& s) {
    platform::ByteWriter out;
    s.Write(out);
    return out.Buffer();
}

void PutWordAt(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

}  // namespace

TEST(SkeletonSkinning, HalfAndHalfVertexFollowsOneTurnedBone) {
    TwoBoneFigure f;
    ASSERT_EQ(f.nodes.size(), 2u);
    EXPECT_TRUE(f.nodes[0]->rootBone && !f.nodes[1]->rootBone);
    EXPECT_EQ(f.nodes[0]->parent, &f.owner);
    EXPECT_EQ(f.nodes[1]->parent, f.nodes[0]);

    CVector3 p, n;
    f.skeleton.BlendVertexPosition(0, f.nodes, f.positions, p);
    ExpectNear(p, {1, 2, 0}, "rest pose");

    // The knee turns a quarter about z: its point (1, 0, 0) goes to (0, 1, 0) + (0, 2, 0).
    f.nodes[1]->SetAnimTransform(QuarterTurnZ(), 1);
    f.skeleton.BlendVertexPosition(0, f.nodes, f.positions, p);
    ExpectNear(p, {0.5f, 2.5f, 0}, "0.5 (1, 2, 0) + 0.5 (0, 3, 0)");
    // Normals (1, 0, 0) and (0, 1, 0), unweighted, over the approximate length 1.25.
    f.skeleton.BlendVertexNormal(0, f.nodes, f.normalIndices, n);
    ExpectNear(n, {0.8f, 0.8f, 0}, "two normals");

    // Weights are not renormalised; a single normal is not divided.
    f.skeleton.BlendVertexPosition(1, f.nodes, f.positions, p);
    ExpectNear(p, {0, 1.5f, 0}, "weight 0.5 alone");
    f.skeleton.BlendVertexNormal(1, f.nodes, f.normalIndices, n);
    ExpectNear(n, {0, 2, 0}, "one normal");

    // No influences: the mesh's own position and table normal; beyond the skeleton's vertices too.
    f.skeleton.BlendVertexPosition(2, f.nodes, f.positions, p);
    EXPECT_EQ(p, CVector3(4, 5, 6));
    f.skeleton.BlendVertexNormal(2, f.nodes, f.normalIndices, n);
    EXPECT_EQ(n, NormalTable::Get(17));
    f.skeleton.BlendVertexNormal(4, f.nodes, f.normalIndices, n);
    EXPECT_EQ(n, NormalTable::Get(33));

    // Cancelling normals give zero, not NaN.
    f.skeleton.BlendVertexNormal(3, f.nodes, f.normalIndices, n);
    EXPECT_EQ(n, CVector3(0, 0, 0));

    std::vector<CVector3> all, normals;
    f.skeleton.BlendVertexPositions(f.nodes, f.positions, all);
    ASSERT_EQ(all.size(), 5u);
    ExpectNear(all[0], {0.5f, 2.5f, 0}, "array form");
    EXPECT_EQ(all[4], CVector3(7, 8, 9));
    f.skeleton.BlendVertexNormals(f.nodes, f.normalIndices, normals);
    ExpectNear(normals[0], {0.8f, 0.8f, 0}, "array form");
}

TEST(SkeletonSkinning, ControllersBindByBoneNameAndPoseThroughAnimate) {
    MeshAnimationData animation;
    animation.controllers.resize(2);
    std::strcpy(animation.controllers[0].name, "knee");
    animation.controllers[0].name[63] = 1;  // the last word differs: not the knee's controller
    std::strcpy(animation.controllers[1].name, "knee");
    CKeyframeController& knee = animation.controllers[1];
    knee.positionKeys.resize(2);
    knee.positionKeys[0].value = {0, 0, 1};
    knee.positionKeys[1].time = 2.0f;
    knee.positionKeys[1].value = {0, 0, 3};
    knee.UpdateInverseIntervals();

    TwoBoneFigure f;
    CSkeletonNodeInstance::DeleteNodes(f.nodes);
    f.nodes = CSkeletonNodeInstance::CreateNodes(f.skeleton, &animation, f.owner);
    EXPECT_EQ(f.nodes[0]->animState.controller, nullptr);
    EXPECT_EQ(f.nodes[1]->animState.controller, &knee);
    // The bind pose takes the controller at time 0: the knee sits at (0, 2, 1).
    ExpectNear(f.nodes[1]->inverseBindTransform, CXForm::FromPosition({0, -2, -1}), "knee inverse bind");

    f.owner.SetAnimation(nullptr, 1.0f, 0.0f, 1, nullptr, 1.0f);
    f.owner.Animate();
    ExpectNear(f.nodes[1]->GetBoneTransform().translation, {0, 2, 2}, "knee at time 1");
    CVector3 p;
    f.skeleton.BlendVertexPosition(1, f.nodes, f.positions, p);
    ExpectNear(p, {0.5f, 1.0f, 1.0f}, "0.5 x (1, 2, 2)");
}

TEST(SkeletonNodes, ANewPoseReachesTheBonesBelowAndNoOthers) {
    CSkeletonData s;
    s.bones = {Bone("root", SkeletonBone::kNoParent, CXForm::FromPosition({1, 0, 0})),
               Bone("arm", 0, CXForm::FromPosition({0, 1, 0})), Bone("leg", 0, CXForm::FromPosition({0, -1, 0})),
               Bone("hand", 1, CXForm::FromPosition({0, 1, 0}))};
    CXFormNode owner;
    std::vector<CSkeletonNodeInstance*> nodes = CSkeletonNodeInstance::CreateNodes(s, nullptr, owner);
    std::vector<CXForm> before;
    for (CSkeletonNodeInstance* n : nodes) before.push_back(n->GetBoneTransform());
    ExpectNear(before[3].translation, {1, 2, 0}, "hand at rest");

    nodes[1]->SetAnimTransform(CXForm::FromPosition({0, 0, 5}), 0);
    EXPECT_TRUE(nodes[0]->boneTransformComputed && nodes[2]->boneTransformComputed);
    EXPECT_FALSE(nodes[1]->boneTransformComputed || nodes[3]->boneTransformComputed);
    ExpectNear(nodes[1]->GetBoneTransform().translation, {1, 1, 5}, "arm moved");
    ExpectNear(nodes[3]->GetBoneTransform().translation, {1, 2, 5}, "hand follows");
    ExpectNear(nodes[0]->GetBoneTransform(), before[0], "root unchanged");
    ExpectNear(nodes[2]->GetBoneTransform(), before[2], "leg unchanged");

    // A new rest transform is a change as well.
    nodes[2]->SetLocalTransform(CXForm::FromPosition({0, -2, 0}), 1);
    ExpectNear(nodes[2]->GetBoneTransform().translation, {1, -2, 0}, "leg moved");
    CSkeletonNodeInstance::DeleteNodes(nodes);
    EXPECT_TRUE(owner.children.empty());
}

TEST(SkeletonNodes, InverseBindIsSkippedForNearSingularBinds) {
    struct Case {
        float scale;  // of every axis, so the determinant is scale cubed
        bool inverted;
    };
    // The band that counts as singular is lopsided: -5e-6 to 5e-7.
    const Case cases[] = {{1.0f, true}, {0.01f, true}, {0.005f, false}, {0.0f, false}, {-0.01f, false}, {-0.02f, true}};
    for (const Case& c : cases) {
        CXForm rest = QuarterTurnZ();
        for (CVector3& r : rest.row) r = r * c.scale;
        rest.translation = {2, 3, 4};
        CSkeletonData s;
        s.bones = {Bone("only", SkeletonBone::kNoParent, rest),
                   Bone("second root", SkeletonBone::kNoParent, CXForm::FromPosition({3, 0, 0}))};
        CXFormNode owner;
        std::vector<CSkeletonNodeInstance*> nodes = CSkeletonNodeInstance::CreateNodes(s, nullptr, owner);
        const CXForm& inverse = nodes[0]->inverseBindTransform;
        const std::string what = "scale " + std::to_string(c.scale);
        if (c.inverted) {
            ExpectNear(rest.Compose(inverse), CXForm(), what.c_str());
        } else {
            ExpectNear(inverse, rest, what.c_str());
        }
        // Every root is bound, not only the tree of bone 0.
        ExpectNear(nodes[1]->inverseBindTransform, CXForm::FromPosition({-3, 0, 0}), what.c_str());
        CSkeletonNodeInstance::DeleteNodes(nodes);
    }
}

TEST(SkeletonRecord, OlderRecordIsReadWidenedAndWrittenInTheCurrentFormat) {
    // 3 bones, 10 vertices, 12 influences: 18 + 348 + 20 + 240 = 626 bytes.
    platform::ByteWriter old;
    old.U32(3);
    old.U32(77);
    old.U32(10);
    old.U32(12);
    for (uint32_t b = 0; b < 3; ++b) {
        CXForm rest = QuarterTurnZ();
        rest.translation = {float(b), 0, 0};
        for (const CVector3& r : rest.row)
            for (float v : {r.x, r.y, r.z}) old.F32(v);
        for (float v : {rest.translation.x, 0.0f, 0.0f}) old.F32(v);
        old.U32(b == 0 ? SkeletonBone::kNoParent : b - 1);
        old.FixedString("bone" + std::to_string(b), 64);
    }
    for (uint16_t o : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12}) old.U16(o);
    for (uint16_t k = 0; k < 12; ++k) {
        old.U16(k % 3);
        old.U16(uint16_t(100 + k));
        for (float v : {float(k), 1.0f, 2.0f, 0.25f}) old.F32(v);
    }
    ASSERT_EQ(old.Size(), 626u);
    old.U32(0xABCDEF01);  // what follows the record

    platform::ByteReader in(old.Buffer());
    CSkeletonData s;
    ASSERT_EQ(s.Read(in), nullptr);
    EXPECT_EQ(in.Position(), 626u);
    EXPECT_EQ(s.formatMarker, 3u);
    EXPECT_EQ(s.paletteCuttingCount, 77u);
    EXPECT_EQ(s.GetInfluenceCount(9), 2u);
    EXPECT_EQ(s.GetInfluence(9, 1).normal, NormalTable::Get(111));
    EXPECT_EQ(s.GetInfluence(9, 1).position, CVector3(11, 1, 2));
    EXPECT_EQ(s.GetInfluence(9, 1).weight, 0.25f);
    EXPECT_EQ(s.bones[2].parent, 1u);
    EXPECT_EQ(s.bones[1].rest.row[1], CVector3(-1, 0, 0));

    // 22 + 348 + 20 + 384 = 774 bytes with the mark 100, and the size says so beforehand.
    EXPECT_EQ(s.SerializedSize(), 774u);
    const std::vector<uint8_t> current = RecordOf(s);
    ASSERT_EQ(current.size(), 774u);
    EXPECT_EQ(s.formatMarker, CSkeletonData::kCurrentFormat);
    platform::ByteReader again(current);
    CSkeletonData t;
    ASSERT_EQ(t.Read(again), nullptr);
    EXPECT_EQ(again.Remaining(), 0u);
    EXPECT_EQ(RecordOf(t), current);
    EXPECT_EQ(t.GetInfluence(9, 1).normal, NormalTable::Get(111));
}

TEST(SkeletonRecord, DamagedRecordsAreRefusedAndLeaveNothing) {
    CSkeletonData good;
    good.bones = {Bone("a", SkeletonBone::kNoParent, CXForm()), Bone("b", 0, CXForm()), Bone("c", 1, CXForm())};
    good.vertexCount = 2;
    good.influenceOffsets = {0, 1, 2};
    good.influences = {Influence(0, {}, {}, 1), Influence(2, {}, {}, 1)};
    const std::vector<uint8_t> record = RecordOf(good);
    // Header 20 bytes; bone b at 20 + 116 with its parent 48 bytes in; offsets at 368; influences at 374.
    constexpr size_t kParentOfB = 20 + 116 + 48, kParentOfA = 20 + 48, kOffsets = 368, kInfluences = 374;
    struct Case {
        const char* why;
        size_t at;
        uint32_t value;
        bool halfWord;
    };
    const Case cases[] = {
        {"skeleton bones run past the end", 4, 0x01000000, false},
        {"skeleton offsets run past the end", 12, 0xFFFFFFFF, false},
        {"skeleton influences run past the end", 16, 0x10000, false},
        {"skeleton bone names a parent out of range", kParentOfB, 3, false},
        {"skeleton bones form a loop", kParentOfA, 0, false},        // a bone its own parent
        {"skeleton bones form a loop", kParentOfA, 2, false},        // a -> c -> b -> a
        {"skeleton offset names an influence out of range", kOffsets + 4, 3, true},
        {"skeleton offsets out of order", kOffsets + 4, 0, true},
        {"skeleton influence names a bone out of range", kInfluences + 32, 3, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = record;
        if (c.halfWord) {
            bytes[c.at] = uint8_t(c.value);
            bytes[c.at + 1] = uint8_t(c.value >> 8);
        } else {
            PutWordAt(bytes, c.at, c.value);
        }
        platform::ByteReader in(bytes);
        CSkeletonData s;
        const char* why = s.Read(in, CSkeletonData::Format::Current);
        ASSERT_NE(why, nullptr) << c.why;
        EXPECT_STREQ(why, c.why);
        EXPECT_FALSE(in.Ok()) << c.why;
        EXPECT_TRUE(s.bones.empty() && s.influences.empty() && s.influenceOffsets.empty()) << c.why;
    }
    for (size_t size = 0; size < record.size(); ++size) {
        platform::ByteReader in(record.data(), size);
        CSkeletonData s;
        EXPECT_NE(s.Read(in, CSkeletonData::Format::Current), nullptr) << size;
        EXPECT_TRUE(s.bones.empty() && s.influences.empty()) << size;
    }
    // A chain as deep as the limit is read; one bone more is refused, wherever the chain starts.
    for (uint32_t depth : {CSkeletonData::kMaxBoneDepth, CSkeletonData::kMaxBoneDepth + 1}) {
        CSkeletonData chain;
        chain.bones.resize(depth + 1);
        chain.bones[0].parent = SkeletonBone::kNoParent;  // bone 0 alone; bones 1.. hang from the last
        chain.bones[depth].parent = SkeletonBone::kNoParent;
        for (uint32_t b = 1; b < depth; ++b) chain.bones[b].parent = b + 1;
        const std::vector<uint8_t> bytes = RecordOf(chain);
        platform::ByteReader in(bytes);
        CSkeletonData s;
        const char* why = s.Read(in, CSkeletonData::Format::Current);
        if (depth == CSkeletonData::kMaxBoneDepth) {
            EXPECT_EQ(why, nullptr);
            EXPECT_EQ(s.BoneCount(), depth + 1);
        } else {
            EXPECT_STREQ(why, "skeleton bones nest too deeply");
        }
    }
}

TEST(SkeletonRecord, MeshLoaderReportsADamagedSkeletonAndKeepsNothing) {
    ShadedMesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.faceIndices = {0, 1, 2};
    mesh.faces.resize(1);
    mesh.textureCoords = {0, 0};
    mesh.skeleton = std::make_unique<CSkeletonData>();
    mesh.skeleton->bones = {Bone("a", SkeletonBone::kNoParent, CXForm())};
    mesh.skeleton->vertexCount = 3;
    mesh.skeleton->influenceOffsets = {0, 1, 1, 1};
    mesh.skeleton->influences = {Influence(0, {}, {}, 1)};
    std::vector<uint8_t> image(mesh.GetSerializedSize());
    mesh.Serialize(image.data());
    // The influence's bone index sits in the image's last 32 bytes.
    image[image.size() - 32] = 1;

    platform::DebugCapture capture;
    ShadedMesh loaded;
    loaded.fileName = "figure.mesh";
    EXPECT_FALSE(loaded.ParseFileImage(image.data(), image.size()));
    EXPECT_EQ(capture.Text(),
              "Error Loading File: \"figure.mesh\" - Damaged Mesh File (skeleton influence names a bone out of "
              "range)!\n");
    EXPECT_TRUE(!loaded.skeleton && loaded.vertices.empty() && loaded.faces.empty());
}

TEST(SkeletonRecord, BoneNamesAndPalettes) {
    CSkeletonData s;
    s.bones = {Bone("Hip", SkeletonBone::kNoParent, CXForm()), Bone("hip", 0, CXForm())};
    s.bones[1].name[63] = 9;
    char wanted[64] = "hip";
    EXPECT_EQ(s.FindBoneByName(wanted), CSkeletonData::kNone);  // case counts, and so does the last word
    wanted[63] = 9;
    EXPECT_EQ(s.FindBoneByName(wanted), 1u);
    std::strcpy(wanted, "Hip");
    wanted[63] = 0;
    EXPECT_EQ(s.FindBoneByName(wanted), 0u);

    s.palettes.push_back(std::make_unique<uint32_t[]>(2));
    s.palettes[0][0] = 1;
    s.palettes[0][1] = CSkeletonData::kNone;
    s.sectionPalettes = {0};
    EXPECT_EQ(s.FindBoneInPalette(1, 0), CSkeletonData::kNone);  // palette size 0
    s.paletteSize = 2;
    EXPECT_EQ(s.FindBoneInPalette(1, 0), 0u);
    EXPECT_EQ(s.FindBoneInPalette(0, 0), CSkeletonData::kNone);
    EXPECT_EQ(s.FindBoneInPalette(1, 1), CSkeletonData::kNone);
    EXPECT_EQ(s.GetSectionPalette(0), 0u);
    EXPECT_EQ(s.GetSectionPalette(1), CSkeletonData::kNone);
}

TEST(BoneSets, FaceBonesAndTheCostOfAddingThem) {
    // Four faces over six vertices; vertex v is skinned to the bones listed for it.
    ShadedMesh mesh;
    mesh.vertices.resize(6);
    mesh.faceIndices = {0, 1, 2, 1, 2, 3, 3, 4, 5, 0, 0, 5};
    mesh.faces.resize(4);
    std::set<uint32_t> bones;
    mesh.CollectFaceBones(0, bones);
    EXPECT_TRUE(bones.empty());  // no skeleton
    EXPECT_EQ(mesh.ComputeBoneAddCost(0, bones, 4), 0.0);

    mesh.skeleton = std::make_unique<CSkeletonData>();
    CSkeletonData& s = *mesh.skeleton;
    s.bones.resize(8);
    const std::vector<std::vector<uint16_t>> perVertex = {{0, 1}, {1}, {2, 1}, {3}, {7}, {}};
    s.vertexCount = uint32_t(perVertex.size());
    s.influenceOffsets = {0};
    for (const auto& list : perVertex) {
        for (uint16_t b : list) s.influences.push_back(Influence(b, {}, {}, 1));
        s.influenceOffsets.push_back(uint16_t(s.influences.size()));
    }
    mesh.CollectFaceBones(0, bones);
    EXPECT_EQ(bones, (std::set<uint32_t>{0, 1, 2}));
    mesh.CollectFaceBones(2, bones);  // adds to what is there; vertex 5 has no influences
    EXPECT_EQ(bones, (std::set<uint32_t>{0, 1, 2, 3, 7}));
    mesh.CollectFaceBones(4, bones);  // no such face
    EXPECT_EQ(bones.size(), 5u);

    struct Case {
        uint32_t face;
        std::set<uint32_t> piece;
        uint32_t limit;
        double cost;
    };
    const Case cases[] = {
        {1, {1, 2, 3}, 3, 0.0},                    // nothing new joins even at the limit
        {1, {1, 2}, 2, FLT_MAX},                   // bone 3 would pass the limit
        {1, {1, 2}, 3, 1.0 + double(3.0f / 8.0f)},  // one new bone, the highest 3 of 8
        {2, {}, 12, 2.0 + double(7.0f / 8.0f)},     // bones 3 and 7
        {3, {0}, 12, 1.0 + double(1.0f / 8.0f)},    // a face that repeats a vertex: bone 1
    };
    for (const Case& c : cases) EXPECT_EQ(mesh.ComputeBoneAddCost(c.face, c.piece, c.limit), c.cost) << c.face;

    // The fraction stays below 1, so a face with fewer new bones always costs less.
    s.bones.resize(20000);
    s.influences[s.influenceOffsets[4]].bone = 19999;
    EXPECT_EQ(mesh.ComputeBoneAddCost(2, {3}, 12), 1.0 + double(0.9999f));
}
