/*
 * Builds the collectable meshes, their sounds and a walking creature in code and writes them under
 * the data folder. A shape function fills one Solid per animation frame; WriteAnimatedMesh calls
 * it for frame 0, the rest pose, then for the frames of the tracks in order, and takes faces and
 * colours from frame 0 and just the positions from the others. TrackTable numbers the frames in
 * that same order, so the two must stay in step. Collectables get their motion from PickupPose,
 * the creature from PoseOf feeding Body. WritePickups runs the three writers even after a failure
 * and reports whether all of them succeeded.
 */
#include "tools/datakit/Pickups.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/XForm.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/NodeAnimState.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "game/skaters/Creature.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "tools/datakit/PieceMesh.h"
#include "tools/datakit/Sounds.h"

namespace datakit {
namespace {

constexpr float kPi = 3.14159265f;

struct Colour {
    uint8_t r, g, b;
};

// One frame of a solid made of flat-shaded triangles. Every frame of a mesh is built by the same
// calls, so the triangles line up from frame to frame and only the positions move.
class Solid {
public:
    // Adds three points of its own, so neighbouring triangles share none. The points go in one
    // after another, which is why the other two indices are simply v + 1 and v + 2.
    void Triangle(const CVector3& a, const CVector3& b, const CVector3& c, Colour colour) {
        const uint16_t v = Point(a);
        Point(b), Point(c);
        Face(v, uint16_t(v + 1), uint16_t(v + 2), colour);
    }
    // Splits along the a-c diagonal, so the corners must run in order around a convex outline. Six
    // points are added, not four.
    void Quad(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& d, Colour colour) {
        Triangle(a, b, c, colour);
        Triangle(a, c, d, colour);
    }
    // A box lo..hi in the frame of the placement; its eight corners are shared by its faces.
    void Box(const CXForm& at, const CVector3& lo, const CVector3& hi, Colour colour) {
        // Bit 0 of a corner's number picks hi.x, bit 1 hi.y and bit 2 hi.z, so corner 5 is (hi.x,
        // lo.y, hi.z).
        uint16_t v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = Point(at.TransformPoint({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}));
        // The faces in turn are -z, +z, -y, +y, -x and +x, wound counter-clockwise seen from
        // outside. This needs lo below hi on each axis, since a swapped pair mirrors the box and
        // turns its faces inward.
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& q : quads) {
            Face(v[q[0]], v[q[1]], v[q[2]], colour);
            Face(v[q[0]], v[q[2]], v[q[3]], colour);
        }
    }
    // Indices are 16 bits, so a frame can hold at most 65536 points before they wrap. A box uses
    // 8, a disc of 20 sides 240.
    uint16_t Point(const CVector3& p) {
        points.push_back(p);
        return uint16_t(points.size() - 1);
    }
    // Takes points that are already stored, which lets Box share its corners. One colour goes in
    // for every three indices, and WriteAnimatedMesh relies on that ratio.
    void Face(uint16_t a, uint16_t b, uint16_t c, Colour colour) {
        indices.insert(indices.end(), {a, b, c});
        colours.push_back(colour);
    }
    // A disc of the radius and thickness standing upright, its faces toward +y and -y.
    void Disc(const CXForm& at, float radius, float thickness, int sides, Colour face, Colour rim) {
        // Places both edges in one run around the rim, then closes the solid with a triangle per
        // side on either face and a quad between them: 20 sides make 20 * 4 = 80 triangles.
        std::vector<CVector3> front, back;
        for (int i = 0; i < sides; ++i) {
            const float a = 2.0f * kPi * float(i) / float(sides);
            const float x = radius * std::cos(a), z = radius * std::sin(a);
            front.push_back(at.TransformPoint({x, thickness * 0.5f, z}));
            back.push_back(at.TransformPoint({x, -thickness * 0.5f, z}));
        }
        const CVector3 f0 = at.TransformPoint({0, thickness * 0.5f, 0}), b0 = at.TransformPoint({0, -thickness * 0.5f, 0});
        for (int i = 0; i < sides; ++i) {
            // The last side joins back to corner 0 itself instead of a second point at a full
            // turn, so rounding leaves no gap.
            const int j = (i + 1) % sides;
            // The angle runs from +x toward +z, which is clockwise seen from +y. The front
            // therefore takes j before i, and the back i before j.
            Triangle(f0, front[size_t(j)], front[size_t(i)], face);
            Triangle(b0, back[size_t(i)], back[size_t(j)], face);
            Quad(front[size_t(i)], front[size_t(j)], back[size_t(j)], back[size_t(i)], rim);
        }
    }
    // A cut stone: a crown of facets over a pointed pavilion, alternately lit and dark.
    void Gem(const CXForm& at, float radius, float crown, float pavilion, Colour light, Colour dark) {
        // The stone's axis is local z. The number of sides must be even, or the first and last
        // facets would get the same colour side by side.
        const int sides = 8;
        const CVector3 top = at.TransformPoint({0, 0, crown}), tip = at.TransformPoint({0, 0, -pavilion});
        std::vector<CVector3> girdle;
        for (int i = 0; i < sides; ++i) {
            const float a = 2.0f * kPi * float(i) / float(sides);
            girdle.push_back(at.TransformPoint({radius * std::cos(a), radius * std::sin(a), 0}));
        }
        for (int i = 0; i < sides; ++i) {
            const int j = (i + 1) % sides;
            // The colour test is reversed for the lower half, so the two facets that meet at a
            // girdle edge differ too.
            Triangle(top, girdle[size_t(i)], girdle[size_t(j)], i % 2 ? light : dark);
            Triangle(tip, girdle[size_t(j)], girdle[size_t(i)], i % 2 ? dark : light);
        }
    }

