// The skater's set-up and state: tuning, meshes and textures, the movement rows, thoughts, and the
// per-update tick that hands the skater to its replay, its rider or its own decisions.
#include "game/skaters/Skater.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "game/park/Grid.h"
#include "game/park/ParkServices.h"
#include "game/park/PlayState.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/skaters/ItemInventory.h"
#include "platform/Random.h"
#include "platform/Time.h"
#include "platform/Window.h"

namespace {

// These fill words 0 to 32, up to where the computer table starts. The 0.0f at index 21 only holds
// the place of an integer that the constructor writes over it.
constexpr float kSkaterTuningDefaults[33] = {
    0.45f, -12.0f, 0.3f, 0.5f, 1.047093f, 0.707f, 4.0f, 2.5f, 3.0f, 0.4f, 0.05f,
    0.55f, 4.0f,   7.0f, 1.0f, 3.0f,      0.1f,   0.3f, 1.0f, 0.5f, 2.0f, 0.0f,
    1.0f,  1.3f,   0.5f, 0.5f, 3.0f,      0.5f,   6.0f, 0.4712389f, 1.4137167f, 2.0f, 1.0f};

// Indexed by table (computer, then player), movement mode and column, in the order of
// SkaterMovementMode and of the fields of SkaterMovementRow. For example, the walking acceleration
// is 40 in the first table and 500 in the second.
constexpr float kMovementTables[2][5][8] = {
    {{40.0f, 0.0f, 2.5f, 1.0f, 500.0f, 2.5f, 5.0f, 5.0f},
     {15.0f, -4.0f, 60.0f, 3.0f, 20.0f, 2.5f, 0.0f, 4.0f},
     {8.0f, -0.5f, 4.0f, 2.0f, 2.0f, 2.0f, 0.0f, 8.0f},
     {0.0f, -4.0f, 5.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
     {40.0f, 0.0f, 5.0f, 2.5f, 500.0f, 1.5f, 5.0f, 5.0f}},
    {{500.0f, 0.0f, 2.5f, 1.0f, 500.0f, 2.5f, 5.0f, 5.0f},
     {13.0f, -0.5f, 8.0f, 3.0f, 5.0f, 2.5f, 0.0f, 4.0f},
     {8.0f, -2.0f, 4.0f, 2.0f, 2.0f, 2.0f, 0.0f, 8.0f},
     {0.0f, -12.0f, 5.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
     {500.0f, 0.0f, 7.0f, 3.5f, 500.0f, 1.5f, 5.0f, 5.0f}}};

const char* const kVisitorMeshes[4] = {"data/people/mohawkman/mohawkman.mesh", "data/people/fisherman/fisherman.mesh",
                                       "data/people/rollergirl/rollergirl.mesh",
                                       "data/people/capkid/capkid.mesh"};
const char* const kMonkeyMesh = "data/people/simianjoe/simianjoe.mesh";

// Box-Muller with the generator's 15-bit draws; a zero draw gives 0 rather than the mean.
float NormalDraw(float mean, float deviation) {
    const float u1 = float(platform::rand()) / 32767.0f;
    const float u2 = float(platform::rand()) / 32767.0f;
    // The logarithm of zero is minus infinity, which would spread into the traits computed from
    // this.
    if (u1 == 0.0f || u2 == 0.0f) return 0.0f;
    // With a mean of 0.5 and a deviation of 0.25, draws of 0.5 and 0.5 give 1.177 * -1 * 0.25 +
    // 0.5, about 0.21. The result has no fixed bounds, so callers clamp it.
    return std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831855f * u2) * deviation + mean;
}

float Random01() { return float(platform::rand()) / 32767.0f; }

bool ContainsNoCase(const char* text, const char* word) {
    std::string a = text, b = word;
    for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
    return a.find(b) != std::string::npos;
}

bool EqualsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // The loop stops at the end of the shorter text, so the two are equal only if both end there:
    // "ab" against "abc" compares the terminator with 'c' and fails.
    return *a == *b;
}

ShadedMesh* MeshFromRegistry(const char* path) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->resources) return nullptr;
    std::string name = path;
    const int32_t index = world->resources->Register(name);
    // The cast is unchecked, so the path must name a mesh resource.
    return index < 0 ? nullptr : static_cast<ShadedMesh*>(world->resources->Get(index));
}

}  // namespace

