// The in-game logic layer at the bottom of the layer stack while a level runs: its tick is the
// park's simulation step in a fixed order, its render draws the 3D scene and the build overlays.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Vector3.h"
#include "engine/runtime/GameActionLayer.h"
#include "game/park/ParkServices.h"
#include "game/park/PlayState.h"
#include "game/play/DebugAuthoring.h"

struct CCameraView;
class CChallengeLogic;
class CGrid;
class CGridSquare;
class CMainToolBar;
class CSkatableSection;
class CSkatePark;
class CSkater;
struct CXForm;

// What the hover tip says over a red footprint.
constexpr const char* kNotInsideText = "The piece does not fit inside the park here.";
constexpr const char* kPieceInTheWayText = "Another piece is in the way.";
constexpr const char* kNotLevelText = "The ground is not level here.";
constexpr const char* kNoBuildText = "Nothing can be built here:\nkeep clear of the park's own ramps and walls.";

class CGameLogic : public CGameActionLayer, public CPlayState {
public:
    static constexpr uint32_t kMusicTracks = 11;
    static constexpr uint32_t kConnectivityBudget = 2000;

    CGameLogic() = default;
    ~CGameLogic() override = default;

    void Init(bool local) override;
    // The world ticks layers through their update.
    void Update(float dt) override { Tick(dt); }
    void Tick(float dt);
    void Render(CRenderer* renderer, CSurfaceDesc*& lock) override;
    bool IsGoalReached();

    CSkaterChallengeEvents* RunningChallengeEvents() const override;
    void CloseObjectMenu();
    // The terrain's "box_string,vert" boxes.
    void CollectVertBoxes();

    // The level's intro on its path camera, the build camera above the pivot, the far plane and
    // the distance fog of a perspective view.
    void UpdateCamera(float dt);
    // Every skater's sound rank: its place by distance from the active camera, 0 the nearest
    // (in the build view, from the line of sight through the middle of the screen).
    void RankSkatersByCameraDistance();
    // Riding: start true gives the player the selected skater on the skate camera (allowRelease
    // lets Space or Escape give it back); false returns to the build camera.
    void SetFollowObject(bool start, bool allowRelease);
    // view: 12 floats, the orientation rows then the position; entering needs one.
    void SetPerspectiveMode(bool enter, const float* view);
    // The build camera's pivot moves after the selected skater; a skater that has gone is let go.
    void FollowSelectedSkater(float dt);
    CSkater* SelectedSkater() const;

    // The layout ratings into the park: variety, connectivity, capacity.
    void UpdateParkRatings();
    // The skaters' averages and the composite score.
    void UpdateSkaterAverages();

    // Visitors walking in at the entrances, and the debug spawn keys.
    void UpdateArrivals(float dt);
    // A new skater in the world, or null when it could not be made.
    CSkater* SpawnSkaterAtEntrance(bool monkey);
    CSkater* SpawnSkaterAtTransform(const CXForm& transform, bool monkey);

    // The layout: the held section put down, a placed one taken into the hand, the held one sold,
    // a copy bought into the hand. An id that names no section changes nothing of the layout.
    void PlaceSection(int32_t id);
    void PickUpSection(int32_t id);
    void SellObject(int32_t id);
    void CloneObject(int32_t id);
    // The held section stands on the hovered square, pushed back inside the grid.
    void MoveHeldSectionToCursor();
    void ReplanSkatersAround(CSkatableSection* section, bool placing);
    // Every footprint square inside the grid, level with the first, buildable and free.
    bool CanPlaceHeldObject();
    // Why the held object cannot go down where it is, in the player's words; null when it can
    // (or nothing is held).
    const char* WhyHeldObjectCannotGoDown();
    void DrawHeldFootprint(CRenderer* renderer);
    void DrawParkText(CSkatePark& park, CSurfaceDesc*& lock);
    // The section in the hand, or null.
    CSkatableSection* GetHeldSection();
    // The held section at its half opacity, over the footprint drawn before it.
    void DrawHeldSection(CRenderer* renderer, CSkatableSection* section);
    // F1 opens or closes the list of tricks and their keys.
    void UpdateTrickList();
    // Game debugging: buys, puts down, takes up and sells every piece of the catalogue.
    void TestCatalogue();
    // Game debugging's keys of the tick; true while the debug pause holds the park this tick.
    bool HandleGameDebugKeys(float dt);
    // Cheats (money, a sponsor's offer, the end of the game), then the overlay switches F1-F8.
    void HandleCheatAndOverlayKeys();
    void OpenPlacementCamera(PlacementCameraKind kind);
    void RecordCoinLocation();
    // Every coin of the level's coin file as a red wire ball.
    void DrawRecordedCoins(CRenderer* renderer);

