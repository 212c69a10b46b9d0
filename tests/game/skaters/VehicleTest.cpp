/*
 * Puts vehicles into a small world and checks how they rest, drive, brake, tow, take damage,
 * travel in messages and sound. A test gets a registry index from the fixture, either for the
 * generated cart or for a mesh made in code, passes it to Place and steps the vehicle with Run.
 * Throttle, brakes and steering come from the vehicle's actions map, which stays in force until an
 * entry is changed or erased. The current world, the resource handlers and the debug switches are
 * global, so setup and teardown follow a fixed order. Tests that need the generated sample data
 * skip themselves when its stamp file is missing.
 */
#include "game/skaters/Vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugFlags.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/physics/VehicleDescription.h"
#include "engine/physics/Wheel.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/ResourceCreators.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/Team.h"
#include "engine/scene/MeshInstance.h"
#include "platform/Audio.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"
#include "tests/engine/physics/CollisionTestWorld.h"
#include "tests/engine/physics/VehicleFixtures.h"
#include "tests/support/EngineState.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr float kDt = 0.033f;
constexpr float kGround = 10.0f;

// A path in the build's own output. The tests copy from there into the temporary folder, which is
// where the relative data/ paths lead.
std::string Data(const std::string& path) { return std::string(QUARBY_BINARY_DIR) + "/bin/data/" + path; }

// A vehicle whose player's actions come from a script instead of the input manager.
class ScriptedVehicle : public CVehicle {
public:
    bool IsLocallyControlled() override { return true; }
    float ActionValue(CInputMan*, uint32_t action) override {
        // An action missing from the map reads as 0, so erasing an entry is the same as letting go
        // of the control.
        auto it = actions.find(action);
        return it == actions.end() ? 0.0f : it->second;
    }
    // Row 0 of the orientation is the forward axis, so the result has a sign and is negative while
    // the vehicle rolls backwards.
    float ForwardSpeed() const { return state.orientation.row[0].Dot(state.linearVelocity); }
    bool AllWheelsDown() const {
        for (uint32_t i = 0; i < wheelCount; ++i)
            if (!wheels[i].HasContact()) return false;
        // Without this a vehicle with no wheels would pass, as the loop finds nothing to object
        // to.
        return wheelCount > 0;
    }
    // Keyed by action number. The tests use 19 for the throttle, 22 for steering, and 32 and 33
    // for the two brakes.
    std::map<uint32_t, float> actions;
};

