// Changing the park's layout from the in-game layer: putting the held section down, taking a
// placed one into the hand, selling and buying copies, with the grid's section lists, covered
// marks, connectivity, ratings and money kept in step.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/audio/SoundMan.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "engine/ui/MouseCursor.h"
#include "engine/ui/SpriteBank.h"
#include "game/park/Grid.h"
#include "game/park/LevelShadows.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SectionFootprint.h"
#include "game/park/SkatableFacility.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/skaters/Skater.h"

namespace {

constexpr const char* kPlaceSound = "data/sounds/ui/place_object.wav";
constexpr const char* kBuzzSound = "data/sounds/skating/buzz.wav";
constexpr const char* kCashSound = "data/sounds/skating/cash_for_trick.wav";
constexpr int32_t kCoveredMargin = 3;
// Sections nearer than this (sum of the axis distances) may share covered squares.
constexpr float kCoveredNeighbourhood = 15.0f;

void PlayParkSound(const char* path) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->sound || !world->resources) return;
    std::string name = path;
    const int32_t id = world->resources->Register(name);
    if (id >= 0) world->sound->PlaySound(id, false, false, 0, -1);
}

// The sign is tested before the cast because -1 stands for no object and would turn into
// 4294967295. Ids of objects that are not sections give null through the dynamic_cast, so callers
// need just one test.
CSkatableSection* SectionById(int32_t id) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || id < 0) return nullptr;
    return dynamic_cast<CSkatableSection*>(world->GetObjectById(uint32_t(id)));
}

// Guards the index into gameState.sponsors; a slot outside 0 to 3 means the piece takes no part in
// sponsorship.
bool HoldsSponsorSlot(const CSkatableSection& s) { return s.sponsorSlot >= 0 && s.sponsorSlot < 4; }

// Every square the cells name that exists.
template <class Fn>
void ForEachSquare(const std::vector<GridCell>& cells, Fn fn) {
    CGrid* grid = GetParkGrid();
    if (!grid) return;
    for (const GridCell& c : cells)
        if (CGridSquare* square = grid->GetSquare(c.first, c.second)) fn(*square);
}

// The mark is a plain flag and not a count, so clearing it for one piece also clears squares that
// a neighbour covers. PickUpSection therefore marks the neighbours again afterwards.
void MarkCovered(int32_t id, uint8_t covered) {
    std::vector<GridCell> cells;
    CollectFootprintCells(cells, uint32_t(id), kCoveredMargin);
    ForEachSquare(cells, [&](CGridSquare& s) { s.covered = covered; });
}

bool ChallengeForbids(CChallengeLogic* challenge, bool selling) {
    if (!challenge) return false;
    return selling ? !challenge->AllowsSelling() : !challenge->AllowsBuilding();
}

}  // namespace

// Enters a section into the park's records. The squares' lists are updated before connectivity is
// computed, and skaters replan after that, so their new decisions meet the changed park. The hand
// is emptied and the cursor shown even when the id names no section.
void CGameLogic::PlaceSection(int32_t id) {
    CSkatePark* park = GetSkatePark();
    if (CSkatableSection* s = SectionById(id); s && park) {
        s->OnPlaced();
        PlayParkSound(kPlaceSound);
        // The slot remembers the world id of the sign standing for it; PickUpSection sets it back
        // to -1.
        if (HoldsSponsorSlot(*s)) park->gameState.sponsors[s->sponsorSlot].sponsorId = id;
        std::vector<GridCell> cells;
        CollectObjectFootprint(cells, uint32_t(id));
        ForEachSquare(cells, [&](CGridSquare& square) { square.AddSectionId(id); });
        if (park->grid) park->grid->ComputeStrongConnectivity();
        ReplanSkatersAround(s, true);
        UpdateParkRatings();
        MarkCovered(id, 1);
        RelightShadowsAround(static_cast<CCollisionObject*>(s)->box);
    }
    ShowMouseCursor();
    heldObjectId = -1;
}