    std::vector<CVector3> points;
    std::vector<uint16_t> indices;  // counter-clockwise seen from outside
    std::vector<Colour> colours;    // one per face
};

using ShapeAt = std::function<void(Solid&, uint32_t frame)>;

// One named animation: frames is how many mesh frames it owns, seconds how long they take
// together. TrackTable divides by seconds, so it must not be zero.
struct Track {
    std::string name;
    uint32_t frames;
    float seconds;
    bool loops;
};

// Writes the count and then one record per track, with the frame ranges laid end to end after the
// rest pose. The collectables' "pickup", 12 frames in 0.5 s, becomes first frame 1, 12 frames, 24
// frames per second, 0.5 s and 2 passes per second. The order and width of the fields are the
// stored layout, so a change here must match whatever reads the table.
std::vector<uint8_t> TrackTable(const std::vector<Track>& tracks) {
    platform::ByteWriter table;
    table.U32(uint32_t(tracks.size()));
    uint32_t first = 1;  // frame 0 is the rest pose
    for (const Track& t : tracks) {
        table.FixedString(t.name, sizeof AnimTrack::name);
        table.U32(AnimTrackType::MeshFrames);
        table.U32(t.loops ? 1u : 0u);
        table.U32(first);
        table.U32(t.frames);
        table.F32(float(t.frames) / t.seconds);
        table.F32(t.seconds);
        table.F32(1.0f / t.seconds);
        table.U32(0);
        first += t.frames;
    }
    return table.Take();
}

// Frame 0, then every track's frames, as one vertex-animated mesh; the extra points are its
// placements.
bool WriteAnimatedMesh(const std::string& path, const char* name, const ShapeAt& shape, const std::vector<Track>& tracks,
                       const std::vector<MeshAttachPoint>& extra) {
    // Starts at one for the rest pose, so a mesh without tracks has just frame 0.
    uint32_t frameCount = 1;
    for (const Track& t : tracks) frameCount += t.frames;
    std::vector<Solid> frames(frameCount);
    // The shape must add the same points and faces whatever the frame, since nothing below
    // compares the counts.
    for (uint32_t f = 0; f < frameCount; ++f) shape(frames[f], f);
    const Solid& rest = frames[0];
    const uint32_t V = uint32_t(rest.points.size()), F = uint32_t(rest.indices.size() / 3);
    // One material per colour; the world's lights shade the faces, so the corners stay white.
    std::vector<Colour> colours;
    // The material slot of each face. It is taken before a new colour is appended, when the end
    // position already equals the index that colour will get: faces in red, blue, red give slots
    // 0, 1, 0.
    std::vector<uint32_t> slotOf;
    for (uint32_t f = 0; f < F; ++f) {
        const Colour c = rest.colours[f];
        auto it = std::find_if(colours.begin(), colours.end(),
                               [&](const Colour& o) { return o.r == c.r && o.g == c.g && o.b == c.b; });
        slotOf.push_back(uint32_t(it - colours.begin()));
        if (it == colours.end()) colours.push_back(c);
    }
    // A shape without faces still gets one slot.
    if (colours.empty()) colours.push_back({255, 255, 255});
    const uint32_t slots = uint32_t(colours.size());
    ShadedMesh mesh;
    mesh.CreateProcedural(name, V, F, slots, slots, 4, frameCount);
    mesh.vertices = rest.points;
    if (frameCount > 1) {
        // Holds the points of frame 0 first, then those of the following frames, V apiece: the
        // coin has 300 points and 13 frames, so 3900 positions. The clear keeps earlier contents
        // from standing in front and shifting them.
        mesh.framePositions.clear();
        for (const Solid& s : frames) mesh.framePositions.insert(mesh.framePositions.end(), s.points.begin(), s.points.end());
    }
    // The four corners of the texture, shared by the whole mesh; a triangle uses the first three.
    mesh.textureCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    mesh.faceIndices.clear();
    mesh.faces.clear();
    for (uint32_t f = 0; f < F; ++f) {
        const uint16_t* corner = &rest.indices[size_t(f) * 3];
        MeshFace face;
        face.materialSlot = slotOf[f];
        // Mesh faces run clockwise seen from their front.
        const uint32_t order[3] = {0, 2, 1};
        for (int k = 0; k < 3; ++k) {
            mesh.faceIndices.push_back(corner[order[k]]);
            face.corners[k].textureCoord = uint32_t(k);
            face.corners[k].colour = CColor(255, 255, 255, 255);
        }
        mesh.faces.push_back(face);
    }
    // The track table travels inside the mesh as the data of an attach point, and is left out for
    // a still mesh such as the trophy.
    if (!tracks.empty()) {
        MeshAttachPoint set;
        set.id = CMeshInstance::kAnimationSetId;
        const std::vector<uint8_t> table = TrackTable(tracks);
        set.SetBlob(table.data(), uint32_t(table.size()));
        mesh.AddAttachPoint(set);
    }
    for (const MeshAttachPoint& p : extra) mesh.AddAttachPoint(p);
    // Slot k is painted from colours[k], the order slotOf counted in, so the colours must not be
    // sorted or thinned out in between.
    for (uint32_t k = 0; k < slots; ++k)
        mesh.textureObjects[k] = mesh.textures[k] = PaintedGrain({colours[k].r, colours[k].g, colours[k].b});
    return DeriveAndSaveMesh(mesh, path);
}

// ---- Collectables ----------------------------------------------------------------------------

constexpr float kFloatHeight = 0.8f;
// PickupPose and the "pickup" track both take their length from here, so the track's last frame
// lands exactly on u = 1.
constexpr uint32_t kPickupFrames = 12;

// Taken: the collectable springs up, spins a full turn and shrinks away in half a second.
CXForm PickupPose(uint32_t frame) {
    if (frame == 0) return CXForm(CVector3(0, 0, kFloatHeight));
    // Frame 6 gives u = 0.5: half a turn, scale 0.75 and a height of 0.8 + 1.2 * 0.707 = 1.65.
    // Frame 12 gives a full turn, scale 0.05 and a height of 2.0.
    const float u = float(frame) / float(kPickupFrames);
    CXForm t;
    t.RotateLocalZ(2.0f * kPi * u);
    // The shrinking starts slowly and speeds up. The floor of 0.05 keeps the last frame, where 1 -
    // u * u is zero, from collapsing the mesh to a point.
    const float scale = std::max(0.05f, 1.0f - u * u);
    // Scaling the rows changes the rotation part; the translation is set afterwards and so is not
    // shrunk.
    for (CVector3& r : t.row) r *= scale;
    t.translation = CVector3(0, 0, kFloatHeight + 1.2f * std::sin(u * kPi * 0.5f));
    return t;
}

// Draws the same body under the pose of each frame, so a collectable needs no animation code of
// its own. The body has to place its geometry through the given transform, or that part would stay
// still while the rest flies off. The mesh has 13 frames: the rest pose and the 12 of a track that
// plays once.
bool WriteCollectable(const std::string& path, const char* name, const std::function<void(Solid&, const CXForm&)>& body,
                      const std::vector<MeshAttachPoint>& extra = {}) {
    return WriteAnimatedMesh(
        path, name, [&](Solid& s, uint32_t f) { body(s, PickupPose(f)); },
        {{"pickup", kPickupFrames, 0.5f, false}}, extra);
}

// A collision sphere marker (attach point 2, its radius in the data): what a flag is touched by,
// since the flag challenge takes its pick-ups' spheres from the mesh.
MeshAttachPoint SphereMarker(const CVector3& centre, float radius) {
    MeshAttachPoint p;
    p.id = 2;
    p.xform.translation = centre;
    p.SetBlob(&radius, sizeof radius);
    return p;
}

void Coin(Solid& s, const CXForm& at, Colour face, Colour rim, Colour emblem) {
    // The disc is 0.07 thick, so its faces lie 0.035 from the middle. The star at 0.045 stands
    // 0.01 clear of them, which keeps the two surfaces from flickering through each other.
    s.Disc(at, 0.32f, 0.07f, 20, face, rim);
    // A raised star on both faces.
    for (float side : {1.0f, -1.0f}) {
        const CVector3 c = at.TransformPoint({0, side * 0.045f, 0});
        for (int i = 0; i < 5; ++i) {
            // The angle a is the star's tip, and b and p, 36 degrees to either side, are the
            // notches next to it. The first tip is at 90 degrees, straight up along z, and the
            // others follow in steps of 72.
            const float a = 2.0f * kPi * float(i) / 5.0f + kPi * 0.5f, b = a + 2.0f * kPi / 10.0f,
                        p = a - 2.0f * kPi / 10.0f;
            // An arm is two triangles that meet along the line from the centre to the tip, with
            // the tip at radius 0.2 and the notches at 0.08.
            const CVector3 tip = at.TransformPoint({0.2f * std::cos(a), side * 0.045f, 0.2f * std::sin(a)});
            const CVector3 l = at.TransformPoint({0.08f * std::cos(b), side * 0.045f, 0.08f * std::sin(b)});
            const CVector3 r = at.TransformPoint({0.08f * std::cos(p), side * 0.045f, 0.08f * std::sin(p)});
            if (side > 0)
                s.Triangle(c, r, tip, emblem), s.Triangle(c, tip, l, emblem);
            else
                s.Triangle(c, tip, r, emblem), s.Triangle(c, l, tip, emblem);
        }
    }
}

// The layers are stacked toward +y: the case ends at 0.06, the dial fills 0.06 to 0.07 and the
// hands 0.07 to 0.08. Changing one thickness means moving the layers in front of it.
void Stopwatch(Solid& s, const CXForm& at) {
    s.Disc(at, 0.3f, 0.12f, 20, {70, 140, 230}, {40, 90, 180});
    CXForm face = at;
    // The offset goes through the transform, so the dial turns and shrinks with the case. Adding
    // 0.065 to the translation directly would leave it behind during the flourish.
    face.translation = at.TransformPoint({0, 0.065f, 0});
    s.Disc(face, 0.23f, 0.01f, 20, {245, 245, 250}, {200, 200, 210});
    s.Box(at, {-0.04f, -0.04f, 0.3f}, {0.04f, 0.04f, 0.4f}, {220, 220, 230});   // crown
    s.Box(at, {-0.015f, 0.07f, -0.01f}, {0.015f, 0.08f, 0.17f}, {30, 30, 40});  // minute hand
    s.Box(at, {-0.01f, 0.07f, -0.015f}, {0.12f, 0.08f, 0.015f}, {200, 40, 40});  // second hand
}

// The first band is the top one, or the one next to the pole when vertical is set.
struct FlagDesign {
    const char* file;
    Colour bands[3];
    bool vertical;  // bands side by side rather than stacked
};

// A flag stands on the ground and is taller than a rider, so it is seen from across the park.
void Flag(Solid& s, const CXForm& at, const FlagDesign& d) {
    // The pose lifts the shape by kFloatHeight, so a foot at -kFloatHeight stands on the ground at
    // rest, and the top of the pole comes to 2.8.
    s.Box(at, {-0.05f, -0.05f, -kFloatHeight}, {0.05f, 0.05f, 2.0f}, {230, 230, 236});  // pole
    s.Box(at, {-0.09f, -0.09f, 2.0f}, {0.09f, 0.09f, 2.16f}, {240, 200, 60});           // knob
    const float x0 = 0.05f, length = 1.15f, top = 1.95f, height = 0.72f;
    for (int k = 0; k < 3; ++k) {
        // Band k covers the fraction a to b of the cloth. For k = 0 that is z from 1.71 to 1.95
        // when stacked, or x from 0.05 to 0.43 side by side. Heights count down from the top, so
        // the lower corner takes b and the upper one a, which keeps lo below hi for Box.
        const float a = float(k) / 3.0f, b = float(k + 1) / 3.0f;
        const CVector3 lo = d.vertical ? CVector3(x0 + length * a, -0.01f, top - height)
                                       : CVector3(x0, -0.01f, top - height * b);
        const CVector3 hi = d.vertical ? CVector3(x0 + length * b, 0.01f, top) : CVector3(x0 + length, 0.01f, top - height * a);
        s.Box(at, lo, hi, d.bands[k]);
    }
}

// The finish trophy: a gold cup with handles on a dark plinth, tall enough to find from afar.
void Trophy(Solid& s) {
    // Placed without a pose and standing on z = 0, since the trophy has no flourish and does not
    // float.
    const CXForm at;
    const Colour gold{250, 200, 50}, shade{200, 150, 30}, plinth{70, 45, 35}, plate{230, 230, 236};
    s.Box(at, {-0.45f, -0.45f, 0.0f}, {0.45f, 0.45f, 0.35f}, plinth);
    s.Box(at, {-0.3f, -0.3f, 0.35f}, {0.3f, 0.3f, 0.45f}, plinth);
    // Stands 0.01 out from the plinth's -y side, so it is not hidden inside it.
    s.Box(at, {-0.2f, -0.46f, 0.1f}, {0.2f, -0.45f, 0.25f}, plate);
    s.Box(at, {-0.08f, -0.08f, 0.45f}, {0.08f, 0.08f, 0.9f}, gold);
    // The cup widens from its foot to its rim in eight sides.
    constexpr int kSides = 8;
    const float z0 = 0.9f, z1 = 1.6f, r0 = 0.12f, r1 = 0.38f;
    for (int i = 0; i < kSides; ++i) {
        // Side 0 runs from 0 to 45 degrees, so its first corners are (0.12, 0, 0.9) at the foot
        // and (0.38, 0, 1.6) at the rim.
        const float a = 2.0f * kPi * float(i) / float(kSides), b = 2.0f * kPi * float(i + 1) / float(kSides);
        const CVector3 lo0(r0 * std::cos(a), r0 * std::sin(a), z0), lo1(r0 * std::cos(b), r0 * std::sin(b), z0);
        const CVector3 hi0(r1 * std::cos(a), r1 * std::sin(a), z1), hi1(r1 * std::cos(b), r1 * std::sin(b), z1);
        const Colour c = i % 2 ? gold : shade;
        // The cup is open at the top, so its wall is made twice with opposite windings and has a
        // front from within as well.
        s.Quad(lo0, lo1, hi1, hi0, c);
        s.Quad(hi0, hi1, lo1, lo0, c);  // the inside
        s.Triangle(CVector3(0, 0, z0), lo1, lo0, shade);
    }
    for (float side : {1.0f, -1.0f}) {
        s.Box(at, {side * 0.36f - 0.04f, -0.03f, 1.1f}, {side * 0.36f + 0.04f + side * 0.14f, 0.03f, 1.16f}, gold);
        s.Box(at, {side * 0.5f - 0.04f, -0.03f, 1.1f}, {side * 0.5f + 0.04f, 0.03f, 1.5f}, gold);
    }
}

bool WriteCollectables(const std::string& data) {
    const std::string objects = data + "/objects";
    // The inner folder is tried after its parent succeeded. From here on, &= still runs its
    // right-hand side after a failure, so one bad file does not keep the others from being
    // written.
    bool ok = platform::CreateDirectory(objects) && platform::CreateDirectory(objects + "/flags");
    ok &= WriteCollectable(objects + "/coin.mesh", "coin", [](Solid& s, const CXForm& at) {
        Coin(s, at, {250, 205, 60}, {200, 150, 30}, {255, 240, 150});
    });
    ok &= WriteCollectable(objects + "/coinred.mesh", "coinred", [](Solid& s, const CXForm& at) {
        Coin(s, at, {225, 50, 45}, {160, 25, 25}, {255, 215, 90});
    });
    ok &= WriteCollectable(objects + "/watch.mesh", "watch", Stopwatch);
    ok &= WriteCollectable(objects + "/JewelA.mesh", "JewelA", [](Solid& s, const CXForm& at) {
        s.Gem(at, 0.28f, 0.14f, 0.36f, {120, 255, 170}, {20, 150, 90});
    });
    static const FlagDesign kFlags[] = {
        {"california", {{30, 60, 160}, {250, 200, 50}, {30, 60, 160}}, false},
        {"mayan", {{40, 140, 80}, {230, 180, 60}, {150, 70, 40}}, false},
        {"china", {{215, 40, 35}, {250, 220, 60}, {215, 40, 35}}, false},
        {"russia", {{245, 245, 245}, {40, 80, 190}, {210, 40, 40}}, false},
        {"france", {{40, 70, 180}, {245, 245, 245}, {220, 45, 50}}, true},
        {"rome", {{150, 20, 40}, {235, 190, 70}, {150, 20, 40}}, true},
        {"newyork", {{30, 40, 110}, {245, 245, 245}, {240, 130, 40}}, false},
    };
    // The two spheres are centred on the pole and overlap, one covering heights -0.7 to 1.7 and
    // the other 0.8 to 2.8. Together they reach from the ground to the top of the pole at rest.
    for (const FlagDesign& d : kFlags)
        ok &= WriteCollectable(objects + "/flags/" + d.file + ".mesh", d.file,
                               [&d](Solid& s, const CXForm& at) { Flag(s, at, d); },
                               {SphereMarker({0, 0, 0.5f}, 1.2f), SphereMarker({0, 0, 1.8f}, 1.0f)});
    // With no tracks there is a single frame, so the frame number is ignored.
    ok &= WriteAnimatedMesh(objects + "/trophy.mesh", "trophy", [](Solid& s, uint32_t) { Trophy(s); }, {}, {});
    return ok;
}

// Two detuned square waves low down, beating against each other, cut off sharply.
std::vector<float> Buzzer() {
    constexpr double kSeconds = 0.9;
    std::vector<float> out(size_t(kSeconds * kSampleRate));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kSampleRate;
        // The sign of a sine makes the square wave. At 110 and 116.5 Hz the two drift in and out
        // of step 6.5 times a second: where the signs agree the sum is 2 or -2, where they differ
        // it is 0. Scaled by 0.22, the peak is 0.44.
        const double a = std::sin(2.0 * 3.14159265 * 110.0 * t) >= 0.0 ? 1.0 : -1.0;
        const double b = std::sin(2.0 * 3.14159265 * 116.5 * t) >= 0.0 ? 1.0 : -1.0;
        // Fades in over the first 1/80 s and out over the last 1/30 s, which keeps the ends from
        // clicking.
        const double envelope = std::min(1.0, t * 80.0) * std::min(1.0, (kSeconds - t) * 30.0);
        out[i] = float(0.22 * (a + b) * envelope);
    }
    return out;
}