// A world with a registry over a temporary data folder, a large flat floor at z = 10 and, east
// of x = 300, a ramp rising 1 in 5 along y.
class VehicleTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetEngineState();
        // The registry is given relative paths, so the temporary folder has to be current before
        // anything is registered.
        folder.MakeCurrent();
        world = std::make_unique<CGameWorld>(nullptr, nullptr);
        world->SetResourceManager(&registry);
        world->mode = WorldMode::Local;
        world->dt = kDt;
        // Kept as the exact inverse of dt. Changing kDt must change both.
        world->invDt = 1.0f / kDt;
        SetCurrentWorld(world.get());
        world->octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(640, 640, 640)));
        std::vector<Tri> tris = Floor(5, 5, 290, 600, kGround);
        const float rise = 0.2f;
        // The ramp is two triangles sharing a diagonal. It starts level with the floor at y = 5
        // and ends 0.2 x 595 = 119 higher at y = 600.
        tris.push_back({{300, 5, kGround}, {600, 5, kGround}, {600, 600, kGround + rise * 595}});
        tris.push_back({{300, 5, kGround}, {600, 600, kGround + rise * 595}, {300, 600, kGround + rise * 595}});
        terrainMesh = MakeMesh(tris);
        terrain.mesh = terrainMesh.get();
        BuildTerrainCollision(&world->octree, &terrain, &primitives, 6, nullptr, false, false);
    }
    void TearDown() override {
        // Vehicles go first, while the world and the terrain they stand on still exist. The
        // terrain collision is released while its octree lives, and the registry comes last
        // because the descriptions used by the vehicles come from it.
        vehicles.clear();
        ReleaseTerrainCollision(&terrain, &world->octree);
        world.reset();
        SetCurrentWorld(nullptr);
        registry.ReleaseAll();
    }

    // The generated cart copied into the temporary data folder; its registry index.
    int32_t CartIndex() {
        // The pattern takes all files whose names begin with cart, not just the one that is
        // registered below.
        for (const char* pattern : {"vehicles/cart*.mesh"}) {
            for (const platform::FindData& f : platform::FindFiles(Data(pattern))) {
                std::vector<uint8_t> bytes;
                EXPECT_TRUE(platform::ReadWholeFile(Data("vehicles/" + f.name), bytes));
                folder.Put("data/vehicles/" + f.name, bytes);
            }
        }
        std::string path = "data/vehicles/cart.mesh";
        return registry.Register(path);
    }

    // A registry entry whose mesh is made in code (the file only has to exist).
    int32_t MadeIndex(const std::string& name, std::function<std::unique_ptr<ShadedMesh>()> make) {
        // The maker is kept by name and runs when the resource is loaded, not here. The handler
        // set below looks names up in this map, so setting it again for a second mesh does not
        // lose the first.
        made[name] = std::move(make);
        folder.Put("data/made/" + name + ".mesh", std::string("stand-in"));
        SetResourceHandlers(
            RESOURCE_MESH,
            [this](const char* path, uint32_t& kind) -> void* {
                const std::string p = path;
                // The name between the last slash and the last dot: "data/made/two.mesh" has them
                // at 9 and 13, which leaves the three letters "two".
                const std::string stem = p.substr(p.rfind('/') + 1, p.rfind('.') - p.rfind('/') - 1);
                auto it = made.find(stem);
                // Names that were not made here go to the normal loader, so real files such as the
                // cart still work beside the made ones.
                if (it == made.end()) return CreateMeshResource(path, kind);
                // The mesh leaves its unique_ptr here, so from now on the description holds it and
                // nothing else in the test may delete it.
                void* d = BuildVehicleDescription(it->second().release());
                // Replaces just the type bits and keeps the other flags in the value. The registry
                // then reports a vehicle instead of a mesh.
                kind = (kind & ~RESOURCE_KIND_MASK) | RESOURCE_VEHICLE;
                return d;
            },
            ReleaseMeshResource);
        std::string path = "data/made/" + name + ".mesh";
        return registry.Register(path);
    }

    // Sets a vehicle up at a pose, with the heading in radians about the vertical axis. The
    // returned reference stays good when more vehicles are placed, because the vector moves the
    // pointers and not the vehicles.
    ScriptedVehicle& Place(int32_t index, const CVector3& at, float heading = 0.0f) {
        auto v = std::make_unique<ScriptedVehicle>();
        CXForm pose(at);
        pose.RotateLocalZ(heading);
        EXPECT_TRUE(v->Setup(pose, index, false));
        vehicles.push_back(std::move(v));
        return *vehicles.back();
    }

    void Run(ScriptedVehicle& v, float seconds) {
        // Rounds to whole steps: 1 s is 30 steps and 4 s is 121. Just this one vehicle is updated,
        // so others placed earlier stand still, and the world's clock moves along with it.
        for (int tick = 0; tick < int(seconds / kDt + 0.5f); ++tick) {
            world->time += kDt;
            v.Update(kDt);
        }
    }

    testsupport::TempFolder folder;
    CResourceManager registry;
    std::unique_ptr<CGameWorld> world;
    std::unique_ptr<ShadedMesh> terrainMesh;
    CMeshInstance terrain;
    std::vector<CCollisionObject*> primitives;
    std::map<std::string, std::function<std::unique_ptr<ShadedMesh>()>> made;
    std::vector<std::unique_ptr<ScriptedVehicle>> vehicles;
};

TEST_F(VehicleTest, GeneratedCartLoadsAsAVehicleDescription) {
    if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    const int32_t cart = CartIndex();
    ASSERT_GE(cart, 0);
    // Registering does not load. The entry counts as a plain mesh until Get reads it and finds a
    // vehicle in it, which is why the type is asked for twice.
    EXPECT_EQ(registry.GetType(cart), RESOURCE_MESH);
    const auto* d = static_cast<const CVehicleDescription*>(registry.Get(cart));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(registry.GetType(cart), RESOURCE_VEHICLE);
    ASSERT_EQ(d->wheelCount, 4u);
    EXPECT_TRUE(d->vehicle.HasValidTorqueCurve());
    EXPECT_GT(d->massProperties.mass, 100.0f);
    for (const CWheelDescription& w : d->wheels) {
        EXPECT_GT(w.travel, 0.1f);
        EXPECT_GT(w.radius, 0.2f);
        EXPECT_NE(w.suspensionPart, CWheelDescription::kNoPart);
    }
    ASSERT_NE(d->mesh, nullptr);
    // The lookup gives an index, so 0 is a valid find and a negative number means there is no such
    // point.
    EXPECT_GE(d->mesh->FindAttachPoint(VehiclePlacementIds::SoundTable), 0);
    EXPECT_GE(d->mesh->FindAttachPoint(VehiclePlacementIds::Damage), 0);
}