// Undoes PlaceSection and leaves the piece in the hand. Nothing changes if the id names no
// section, so heldObjectId then keeps its value.
void CGameLogic::PickUpSection(int32_t id) {
    CSkatePark* park = GetSkatePark();
    CSkatableSection* s = SectionById(id);
    if (!s || !park) return;
    if (HoldsSponsorSlot(*s)) park->gameState.sponsors[s->sponsorSlot].sponsorId = -1;
    // A plan keeps the steps already passed, wherever they lie: one on the piece's nodes would
    // point into them once they go, so that skater drops its plan first and decides again below.
    const auto usesPiece = [s](const SkaterPathStep& step) {
        return std::any_of(s->nodes.begin(), s->nodes.end(), [&](const auto& node) { return step.node == &node; });
    };
    // Remembers whose plan was dropped. Their paths are empty by the time ReplanSkatersAround
    // tests for crossings, so they are told to decide separately.
    std::vector<CSkater*> through;
    for (CSkater* skater : GetSkaterList()) {
        if (std::none_of(skater->path.begin(), skater->path.end(), usesPiece)) continue;
        skater->ClearPath();
        through.push_back(skater);
    }
    s->OnPickedUp();
    RelightShadowsAround(static_cast<CCollisionObject*>(s)->box);
    std::vector<GridCell> cells;
    CollectObjectFootprint(cells, uint32_t(id));
    ForEachSquare(cells, [&](CGridSquare& square) { square.RemoveSectionId(id); });
    if (park->grid) park->grid->ComputeStrongConnectivity();
    ReplanSkatersAround(s, false);
    // Waits until the squares and connectivity no longer include the piece, so that a new plan is
    // not made over ground that is going away.
    for (CSkater* skater : through) skater->DecideWhatToDo();
    heldObjectId = id;
    ShowMouseCursor();
    UpdateParkRatings();
    // Squares near other pieces stay covered by them.
    MarkCovered(id, 0);
    // The distance is the sum of the axis differences: an offset of (6, -5, 3) gives 14 and the
    // neighbour is marked again, while (8, 6, 2) gives 16 and it is left alone.
    const CVector3 at = s->GetWorldTransform().translation;
    for (CSkatableSection* other : GetSectionList()) {
        const CVector3 d = other->GetWorldTransform().translation - at;
        if (std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) < kCoveredNeighbourhood)
            MarkCovered(int32_t(other->CGameObject::id), 1);
    }
}

// Turns a section into money. The squares' lists are not touched here; TestCatalogue, for example,
// calls PickUpSection first, which takes the piece off them. A challenge that forbids selling
// answers with the buzzer and leaves the piece as it was.
void CGameLogic::SellObject(int32_t id) {
    ShowMouseCursor();
    if (id == -1) return;
    if (ChallengeForbids(currentChallenge, true)) {
        PlayParkSound(kBuzzSound);
        return;
    }
    CSkatePark* park = GetSkatePark();
    CSkatableSection* s = SectionById(id);
    if (!s || !park) return;
    park->AddMoney(s->GetSaleValue());
    // Hand and selection let go of the id before the section is marked for destruction, so neither
    // goes on naming an object that is about to vanish.
    if (heldObjectId == id) heldObjectId = -1;
    if (selectedObjectId == id) {
        selectedObjectId = -1;
        CloseObjectMenu();
    }
    PlayParkSound(kCashSound);
    s->MarkForDestroy();
}

// Buys a second piece like the given one and puts it in the hand, which is why the hand must be
// empty. Sponsor signs are refused, both by slot and by kind, since a slot records a single sign.
void CGameLogic::CloneObject(int32_t id) {
    if (heldObjectId != -1 || ChallengeForbids(currentChallenge, false)) return;
    CSkatePark* park = GetSkatePark();
    CSkatableSection* s = SectionById(id);
    if (!s || !park || !s->definition || HoldsSponsorSlot(*s) || s->definition->kind == ObjectKind::SponsorSign)
        return;
    CObjectDefinition* d = s->definition;
    const float cost = float(d->cost);
    // Having exactly the price is enough: 500 buys a piece costing 500 and leaves 0.
    if (park->GetMoney() < cost) {
        PlayParkSound(kBuzzSound);
        return;
    }
    park->AddMoney(-cost);
    park->gameState.statistics[ParkStatistic::BuildingSpend] += cost;
    CSkatableSection* copy = CreateSectionForKind(d->kind);
    copy->CreateBody(s->GetWorldTransform(), d->meshResource, false);
    park->AddObject(copy, kNoObjectId);
    // Read only after AddObject, which was given kNoObjectId and so settles the id itself.
    heldObjectId = int32_t(copy->CGameObject::id);
    copy->SetDefinition(d, true);
    if (CMeshInstance* instance = copy->GetMeshInstance()) instance->SetOpacity(1.0f, true);
    ShowMouseCursor();
    hintClock = 0.75f;
}