bool WritePickupSounds(const std::string& data) {
    const std::string folder = data + "/sounds/skating";
    // The parent folder comes first, as the inner one needs it. A sound that fails still lets the
    // following ones be written.
    bool ok = platform::CreateDirectory(data + "/sounds") && platform::CreateDirectory(folder);
    ok &= WriteWave(folder + "/coin.wav", Melody({{1318.5, 0.07}, {1975.5, 0.22}}, 0.5), kSampleRate);
    ok &= WriteWave(folder + "/coin_red.wav", Melody({{1046.5, 0.06}, {1318.5, 0.06}, {1568.0, 0.06}, {2093.0, 0.25}}, 0.5),
                    kSampleRate);
    ok &= WriteWave(folder + "/coin_blue.wav", Melody({{880.0, 0.08}, {1174.7, 0.08}, {880.0, 0.08}, {1760.0, 0.3}}, 0.45),
                    kSampleRate);
    ok &= WriteWave(folder + "/diamond.wav",
                    Melody({{1568.0, 0.05}, {2093.0, 0.05}, {2637.0, 0.05}, {3136.0, 0.05}, {4186.0, 0.3}}, 0.4),
                    kSampleRate);
    // The run's clock: a two-tone call at twenty seconds, a short high beep per second at the
    // end, and a low rasping buzzer when the time is up.
    ok &= WriteWave(folder + "/twenty_second_timer.wav",
                    Melody({{987.8, 0.1}, {1318.5, 0.1}, {987.8, 0.1}, {1318.5, 0.28}}, 0.45), kSampleRate);
    ok &= WriteWave(folder + "/five_second_beep.wav", Blip(1760.0, 1760.0, 0.14, 0.5), kSampleRate);
    ok &= WriteWave(folder + "/buzzer.wav", Buzzer(), kSampleRate);
    ok &= WriteWave(folder + "/flag.wav", Melody({{523.3, 0.12}, {659.3, 0.12}, {784.0, 0.12}, {1046.5, 0.45}}, 0.5),
                    kSampleRate);
    return ok;
}