TEST_F(VehicleTest, CartRestsAcceleratesAlongItsCurveSteersAndBrakesToAStop) {
    if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    const int32_t cart = CartIndex();
    // Placed a little above the floor, so the cart first drops and then has to settle within the
    // four seconds.
    ScriptedVehicle& v = Place(cart, CVector3(40, 100, kGround + 0.8f));
    ASSERT_EQ(v.wheelCount, 4u);

    // Rests on its springs: all four wheels down, compressed, and the body still.
    Run(v, 4.0f);
    EXPECT_TRUE(v.AllWheelsDown());
    EXPECT_LT(v.state.linearVelocity.Length(), 0.1f);
    const float restHeight = v.state.position.z;
    EXPECT_GT(restHeight, kGround);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_GT(v.GetWheel(i).extension, 0.0f) << i;
        // An extension strictly between 0 and the travel means that the spring carries the load
        // and that the wheel neither hangs free nor sits at its stop.
        EXPECT_LT(v.GetWheel(i).extension, v.GetWheel(i).description.travel) << i;
    }
    Run(v, 1.0f);
    // A further second must not move the body by more than 0.01, which would show a cart that
    // slowly sinks or creeps.
    EXPECT_NEAR(v.state.position.z, restHeight, 0.01f);

    // Full throttle: speeds up, faster at first, and never past the curve's last rim speed.
    v.actions[19] = 1.0f;
    Run(v, 1.0f);
    const float after1 = v.ForwardSpeed();
    Run(v, 1.0f);
    const float after2 = v.ForwardSpeed();
    Run(v, 8.0f);
    const float after10 = v.ForwardSpeed();
    EXPECT_GT(after1, 1.0f);
    EXPECT_GT(after2, after1);
    // Compares the speed gained in the second second with the average gain per second over the
    // eight that follow.
    EXPECT_GT(after2 - after1, (after10 - after2) / 8.0f) << "the torque falls with rim speed";
    EXPECT_LT(after10, 16.5f);
    EXPECT_GT(v.state.position.x, 60.0f);
    EXPECT_LT(std::fabs(v.state.position.y - 100.0f), 1.0f) << "drove straight";
    EXPECT_TRUE(v.AllWheelsDown());

    // Steering input 1 turns the front wheels to the limit and the cart off its line.
    const CVector3 heading = v.state.orientation.row[0];
    v.actions[22] = 1.0f;
    Run(v, 1.5f);
    EXPECT_NEAR(v.GetWheel(0).steeringAngle, v.description->vehicle.maxSteerAngle, 1e-5f);
    // The rear wheels do not steer, so theirs is exactly 0 while the front wheel is at its limit.
    EXPECT_EQ(v.GetWheel(2).steeringAngle, 0.0f);
    // The dot product of two unit axes is the cosine of the angle between them, so smaller than
    // cos(0.35) means turned by more than 0.35 radians, about 20 degrees.
    EXPECT_LT(v.state.orientation.row[0].Dot(heading), std::cos(0.35f));
    // With the input gone the wheels must be back at exactly 0 within the second, not merely close
    // to it.
    v.actions.erase(22);
    Run(v, 1.0f);
    EXPECT_EQ(v.steeringAngle, 0.0f);

    // Off the throttle, both brakes on: the cart stops and stays on its wheels.
    v.actions.erase(19);
    v.actions[32] = v.actions[33] = 1.0f;
    Run(v, 6.0f);
    EXPECT_LT(v.state.linearVelocity.Length(), 0.2f);
    EXPECT_TRUE(v.AllWheelsDown());
    // The up axis still points up, within about 18 degrees, so the cart did not tip over while
    // stopping.
    EXPECT_GT(v.state.orientation.row[2].z, 0.95f);
}

TEST_F(VehicleTest, BrakesHoldTheCartOnASlopeThatItRollsDownWithout) {
    if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    const int32_t cart = CartIndex();
    // Facing up the ramp (+y), at y = 100 where the ramp lies 19 above the floor.
    const float z = kGround + 0.2f * 95.0f;
    ScriptedVehicle& held = Place(cart, CVector3(400, 100, z + 1.0f), 1.5707963f);
    // The brakes are on before the first step, so the cart has no chance to gain speed while it
    // drops onto the ramp.
    held.actions[32] = held.actions[33] = 1.0f;
    Run(held, 6.0f);
    EXPECT_TRUE(held.AllWheelsDown());
    EXPECT_LT(held.state.linearVelocity.Length(), 0.3f);
    EXPECT_NEAR(held.state.position.y, 100.0f, 1.0f);

    // Placed 50 further along the ramp's level direction. The held cart is no longer updated but
    // still stands where it stopped.
    ScriptedVehicle& loose = Place(cart, CVector3(450, 100, z + 1.0f), 1.5707963f);
    Run(loose, 6.0f);
    // The nose points up the ramp, so rolling backwards lowers y, and the speed along y must be
    // negative as well.
    EXPECT_LT(loose.state.position.y, 97.0f) << "rolled back down";
    EXPECT_LT(loose.state.linearVelocity.y, -0.5f);
}