// Centres the held piece on the hovered square and pushes it back inside the grid. The section's
// translation is one corner of its footprint and not its middle, so the corner is worked out
// first.
void CGameLogic::MoveHeldSectionToCursor() {
    CSkatableSection* s = SectionById(heldObjectId);
    CGrid* grid = GetParkGrid();
    if (!s || !s->definition || !grid || !hoveredSquare) return;
    CXForm t = s->GetWorldTransform();
    const CVector3 r0 = t.row[0], r1 = t.row[1];
    const int32_t a = s->definition->width, b = s->definition->depth;
    const CVector3 target(hoveredSquare->position.x, hoveredSquare->position.y, hoveredSquare->position.z);
    // The halves are integer divisions, which keeps the corner on whole steps. Unturned, a piece 4
    // wide and 3 deep aimed at (10, 10) has its corner at (8, 9) and its opposite corner at (12,
    // 12).
    const CVector3 corner = target - r1 * float(b / 2) - r0 * float(a / 2);
    const CVector3 opposite = corner + r0 * float(a) + r1 * float(b);
    // Each corner beyond an edge pushes the piece back by its excess.
    auto shift = [](float c, float o, float size) {
        // Both corners are tested at both edges because a turned piece can have its corner on the
        // high side. With a size of 100, ends at -2 and 2 give a shift of 2, and ends at 97 and
        // 101 give -1; an end at exactly 100 adds 0.
        float s = 0.0f;
        if (c < 0.0f) s -= c;
        if (o < 0.0f) s -= o;
        if (c >= size) s += size - c;
        if (o >= size) s += size - o;
        return s;
    };
    // The edge tests count from zero, so the corners are first made relative to the grid's origin.
    // The resulting shifts apply equally to world coordinates.
    const CVector3 c = corner - grid->origin, o = opposite - grid->origin;
    const float sx = shift(c.x, o.x, float(grid->width) * grid->cellSizeX);
    const float sy = shift(c.y, o.y, float(grid->height) * grid->cellSizeY);
    t.translation = CVector3(corner.x + sx, corner.y + sy, corner.z);
    s->SetTransform(t);
}

// Makes skaters affected by a changed section plan anew. When placing, those within its outline
// are also lifted on top, whatever their height was; everyone else replans only if their path
// crosses the box.
void CGameLogic::ReplanSkatersAround(CSkatableSection* section, bool placing) {
    if (!section) return;
    const CBoundingBox b = section->box;
    // A skater may leave while it decides; the list is walked as it stood.
    const std::vector<CSkater*> skaters = GetSkaterList();
    for (CSkater* skater : skaters) {
        CVector3 p = skater->transform.translation;
        if (placing && IsBetween(p.x, b.minimum.x, b.maximum.x) && IsBetween(p.y, b.minimum.y, b.maximum.y)) {
            const float radius = skater->spheres.empty() ? skater->tuning[0] : skater->spheres[0].radius;
            // Half a radius of clearance is left under the sphere: a top at 2 and a radius of 0.5
            // put the centre at 2.75.
            p.z = b.maximum.z + 1.5f * radius;
            CXForm lifted = skater->transform;
            lifted.translation = p;
            skater->SetTransform(lifted);
        } else if (!skater->PathCrossesBox(b)) {
            continue;
        }
        skater->ClearPath();
        skater->DecideWhatToDo();
    }
}

// The hand is tested here too, because WhyHeldObjectCannotGoDown returns null both for an allowed
// spot and for an empty hand.
bool CGameLogic::CanPlaceHeldObject() {
    if (heldObjectId == -1 || !SectionById(heldObjectId)) return false;
    return WhyHeldObjectCannotGoDown() == nullptr;
}

const char* CGameLogic::WhyHeldObjectCannotGoDown() {
    if (heldObjectId == -1 || !SectionById(heldObjectId)) return nullptr;
    CGrid* grid = GetParkGrid();
    std::vector<GridCell> cells;
    // The code below uses squares without testing them for null, so it relies on this return for
    // footprints that could not be collected or are empty.
    if (!grid || !CollectObjectFootprint(cells, uint32_t(heldObjectId)) || cells.empty()) return kNotInsideText;
    // The first cause found, square by square, in the order the put-down rule tests them.
    const float h = grid->GetSquare(cells.front().first, cells.front().second)->centreGround.z;
    // Heights are compared with the first square and not with the neighbouring one, so a gentle
    // slope cannot add up: 0, 0.008 and 0.016 differ by less than 0.01 from step to step, yet the
    // third square is refused.
    for (const GridCell& c : cells) {
        const CGridSquare& s = *grid->GetSquare(c.first, c.second);
        if (s.HasSeveralSections()) return kPieceInTheWayText;
        if (std::fabs(s.centreGround.z - h) > 0.01f) return kNotLevelText;
        // The level keeps its own ramps, steps and walls, with room round them, free of pieces.
        if (s.buildFlags & GridBuildFlags::NoBuild) return kNoBuildText;
        if (!(s.buildFlags & (GridBuildFlags::Planar | GridBuildFlags::Flat))) return kNotLevelText;
    }
    return nullptr;
}