// ---- The creature ----------------------------------------------------------------------------

// How the body stands in one frame: swings in radians, the hips' drop, offsets in metres.
struct BodyPose {
    // The zero defaults are the standing rest pose. Frame 0 of the creature is a plain BodyPose,
    // and PoseOf sets just what an animation moves.
    float legL = 0, legR = 0, armL = 0, armR = 0;  // forward swing about the hip or shoulder
    float armOutL = 0, armOutR = 0;                // raised sideways
    float crouch = 0;                              // 0 standing .. 1 squatting
    float lean = 0;                                // forward tilt of the upper body
    float tilt = 0;                                // sideways tilt, to the left positive
    float roll = 0;                                // whole body about the forward axis
    float side = 0, hop = 0;                       // sideways and upward offsets
    float head = 0;                                // head turn, to the left positive
};

const Colour kSkin{232, 186, 150}, kShirt{60, 150, 110}, kTrousers{60, 62, 90}, kShoes{40, 36, 34}, kHair{70, 45, 30};

// Draws the figure as 13 boxes, so 104 points and 156 triangles whatever the pose. Nothing may be
// added or left out depending on p, or the frames would no longer line up in WriteAnimatedMesh.
void Body(Solid& s, const BodyPose& p) {
    // The body looks along +x with its left toward +y. The root lies at ground level between the
    // feet, so a roll turns the figure about that point, not about its middle.
    CXForm root;
    root.translation = CVector3(0, p.side, p.hop);
    root.RotateLocalX(p.roll);
    // At a full crouch the hip comes down from 0.85 to 0.40.
    const float legLength = 0.85f, drop = 0.45f * p.crouch;
    const CVector3 hip = root.TransformPoint({0, 0, legLength - drop});
    // Legs bend at the hips when crouching; each is one box with its shoe.
    for (int side = 0; side < 2; ++side) {
        const float y = side ? -0.1f : 0.1f, swing = side ? p.legR : p.legL;
        CXForm leg = root;
        leg.translation = root.TransformPoint({0, y, legLength - drop});
        leg.RotateLocalY(swing - 0.9f * p.crouch);
        // A crouching leg shortens by just 0.6 of the drop because it is tilted as well: at crouch
        // 1 it is 0.85 - 0.27 = 0.58 long, and tilted by 0.9 rad it covers about 0.36 of the 0.40
        // below the hip.
        const float reach = legLength - drop * 0.6f;
        s.Box(leg, {-0.07f, -0.07f, -reach}, {0.07f, 0.07f, 0}, kTrousers);
        s.Box(leg, {-0.08f, -0.08f, -reach - 0.06f}, {0.16f, 0.08f, -reach}, kShoes);
    }
    // The torso starts from the root, and the arms and head from the torso, so a lean or tilt
    // carries them along while the legs stay put.
    CXForm torso = root;
    torso.translation = hip;
    torso.RotateLocalX(p.tilt);
    torso.RotateLocalY(p.lean + 0.5f * p.crouch);
    s.Box(torso, {-0.11f, -0.18f, 0}, {0.11f, 0.18f, 0.55f}, kShirt);
    for (int side = 0; side < 2; ++side) {
        const float y = side ? -0.24f : 0.24f;
        CXForm arm = torso;
        arm.translation = torso.TransformPoint({0, y, 0.52f});
        // The right side takes the opposite sign, so a positive value raises both arms away from
        // the body. The swing follows and turns about the axis of the arm as already raised, so
        // swapping the two calls would change the poses.
        arm.RotateLocalX(side ? -(p.armOutR) : p.armOutL);
        arm.RotateLocalY(side ? p.armR : p.armL);
        s.Box(arm, {-0.05f, -0.05f, -0.5f}, {0.05f, 0.05f, 0}, kShirt);
        s.Box(arm, {-0.055f, -0.055f, -0.6f}, {0.055f, 0.055f, -0.5f}, kSkin);
    }
    CXForm head = torso;
    head.translation = torso.TransformPoint({0, 0, 0.6f});
    // Turns about the torso's own upward axis, so the head stays in line with a leaning body.
    head.RotateLocalZ(p.head);
    s.Box(head, {-0.11f, -0.1f, 0}, {0.11f, 0.1f, 0.24f}, kSkin);
    s.Box(head, {-0.12f, -0.11f, 0.2f}, {0.08f, 0.11f, 0.28f}, kHair);
    s.Box(head, {0.11f, -0.07f, 0.1f}, {0.13f, -0.03f, 0.14f}, kShoes);  // eyes, looking along +x
    s.Box(head, {0.11f, 0.03f, 0.1f}, {0.13f, 0.07f, 0.14f}, kShoes);
}