SkaterTuning::SkaterTuning() {
    std::copy(std::begin(kSkaterTuningDefaults), std::end(kSkaterTuningDefaults), values);
    const uint32_t steps = 4;
    // Slot 21 holds the bits of an integer, not a float. Reading it through operator[] gives a
    // meaningless tiny number; SlowdownSteps copies the bits back out.
    std::memcpy(&values[21], &steps, sizeof steps);
    // The 33 single values and two tables of 5 * 8 make the 113 words. Table 1, mode 2, column 3
    // lands at 33 + 40 + 16 + 3 = 92.
    for (uint32_t table = 0; table < 2; ++table)
        for (uint32_t mode = 0; mode < 5; ++mode)
            for (uint32_t k = 0; k < 8; ++k) values[kComputerTable + table * 40 + mode * 8 + k] = kMovementTables[table][mode][k];
}

uint32_t SkaterTuning::SlowdownSteps() const {
    uint32_t steps;
    std::memcpy(&steps, &values[21], sizeof steps);
    return steps;
}

SkaterServices& GetSkaterServices() {
    static SkaterServices services;
    return services;
}

CGrid* GetSkaterGrid() { return GetParkGrid(); }

// The mask folds any choice into the four meshes, so 5 gives mesh 1 and the index cannot run past
// the array.
const char* CSkater::GetVisitorMeshPath(uint32_t choice) { return kVisitorMeshes[choice & 3]; }
const char* CSkater::GetMonkeyMeshPath() { return kMonkeyMesh; }

CSkater::CSkater() : records(NewSkaterRecords()) {
    // Taken from the default tuning; a tuning block given later to LoadMeshFrom does not update it
    // there.
    grindSpeed = tuning[22];
    daring = std::clamp(NormalDraw(0.5f, 0.25f), 0.0f, 1.0f);
    stinginess = std::clamp(NormalDraw(0.4f, 0.2f), 0.0f, 0.74f);
    // The exponential favours low skill: a draw of 0 gives 1, a middle draw about 0.135 and the
    // highest about 0.018.
    for (uint32_t category : {3u, 5u, 4u, 2u}) stats.skill[category] = std::exp(-4.0f * float(platform::rand()) / 32767.0f);
    // Counted on construction and matched by skatersExited in the destructor, so a skater whose
    // mesh fails to load adds to both.
    if (CSkatePark* park = GetSkatePark()) ++park->gameState.skatersEntered;
    hunger = Random01() * 0.4f;
    thirst = Random01() * 0.4f;
    bladder = Random01() * 0.4f;
    tiredness = Random01() * 0.4f;
    // The contact record handed to others leads back to this skater; it is a member, so the two
    // live equally long.
    skaterContact.skater = this;
}

CSkater::~CSkater() {
    StopRollingSound();
    ReleaseReservedNode();
    FreeGrindNodes();
    auto& list = GetSkaterList();
    // The list holds plain pointers, so this one must go before the object does. For a skater that
    // never reached Init nothing is found and nothing is erased.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (CSkatePark* park = GetSkatePark()) ++park->gameState.skatersExited;
    ReleaseAttachObjects();
}