// A trailer that tows a trailer of its own: the coupled body is set up from the alternate, whose
// alternate is not coupled again (each level would take the same alternate, without end).
TEST_F(VehicleTest, AnAlternateWithAnAlternateOfItsOwnCouplesOnce) {
    CVehicleParameters p;
    const int32_t index = MadeIndex("double", [p] {
        auto mesh = VehicleMesh(p);
        std::unique_ptr<ShadedMesh> trailer = CoupledVehicleMesh(p);
        // The inner trailer already tows one of its own. It gets a name of its own and is then
        // coupled to the outer mesh, which makes a chain of three meshes.
        trailer->name = "trailer";
        CoupleTrailer(*mesh, std::move(trailer));
        return mesh;
    });
    ScriptedVehicle& v = Place(index, CVector3(60, 300, kGround + 0.8f));
    ASSERT_NE(v.coupled, nullptr);
    EXPECT_EQ(v.coupled->coupled, nullptr);
    // Half a second of driving shows that the pair also steps as two bodies, not just that it can
    // be set up.
    Run(v, 0.5f);
}

TEST_F(VehicleTest, CoupledTrailerFollowsTheTowingBody) {
    CVehicleParameters p;
    p.driveKind = DriveKind::LastPair;
    // Two points make a straight line: torque 300 at rest, falling to 0 at a rim speed of 15.
    p.torquePointCount = 2;
    p.torqueCurve[0] = {0.0f, 300.0f};
    p.torqueCurve[1] = {15.0f, 0.0f};
    const int32_t index = MadeIndex("towing", [p] { return CoupledVehicleMesh(p); });
    ScriptedVehicle& v = Place(index, CVector3(60, 200, kGround + 0.8f));
    ASSERT_NE(v.coupled, nullptr);
    EXPECT_EQ(v.coupled->wheelCount, 2u);
    // The gap right after setup, before any step, is the measure for the hitch later on. The
    // trailer starts about 2.5 behind the towing body.
    const CVector3 gap0 = v.coupled->state.position - v.state.position;
    EXPECT_NEAR(gap0.x, -2.5f, 0.3f);

    // Lets both bodies settle on their wheels first, so that the drop does not mix with the pull
    // of the throttle.
    Run(v, 3.0f);
    v.actions[19] = 1.0f;
    Run(v, 5.0f);
    EXPECT_GT(v.state.position.x, 70.0f);
    const CVector3 gap = v.coupled->state.position - v.state.position;
    // Compares the distance and not the separate axes, because the pair may pitch or turn a little
    // while the hitch still holds.
    EXPECT_NEAR(gap.Length(), gap0.Length(), 0.5f) << "the hitch held";
    EXPECT_LT(gap.x, -1.5f) << "still behind";
    EXPECT_GT(v.coupled->state.linearVelocity.x, 1.0f);
    EXPECT_NEAR(v.coupled->state.linearVelocity.x, v.state.linearVelocity.x, 1.0f);
}