    // The build camera's controls.
    void HandleInput(const InputEvent& event) override;
    // The build view's actions, by number; not while a challenge takes over the input.
    void HandleBuildAction(const InputEvent& event);
    // The selected skater becomes this one, with its popup open.
    void OpenSkaterPopup(int32_t skaterId);
    void TurnCamera(float angle);
    void TiltCamera(float angle);
    bool ZoomIn();
    bool ZoomOut();
    void PanCamera(float angleDegrees);
    // Screen-edge scrolling, held pan and turn keys, and the wheel.
    void UpdateHeldControls(float dt);
    void UpdateHoveredSquare(float dt);

    // Starts the next music track of the shuffled list when the music is idle.
    void UpdateMusic();
    // The track the next pick plays: random, skipping played ones, the list starting over once
    // all have played.
    uint32_t PickMusicTrack();

    int32_t heldObjectId = -1;
    int32_t selectedObjectId = -1;
    CUIActionLayer* objectPopup = nullptr;
    CChallengeLogic* currentChallenge = nullptr;
    CMainToolBar* mainToolBar = nullptr;
    CUIActionLayer* trickList = nullptr;
    float hintClock = 0.0f;
    float challengeClock = 0.0f;

private:
    friend struct GameLogicProbe;

    void PlaceBuildCamera();
    void NoteRide(const CCameraView& view);

    bool notYetTicked = true;
    // The skate camera's follow flag and distance as the player had them when the ride began.
    uint8_t cameraFollowBeforeRide = 0;
    float cameraDistanceBeforeRide = 1.0f;
    // The ride so far: the farthest the skater got beyond the park's squares (m) and the nearest
    // the ride camera's eye came to its head (m).
    struct RideRecord {
        float farthestOut = 0.0f;
        float nearestEye = 1.0e9f;
    } ride;
    bool perspectiveMode = false;
    CGridSquare* hoveredSquare = nullptr;
    uint32_t pivotGroundingTime = 0;
    float averagesClock = 0.0f;
    bool mouseClaimed = false;
    bool introRunning = false;
    bool introDone = false;
    bool arrivalsStopped = false;
    bool firstFrameDrawn = false;
    bool coinRecordingArmed = false;
    DebugAuthoringState debugAuthoring;
    // Time since the cursor's square was last picked by a ray.
    float hoverPickClock = 0.0f;
    // The hide-layers action hid them; its next press shows them again.
    bool layersHidden = false;
};

// The layout ratings over the park's skatable sections (kinds below 10, the base left out).
float ComputeVarietyRating();
float ComputeConnectivityRating();
float ComputeCapacityRating();

// Where the ray through the cursor along the active view meets the plane z = height.
CVector3& UnprojectCursorToDepth(CVector3& out, float height);
// The grid square the cursor points at: the terrain under it, looking through bridges above.
CGridSquare* PickGridSquareUnderCursor();
// The placed section under the cursor in the build view, or -1.
int32_t PickSectionUnderCursor();
// The first skater whose bounds the cursor's ray crosses in the build view, or -1; the loose pick
// grows each skater's bounds by 2 on every side.
int32_t PickSkaterUnderCursor();
int32_t PickSkaterUnderCursorLoose();