// Finds part anywhere in name, ignoring case, so "back" is found in "backward" and in "runback"
// alike. The == tests used beside it are exact and do mind the case, and mixing the two up changes
// which animations a rule reaches.
bool Has(const std::string& name, const char* part) {
    std::string a = name, b = part;
    // The cast matters because tolower is undefined for negative values, which a plain char may
    // hold.
    for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
    return a.find(b) != std::string::npos;
}

// The pose of a named animation u of the way through it.
BodyPose PoseOf(const std::string& n, float u) {
    // The tests below are not exclusive: a name may match several, and a later one overwrites what
    // an earlier one set, so their order is part of the result. A name that matches none keeps the
    // rest pose.
    BodyPose p;
    // The first curve swings both ways and is back at 0 when u reaches 1, so loops close without a
    // jump. The second rises to 1 in the middle and returns, for motions that end where they
    // began.
    const float cycle = std::sin(2.0f * kPi * u), there = std::sin(kPi * u);
    // Plain "crouch" matches here too, but its own ramp from 0 to 1 replaces the value further
    // down.
    const bool crouched = Has(n, "crouch") && !Has(n, "getup");
    if (crouched) p.crouch = 1.0f;
    if (Has(n, "idle")) {
        p.armL = p.armR = 0.05f * cycle;
        p.lean = 0.03f * cycle;
    }
    // The arms swing against the leg of their own side at 0.8 of its amount, and a negative amount
    // runs the legs the other way round. For "runforward" at u = 1/6 the cycle is 0.87, which
    // gives legs of 0.69 and -0.69 and a hop of 0.035.
    auto stride = [&](float amount, float lean) {
        p.legL = amount * cycle, p.legR = -amount * cycle;
        p.armL = -0.8f * amount * cycle, p.armR = 0.8f * amount * cycle;
        p.hop = 0.04f * std::fabs(cycle);
        p.lean = lean;
    };
    if (n == "forward" || n == "backward") stride(n == "forward" ? 0.5f : -0.35f, 0.05f);
    if (n == "runforward" || n == "runback") stride(n == "runforward" ? 0.8f : -0.5f, n == "runforward" ? 0.3f : -0.05f);
    if (Has(n, "sneak")) {
        stride(Has(n, "back") ? -0.3f : 0.3f, 0.25f);
        p.crouch = 0.35f;
    }
    // Replaces the legs that a sneaking stride has just set but keeps its arms, hop and lean. A
    // name without "left" counts as right, here and in the turn, roll, peek and look cases.
    if (Has(n, "strafe")) {
        const float dir = Has(n, "left") ? 1.0f : -1.0f;
        p.legL = 0.25f * std::fabs(cycle), p.legR = 0.25f * std::fabs(cycle);
        p.tilt = 0.12f * dir;
        p.side = 0.06f * dir * cycle;
        if (Has(n, "sneak")) p.crouch = 0.35f;
    }
    if (Has(n, "turn")) {
        const float dir = Has(n, "left") ? 1.0f : -1.0f;
        p.head = 0.3f * dir;
        p.legL = 0.2f * cycle, p.legR = -0.2f * cycle;
    }
    // The two ramps mirror each other, so the end of "crouch" meets the start of "getup".
    if (n == "crouch") p.crouch = u;
    if (n == "getup") p.crouch = 1.0f - u;
    if (Has(n, "roll")) {
        const float dir = Has(n, "left") ? 1.0f : -1.0f;
        p.crouch = 1.0f;
        // Makes one full turn as u goes from 0 to 1, while the squatting body shifts by 0.4 toward
        // dir.
        p.roll = -2.0f * kPi * u * dir;
        p.side = 0.4f * dir * u;
    }
    if (n == "jump" || n == "jumpstand") {
        p.crouch = 0.6f * (1.0f - u);
        p.armOutL = p.armOutR = 1.2f * u;
        if (n == "jump") p.legL = 0.6f * u, p.legR = -0.3f * u;
    }
    if (n == "fall" || n == "fallstand") {
        p.armOutL = p.armOutR = 1.3f + 0.2f * cycle;
        p.legL = 0.2f * cycle, p.legR = -0.2f * cycle;
    }
    if (n == "land" || n == "landstand") p.crouch = 0.6f * there;
    if (Has(n, "peek")) {
        const float dir = Has(n, "left") ? 1.0f : -1.0f;
        // How far the lean has gone: full for the idle, 1 down to 0 for a name with "out", and 0
        // up to 1 for the others, so the three can follow one another without a jump.
        const float out = Has(n, "idle") ? 1.0f : Has(n, "out") ? 1.0f - u : u;
        p.tilt = 0.45f * dir * out;
        p.head = 0.2f * dir * out;
    }
    if (Has(n, "hit")) {
        p.lean = -0.35f * there;
        p.armOutL = p.armOutR = 0.6f * there;
        if (Has(n, "head")) p.head = 0.4f * there;
        if (Has(n, "armleft")) p.armOutL = 1.2f * there;
        if (Has(n, "armright")) p.armOutR = 1.2f * there;
        // The larger value is kept, so a figure that is already crouching does not rise when its
        // leg is hit.
        if (Has(n, "leg")) p.crouch = std::max(p.crouch, 0.4f * there);
    }
    // Has to follow the hit case, so that a hit while surrendering leaves both arms up at 2.8.
    if (Has(n, "surrender")) {
        p.armOutL = p.armOutR = 2.8f;
        if (Has(n, "hit")) p.lean = -0.3f * there;
    }
    if (n == "throw") {
        // Passes -2.6 + 0.6 = -2.0 in the middle and ends at 1.2, so the arm does not return to
        // rest within the animation.
        p.armR = -2.6f * there + 1.2f * u;
        p.lean = 0.2f * there;
        p.legL = 0.3f * there;
    }
    if (Has(n, "look")) p.head = (Has(n, "left") ? 1.0f : -1.0f) * 1.0f * there;
    return p;
}