bool CSkater::LoadMesh(const CXForm& placement, const float* tuningBlock, bool monkey) {
    const char* meshPath;
    if (monkey) {
        meshPath = kMonkeyMesh;
    } else {
        // -1 means no choice yet. Once drawn, the choice is kept, so loading again gives the same
        // visitor mesh.
        if (meshChoice == -1) meshChoice = int8_t(platform::rand() & 3);
        meshPath = kVisitorMeshes[meshChoice & 3];
    }
    // An installed findMesh replaces the lookup through the world's registry, which lets a skater
    // load without a world.
    auto find = GetSkaterServices().findMesh ? GetSkaterServices().findMesh : MeshFromRegistry;
    ShadedMesh* mesh = find(meshPath);
    if (!mesh) {
        DebugPrintf("Skater mesh %s could not be loaded.\n", meshPath);
        return false;
    }
    return LoadMeshFrom(placement, tuningBlock, mesh);
}

bool CSkater::LoadMeshFrom(const CXForm& placement, const float* tuningBlock, ShadedMesh* mesh) {
    if (!mesh) return false;
    // The block must hold all 113 words, with the step count as integer bits in slot 21. It is
    // copied before Create because tuning[0] is passed on there.
    if (tuningBlock) std::memcpy(tuning.values, tuningBlock, sizeof tuning.values);
    Create(placement, CVector3(), tuning[0], mesh, 0.0f, 0.0f, 0.0f, 100.0f);
    localBox = CBoundingBox(CVector3(-0.5f, -0.5f, 0.0f), CVector3(0.5f, 0.5f, 1.5f));
    box = localBox;
    // Only the position is applied, so the box stays aligned with the world axes however the
    // skater is turned.
    box.Translate(transform.translation);
    if (CMeshInstance* instance = GetMeshInstance()) AttachObjectsFromMesh(instance);
    SetFlags(true, true, true, true, true, true, false);

    // Cleared first, so a mesh without one of the named points leaves that contact at the origin
    // and not at an older mesh's value.
    frontContact = backContact = crashFrontContact = crashBackContact = CVector3();
    for (const MeshAttachPoint& p : mesh->attachPoints) {
        if (p.id != 50000) continue;
        // The name ends at the first zero byte, or at the end of the data when there is none.
        const std::string text(p.data.begin(), std::find(p.data.begin(), p.data.end(), uint8_t(0)));
        const char* n = text.c_str();
        if (EqualsNoCase(n, "frontcontact")) frontContact = p.xform.translation;
        else if (EqualsNoCase(n, "backcontact")) backContact = p.xform.translation;
        else if (EqualsNoCase(n, "crashfrontcontact")) crashFrontContact = p.xform.translation;
        else if (EqualsNoCase(n, "crashbackcontact")) crashBackContact = p.xform.translation;
    }
    if (CMeshInstance* instance = GetMeshInstance()) BuildSkaterMoves(*instance);
    animationSpeed = 1.0f;
    PlayMove(MOVE_COAST, 0.0f, 0.0f, 1.0f);

    // Loading again replaces the inventory and destroys the old one, so the pointer in
    // pickupContact has to be set anew below; CPickupItem reads it to find where its units go.
    inventory = std::make_unique<CItemInventory>();
    inventory->SetHolder(static_cast<CGameObject*>(this), 0.0f);
    pickupContact.inventory = inventory.get();
    // Emptied first so that a second load does not list the two records twice.
    contactMessages.clear();
    contactMessages.push_back(&pickupContact);
    contactMessages.push_back(&skaterContact);
    CBoundedObject::flags |= CollisionObjectFlags::AsksAcceptsContact;
    return true;
}

