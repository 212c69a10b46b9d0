/*
 * Provides cameras that fly through a park and edit its challenge locations at the place where
 * they hover. SetPlacement loads the layout and reads the stored locations; UpdateView then moves
 * the camera, applies at most one key chord and finally checks the save chord. The shared base
 * handles flight, timing and saving, while each derived camera supplies its chords, what they do
 * and how its markers look. Saving removes the active camera, so it has to be the last step of a
 * frame.
 */
#include "game/play/PlacementCams.h"

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/Renderer.h"
#include "game/park/Grid.h"
#include "game/park/ParkFile.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "platform/FileSystem.h"
#include "platform/Random.h"
#include "platform/Window.h"

namespace {

constexpr int32_t kBuildCamera = 2;
constexpr float kSmallRadius = 1.0f;
constexpr float kLargeRadius = 5.0f;

bool Held(uint32_t vk) { return platform::IsKeyDown(vk); }

// The keys read once more, so their presses are not seen again by the next poll.
void Repoll(std::initializer_list<uint32_t> keys) {
    for (uint32_t vk : keys) platform::GetAsyncKeyState(vk);
}

// R is both a movement key and half of the R and T chord, so holding that chord does not stop the
// camera.
bool MovementKeyHeld() {
    for (uint32_t vk : {'F', 'R', 'A', 'D', 'W', 'S'})
        if (Held(vk)) return true;
    return false;
}

}  // namespace

// The timers are static, one per camera class, so they outlast a camera that is closed;
// ResetPlacementCooldowns sets them back to zero.
float CFlagPlacementCam::cooldown = 0.0f;
float CCoinPlacementCam::cooldown = 0.0f;
float CExhibitionPlacementCam::cooldown = 0.0f;
float CGemPlacementCam::cooldown = 0.0f;

void ResetPlacementCooldowns() {
    CFlagPlacementCam::cooldown = CCoinPlacementCam::cooldown = 0.0f;
    CExhibitionPlacementCam::cooldown = CGemPlacementCam::cooldown = 0.0f;
}

// Adds a position, or removes the first one already within the radius, bound included. With a
// radius of 1, a marker at the origin goes when the camera is 0.5 away, while at 1.5 a second
// marker is added. At most one entry goes per call, and the loop ends there because erase
// invalidates the iterator.
void TogglePosition(std::vector<CVector3>& list, const CVector3& at, float radius) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it - at).Length() <= radius) {
            list.erase(it);
            return;
        }
    list.push_back(at);
}

// --- shared flight and editing ---

void CPlacementCam::SetPlacement(const float orientation[9], const float position[3], uint8_t flag, float newDamping,
                                 uint32_t movementMode) {
    CObserverCam::SetPlacement(orientation, position, movementMode, newDamping, flag != 0);
    CGameWorld* world = GetCurrentWorld();
    LoadParkFile(((world ? world->terrainFolder : std::string()) + LayoutFile()).c_str(), false);
    ReadLocations();
}

void CPlacementCam::UpdateView(const CXForm& pivot, float dt, CInputMan* input, COctree* octree,
                               CMeshInstance* followedInstance, CGameObject* followedObject) {
    // The camera stops dead when no movement key is held, instead of drifting to a halt.
    if (!MovementKeyHeld()) velocity = CVector3();
    CObserverCam::UpdateView(pivot, dt, input, octree, followedInstance, followedObject);
    // Comes after the base update, so an edit uses the view as this frame's movement left it.
    Edit(dt);
    HandleSaveChord();  // may delete this camera: nothing of it is touched afterwards
}