// Tracks come in the order of kCreatureAnimationNames with six frames apiece, so track t, counted
// from 0, starts at mesh frame 1 + 6 * t.
std::vector<Track> CreatureTracks() {
    std::vector<Track> tracks;
    for (const char* name : kCreatureAnimationNames) {
        const std::string n = name;
        const bool loops = Has(n, "idle") || Has(n, "forward") || Has(n, "back") || Has(n, "strafe") ||
                           Has(n, "turn") || n == "fall" || n == "fallstand";
        // Later tests win over earlier ones: "runforward" loops and so starts at 1.0 s, then drops
        // to 0.6 s, which makes 10 frames per second.
        float seconds = loops ? 1.0f : 0.7f;
        if (Has(n, "run")) seconds = 0.6f;
        if (Has(n, "roll")) seconds = 0.8f;
        if (n == "land" || n == "landstand" || Has(n, "hit")) seconds = 0.5f;
        if (Has(n, "look")) seconds = 1.2f;
        tracks.push_back({n, 6, seconds, loops});
    }
    return tracks;
}

bool WriteCreature(const std::string& data) {
    const std::string folder = data + "/objects/creature";
    if (!platform::CreateDirectory(data + "/objects") || !platform::CreateDirectory(folder)) return false;
    const std::vector<Track> tracks = CreatureTracks();
    // Which track and how far through it each frame lies.
    std::vector<std::pair<size_t, float>> frameOf{{0, -1.0f}};
    // Fills the frames in the order TrackTable hands them out, behind the entry for frame 0, whose
    // -1 marks the rest pose. A loop divides by 6 and stops at u = 5/6, because the frame that
    // follows is its first again; a track that plays once divides by 5 and ends on u = 1. Such a
    // track needs at least two frames, or the division is by zero.
    for (size_t t = 0; t < tracks.size(); ++t)
        for (uint32_t f = 0; f < tracks[t].frames; ++f)
            frameOf.emplace_back(t, float(f) / float(tracks[t].loops ? tracks[t].frames : tracks[t].frames - 1));
    auto shape = [&](Solid& s, uint32_t frame) {
        const auto [track, u] = frameOf[frame];
        Body(s, u < 0.0f ? BodyPose() : PoseOf(tracks[track].name, u));
    };
    auto point = [](uint32_t id, const CVector3& at, const void* blob = nullptr, uint32_t size = 0) {
        MeshAttachPoint p;
        p.id = id;
        p.xform.translation = at;
        if (blob) p.SetBlob(blob, size);
        return p;
    };
    // The lower sphere spans heights 0 to 0.9 and the upper one 0.85 to 1.55, so they overlap and
    // leave no gap. The eye point at 1.58 matches the eyes Body draws at 0.85 + 0.6 + 0.12 = 1.57.
    // These numbers are not derived from Body, so a change to its proportions has to be carried
    // over by hand.
    const float feet = 0.45f, chest = 0.35f;
    const std::vector<MeshAttachPoint> points = {
        point(2, {0, 0, 0.45f}, &feet, 4),  // the spheres the body collides with
        point(2, {0, 0, 1.2f}, &chest, 4),
        point(CCreature::kFootPoint, {0, 0, 0}),
        point(CCreature::kEyePoint, {0.1f, 0, 1.58f}),
        point(CCreature::kDeathEyePoint, {0.3f, 0, 0.3f}),
        point(CItemInventory::kMountPoint, {0.1f, -0.3f, 0.95f}),
    };
    return WriteAnimatedMesh(folder + "/creature.mesh", "creature", shape, tracks, points);
}

}  // namespace

bool WritePickups(const std::string& dataFolder) {
    bool ok = WriteCollectables(dataFolder);
    ok &= WritePickupSounds(dataFolder);
    ok &= WriteCreature(dataFolder);
    return ok;
}

}  // namespace datakit