// With reroll the variants are drawn and stored; without it the stored ones are put back on the
// mesh, for example after it was loaded again.
void CSkater::PickRandomTextures(bool reroll) {
    CMeshInstance* instance = GetMeshInstance();
    if (!instance) return;
    int32_t h = -1;
    for (uint32_t i = 0; i < instance->textureAnimations.size(); ++i) {
        MeshTextureAnimation& group = instance->textureAnimations[i];
        if (!group.record || group.recordSize < MeshTextureAnimation::kHeaderBytes) continue;
        // The name field is 64 bytes and may fill them, so the extra zero byte ends the text.
        char groupName[65] = {};
        std::memcpy(groupName, group.record, 64);
        // At least 1, because the draws below take a remainder by it.
        const uint32_t frames = std::max(1u, group.FrameCount());
        const bool head = ContainsNoCase(groupName, "Multitexture_HEAD");
        const bool body = !head && ContainsNoCase(groupName, "Multitexture_BODY");
        if (head || body) {
            // Head and body share one draw, so that they belong to the same look. It is limited to
            // each group's own frames: a draw of 5 in a group of 3 frames gives frame 2.
            if (h < 0) h = platform::rand() % int32_t(frames);
            uint8_t& variant = head ? headVariant : bodyVariant;
            if (reroll) variant = uint8_t(std::min<uint32_t>(uint32_t(h), frames - 1));
            instance->SetTextureFrame(i, variant, false);
        } else if (ContainsNoCase(groupName, "Multitexture_skateboards")) {
            if (reroll) boardVariant = uint8_t(uint32_t(platform::rand()) % frames);
            instance->SetTextureFrame(i, boardVariant, true);
        }
    }
}

// Joining the list here and not in the constructor keeps a skater that was never initialised out
// of it.
void CSkater::Init(bool) { GetSkaterList().push_back(this); }

void CSkater::ClearPath() {
    SetActivity(SkaterActivity::Decide, 0);
    path.clear();
    // The index is reset along with the path so that the next plan starts at its first step.
    pathIndex = 0;
}

SkaterMovementRow SkaterTuning::Row(uint32_t table, uint32_t mode) const {
    SkaterMovementRow row;
    static_assert(sizeof row == 8 * sizeof(float), "eight floats a row");
    // Modes above 4 use the last row. Table 73 with mode 1 reads words 81 to 88.
    std::memcpy(&row, &values[table + std::min(mode, 4u) * 8], sizeof row);
    return row;
}

SkaterMovementRow CSkater::ComputerRow(uint32_t mode) const { return tuning.Row(SkaterTuning::kComputerTable, mode); }

SkaterMovementRow CSkater::MovementRow() const {
    // A replayed run moves by the player's table, as a ridden skater does.
    const bool player = IsPlayerControlled() || playing;
    return tuning.Row(player ? SkaterTuning::kPlayerTable : SkaterTuning::kComputerTable, movementMode);
}

void CSkater::PushThought(uint32_t code, bool bubble) { PushSkaterThought(*records, code, bubble); }
uint32_t CSkater::GetNewestThought() const { return NewestSkaterThought(*records); }