TEST_F(VehicleTest, CreationStateAndDamageMessagesFollowTheirLayouts) {
    CVehicleParameters p;
    const int32_t two = MadeIndex("two", [p] { return VehicleMesh(p, 2); });
    const int32_t towing = MadeIndex("towing", [p] { return CoupledVehicleMesh(p); });
    // Never stepped, so the vehicle stays in the air at z = 20 and the values set below reach the
    // message unchanged.
    ScriptedVehicle& a = Place(two, CVector3(100, 300, 20));
    a.id = 77;
    a.ownerId = 5;
    a.steeringAngle = 0.25f;
    a.damageTaken = 12.5f;
    a.GetWheel(1).SetState(0.1f, -0.5f, 7.0f);
    world->frameCount = 1234;

    const WorldMessage create = a.BuildCreateMessage(true);
    ASSERT_TRUE(create);
    // A part is 100 bytes plus 12 for each wheel, so two wheels make 124.
    EXPECT_EQ(create.Size(), 124u);
    EXPECT_EQ(create.Target(), 77u);
    EXPECT_EQ(create.Type(), 3u);
    // The header is packed: the size in two bytes, the target at 2, the type at 6 and the frame
    // count at 7. Reading it through an aligned struct would miss these places.
    EXPECT_EQ(create.U32(7), 1234u);
    EXPECT_EQ(create.U8(11), 4u);
    EXPECT_EQ(create.U32(12), 5u);
    EXPECT_EQ(create.U32(16), uint32_t(two));
    EXPECT_FLOAT_EQ(create.F32(20), 12.5f);
    EXPECT_FLOAT_EQ(create.F32(24), 0.25f);
    EXPECT_FLOAT_EQ(create.F32(28), 1.0f);  // orientation row 0, x
    EXPECT_FLOAT_EQ(create.F32(64), a.state.position.x);
    EXPECT_FLOAT_EQ(create.F32(72), a.state.position.z);
    // Wheel 1 starts at 100 + 12 = 112. Its three floats are the values given to SetState above,
    // in the same order.
    EXPECT_FLOAT_EQ(create.F32(112), 0.1f);
    EXPECT_FLOAT_EQ(create.F32(116), -0.5f);
    EXPECT_FLOAT_EQ(create.F32(120), 7.0f);
    std::vector<uint8_t> saved(create.Data(), create.Data() + create.Size());

    // A replica set up from the message takes its state; a short one is refused whole.
    ScriptedVehicle replica;
    platform::DebugCapture capture;
    EXPECT_TRUE(replica.HandleMessage(0, WorldMessage::ReadOnly(saved.data(), saved.size())));
    EXPECT_NE(capture.Text().find("CVehicle: Initializing in State Message...\n"), std::string::npos);
    EXPECT_EQ(replica.wheelCount, 2u);
    EXPECT_FLOAT_EQ(replica.damageTaken, 12.5f);
    EXPECT_FLOAT_EQ(replica.steeringAngle, 0.25f);
    EXPECT_FLOAT_EQ(replica.GetWheel(1).spinRate, 7.0f);
    EXPECT_EQ(replica.ownerId, 5u);
    std::vector<uint8_t> shorter = saved;
    // The size is the first field, low byte first, so this one byte turns 124 into 112 while the
    // data behind it stays complete.
    shorter[0] = 112;  // claims one wheel entry less
    // Cleared first, so that a wheel still at 0 afterwards proves that the refused message wrote
    // nothing.
    replica.GetWheel(1).SetState(0, 0, 0);
    EXPECT_FALSE(replica.ReadCreateMessage(WorldMessage::ReadOnly(shorter.data(), shorter.size())));
    EXPECT_EQ(replica.GetWheel(1).spinRate, 0.0f);
    std::vector<uint8_t> unknown = saved;
    // The description index starts at byte 16. With 238 as its low byte it names an entry that was
    // never registered.
    unknown[16] = 0xEE;  // no such description
    ScriptedVehicle stranger;
    EXPECT_FALSE(stranger.ReadCreateMessage(WorldMessage::ReadOnly(unknown.data(), unknown.size())));
    EXPECT_EQ(stranger.wheelCount, 0u);

    // State: refused for a vehicle nobody controls, applied once a player does.
    const WorldMessage state = a.BuildStateMessage();
    EXPECT_EQ(state.Size(), 124u);
    EXPECT_EQ(state.Type(), 5u);
    // The layout differs from the creation message although the size is equal: the steering angle
    // is at 12 here and at 24 there.
    EXPECT_FLOAT_EQ(state.F32(12), 0.25f);
    saved.assign(state.Data(), state.Data() + state.Size());
    capture.Clear();
    EXPECT_FALSE(replica.ReadStateMessage(WorldMessage::ReadOnly(saved.data(), saved.size())));
    EXPECT_EQ(capture.Text(), "CVehicle: Client / Server dispute over control...");
    // The class has a second member called flags, from CBoundedObject, so the base must be named.
    // With this flag set, the same bytes that were just refused are accepted.
    replica.CGameObject::flags |= ObjectFlags::Controlled;
    EXPECT_TRUE(replica.ReadStateMessage(WorldMessage::ReadOnly(saved.data(), saved.size())));
    EXPECT_FLOAT_EQ(replica.GetWheel(1).spinRate, 7.0f);

    // Damage: sixteen bytes, the damage at 12; reaching the limit destroys the replica once.
    a.damageTaken = 100.0f;
    const WorldMessage damage = a.BuildControlMessage();
    EXPECT_EQ(damage.Size(), 16u);
    EXPECT_EQ(damage.Type(), 4u);
    EXPECT_EQ(damage.U32(7), 1234u);
    EXPECT_FLOAT_EQ(damage.F32(12), 100.0f);
    saved.assign(damage.Data(), damage.Data() + damage.Size());
    capture.Clear();
    EXPECT_TRUE(replica.ReadDamageMessage(WorldMessage::ReadOnly(saved.data(), saved.size())));
    EXPECT_TRUE(replica.IsDestroyed());
    // The second message is still accepted but must not destroy the replica again. The capture was
    // cleared before both reads, so the text below has to appear exactly once. Its ID is 0 because
    // the replica was never given one.
    EXPECT_TRUE(replica.ReadDamageMessage(WorldMessage::ReadOnly(saved.data(), saved.size())));
    EXPECT_EQ(capture.Text(), "CVehicle: Destroying Vehicle! (vehicle ID = 0 will remain for 4 seconds).\n");

    // Four wheels and a two-wheeled coupled body: two parts, the second at 100 + 12 x 4.
    ScriptedVehicle& b = Place(towing, CVector3(100, 320, 20));
    b.id = 78;
    b.coupled->steeringAngle = -0.5f;
    const WorldMessage both = b.BuildCreateMessage(true);
    // The towing body takes 100 + 12 x 4 = 148 and the trailer 100 + 12 x 2 = 124, which makes
    // 272.
    EXPECT_EQ(both.Size(), 272u);
    const uint32_t c = 148;
    // The second part repeats the whole header, but its size field holds the 272 of the complete
    // message and not its own 124. A reader cannot use it to find where the part ends.
    EXPECT_EQ(both.U16(c), 272u);
    EXPECT_EQ(both.U32(c + 2), 78u);
    EXPECT_EQ(both.U8(c + 6), 3u);
    EXPECT_EQ(both.U8(c + 11), 4u);
    EXPECT_FLOAT_EQ(both.F32(c + 24), -0.5f);
    EXPECT_FLOAT_EQ(both.F32(c + 64), b.coupled->state.position.x);
    EXPECT_EQ(b.BuildStateMessage().Size(), 272u);
}

