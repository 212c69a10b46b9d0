// The cameras and objects a level's meshes place.
#include <cstring>

#include "engine/effects/LevelEffects.h"
#include "engine/physics/BezierSpline.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/Team.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "game/park/3DPath.h"
#include "game/park/LevelLoader.h"
#include "game/park/StructureBody.h"
#include "platform/Window.h"

namespace {

constexpr uint32_t kCameraPlacement = 107;
constexpr uint32_t kOverviewPlacement = 1;
constexpr uint32_t kCameraPath = 3;
constexpr uint32_t kTeamView = 1006;
constexpr uint32_t kPathGraph = 1013;
constexpr uint32_t kSpline = 1014;
constexpr uint32_t kTeamStart = 1001;
constexpr float kFieldOfView = 1.3962634f;  // 80 degrees
constexpr float kAspect = 4.0f / 3.0f;

// A word that does not lie wholly in the data reads as 0, so word 1 needs at least 8 bytes.
// Callers for which 0 is a valid value, such as a team index, therefore treat a short record as
// naming 0. The copy goes through memcpy because the data is a plain byte array.
uint32_t WordOf(const MeshAttachPoint& p, size_t i) {
    uint32_t w = 0;
    if (p.data.size() >= (i + 1) * 4) std::memcpy(&w, p.data.data() + i * 4, 4);
    return w;
}

// Row r of the transform lands in o[3r] to o[3r + 2], so the matrix comes out row by row, and the
// translation goes to p on its own.
void Flatten(const CXForm& x, float o[9], float p[3]) {
    for (int r = 0; r < 3; ++r) o[3 * r] = x.row[r].x, o[3 * r + 1] = x.row[r].y, o[3 * r + 2] = x.row[r].z;
    p[0] = x.translation.x, p[1] = x.translation.y, p[2] = x.translation.z;
}

CSkateCam* MakeSkateCam(const CVector3& at, const float eye[3], const float look[3]) {
    auto* cam = new CSkateCam;
    cam->SetPlacement(at.x, at.y, at.z, eye, look);
    cam->view->aspect = kAspect;
    cam->view->SetFieldOfView(kFieldOfView);
    return cam;
}

// Walks the instance and everything attached to it, depth first. The walk stops at an instance
// without a mesh, along with whatever is attached to it. Where several overview placements exist,
// the last one visited wins.
void CreateMeshCameras(CGameWorld& world, CMeshInstance* instance, CCameraView* overview) {
    if (!instance || !instance->mesh) return;
    std::vector<uint32_t> points;
    instance->mesh->CollectAttachPoints(kCameraPlacement, points);
    for (uint32_t i : points) {
        const MeshAttachPoint& p = instance->mesh->attachPoints[i];
        if (p.data.size() < 4) continue;
        const uint32_t kind = WordOf(p, 0);
        if (kind == kOverviewPlacement && overview) {
            // Only orientation and position are overwritten, so the aspect and orthographic width
            // that CreateLevelCameras gave the build view stay as they were.
            for (int r = 0; r < 3; ++r) overview->row[r] = p.xform.row[r];
            overview->translation = p.xform.translation;
        } else if (kind == kCameraPath && p.data.size() >= 8) {
            auto* cam = new CMeshAnimatedCam;
            // The word is the path's widest field of view, as a number.
            cam->SetPath(instance, "CameraPath", float(WordOf(p, 1)));
            world.AddCamera(cam);
        }
    }
    for (CMeshInstance::Attached& a : instance->attached) CreateMeshCameras(world, a.instance, overview);
}

}  // namespace