void CSkater::Update(float dt) {
    // Restarts the shared generator from the clock, so later draws do not continue an earlier
    // sequence.
    platform::srand(platform::GetTimeMs());
    fallCheckTimer += dt;
    timeSinceLanding += dt;

    // When a sample is due it is taken before this update moves the skater, so it holds the state
    // left by the previous one.
    if (scriptRecording.Tick(dt)) {
        ScriptPathRecord record;
        record.transform = transform;
        record.velocity = velocity;
        record.turnRate = turnRate;
        record.move = uint32_t(playingMove);
        record.animationTime = animationTime;
        scriptRecording.AddPathRecord(record);
    }
    CGameWorld* world = GetCurrentWorld();
    CSoundMan* sound = world ? world->sound : nullptr;
    // Forgets the handle once the sound has ended, or when there is no sound manager to ask.
    if (boosterSound != -1 && !(sound && sound->IsSoundPlaying(boosterSound))) boosterSound = -1;
    if (boosterTimer > 0.0f) {
        boosterTimer -= dt;
        // When the timer runs out the series of boosts is over and the count starts again from
        // none.
        if (boosterTimer <= 0.0f) boosterCount = 0;
    }
    TickAttachObjects(dt);
    if (DebugGameOn && platform::IsKeyDown(platform::VK_CONTROL) && platform::IsKeyDown(platform::VK_SHIFT) &&
        platform::WasKeyPressed('Z')) {
        frozen = !frozen;
        DebugPrintf(frozen ? "Skater Frozen!\n" : "Skater Un-Frozen!\n");
    }
    UpdateRollingSound();

    if (!frozen) {
        // The order within a branch matters: input and path set what Drive works from, Drive comes
        // before the move, and the orientation is brought up to date after it.
        if (IsPlayerControlled()) {
            ReadSteeringInput();
            FollowGrindPath();
            Drive(dt);
            StepPhysics(dt);
            UpdateOrientation(dt);
        } else if (playing) {
            Drive(dt);
            StepPhysics(dt);
            PlaybackStep(dt);
        } else if (!aiEnabled) {
            // With no driver the skater slows to a stop: at dt = 0.05 it loses a tenth of its
            // velocity per update.
            velocity -= velocity * (2.0f * dt);
            StepPhysics(dt);
        } else {
            Think(dt);
            CSkatePark* park = GetSkatePark();
            // Without a park there is no clock, so no game time passes for the needs.
            UpdateNeeds(park ? park->clock.ToSimSeconds(dt) : 0.0);
        }
        if (world && world->octree.root && !IsDestroyPending()) {
            CBoundingBox bounds = world->octree.root->box;
            // The world box is widened by 10 units on each side, and the skater is sent away as
            // soon as its box is not wholly inside that.
            bounds.minimum -= CVector3(10.0f, 10.0f, 10.0f);
            bounds.maximum += CVector3(10.0f, 10.0f, 10.0f);
            if (!bounds.ContainsBox(box)) {
                DebugPrintf("Skater is outside world bounds.\n");
                CPlayState* logic = GetPlayState();
                CGrid* grid = GetSkaterGrid();
                // If this skater is the selected one, the view goes back to the middle of the grid
                // before the skater leaves.
                if (logic && grid && logic->selectedSkaterId == int32_t(CGameObject::id)) {
                    logic->cameraPivot = CVector3(grid->origin.x + float(grid->width / 2),
                                                  grid->origin.y + float(grid->height / 2), grid->origin.z);
                    logic->viewDirection = CVector3(-1.0f, -1.0f, -2.0f).Normalized();
                }
                LeavePark();
            }
        }
    } else if (DebugGameOn && platform::IsKeyDown(platform::VK_CONTROL) && platform::IsKeyDown(platform::VK_SHIFT)) {
        // -2 means no key was pressed, since 0 is taken by V, which plays the current move again.
        int32_t step = -2;
        if (platform::WasKeyPressed('X')) step = 1;
        else if (platform::WasKeyPressed('C')) step = 66;
        else if (platform::WasKeyPressed('V') && currentTrick != -1) step = 0;
        if (step != -2) {
            // Adding 66 modulo 67 steps back by one: from 5 it gives 71 % 67 = 4, and from 0 it
            // gives 66. The unsigned sum also turns the initial -1 plus 1 into 0.
            currentTrick = int32_t((uint32_t(currentTrick) + uint32_t(step)) % 67u);
            PlayMove(currentTrick, 0.0f, 0.0f, 1.0f);
            DebugPrintf("Animation: %s\n", GetSkaterMoveName(currentTrick));
        }
    }

    // Runs for a frozen skater too, which is what lets the moves chosen with the debug keys play.
    if (!playing) {
        CMeshInstance* instance = GetMeshInstance();
        float advance = dt * animationSpeed * playSpeed;
        // A coasting move gains a second share of time: at speeds of 1 and dt = 0.02 the clock
        // moves 0.04. The extra AdvanceTime below does the same for the mesh, so change both
        // together.
        if (GetPlayingCategory() == MOVE_COASTING) advance += dt * playSpeed;
        animationTime += advance;
        if (instance) {
            if (GetPlayingCategory() == MOVE_COASTING) instance->AdvanceTime(dt);
            instance->AdvanceTime(dt * animationSpeed);
        }
        AlignToGround();
    }
}