void CPlacementCam::Edit(float dt) {
    if (!view) return;
    // A reference, so that the changes below reach the timer itself and last into the next frame.
    float& timer = Cooldown();
    const TMatrix rotation(view->row[0], view->row[1], view->row[2]);
    const CVector3 position = view->translation;
    if (Held(platform::VK_CONTROL) && timer <= 0.0f)
        for (const Chord& c : Chords()) {
            // The first chord in the list with both keys down wins and the rest wait. With G, B
            // and N held, the coin camera toggles a multi-coin, because B and N stand before G and
            // B in its list.
            if (!Held(c.first) || !Held(c.second)) continue;
            Act(c.action, rotation, position);
            // Without the pause, a toggle held for several frames would add and remove the same
            // marker in turn. Setting the start merely overwrites it, so a chord for that can do
            // without.
            if (c.coolsDown) timer = kPlacementCooldown;
            Repoll({platform::VK_CONTROL, c.first, c.second});
            return;
        }
    // Runs only in frames where no chord acted. The timer may end slightly below zero, 0.01 less a
    // frame of 0.016 giving -0.006, and then stays there.
    if (timer >= 0.0f) timer -= dt;
}

// Returns true only when the camera has been replaced. A failed write sets saveRefused, which
// stops further attempts until one of the three keys is released; otherwise a held chord would
// write and report again every frame.
bool CPlacementCam::HandleSaveChord() {
    if (!Held(platform::VK_CONTROL) || !Held(platform::VK_SHIFT) || !Held('T')) {
        saveRefused = false;
        return false;
    }
    if (saveRefused) return false;
    if (!WriteLocations()) {
        DebugPrintf("The location file could not be written; the placement camera stays open with its markers.\n");
        if (CGameWorld* world = GetCurrentWorld()) world->ShowPanelMessage("Could not write the location file.");
        saveRefused = true;
        return false;
    }
    CGameWorld* world = GetCurrentWorld();
    if (!world) return false;
    // From here on only the local world pointer is used, because this call may delete the camera.
    world->RemoveActiveCamera();
    world->SetActiveCamera(kBuildCamera);
    return true;
}

void CPlacementCam::DrawMarkers(CRenderer* renderer) {
    // EndScene is called only for a scene that really began.
    if (!renderer || !renderer->BeginScene(nullptr, nullptr, true)) return;
    DrawOwnMarkers(renderer);
    renderer->EndScene();
}

namespace {

constexpr uint32_t kFlagColour = 0xFFFF3333u, kCoinColour = 0xFFFFCC00u, kWatchColour = 0xFF3399FFu;
constexpr uint32_t kMultiCoinColour = 0xFFFF66FFu, kGemColour = 0xFF33FFFFu, kExtendColour = 0xFF66FF66u;
constexpr uint32_t kStartColour = 0xFFFFFFFFu, kFinishColour = 0xFFFF9900u;

void DrawSpheres(CRenderer* renderer, const std::vector<CVector3>& list, float radius, uint32_t colour) {
    for (const CVector3& p : list) DrawWireSphere(renderer, p, radius, colour);
}

// A start: where it stands and which way it faces.
void DrawStart(CRenderer* renderer, const CXForm& start, uint32_t colour = kStartColour) {
    DrawWireCross(renderer, start.translation, 0.5f, colour);
    // The first row of the transform serves as the facing direction.
    DrawWireArrow(renderer, start.translation, start.row[0], 2.0f, colour);
}

}  // namespace

// --- the four classes ---

namespace {

// One set of actions serves all four cameras. Each Act handles just the values its own Chords list
// contains and lets the others pass without effect.
enum Action : int32_t { StartHere, ToggleFlag, ToggleCoin, ToggleWatch, ToggleMultiCoin, NearCorner, FarCorner,
                        ToggleSkater, ToggleExtendCoin, ToggleGem };

}  // namespace

// Without an entrance the start stays at the origin; the reader says why.
CFlagPlacementCam::CFlagPlacementCam() { StartAtRandomEntrance(); }

const std::vector<CPlacementCam::Chord>& CFlagPlacementCam::Chords() const {
    static const std::vector<Chord> chords = {{'R', 'T', StartHere, true}, {'G', 'B', ToggleFlag, true}};
    return chords;
}

void CFlagPlacementCam::Act(int32_t action, const TMatrix& rotation, const CVector3& position) {
    if (action == StartHere) start = CXForm(rotation, position);
    if (action == ToggleFlag) TogglePosition(flags, position, kLargeRadius);
}

