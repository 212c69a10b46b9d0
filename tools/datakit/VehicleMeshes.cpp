/*
 * Builds a drivable cart as a mesh file and synthesises the sounds it uses. Part gathers coloured
 * triangles and placements, and its Make turns them into a mesh. The physics settings travel
 * inside that mesh, each written to bytes and attached to a placement whose id tells what it is.
 * WriteCart makes the body first, hangs the wheels and arms on it as children, and only then
 * builds the vertex-buffer sections and saves. The paths in SoundTable must agree with the files
 * WriteCartSounds writes.
 */
#include "tools/datakit/VehicleMeshes.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/physics/RigidBodyDescription.h"
#include "engine/physics/VehicleDescription.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "tools/datakit/Sounds.h"

namespace datakit {
namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kWheelRadius = 0.28f;
constexpr float kTravel = 0.22f;
constexpr float kCartMass = 180.0f;

// A part drawn with flat, sun-shaded colours; its triangles are given counter-clockwise seen
// from outside and stored the other way round, as mesh faces run.
class Part {
public:
    // Keeps the pointer and not a copy, so the text must outlive the Part; Wheel and Arm hold
    // theirs in a local string for this.
    explicit Part(const char* partName) : name(partName) {}

    void Triangle(const CVector3& a, const CVector3& b, const CVector3& c, CColor colour) {
        CVector3 n = (b - a).Cross(c - a);
        n.Normalize();
        CVector3 sun(-0.35f, 0.45f, 0.82f);
        sun.Normalize();
        // A face turned away from the sun keeps half its colour, and one facing it gets all of it.
        // A face pointing straight along z has a shade of about 0.91, so red 200 becomes 182.
        const float shade = 0.5f + 0.5f * std::max(0.0f, n.Dot(sun));
        MeshFace face;
        for (MeshCorner& corner : face.corners)
            corner.colour = CColor(uint8_t(colour.red * shade), uint8_t(colour.green * shade), uint8_t(colour.blue * shade), 255);
        // Triangles share no vertices, so each adds three. The indices have 16 bits, which limits
        // a part to 65536 vertices.
        const uint16_t base = uint16_t(vertices.size());
        // Swapping b and c turns the order round for storage; the normal above was taken from the
        // order as given.
        vertices.insert(vertices.end(), {a, c, b});
        for (uint16_t k = 0; k < 3; ++k) indices.push_back(uint16_t(base + k));
        faces.push_back(face);
    }

    void Box(const CVector3& lo, const CVector3& hi, CColor colour) {
        CVector3 c[8];
        // The bits of the corner number choose the side: 1 for x, 2 for y and 4 for z. Corner 5 is
        // thus high x, low y, high z.
        for (int i = 0; i < 8; ++i) c[i] = {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
        // In pairs, the low and high faces of z, y and x, each counter-clockwise from outside.
        // This holds only while lo is below hi on every axis; otherwise the box turns inside out.
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& q : quads) {
            Triangle(c[q[0]], c[q[1]], c[q[2]], colour);
            Triangle(c[q[0]], c[q[2]], c[q[3]], colour);
        }
    }

    // A closed cylinder along y between y0 and y1, around (x, z).
    void CylinderY(float x, float z, float radius, float y0, float y1, int sides, CColor side, CColor cap) {
        // Each side adds four triangles, two for the wall and one for each cap, so 14 sides make
        // 56. y0 must be below y1 for the faces to look outward.
        for (int i = 0; i < sides; ++i) {
            const float a0 = kTwoPi * float(i) / float(sides), a1 = kTwoPi * float(i + 1) / float(sides);
            const CVector3 p0(x + radius * std::cos(a0), 0, z + radius * std::sin(a0));
            const CVector3 p1(x + radius * std::cos(a1), 0, z + radius * std::sin(a1));
            const CVector3 l0(p0.x, y0, p0.z), l1(p1.x, y0, p1.z), h0(p0.x, y1, p0.z), h1(p1.x, y1, p1.z);
            Triangle(l0, h1, l1, side);
            Triangle(l0, h0, h1, side);
            Triangle(CVector3(x, y1, z), h1, h0, cap);
            Triangle(CVector3(x, y0, z), l0, l1, cap);
        }
    }

