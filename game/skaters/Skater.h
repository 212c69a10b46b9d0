// One person on a skateboard: a visitor that walks in, plans lines through the park, skates,
// uses the stands and leaves; also the skater the player takes over and the challenges' skaters.
// It is a collision sphere moved by the move step, a world object ticked by the world, and a
// path user of the park's graph.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"
#include "engine/effects/AttachObject.h"
#include "engine/physics/SphereCollisionObject.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/GameObject.h"
#include "game/park/SkatePathNode.h"
#include "game/skaters/ItemInventory.h"
#include "game/skaters/MoveScript.h"
#include "game/skaters/SkaterRecords.h"
#include "game/skaters/TrickChoice.h"

class CPlayState;
class CGrid;
class CItemInventory;
class CSkater;
class ShadedMesh;
namespace platform {
class ByteReader;
}
namespace SkaterActivity {
constexpr uint32_t Decide = 0;
constexpr uint32_t Skate = 1;
constexpr uint32_t GoToTarget = 2;
constexpr uint32_t Queue = 3;
constexpr uint32_t UseFacility = 4;
constexpr uint32_t Crash = 5;
constexpr uint32_t Injured = 6;
}  // namespace SkaterActivity

namespace SkaterTargetKind {
constexpr uint32_t None = 0;
constexpr uint32_t Skating = 1;
constexpr uint32_t Food = 2;
constexpr uint32_t Rest = 3;
constexpr uint32_t Bathroom = 4;
constexpr uint32_t TShirt = 5;
constexpr uint32_t Skateboard = 6;
constexpr uint32_t Drink = 7;
constexpr uint32_t Doctor = 8;
constexpr uint32_t Leaving = 9;
}  // namespace SkaterTargetKind

namespace SkaterMovementMode {
constexpr uint32_t Walking = 0;
constexpr uint32_t Skating = 1;
constexpr uint32_t Grinding = 2;
constexpr uint32_t Crashed = 3;
constexpr uint32_t Running = 4;
}  // namespace SkaterMovementMode

// Results of a facility search.
namespace ActionPick {
constexpr int32_t Found = 0;
constexpr int32_t NoneReachable = 1;
constexpr int32_t AllTaken = 2;
constexpr int32_t TooExpensive = 3;
constexpr int32_t SearchFailed = 5;
constexpr int32_t Postponed = 6;
}  // namespace ActionPick

// Contact record kinds a skater hands out.
namespace SkaterContactKind {
constexpr uint32_t Skater = 5;
constexpr uint32_t Pickup = 11;
}  // namespace SkaterContactKind

struct CSkaterContactMessage : CContactMessage {
    CSkaterContactMessage() : CContactMessage(SkaterContactKind::Skater) {}
    CSkater* skater = nullptr;
};

// One row of a movement table.
struct SkaterMovementRow {
    float acceleration, drag, topSpeed, leastPathSpeed, turnAcceleration, topTurnRate, forwardFriction,
        sideFriction;
};

// 113 words: floats but for the slowdown step count at 21.
struct SkaterTuning {
    static constexpr uint32_t kWords = 113;
    static constexpr uint32_t kComputerTable = 33;
    static constexpr uint32_t kPlayerTable = 73;

    SkaterTuning();
    float& operator[](uint32_t i) { return values[i]; }
    float operator[](uint32_t i) const { return values[i]; }
    uint32_t SlowdownSteps() const;
    // Row mode (0..4) of the table that starts at index table.
    SkaterMovementRow Row(uint32_t table, uint32_t mode) const;

    float values[kWords];
};

// An edge a player's skater can grind along: its two ends.
using GrindSegment = std::pair<CVector3, CVector3>;
// The free creases of the terrain within rho of c: edges shared by exactly two faces that meet at
// a sharp angle, not too short and not too steep.
void FindTerrainGrindEdges(const CVector3& c, float rho, std::vector<GrindSegment>& out);

struct SkaterPathStep {
    CSkatePathNode* node = nullptr;
    const PathLinkData* link = nullptr;  // null for a step that starts a path
};

// What the skater needs of the game around it; tests install their own.
struct SkaterServices {
    // The skater meshes by path; by default through the world's registry.
    ShadedMesh* (*findMesh)(const char* path) = nullptr;
    // The current profile holds every visitor's needs.
    bool (*needsHeldByProfile)() = nullptr;
};
SkaterServices& GetSkaterServices();