// Does nothing until the octree has a root, since the box of that root supplies the point on which
// the cameras made here are placed.
void CreateLevelCameras() {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->octree.root) return;
    const CBoundingBox& box = world->octree.root->box;
    const CVector3 c = box.minimum + (box.maximum - box.minimum) * 0.5f;
    CXForm placement(TMatrix(), c);
    // TurnToward takes a point, not a direction, which is why the centre is added. The -1 in z
    // makes this placement look downward, and both the observer and the build view receive it.
    placement.TurnToward(c + CVector3(1, 2, -1), true);
    float o[9], p[3];
    Flatten(placement, o, p);

    auto* observer = new CObserverCam;
    observer->SetPlacement(o, p, 0, 0.95f, false);
    observer->view->aspect = kAspect;
    observer->view->SetFieldOfView(kFieldOfView);
    observer->view->translation = c;
    // The observer's own view is aimed at a point of the same height as the centre, so it looks
    // level, unlike the placement above.
    observer->view->TurnToward(c + CVector3(1, 2, 0), true);
    world->AddCamera(observer);

    const float eye1[3] = {-3, 0, 1.5f}, look1[3] = {1, 0, 1};
    world->AddCamera(MakeSkateCam(c, eye1, look1));

    auto* build = new CObserverCam;
    build->SetPlacement(o, p, 0, 0.95f, false);
    build->view->aspect = kAspect;
    build->view->SetOrthographic().SetOrthographicWidth(100.0f);
    // Camera cycling skips the build view; the views that end on it close their hints by this.
    build->excludeFromCycling = 1;
    world->AddCamera(build);

    const float eye3[3] = {2, -2, 1.5f}, look3[3] = {-1, 1, 1};
    world->AddCamera(MakeSkateCam(c, eye3, look3));

    // This has to follow the creation of the build view, because overview placements in the meshes
    // are written straight into it.
    for (CMeshInstance* terrain : world->terrainMeshes) CreateMeshCameras(*world, terrain, build->view);
    // The index counts from zero in the order of the AddCamera calls above: observer 0, first
    // skate camera 1, build view 2. Moving one of those calls changes which view the level opens
    // with.
    world->SetActiveCamera(2);
}

namespace {

// Called for each attach point of a source mesh. Ids without a case here are ignored, so other
// readers can keep their records in the same list.
void CreateLevelObject(CGameWorld& world, const MeshAttachPoint& p) {
    switch (p.id) {
        case kTeamView: {
            CSessionManager* session = world.GetSessionManager();
            CPlayer* player = session ? session->GetLocalPlayer() : nullptr;
            const uint32_t team = WordOf(p, 0);
            if (!player || team >= session->teamIds.size()) return;
            CTeam* wanted = session->GetTeamByIndex(team);
            CGenericCam* camera = world.GetActiveCamera();
            // Only the point of the local player's own team moves the camera. Points for other
            // teams leave it alone.
            if (wanted && player->GetOwningTeam() == wanted && camera && camera->view) {
                for (int r = 0; r < 3; ++r) camera->view->row[r] = p.xform.row[r];
                camera->view->translation = p.xform.translation;
            }
            return;
        }
        case kPathGraph: {
            auto* path = new C3DPath;
            // Until Insert takes it, the path belongs to this function, so an unreadable
            // description or one without nodes has to be deleted here.
            if (!path->ReadDescription(p.data.data(), p.data.size()) || path->nodes.empty()) {
                delete path;
                return;
            }
            // The path is only shifted by the attach point, whose rotation is not applied. The
            // spline below takes the whole transform.
            path->Translate(p.xform.translation);
            world.octree.Insert(path, 7, 3);
            return;
        }
        case kSpline: {
            auto* spline = new CBezierSpline;
            // The transform is tried only after the placement has been read. Failure of either
            // step discards the spline before the octree knows of it.
            if (!spline->ReadPlacement(p.data.data(), p.data.size()) || !spline->ApplyTransform(p.xform)) {
                delete spline;
                return;
            }
            world.octree.Insert(spline, 7, 3);
            return;
        }
        default:
            return;
    }
}

}  // namespace

void CreateLevelObjects() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    // A copy, so that adding the sky does not put it among the world's terrain meshes.
    std::vector<CMeshInstance*> sources = world->terrainMeshes;
    if (world->sky) sources.push_back(world->sky);
    // Triggers of all sources are loaded before the first object or effect is created. Unlike the
    // camera and structure walks, these loops do not descend into attached instances.
    for (CMeshInstance* instance : sources) LoadInstanceTriggers(instance);
    for (CMeshInstance* instance : sources)
        if (instance && instance->mesh)
            for (uint32_t i = 0; i < instance->mesh->attachPoints.size(); ++i) {
                CreateLevelObject(*world, instance->mesh->attachPoints[i]);
                CreateEffectFromPlacement(*world, instance, i);
            }
}