TEST_F(VehicleTest, DriveGuardsSteeringAidsAndDestruction) {
    // A front-driven description whose mesh has one wheel drives nothing and breaks nothing.
    CVehicleParameters p;
    const int32_t one = MadeIndex("one", [p] { return VehicleMesh(p, 1); });
    ScriptedVehicle& lonely = Place(one, CVector3(100, 400, kGround + 1.0f));
    lonely.actions[19] = 1.0f;
    Run(lonely, 1.0f);
    EXPECT_EQ(lonely.wheelCount, 1u);
    // A division by a missing wheel would spread through the state as a value that is not finite,
    // and the height would show it.
    EXPECT_TRUE(std::isfinite(lonely.state.position.z));

    // A target straight behind a vehicle at rest: reverse with the wheels the other way.
    const int32_t four = MadeIndex("four", [p] { return VehicleMesh(p); });
    ScriptedVehicle& v = Place(four, CVector3(100, 450, kGround + 0.8f));
    // The target lies 10 behind and 0.01 to the side. The small offset makes the side definite, as
    // a point exactly behind would leave the choice of lock open.
    v.SteerToward(v.state.position - CVector3(10, 0.01f, 0), 0.0f, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ(v.throttle, -1.0f);
    EXPECT_FLOAT_EQ(v.steeringAngle, -p.maxSteerAngle);
    // So short a movement counts as a wish to stand still: no throttle and both brakes on.
    v.MoveToward(CVector3(0.05f, 0, 0), 0.0f, 1.0f);
    EXPECT_EQ(v.throttle, 0.0f);
    EXPECT_EQ(v.frontBrake, 1);
    EXPECT_EQ(v.rearBrake, 1);

    // Destroyed: fades out over four seconds, then asks to be deleted.
    v.TakeDamage(v.state.position, 150.0f);
    EXPECT_TRUE(v.IsDestroyed());
    // The damage stops at 100 although the hit was 150, and a further hit on the destroyed vehicle
    // adds nothing.
    EXPECT_FLOAT_EQ(v.damageTaken, 100.0f);
    v.TakeDamage(v.state.position, 10.0f);
    EXPECT_FLOAT_EQ(v.damageTaken, 100.0f);
    // Two steps of 2 s: after the first the vehicle is still fading, and the second reaches the
    // four seconds.
    v.UpdateFade(2.0f);
    EXPECT_FALSE(v.IsDestroyPending());
    v.UpdateFade(2.0f);
    EXPECT_TRUE(v.IsDestroyPending());
}

// An AI controller sees the vehicle only through the interface: its pose, size and motion.
TEST_F(VehicleTest, TheAIInterfaceGivesThePoseRadiusAndVelocity) {
    CVehicleParameters p;
    ScriptedVehicle& v = Place(MadeIndex("four", [p] { return VehicleMesh(p); }), CVector3(100, 450, kGround + 0.8f));
    v.actions[19] = 1.0f;
    Run(v, 1.0f);
    // The calls go through the base reference, as a controller would make them.
    CAIControlInterface& ai = v;
    const CXForm* pose = ai.GetTransform();
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->translation, v.state.position);
    EXPECT_EQ(pose->row[0], v.state.orientation.row[0]);
    EXPECT_GT(ai.GetRadius(), 0.0f);
    EXPECT_EQ(ai.GetRadius(), v.description->rootSphere.radius);
    CVector3 velocity;
    ai.GetVelocity(velocity);
    // The vehicle has to be moving, or the comparison that follows would also pass with a velocity
    // that was never filled in.
    EXPECT_GT(velocity.Length(), 0.5f);
    EXPECT_EQ(velocity, v.state.linearVelocity);
}