class CSkater : public CSphereCollisionObject,
                public CGameObject,
                public CControllableObject,
                public CAttachObjectCarrier,
                public CPathUser,
                public CSkateCamSubject {
public:
    static constexpr uint32_t kCategories = 8;
    static constexpr uint32_t kSoundSkaters = 4;

    CSkater();
    ~CSkater() override;

    // The four visitor meshes and the monkey's.
    static const char* GetVisitorMeshPath(uint32_t choice);
    static const char* GetMonkeyMeshPath();

    // Game object.
    void Init(bool authoritative) override;
    void Update(float dt) override;
    const char* GetName() override { return "<Skater>"; }

    // Set-up. False, with no mesh bound, when the skater's mesh cannot be had: such a skater must
    // not be added to the world.
    bool LoadMesh(const CXForm& transform, const float* tuningBlock, bool monkey);
    bool LoadMeshFrom(const CXForm& transform, const float* tuningBlock, ShadedMesh* mesh);
    void PickRandomTextures(bool reroll);

    // State.
    void ClearPath();
    bool IsOnGround() const { return airTime < tuning[2]; }
    bool IsOnGroundWithin(float t) const { return airTime < t; }
    bool CanPush() const { return IsOnGround() && pushTimer < tuning[3] && movementMode != SkaterMovementMode::Grinding; }
    bool HasPathRemaining() const {
        return (pathMode == 1 || movementMode == SkaterMovementMode::Grinding) && pathIndex < path.size();
    }
    SkaterMovementRow MovementRow() const;
    SkaterMovementRow ComputerRow(uint32_t mode) const;
    CVector3 GetPosition() const { return transform.translation; }

    // Thoughts and tricks, kept with the skater.
    void PushThought(uint32_t code, bool bubble);
    uint32_t GetNewestThought() const;
    CSkaterRecords& Records() { return *records; }

    // Decisions.
    void SetActivity(uint32_t newActivity, uint32_t subState);
    void Think(float dt);
    void UpdateNeeds(double gameSeconds);
    void DecideWhatToDo();
    void ReconsiderWhileLeaving();
    bool IsStuck(float dt);
    void LeavePark();
    void StartCrash(float severity);
    bool JudgeLanding(float impactSpeed, float, float);
    float GetHappiness() const { return 1.0f - 0.2f * (boredom + injury + bladder + thirst + hunger); }
    void GetActivityText(char* buffer, size_t size) const;
    float GetAverageSkill() const { return stats.GetAverageSkill(); }
    void Evict();

    // Facility use.
    void PayAdmission(double gameSeconds);
    void QueueStep();
    void UseFacility(float dt);

    // Path user.
    int32_t GetPathUserId() const override { return int32_t(CGameObject::id); }
    float GetMoveSkill(uint32_t category) const override { return category < kCategories ? stats.skill[category] : 0.0f; }
    void ReleaseReservedNode(CSkatePathNode* node) override;

    // Targets and paths.
    // The node a search starts from: the nearest one around the skater, or, for a skater off the
    // paths, the nearest open square within reach.
    CSkatePathNode* FindStartNode();
    bool PickSkateTarget();
    float ScoreSkateTarget(CSkatePathNode* start, CSkatePathNode* candidate, const CVector3& bias);
    // The score from its parts: the candidate's familiarity and the facilities of the unmet need.
    float ScoreSkateTarget(CSkatePathNode* candidate, const CVector3& bias, float familiarity,
                           const std::vector<CSkatePathNode*>& facilities);
    float GetTargetFamiliarity(CSkatePathNode* candidate) const;
    void CollectNeededFacilities(CSkatePathNode* start, std::vector<CSkatePathNode*>& facilities) const;
    bool PickRestTarget();
    bool PickExitTarget();
    bool ExtendPathToFreeSquare();
    bool ExtendPathThroughLine();
    int32_t PickActionTarget(uint32_t nodeKind, float budget);
    void FollowPath();
    bool IsOnAirEdge() const;
    bool IsOnSkateToTopEdge() const;
    bool CameFromSkateToTopEdge() const;
    float GetStepProgress() const;
    bool IsAtDropEdge() const;

    // Path stepping.
    CVector3 GetStepAimPoint(uint32_t i) const;
    void TurnVelocityToward(const CVector3& point);
    float StartFlightToHeight(float height);
    float LaunchToward(const CVector3& point);
    uint32_t CountStepsOfLinkKind(uint32_t kind) const;
    void StartGrind();
    bool ReserveNode(CSkatePathNode* node);
    void ReleaseReservedNode();
    void HandleArrival();
    void AdvancePathStep();

    // Movement.
    void Drive(float dt);
    void StepPhysics(float dt);
    // The ridden skater's speed out past the park's squares is taken away before its move.
    void KeepRiderOnTheGrid(float dt);

    // Collision.
    CContactMessage* GetContactMessage(CCollisionObject* other) override;
    bool AcceptsContact(CCollisionObject* candidate) override;
    bool HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) override;
    GenericIntersection* CreateSweepQuery(float dt) override;
    void ApplyMove(COctree* octree, GenericIntersection& query) override;
    void OnMoveBlocked() override { ++blockedSteps; }
    bool OnStaticContact(CContactMessage* message, const CIntersectionResult& result) override;
    bool OnBodyContact(CContactMessage* message, const CIntersectionResult& result) override;

    // Collision responses.
    void ApplyContactFriction(float dt);
    void OnSkaterContact(CSkater* other);
    bool PathCrossesBox(const CBoundingBox& box) const;

    // Orientation and animation.
    void UpdateOrientation(float dt);
    void UpdateAnimation();
    void AlignToGround();
    void PlayMove(int32_t move, float startTime, float blend, float speed);
    int32_t GetPlayingMove() const { return playingMove; }
    uint32_t GetPlayingCategory() const;
    bool IsAnimationFinished() const;
    bool IsPerformingTrick() const;

    // What the skate camera follows while the player rides this skater.
    bool IsPerformingTrick() override { return std::as_const(*this).IsPerformingTrick(); }
    CVector3 GetCamVelocity() override { return velocity; }
    CXForm GetCamTransform() override { return transform; }
    float GetCamRadius() override;
    bool IsJumpAhead() const;
    CVector3 PointAlongPath(float distance) const;

    // Drawing, with the park's debug overlays.
    void Draw(CRenderer* renderer) override;

    // Sounds.
    float GetSoundFalloff() const;
    void UpdateRollingSound();
    void StopRollingSound();
    // The numbered booster sounds climb with boosts in quick succession.
    void StartBoosterSound();
    // A one-shot sound, not positioned, at the loudness of the falloff for the camera.
    int32_t PlaySkaterSound(int32_t soundId);
    int32_t PlaySkaterSoundFile(const char* path);

    // Player control and the player's grind and air step.
    bool IsPlayerControlled() const;
    void ResetForPlayerControl();
    // The player takes this skater over: the in-game layer selects it with its skater-control
    // flag set (allowRelease: the follow key may give it back), the skater drops its plan and
    // any place it held, and the in-game layer's input reaches it from then on. The camera and
    // the layers are the in-game layer's own part of following. False without an in-game layer.
    bool StartPlayerControl(bool allowRelease);
    // Gives a ridden skater back to its own decisions; the in-game layer keeps it selected.
    void StopPlayerControl();
    void HandleInput(const InputEvent& event) override;
    void ReadSteeringInput();
    bool IsOnVertGround() const;
    void FollowGrindPath();
    void CollectGrindCandidates(const CVector3& at, float rho, std::vector<GrindSegment>& out) const;
    void EndGrindJump();

    // Replays a recorded run from its start transform.
    void PlayScript(const CMoveScript& script);
    void PlaybackStep(float dt);

    // The save record, version 8: appended to a park file, and read back into a skater just
    // constructed. A read that succeeds adds the skater to the world; on false the caller deletes
    // it and the reader has failed.
    static constexpr uint32_t kRecordVersion = 8;
    void Write(std::vector<uint8_t>& out);
    bool Read(platform::ByteReader& in);

    // What the park, the screens and the challenges read and set of a skater.
    SkaterTuning tuning;
    SkaterTrickStats stats;  // skill, attempts and landings per move category
    float daring = 0.5f;
    float stinginess = 0.5f;
    float tiredness = 0.0f, hunger = 0.0f, thirst = 0.0f, bladder = 0.0f, injury = 0.0f, boredom = 0.0f;
    char name[30] = {};
    uint8_t aiEnabled = 1;
    // Recording a run, and replaying one.
    CScriptRecording scriptRecording;
    uint8_t playing = 0;
    uint8_t needsRunning = 1;
    uint32_t soundRank = 0xFFFFFFFFu;
    std::vector<SkaterPathStep> path;
    uint8_t crashGuard = 0;