// Client worlds are left out. A team index outside the session's list is skipped: with two teams,
// a point naming team 2 adds nothing.
void AddTeamStartPositions() {
    CGameWorld* world = GetCurrentWorld();
    if (!world || world->mode == WorldMode::Client) return;
    CSessionManager* session = world->GetSessionManager();
    if (!session) return;
    for (CMeshInstance* instance : world->terrainMeshes) {
        if (!instance || !instance->mesh) continue;
        for (const MeshAttachPoint& p : instance->mesh->attachPoints) {
            if (p.id != kTeamStart) continue;
            const uint32_t team = WordOf(p, 0);
            if (team >= session->teamIds.size()) continue;
            if (CTeam* t = session->GetTeamByIndex(team)) t->AddStartPosition(p.xform, 0);
        }
    }
}

namespace {

constexpr uint32_t kStructure = 1017;
constexpr uint32_t kStructureNoFade = 1018;
constexpr uint32_t kLevelStructure = 1020;

void CreateInstanceStructures(CGameWorld& world, CMeshInstance* instance) {
    if (!instance || !instance->mesh || !world.resources || !world.octree.root) return;
    const CBoundingBox& level = world.octree.root->box;
    for (const MeshAttachPoint& p : instance->mesh->attachPoints) {
        if (p.id == kStructure || p.id == kStructureNoFade) {
            // The length is capped by the data size, so a path without a terminating zero does not
            // read past the record.
            std::string path(reinterpret_cast<const char*>(p.data.data()), strnlen(reinterpret_cast<const char*>(p.data.data()), p.data.size()));
            const int32_t index = world.resources->Register(path);
            if (index < 0) {
                platform::MessageBox(path, "Missing Attach Source!", platform::MB_OK);
                continue;
            }
            const CVector3& at = p.xform.translation;
            const bool inside = IsBetween(at.x, level.minimum.x, level.maximum.x) &&
                                IsBetween(at.y, level.minimum.y, level.maximum.y) &&
                                IsBetween(at.z, level.minimum.z, level.maximum.z);
            auto* body = new CStructureBody;
            body->InitFromResource(p.xform, index, inside, true, true, false);
            if (p.id == kStructureNoFade)
                if (CMeshInstance* drawn = body->GetMeshInstance())
                    drawn->SetLodDistances(false, 1000000.0f, 1000000.0f, false, true);
            world.AddObject(body);
        } else if (p.id == kLevelStructure && WordOf(p, 0) == 12) {
            // Word 2 is the byte offset of the name within the same data. With 30 bytes and an
            // offset of 12 the name may take up to 18; an offset at or past the end skips the
            // record.
            const uint32_t at = WordOf(p, 2);
            if (at >= p.data.size()) continue;
            const char* name = reinterpret_cast<const char*>(p.data.data() + at);
            std::string path = world.terrainFolder + std::string(name, strnlen(name, p.data.size() - at));
            const int32_t index = world.resources->Register(path);
            // Unlike the records above, which report a missing resource in a message box, this
            // kind is passed over silently when its resource is absent or not of type 1.
            if (index < 0 || !world.resources->Get(index) || world.resources->GetType(index) != 1) continue;
            auto* body = new CStructureBody;
            body->InitFromResource(p.xform, index, true, false, (WordOf(p, 1) & 0x2) != 0, false);
            world.AddObject(body);
        }
    }
    for (CMeshInstance::Attached& a : instance->attached) CreateInstanceStructures(world, a.instance);
}

}  // namespace

// Only the terrain present at the call is searched. Meshes that join the world while structures
// are added are not visited in this run.
void CreateTerrainStructures() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    // Adding a structure may add terrain; walk a copy.
    const std::vector<CMeshInstance*> terrain = world->terrainMeshes;
    for (CMeshInstance* instance : terrain) CreateInstanceStructures(*world, instance);
}