TEST_F(VehicleTest, FactoryCodeFourMakesAVehicleThatJoinsTheWorld) {
    CVehicleParameters p;
    const int32_t four = MadeIndex("four", [p] { return VehicleMesh(p); });
    CGameObject* object = world->CreateObject(CVehicle::kClassCode);
    auto* vehicle = dynamic_cast<CVehicle*>(object);
    ASSERT_NE(vehicle, nullptr);
    EXPECT_STREQ(vehicle->GetName(), "<Vehicle>");
    ASSERT_TRUE(vehicle->Setup(CXForm(CVector3(200, 500, kGround + 0.8f)), four, false));
    const uint32_t id = world->AddObject(vehicle);
    EXPECT_EQ(world->GetObjectById(id), vehicle);
    // This flags member belongs to CBoundedObject and not to CGameObject, hence the base name. The
    // bit shows that adding the object also entered it into the octree.
    EXPECT_TRUE(vehicle->CBoundedObject::flags & CollisionFlags::InOctree);
    // Stepped through the world's own loop and not with Run, so this covers an object the world
    // updates itself. 60 steps are about two seconds, time enough to drop onto the floor.
    for (int tick = 0; tick < 60; ++tick) world->UpdateObjects(kDt);
    EXPECT_TRUE(vehicle->AnyWheelInContact());
    // A player's avatar of kind 4 is such a vehicle, set up at the team's start position.
    auto* team = new CTeam;
    team->startPositions.push_back({CXForm(CVector3(220, 500, kGround + 0.8f)), 0});
    const uint32_t teamId = world->AddObject(team);
    auto* player = new CPlayer;
    // The link from player to team is this id, which is why the team is added to the world first.
    player->ownerId = teamId;
    const uint32_t playerId = world->AddObject(player);
    // The avatar is not added to the world here, so the test owns it and destroys it below while
    // the world still exists.
    std::unique_ptr<CGameObject> avatar(player->CreateAvatar(4, uint32_t(four)));
    auto* driven = dynamic_cast<CVehicle*>(avatar.get());
    ASSERT_NE(driven, nullptr);
    EXPECT_EQ(driven->ownerId, playerId);
    EXPECT_EQ(driven->wheelCount, 4u);
    EXPECT_NEAR(driven->state.position.x, 220.0f, 1.0f);
    avatar.reset();

    // A resource that is not a vehicle description sets nothing up.
    CVehicle bare;
    platform::DebugCapture capture;
    // An index of -1 names no resource. Setup has to say no and leave the vehicle without wheels.
    EXPECT_FALSE(bare.Setup(CXForm(), -1, false));
    EXPECT_EQ(bare.wheelCount, 0u);
}

TEST_F(VehicleTest, ShiftCtrlMTogglesTheAIDebugViewAtMostOncePerSecond) {
    CVehicleParameters p;
    const int32_t four = MadeIndex("four", [p] { return VehicleMesh(p); });
    ScriptedVehicle& v = Place(four, CVector3(100, 500, kGround + 0.8f));
    // The chord is tried with the debug engine switched on. The switch is global and is set back
    // to 0 at the end.
    DebugEngineOn = 1;
    // The key codes 16 and 17 are Shift and Control. The presses take effect when the events are
    // pumped.
    for (uint32_t key : {16u, 17u, uint32_t('M')}) platform::InjectKeyDown(key);
    platform::PumpEvents();
    std::vector<double> toggles;
    // The view may start on or off, so the loop looks for changes and not for a certain state.
    bool shown = VehicleAIDebugShown();
    for (int frame = 0; frame < 100; ++frame) {  // 3.3 s of the chord held
        world->time += kDt;
        v.Draw(nullptr);
        if (VehicleAIDebugShown() != shown) {
            shown = !shown;
            toggles.push_back(world->time);
        }
    }
    ASSERT_GE(toggles.size(), 3u);
    // At 0.033 s a frame, more than a second means 31 frames. Toggles at frames 1, 32, 63 and 94
    // make four, and a later first one makes three.
    EXPECT_LE(toggles.size(), 4u);
    for (size_t i = 1; i < toggles.size(); ++i) EXPECT_GT(toggles[i] - toggles[i - 1], 1.0) << i;
    // Releases the keys again, so that later tests do not find the chord still held.
    for (uint32_t key : {16u, 17u, uint32_t('M')}) platform::InjectKeyUp(key);
    platform::PumpEvents();
    DebugEngineOn = 0;
}