    void Place(uint32_t id, const CVector3& at, const std::vector<uint8_t>& blob) {
        MeshAttachPoint p;
        p.id = id;
        p.xform.translation = at;
        // Without a blob the placement only marks a position.
        if (!blob.empty()) p.SetBlob(blob.data(), uint32_t(blob.size()));
        placements.push_back(p);
    }

    // The finished mesh; children are added to it afterwards.
    std::unique_ptr<ShadedMesh> Make() const {
        auto mesh = std::make_unique<ShadedMesh>();
        mesh->CreateProcedural(name, uint32_t(vertices.size()), uint32_t(faces.size()), 0, 0, 0, 1);
        mesh->vertices = vertices;
        mesh->faceIndices = indices;
        mesh->faces = faces;
        for (const MeshAttachPoint& p : placements) mesh->AddAttachPoint(p);
        // The derived data comes after the vertices and faces are set, as it is worked out from
        // them.
        mesh->ComputeFaceNormals();
        mesh->ComputeLightNormals(0.5f);
        mesh->ComputeVertexNormals();
        mesh->ComputeTextureCoverage();
        mesh->UpdateBounds();
        return mesh;
    }

private:
    const char* name;
    std::vector<CVector3> vertices;
    std::vector<uint16_t> indices;
    std::vector<MeshFace> faces;
    std::vector<MeshAttachPoint> placements;
};

// Links both ways through the new attach point: the child keeps its number, and the parent stores
// it at the same position in childAttachPoints as the child has in children. Both lists must
// therefore grow together. The unique_ptr gives the child up here, leaving it to the parent's
// list, and the child keeps a plain pointer back, so the parent must not move.
void AddChild(ShadedMesh& parent, std::unique_ptr<ShadedMesh> child, const CVector3& at) {
    MeshAttachPoint placing;
    placing.id = 0;
    placing.xform.translation = at;
    const uint32_t point = parent.AddAttachPoint(placing);
    child->parent = &parent;
    child->parentPlacement = int32_t(point);
    parent.childAttachPoints.push_back(point);
    parent.children.push_back(child.release());
}

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

std::vector<uint8_t> CartParameters() {
    CVehicleParameters p;
    // Drives the last pair of wheels, which depends on the order in which WriteCart adds them.
    p.driveKind = DriveKind::LastPair;
    p.maxSteerAngle = 0.55f;
    p.steerRateAtRest = 3.0f;
    p.steerReturnRateAtRest = 5.0f;
    p.steerRateAtSpeed = 0.6f;
    p.steerReturnRateAtSpeed = 1.0f;
    // Must match the number of points filled in below. Their first values rise from 0 to 16 while
    // the second ones fall to 0.
    p.torquePointCount = 4;
    p.torqueCurve[0] = {0.0f, 260.0f};
    p.torqueCurve[1] = {6.0f, 220.0f};
    p.torqueCurve[2] = {12.0f, 120.0f};
    p.torqueCurve[3] = {16.0f, 0.0f};
    p.boostThrust = 900.0f;
    p.handbrakeYawTorque = 600.0f;
    p.jumpSpeed = 4.0f;
    p.fuelAtStart = p.fuelCapacity = 120.0f;
    uint8_t bytes[CVehicleParameters::kBytes];
    p.Write(bytes);
    return Bytes(bytes, sizeof bytes);
}

std::vector<uint8_t> WheelBlob() {
    CWheelDescription w;
    // Soft enough for the tick: the closed-form spring is exact for the share of the mass a
    // wheel carries, and the mass sits over the wheels so pitching and rolling see that share too.
    w.damping = 1800.0f;
    w.stiffness = 14000.0f;
    w.mass = 8.0f;
    uint8_t bytes[CWheelDescription::kBytes];
    w.Write(bytes);
    return Bytes(bytes, sizeof bytes);
}

// Pairs of a sound's name and its file, the path being relative to the sounds folder. Name and
// path have fixed widths of 64 and 65, so no entry may be longer than its field.
std::vector<uint8_t> SoundTable() {
    const char* const entries[][2] = {
        {"engine", "cart/engine.wav"},         {"glass_break", "cart/glass_break.wav"},
        {"rubber_slide", "cart/rubber_slide.wav"}, {"shock_jolt", "cart/shock_jolt.wav"},
        {"clunk", "cart/clunk.wav"},           {"smash", "cart/smash.wav"},
        {"chink", "cart/chink.wav"},           {"slide", "cart/slide.wav"}};
    platform::ByteWriter w;
    for (const auto& e : entries) {
        w.FixedString(e[0], 64);
        w.FixedString(e[1], 65);
    }
    return w.Take();
}

std::unique_ptr<ShadedMesh> Wheel(int n) {
    const std::string name = "wheel=" + std::to_string(n);
    Part wheel(name.c_str());
    wheel.CylinderY(0, 0, kWheelRadius, -0.09f, 0.09f, 14, CColor(38, 38, 44), CColor(60, 60, 66));
    // The hub is 0.01 wider than the tyre on each side, so its caps stand out and do not coincide
    // with those of the tyre.
    wheel.CylinderY(0, 0, 0.13f, -0.1f, 0.1f, 8, CColor(200, 200, 210), CColor(235, 190, 40));
    // The wheel's settings sit above the hub by the height of the travel.
    wheel.Place(VehiclePlacementIds::Wheel, CVector3(0, 0, kTravel), WheelBlob());
    auto mesh = wheel.Make();
    mesh->name = name;
    return mesh;
}

// side is the sign of the hub's y. At y = 0.5 the box runs from -0.3 to 0 and so ends at 0.2,
// inside the frame, whose edge is at 0.38; the other side mirrors this.
std::unique_ptr<ShadedMesh> Arm(int n, float side) {
    const std::string name = "suspension=" + std::to_string(n);
    Part arm(name.c_str());
    // From the hub inward to the frame, in the arm's own space (its origin at the hub).
    arm.Box(CVector3(-0.04f, side < 0 ? 0.0f : -0.3f, -0.03f), CVector3(0.04f, side < 0 ? 0.3f : 0.0f, 0.03f),
            CColor(235, 190, 40));
    auto mesh = arm.Make();
    mesh->name = name;
    return mesh;
}

bool WriteCart(const std::string& folder) {
    Part cart("cart");
    const CColor red(200, 40, 32), dark(40, 40, 48), steel(150, 155, 165);
    cart.Box(CVector3(-0.85f, -0.38f, 0.0f), CVector3(0.85f, 0.38f, 0.14f), steel);   // frame
    cart.Box(CVector3(-0.45f, -0.3f, 0.14f), CVector3(0.35f, 0.3f, 0.34f), red);      // body tub
    cart.Box(CVector3(-0.55f, -0.24f, 0.14f), CVector3(-0.35f, 0.24f, 0.62f), dark);  // seat back
    cart.Box(CVector3(0.35f, -0.25f, 0.14f), CVector3(0.8f, 0.25f, 0.26f), red);      // nose
    cart.Box(CVector3(0.3f, -0.03f, 0.34f), CVector3(0.36f, 0.03f, 0.58f), dark);     // steering post
    cart.Box(CVector3(0.28f, -0.16f, 0.55f), CVector3(0.34f, 0.16f, 0.6f), dark);     // wheel rim
    cart.Box(CVector3(0.8f, -0.42f, 0.02f), CVector3(0.9f, 0.42f, 0.1f), steel);      // bumper
    cart.Place(VehiclePlacementIds::Vehicle, CVector3(), CartParameters());
    CBodyDamageParameters damage;
    damage.contactThreshold = 9000.0f;
    uint8_t damageBytes[CBodyDamageParameters::kBytes];
    damage.Write(damageBytes);
    cart.Place(VehiclePlacementIds::Damage, CVector3(), Bytes(damageBytes, sizeof damageBytes));
    // Three numbers of 32 bits followed by 120 zero bytes.
    platform::ByteWriter inventory;
    inventory.U32(100);
    inventory.U32(400);
    inventory.U32(16);
    inventory.Zeros(30 * 4);
    cart.Place(VehiclePlacementIds::Inventory, CVector3(), inventory.Take());
    cart.Place(VehiclePlacementIds::SoundTable, CVector3(), SoundTable());
    RigidBodyParameters body;
    body.totalMass = kCartMass;
    body.linearDrag = CVector3(0.05f, 0.05f, 0.05f);
    CopySurfaceMaterial(body.material, 12);  // METAL_SOLID
    uint8_t bodyBytes[RigidBodyParameters::kBytes];
    body.Write(bodyBytes);
    cart.Place(RigidPlacementIds::Parameters, CVector3(), Bytes(bodyBytes, sizeof bodyBytes));
    // The mass sits low over the wheels, a little more of it behind (the driver).
    const struct {
        CVector3 at;
        float mass, radius;
    } masses[] = {{{0.55f, 0.45f, 0.1f}, 1.0f, 0.3f}, {{0.55f, -0.45f, 0.1f}, 1.0f, 0.3f},
                  {{-0.55f, 0.45f, 0.15f}, 1.2f, 0.3f}, {{-0.55f, -0.45f, 0.15f}, 1.2f, 0.3f}};
    // The rear pair holds 2.4 of the 4.4 in all, about 55 percent. The mass of the whole body is
    // set apart from these, in totalMass.
    for (const auto& m : masses) {
        platform::ByteWriter w;
        w.F32(m.mass);
        w.F32(m.radius);
        cart.Place(RigidPlacementIds::PointMass, m.at, w.Take());
    }
    // Three spheres of radius 0.3 set 0.5 apart, so they overlap and cover x from -0.8 to 0.8
    // without a gap, close to the frame's 0.85.
    for (float x : {-0.5f, 0.0f, 0.5f}) {
        platform::ByteWriter w;
        w.F32(0.3f);
        cart.Place(RigidPlacementIds::Sphere, CVector3(x, 0, 0.25f), w.Take());
    }
    // Make copies the placements gathered so far, so every Place call on the cart must come before
    // it.
    std::unique_ptr<ShadedMesh> mesh = cart.Make();
    // Front wheels first: they steer; the rear pair drives.
    const CVector3 hubs[] = {{0.6f, 0.5f, -0.1f}, {0.6f, -0.5f, -0.1f}, {-0.6f, 0.5f, -0.1f}, {-0.6f, -0.5f, -0.1f}};
    // Wheels 1 to 4 take the hubs in order, and the arms below use the same numbers and hubs, so
    // wheel=3 belongs with suspension=3.
    for (int i = 0; i < 4; ++i) AddChild(*mesh, Wheel(i + 1), hubs[i]);
    for (int i = 0; i < 4; ++i) AddChild(*mesh, Arm(i + 1, hubs[i].y > 0 ? 1.0f : -1.0f), hubs[i]);
    // Shipped with its vertex-buffer sections, so loading it never rewrites the data folder.
    if (!mesh->BuildVertexBufferSections(mesh->GetFaceCount(), false, true, {FLT_MAX, FLT_MAX, FLT_MAX}, 12))
        return false;
    return mesh->Save((folder + "/cart.mesh").c_str(), nullptr);
}

// Deterministic noise in [-1, 1].
class Noise {
public:
    // A linear congruential generator that relies on 32-bit wrap-around. The lowest 8 bits, the
    // least random ones, are dropped; the remaining 24 run from 0 to 16777215 and are shifted and
    // scaled to reach from -1 to just below 1.
    float Next() {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23);
    }

private:
    // The fixed start gives the same sounds on every run.
    uint32_t state = 0x2468ACEu;
};