void CGameLogic::DrawHeldFootprint(CRenderer* renderer) {
    CGrid* grid = GetParkGrid();
    std::vector<GridCell> cells;
    if (heldObjectId == -1 || !grid) return;
    CollectObjectFootprint(cells, uint32_t(heldObjectId));
    // The colour follows the same rule as the put-down itself: green where the piece may go, red
    // where it may not. The leading 3F makes the fill about a quarter opaque.
    const uint32_t colour = CanPlaceHeldObject() ? 0x3F00FF00u : 0x3FFF0000u;
    for (const GridCell& c : cells) grid->DrawSquareFill(renderer, c.first, c.second, colour);
}

CSkatableSection* CGameLogic::GetHeldSection() { return SectionById(heldObjectId); }

void CGameLogic::DrawHeldSection(CRenderer* renderer, CSkatableSection* section) {
    if (!renderer || !section) return;
    // Its faces wait for the translucent pass, which draws them now, over the footprint.
    renderer->SetDeferTranslucent(true);
    section->Draw(renderer);
    renderer->SetDeferTranslucent(false);
    renderer->FlushSortedPrimitives();
}

// Returns the id of the section under the cursor or -1. It works only in an orthographic view and
// casts a ray through the full height of the octree's root box, so a piece at any height within it
// can be hit.
int32_t PickSectionUnderCursor() {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    if (!camera || !camera->view || !camera->view->orthographic || !world->octree.root) return -1;
    const CBoundingBox& box = world->octree.root->box;
    CVector3 top, bottom;
    UnprojectCursorToDepth(top, box.maximum.z);
    UnprojectCursorToDepth(bottom, box.minimum.z);
    RayInfo ray(top, bottom);
    CBoundedObject* hit = nullptr;
    const uint32_t patches = CollisionFlags::Terrain | CollisionFlags::PlacedSection;
    if (world->octree.CastRay(ray, &hit, patches, true, 0))
        if (auto* primitive = dynamic_cast<CStaticCollisionPrimative*>(hit))
            if (auto* s = dynamic_cast<CSkatableSection*>(primitive->record.owner);
                s && s->GetMeshInstance() && s->definition)
                return int32_t(s->CGameObject::id);
    // Through a gap in the piece: the square's list decides.
    CGridSquare* square = PickGridSquareUnderCursor();
    if (!square) return -1;
    // Base sections are in the squares' lists too and are skipped, so pointing at bare ground
    // picks nothing.
    for (int32_t id : square->GetSectionIds())
        if (CSkatableSection* s = SectionById(id); s && !s->isBase) return id;
    return -1;
}

void CGameLogic::TestCatalogue() {
    CSkatePark* park = GetSkatePark();
    CGrid* grid = GetParkGrid();
    if (!park || !grid) return;
    // Every piece is bought at one spot, put down, taken up and sold again.
    auto exercise = [&](CObjectDefinition* d, bool facility) {
        if (!d) return;
        CSkatableSection* s = facility ? new CSkatableFacility : new CSkatableSection;
        s->CreateBody(CXForm(grid->origin + CVector3(10, 10, 0)), d->meshResource, false);
        // PlaceSection and the calls after it look the section up by id, so it must be in the
        // world first.
        const int32_t id = int32_t(park->AddObject(s, kNoObjectId));
        s->SetDefinition(d, true);
        PlaceSection(id);
        PickUpSection(id);
        SellObject(id);
    };
    const ObjectCatalogue& catalogue = GetObjectCatalogue();
    for (int32_t bank : {CatalogueBank::Building, CatalogueBank::Facility}) {
        const auto& categories = bank == CatalogueBank::Building ? catalogue.buildCategories : catalogue.facilityCategories;
        for (const BuildCategory& category : categories)
            for (const BuildMenuItem& item : category.items)
                for (int32_t v = 0; v < item.variantCount; ++v)
                    exercise(GetObjectDefinition(category.categoryId, item.index, v, bank), bank == CatalogueBank::Facility);
    }
    // Sponsor signs are not reached through the categories above; they are fetched by slot, 0 to
    // 3.
    for (int32_t i = 0; i < 4; ++i) exercise(GetSponsorDefinition(i), false);
}