TEST_F(VehicleTest, EngineGlassAndFallbackSoundsPlayFromTheirTables) {
    if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    for (const char* pattern : {"sounds/cart/*.wav", "sounds/biplane.wav", "sounds/planecrash.wav", "sounds/hit_wall.wav"}) {
        const std::string p = pattern;
        const std::string dir = p.substr(0, p.rfind('/') + 1);
        for (const platform::FindData& f : platform::FindFiles(Data(p))) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(platform::ReadWholeFile(Data(dir + f.name), bytes));
            folder.Put("data/" + dir + f.name, bytes);
        }
    }
    // A software mixer stands in for the sound device, so the test needs no audio hardware. The
    // factory is removed as soon as Init has run.
    platform::SetAudioDeviceFactory([] { return std::unique_ptr<platform::IAudioDevice>(new platform::AudioMixer(22050)); });
    CSoundMan sound;
    ASSERT_TRUE(sound.Init(&registry, 1.0f, 1.0f));
    platform::SetAudioDeviceFactory({});
    // The world has to know the sound manager before the vehicle's Init, which starts the engine
    // sound.
    world->sound = &sound;
    const int32_t cart = CartIndex();

    ScriptedVehicle& v = Place(cart, CVector3(100, 550, kGround + 0.8f));
    v.Init(true);
    ASSERT_GE(v.engineSound, 0);
    EXPECT_TRUE(sound.IsSoundPlaying(v.engineSound));
    EXPECT_TRUE(sound.GetSoundDesc(v.engineSound)->looping);
    EXPECT_EQ(sound.GetSoundDesc(v.engineSound)->range, 500);
    EXPECT_STREQ(registry.GetFileName(v.glassBreakSound), "data/sounds/cart/glass_break.wav");
    EXPECT_GE(v.rubberSlideSound, 0);

    // Glass breaks once per crossed tenth of damage (heard from beside the cart).
    sound.Update(1000, CXForm(v.state.position));
    const struct {
        float from, hit;
        size_t plays;
    } hits[] = {{9.0f, 2.0f, 1}, {11.0f, 8.0f, 0}, {0.0f, 35.0f, 1}};
    for (const auto& h : hits) {
        v.damageTaken = h.from;
        // A started sound adds a handle, so the difference in the count is the number of sounds
        // this one hit played.
        const size_t before = sound.HandleCount();
        v.TakeDamage(v.state.position, h.hit);
        EXPECT_EQ(sound.HandleCount() - before, h.plays) << h.from;
    }

    // Out of fuel: the engine stops once and the throttle is cut.
    v.fuel = 0.001f;
    v.throttle = 1.0f;
    // The handle is kept here because running dry sets the field to -1, and the old one is needed
    // to ask whether the sound has stopped.
    const int32_t engine = v.engineSound;
    // One step is enough to use up the 0.001 of fuel that is left.
    v.Drivetrain(kDt);
    EXPECT_EQ(v.engineSound, -1);
    EXPECT_FALSE(sound.IsSoundPlaying(engine));
    EXPECT_EQ(v.throttle, 0.0f);

    // An AI-driven vehicle stays quiet; a mesh without a sound table takes the fallbacks.
    CVehicleParameters p;
    const int32_t plain = MadeIndex("plain", [p] { return VehicleMesh(p); });
    ScriptedVehicle& ai = Place(plain, CVector3(120, 550, kGround + 0.8f));
    // The controller must be in place before Init, which decides there whether to start the engine
    // sound.
    ai.controller = new CAIController;
    ai.Init(true);
    EXPECT_EQ(ai.engineSound, -1);
    EXPECT_STREQ(registry.GetFileName(ai.glassBreakSound), "data/sounds/planecrash.wav");
    EXPECT_STREQ(registry.GetFileName(ai.shockJoltSound), "data/sounds/hit_wall.wav");
    // The sliding sound has no fallback, so without a sound table it stays at -1.
    EXPECT_EQ(ai.rubberSlideSound, -1);

    // The sound manager is a local and is gone before TearDown runs. So the sounds stop and the
    // vehicles go while it still exists, and then the world drops its pointer to it.
    sound.StopAllSounds();
    vehicles.clear();
    world->sound = nullptr;
}

}  // namespace