std::vector<float> Samples(double seconds, const auto& at) {
    // The count is cut to a whole number: 0.45 seconds give 9922 samples, not 9922.5. The function
    // is called once per sample in order of time, which the noise depends on.
    std::vector<float> s(size_t(seconds * kSampleRate));
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(at(double(i) / kSampleRate));
    return s;
}

bool WriteCartSounds(const std::string& sounds) {
    // One generator serves all the bursts in turn, so adding, removing or reordering a burst
    // changes the noise in those after it.
    Noise noise;
    bool ok = platform::CreateDirectory(sounds + "/cart");
    // A two-stroke putter: a pulse train at 48 Hz with its harmonics, one second, loopable.
    auto engine = Samples(1.0, [](double t) {
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) v += std::sin(kTwoPi * 48.0 * h * t) / h;
        // Both 48 and 8 Hz fit a whole number of times into the second, so the end meets the
        // start. The harmonics add up to at most 2.45, which keeps the peak below 0.69.
        return 0.28 * v * (0.75 + 0.25 * std::sin(kTwoPi * 8.0 * t));
    });
    auto burst = [&noise](double seconds, double decay, double tone, double amount) {
        return Samples(seconds, [&noise, decay, tone, amount](double t) {
            // The shares of 0.7 and 0.3 add up to 1, so amount is the highest level a burst can
            // reach.
            return amount * std::exp(-t * decay) * (0.7 * noise.Next() + 0.3 * std::sin(kTwoPi * tone * t));
        });
    };
    auto thump = [](double hz, double seconds, double decay) {
        // The squared term in t lowers the pitch as the sound dies away: a thump of 70 Hz is down
        // to 59.5 Hz after 0.25 seconds.
        return Samples(seconds, [hz, decay](double t) { return 0.8 * std::exp(-t * decay) * std::sin(kTwoPi * hz * t * (1.0 - 0.3 * t)); });
    };
    ok &= WriteWave(sounds + "/cart/engine.wav", engine, kSampleRate);
    ok &= WriteWave(sounds + "/cart/glass_break.wav", burst(0.6, 7.0, 3100.0, 0.7), kSampleRate);
    ok &= WriteWave(sounds + "/cart/rubber_slide.wav", burst(0.5, 3.0, 720.0, 0.45), kSampleRate);
    ok &= WriteWave(sounds + "/cart/shock_jolt.wav", thump(70.0, 0.25, 14.0), kSampleRate);
    ok &= WriteWave(sounds + "/cart/clunk.wav", thump(110.0, 0.3, 12.0), kSampleRate);
    ok &= WriteWave(sounds + "/cart/smash.wav", burst(0.5, 6.0, 240.0, 0.8), kSampleRate);
    ok &= WriteWave(sounds + "/cart/chink.wav", Blip(2400.0, 2200.0, 0.15, 0.5), kSampleRate);
    ok &= WriteWave(sounds + "/cart/slide.wav", burst(0.45, 4.0, 400.0, 0.4), kSampleRate);
    // What every vehicle falls back on: a droning engine, a crash and a knock.
    auto drone = Samples(1.0, [](double t) {
        // All three tones complete whole cycles in one second, so this loops as the engine does;
        // the peak is at most 0.525.
        return 0.3 * (std::sin(kTwoPi * 90.0 * t) + 0.5 * std::sin(kTwoPi * 180.0 * t) + 0.25 * std::sin(kTwoPi * 270.0 * t));
    });
    ok &= WriteWave(sounds + "/biplane.wav", drone, kSampleRate);
    ok &= WriteWave(sounds + "/planecrash.wav", burst(1.0, 3.5, 160.0, 0.8), kSampleRate);
    ok &= WriteWave(sounds + "/hit_wall.wav", thump(90.0, 0.3, 10.0), kSampleRate);
    return ok;
}

}  // namespace

bool WriteVehicles(const std::string& dataFolder) {
    bool ok = platform::CreateDirectory(dataFolder + "/vehicles");
    // Made here first, because WriteCartSounds puts its own folder inside it.
    ok &= platform::CreateDirectory(dataFolder + "/sounds");
    // A cart that fails does not keep the sounds from being written; the result is false if either
    // fails.
    ok &= WriteCart(dataFolder + "/vehicles");
    ok &= WriteCartSounds(dataFolder + "/sounds");
    return ok;
}

}  // namespace datakit