const std::vector<CPlacementCam::Chord>& CCoinPlacementCam::Chords() const {
    static const std::vector<Chord> chords = {{'Q', 'E', ToggleWatch, true},     {'B', 'N', ToggleMultiCoin, true},
                                              {'G', 'B', ToggleCoin, true},      {'R', 'T', StartHere, false},
                                              {'U', 'I', NearCorner, true},      {'U', 'O', FarCorner, true}};
    return chords;
}

void CCoinPlacementCam::Act(int32_t action, const TMatrix& rotation, const CVector3& position) {
    // Both distances are taken before anything moves, and squares suffice since they are only
    // compared with each other.
    const float dA = (position - finishA).LengthSquared(), dB = (position - finishB).LengthSquared();
    switch (action) {
    case ToggleWatch: TogglePosition(stopwatches, position, kSmallRadius); break;
    case ToggleMultiCoin: TogglePosition(multiCoins, position, kSmallRadius); break;
    case ToggleCoin: TogglePosition(coins, position, kSmallRadius); break;
    case StartHere: start = CXForm(rotation, position); break;
    case NearCorner: (dA < dB ? finishA : finishB) = position; break;
    case FarCorner: (dA >= dB ? finishA : finishB) = position; break;
    default: break;
    }
}

const std::vector<CPlacementCam::Chord>& CExhibitionPlacementCam::Chords() const {
    static const std::vector<Chord> chords = {{'R', 'T', StartHere, false}, {'G', 'B', ToggleSkater, true}};
    return chords;
}

// Does its own search instead of calling TogglePosition because a skater is stored with its
// orientation. Only the position decides whether one is removed; the direction of view is kept
// when one is added.
void CExhibitionPlacementCam::Act(int32_t action, const TMatrix& rotation, const CVector3& position) {
    if (action == StartHere) start = CXForm(rotation, position);
    if (action != ToggleSkater) return;
    for (auto it = skaters.begin(); it != skaters.end(); ++it)
        if ((it->translation - position).Length() <= kLargeRadius) {
            skaters.erase(it);
            return;
        }
    skaters.emplace_back(rotation, position);
}

const std::vector<CPlacementCam::Chord>& CGemPlacementCam::Chords() const {
    static const std::vector<Chord> chords = {{'G', 'B', ToggleExtendCoin, true}, {'B', 'N', ToggleGem, true},
                                              {'R', 'T', StartHere, false}};
    return chords;
}

void CGemPlacementCam::Act(int32_t action, const TMatrix& rotation, const CVector3& position) {
    if (action == ToggleExtendCoin) TogglePosition(extendCoins, position, kSmallRadius);
    if (action == ToggleGem) TogglePosition(gems, position, kSmallRadius);
    if (action == StartHere) start = CXForm(rotation, position);
}

void CFlagPlacementCam::DrawOwnMarkers(CRenderer* renderer) {
    DrawSpheres(renderer, flags, kSmallRadius, kFlagColour);
    DrawStart(renderer, start);
}

void CCoinPlacementCam::DrawOwnMarkers(CRenderer* renderer) {
    DrawSpheres(renderer, coins, kSmallRadius, kCoinColour);
    DrawSpheres(renderer, stopwatches, kSmallRadius, kWatchColour);
    DrawSpheres(renderer, multiCoins, kSmallRadius, kMultiCoinColour);
    CBoundingBox finish;
    // The finish is held as two loose corners; a box is built from them just for drawing.
    finish.SetFromTwoPoints(finishA, finishB);
    DrawWireBox(renderer, finish, kFinishColour);
    DrawStart(renderer, start);
}

void CExhibitionPlacementCam::DrawOwnMarkers(CRenderer* renderer) {
    // Skaters have a direction, so they get the cross and arrow of a start, told apart from the
    // real start by colour.
    for (const CXForm& skater : skaters) DrawStart(renderer, skater, kExtendColour);
    DrawStart(renderer, start);
}

void CGemPlacementCam::DrawOwnMarkers(CRenderer* renderer) {
    DrawSpheres(renderer, gems, kSmallRadius, kGemColour);
    DrawSpheres(renderer, extendCoins, kSmallRadius, kExtendColour);
    DrawStart(renderer, start);
}