private:
    void TeleportToPathStep();
    void CrashStep();
    void InjuredStep(float dt);
    bool ExitOrGiveUp();
    bool ServeNeed(uint32_t nodeKind, float budget, uint32_t kind, uint32_t thought, bool& passEnds);
    bool PickExitFor(uint32_t thought, bool seekHelp);
    void RestRotation(float dt);
    void AppendSearchResult(const GraphNeighbours& result, bool skipFirst);
    void SetPathFromSearch(const GraphNeighbours& result, CSkatePathNode* start);
    // Mode, index and heading for a freshly planned path to a target.
    void SetOffOnPath();
    void FreeGrindNodes();
    CSkatePathNode* NewGrindNode(const CVector3& at);

    // Chooses the skater's tricks from its state.
    friend int32_t ChooseSkaterTrick(CSkater& skater, uint32_t category);
    // Tests set a skater up and read its state through this.
    friend struct SkaterProbe;

    double timeInPark = 0.0;
    float cash = 100.0f;
    uint8_t evicted = 0;
    uint8_t headVariant = 0, bodyVariant = 0, boardVariant = 0;
    int8_t meshChoice = -1;
    uint32_t activity = SkaterActivity::Decide;
    uint32_t targetKind = SkaterTargetKind::None;
    uint32_t pathMode = 0;
    uint32_t movementMode = SkaterMovementMode::Skating;
    float airTime = 10.0f;
    uint32_t blockedSteps = 0;
    float grindSpeed = 1.0f;
    float skatePickCooldown = 100000.0f;
    float activityTimer = 0.0f;
    double timeSinceShopping = 0.0;
    float timeSinceLanding = 0.0f;
    float turnInput = 0.0f, throttle = 0.0f;
    uint8_t crouchFlag = 0, grindFlag = 0;
    std::vector<uint32_t> trickKeys;
    int32_t rollingSound = -1;
    // The nodes of the player's grind path, newest first.
    std::vector<std::unique_ptr<CSkatePathNode>> grindNodes;
    uint32_t pathIndex = 0;
    CSkatePathNode* reservedNode = nullptr;
    CVector3 frontContact, backContact, crashBackContact;
    int32_t currentTrick = -1;
    float flightTime = 0.0f;
    CVector3 stuckPoint;
    float stuckTimer = 0.0f;
    // The path step the skater was last put on for being stuck, until it gets moving again.
    uint32_t teleportedStep = 0xFFFFFFFFu;
    CVector3 lookAtPoint;
    float landingBadness = 0.0f;
    CVector3 boosterVector;
    CVector3 contactNormal{0.0f, 0.0f, 1.0f};  // of the last move that touched something
    // The move playing on the mesh, kept here so the state machines run without a track.
    int32_t playingMove = -1;

    std::unique_ptr<CSkaterRecords, SkaterRecordsDeleter> records;
    CSkaterContactMessage skaterContact;
    CPickupContactMessage pickupContact;
    std::unique_ptr<CItemInventory> inventory;
    float boosterTimer = 0.0f;
    uint32_t boosterCount = 0;
    int32_t boosterSound = -1;
    uint8_t frozen = 0;
    std::vector<ScriptPathRecord> scriptPaths;
    std::vector<ScriptMoveRecord> scriptMoves;
    float scriptClock = 0.0f;
    uint32_t playIndex = 0;
    uint8_t replayingMove = 0;
    ScriptMoveRecord replayedMove;
    uint32_t activitySubState = 0;
    float fallCheckTimer = 0.0f;
    int32_t fallSound = -1, graniteSound = -1;
    float pushTimer = 0.0f;
    float lastPushTime = 0.0f;
    uint32_t grindStepCounter = 0;
    float lean = 0.0f;
    uint8_t moved = 0;
    float trickStartTime = 0.0f;
    uint8_t airSpinFlag = 0;
    float trickProgress = 0.0f;
    float turnRate = 0.0f;
    float crouchStartTime = 0.0f;
    uint8_t thirdInputFlag = 0;
    int32_t rollingSoundId = -1;
    PathLinkData grindLink{1.0f, 0x1000, 0xFFFFFFFFu};  // of the player's grind steps
    int32_t sectionUnder = -1;
    uint32_t surfaceMaterialUnder = 0;
    CVector3 crashFrontContact;
    CQuaternion airOrientation;
    float airSpin = 0.0f;
    float animationSpeed = 1.0f;
    float fidgetTimer = 0.0f;
    float timeSinceDecision = 0.0f;
    uint8_t seekingHelp = 0;
    float animationTime = 0.0f;  // of the playing move
    float playSpeed = 1.0f;
};

// How far the player holds an input action, 0 without an input manager.
float ReadSkaterAction(int32_t action);

// The in-game layer's input goes on to the skater the player rides, if it still exists.
void PassInputToRiddenSkater(const CPlayState& logic, const InputEvent& event);

// The park's grid, as the skaters plan over it.
CGrid* GetSkaterGrid();
