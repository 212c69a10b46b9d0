/*
 * Carries a placed piece through its life: its body is made, it is put down or picked up, it pays
 * upkeep, it is drawn, and it is written to a byte record and read back. OnPlaced parses the path
 * graph, joins it to the surroundings and enters the section in the park's list; OnPickedUp undoes
 * this and leaves a half-transparent mesh. Read checks a record before it builds anything and
 * leaves links between nodes as saved ids, so ResolveNodeLinks and ResolveEdgeNodes must run
 * afterwards to turn them into pointers. The list, grid, clock and money belong to the current
 * park, and the code copes with there being none.
 */
#include "game/park/SkatableSection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/Renderer.h"
#include "engine/spatial/Octree.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "platform/ByteStream.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292519944444f;
// Width of the name field in the record. Names are cut to 99 characters so that a terminating zero
// still fits.
constexpr size_t kNameBytes = 100;
// The park's overlay flags the sections read.
constexpr int kOverlayEdges = 0, kOverlayNodes = 2, kOverlayBoxes = 4;

// Null both without a park and for a park that has no grid yet, so one test at the caller covers
// both cases.
CGrid* ParkGrid() {
    CSkatePark* park = GetSkatePark();
    return park ? park->grid : nullptr;
}

// Never null: without a park the caller gets an empty set, and has only to test the single
// callback it wants, since each may be unset.
const SectionServices& Services() {
    static const SectionServices kNone;
    const CSkatePark* park = GetSkatePark();
    return park ? park->sectionServices : kNone;
}

// Does not look for an earlier entry. OnPlaced therefore calls LeaveSectionList first; entering
// twice would list the section twice.
void EnterSectionList(CSkatableSection* section) {
    if (CSkatePark* park = GetSkatePark()) park->sections.push_back(section);
}

// Erases every entry equal to the section and does nothing when it is not listed, so it may be
// called at any stage.
void LeaveSectionList(CSkatableSection* section) {
    if (CSkatePark* park = GetSkatePark()) std::erase(park->sections, section);
}

// Group of the first entrance, or -1 without a grid or an entrance. Because -1 also marks a node
// without a group, a caller must rule it out before comparing, or ungrouped nodes would match a
// missing entrance.
int32_t EntranceGroup(const CGrid* grid) {
    return grid && !grid->entrances.empty() ? grid->entrances.front()->group : -1;
}

// Twelve floats, 48 bytes: the three rows, then the translation. ReadXForm relies on this order.
void WriteXForm(platform::ByteWriter& w, const CXForm& t) {
    for (const CVector3& r : t.row) w.F32(r.x), w.F32(r.y), w.F32(r.z);
    w.F32(t.translation.x), w.F32(t.translation.y), w.F32(t.translation.z);
}

// Takes all twelve floats off the stream before judging them. A value that is not finite leaves t
// untouched, but t may already be filled when false comes from a stream that ran short, so callers
// must go by the result.
bool ReadXForm(platform::ByteReader& in, CXForm& t) {
    float f[12];
    for (float& v : f) v = in.F32();
    for (float v : f)
        if (!std::isfinite(v)) return false;
    for (int i = 0; i < 3; ++i) t.row[i] = CVector3(f[3 * i], f[3 * i + 1], f[3 * i + 2]);
    t.translation = CVector3(f[9], f[10], f[11]);
    return in.Ok();
}

uint32_t EdgeColour(uint32_t kind) {
    switch (kind) {
        case PathLinkKind::Air:
        case PathLinkKind::FreeAir: return 0xFFFF0000u;
        case PathLinkKind::Walk: return 0xFF0000FFu;
        case PathLinkKind::Ollie: return 0xFFFF66FFu;
        case PathLinkKind::Skate: return 0xFFFFFF00u;
        case PathLinkKind::SkateToTop: return 0xFF00FFFFu;
        case PathLinkKind::GrindLeft: return 0xFF00FF00u;
        case PathLinkKind::GrindRight: return 0xFFFF8080u;
        default: return 0xFFFFFFFFu;
    }
}

// An arc through a point raised by half the edge's length above its middle, in short lines.
void DrawArc(CRenderer* r, const CVector3& a, const CVector3& b, uint32_t colour) {
    const CVector3 d = b - a;
    const float rise = 0.5f * d.Length();
    CVector3 last = a;
    for (int k = 1; k <= 8; ++k) {
        const float t = float(k) / 8.0f;
        // The added height is zero at t = 0 and t = 1, so the arc meets both nodes, and peaks in
        // the middle. For an edge of length 2 the rise is 1: t = 0.25 lifts by 0.75 and t = 0.5 by
        // 1.
        const CVector3 p = a + d * t + CVector3(0, 0, 4.0f * rise * t * (1.0f - t));
        r->DrawLine(last, p, colour);
        last = p;
    }
}

}  // namespace

// A reference to the park's live list, not a copy: placing, picking up or destroying a section
// inside a loop over it changes the vector being walked.
const std::vector<CSkatableSection*>& GetSectionList() {
    static const std::vector<CSkatableSection*> kNone;
    const CSkatePark* park = GetSkatePark();
    return park ? park->sections : kNone;
}

const SectionServices& GetSectionServices() { return Services(); }

// The flag is cleared first and set only when both pictures are found, so a failed lookup turns
// the sign off rather than leaving an earlier answer standing.
void LoadStopTextures() {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    park->stopTextures = false;
    if (!park->resources) return;
    std::string bright = "data/textures/stop.tga", dim = "data/textures/stop_dim.tga";
    park->stopTextures = park->resources->GetByName(bright) && park->resources->GetByName(dim);
}

CSkatableSection::CSkatableSection() = default;

CSkatableSection::~CSkatableSection() {
    LeaveSectionList(this);
    // Squares know a section by its id, so every square is asked to drop it; there is no need to
    // work out which ones it covered.
    if (CGrid* grid = ParkGrid())
        for (CGridSquare& s : grid->squares) s.RemoveSectionId(int32_t(CGameObject::id));
    // Edges first: they point at the nodes, whose destructors leave their rings.
    edges.clear();
    nodes.clear();
}

// Null means no menu: for a section without a definition, for sponsor signs, and when the park
// offers no way to make one.
CGameActionLayer* CSkatableSection::CreatePopupMenu() {
    const SectionServices& services = Services();
    if (!definition || definition->kind == ObjectKind::SponsorSign || !services.createPopup) return nullptr;
    return services.createPopup(CGameObject::id, false);
}

// --- the body ---

void CSkatableSection::CreateBody(const CXForm& transform, int32_t resourceIndex, bool base) {
    InitFromResource(transform, resourceIndex, false, false, true, false);
    FinishBody(base);
}

void CSkatableSection::CreateBodyFromMesh(const CXForm& transform, ShadedMesh* mesh, bool base) {
    InitFromMesh(transform, mesh, false, false, true, false);
    FinishBody(base);
}

// Last step of both ways of making a body. Only the base enters the placed list here; other
// sections enter it from OnPlaced or Read, once they really stand in the park.
void CSkatableSection::FinishBody(bool base) {
    isBase = base;
    if (isBase) EnterSectionList(this);
    // The terrain's effects are the level's static terrain attachments; carried here as well,
    // each would show, sound and emit twice.
    if (isBase) DestroyAttachments();
    // Every section keeps a world id.
    CGameObject::flags |= ObjectFlags::Networked;
    CCollisionObject::flags &= ~CollisionFlags::NoCellList;
}

// For a new piece the name and the placing date are taken from the catalogue and the clock. Read
// passes false, because it restores both from the record and they must not be replaced by today's
// values.
void CSkatableSection::SetDefinition(CObjectDefinition* d, bool isNew) {
    definition = d;
    if (!isNew || !d) return;
    name = d->name.substr(0, kNameBytes - 1);
    if (CSkatePark* park = GetSkatePark()) {
        placementDay = park->clock.day;
        placementWeek = park->clock.week;
    }
}

// Moves the mesh, the bounds and the octree entry, in that order. Nodes, edges and collision are
// not touched: OnPickedUp drops them and OnPlaced builds them again at the final position.
void CSkatableSection::SetTransform(const CXForm& transform) {
    placement = transform;
    if (CMeshInstance* instance = GetMeshInstance()) {
        instance->SetLocalTransform(transform, 1);
        instance->UpdateWorldTransform();
    }
    UpdateBounds();
    if (COctree* octree = GetWorldOctree()) octree->AddObject(this, 7, 3);
}

// Turns a copy of the world transform about z and hands it to SetTransform, so mesh, bounds and
// octree follow together.
void CSkatableSection::RotateAboutVertical(float degrees) {
    CXForm t = GetWorldTransform();
    t.RotateAboutAxis(CVector3(0, 0, 1), degrees * kDegreesToRadians);
    SetTransform(t);
}

float CSkatableSection::GetFootprintArea() const {
    return definition ? float(definition->width * definition->depth) : 0.0f;
}

void CSkatableSection::ClearSkateNodes() {
    // Edges hold pointers into nodes, so they go first here too.
    edges.clear();
    nodes.clear();
}

// Only a section other than the base whose mesh patch has terrain patches is tested; the rest
// report no hit before the costlier test starts.
bool CSkatableSection::Intersect(GenericIntersection& query) {
    const CMeshInstance* instance = GetMeshInstance();
    if (isBase || !instance || !instance->patch || instance->patch->terrainPatches.empty()) return false;
    return CStructureBody::Intersect(query);
}

// --- placing ---

void CSkatableSection::OnPickedUp() {
    RemoveFromScene();
    ReleaseCollision();
    if (CMeshInstance* instance = GetMeshInstance()) {
        // Half opacity is more than a look: Update charges nothing below 0.9, and
        // WantsDisconnectedSign asks for exactly 1, so a carried section costs nothing and shows
        // no sign.
        instance->SetOpacity(0.5f, true);
        instance->FreeWorldVertices();
    }
    ClearSkateNodes();
    LeaveSectionList(this);
    DebugPrintf("Picked Up Skatable Section ID = %d\n", int(CGameObject::id));
}

void CSkatableSection::OnPlaced() {
    if (CMeshInstance* instance = GetMeshInstance()) {
        // The world transform reached while the piece was carried becomes its local one, fixing it
        // where it was let go before collision and nodes are made.
        instance->SetLocalTransform(instance->GetWorldTransform(), 1);
        instance->UpdateWorldTransform();
    }
    BuildCollision();
    AddToScene(CollisionFlags::PlacedSection);
    UpdateBounds();
    COctree* octree = GetWorldOctree();
    if (octree) octree->AddObject(this, 7, 3);
    if (CMeshInstance* instance = GetMeshInstance()) instance->SetOpacity(1.0f, true);
    // Parsing fills nodes and edges at the current position; linking then joins those nodes to
    // what lies around, so the two calls cannot change places.
    ParseSkateNodes();
    LinkToNeighbours();
    // Leaving first prevents a second entry when the section is already listed, and moves it to
    // the end, which keeps the list in order of placing.
    LeaveSectionList(this);
    EnterSectionList(this);
    if (octree) octree->Rebalance(10);
    DebugPrintf("Placed Skatable Section ID = %d\n", int(CGameObject::id));
    // All listed sections blink, this one included, so that the joints of the whole park show for
    // a moment after each placing.
    for (CSkatableSection* s : GetSectionList()) s->StartBlink();
}

// --- money ---

void CSkatableSection::ChargeRunningCost(float dt, int statistic, bool subtractFromStatistic) {
    CSkatePark* park = GetSkatePark();
    if (!park || !definition) return;
    // The operating cost is per park day, and the quotient is the share of a day that has passed.
    // With a day of ten hours, 36000 seconds, a step of 360 simulated seconds charges a hundredth:
    // 0.5 for a cost of 50.
    const double cost = park->clock.ToSimSeconds(dt) / (double(park->clock.GetHoursPerDay()) * 3600.0) *
                        double(definition->operatingCost);
    // Only the fractional part of the money is touched, and it may go below zero;
    // CSkatePark::NormaliseMoney later moves whole units across.
    park->gameState.moneyFraction -= cost;
    // With subtraction the statistic moves the same way as the money. A sponsor sign with an
    // operating cost of -5 adds 5 to both over a full day.
    park->gameState.statistics[statistic] += subtractFromStatistic ? -cost : cost;
}

// Runs two clocks. blinkTimer counts down and stops once below zero; the accumulator flips
// blinkPhase when it passes a quarter second. It restarts from zero rather than keeping the
// remainder, so one long frame flips the phase once, not several times.
void CSkatableSection::AdvanceBlink(float dt) {
    if (blinkTimer >= 0.0f) blinkTimer -= dt;
    blinkAccumulator += dt;
    if (blinkAccumulator > 0.25f) {
        blinkAccumulator = 0.0f;
        blinkPhase = !blinkPhase;
    }
}

void CSkatableSection::Update(float dt) {
    CStructureBody::Update(dt);
    const CMeshInstance* instance = GetMeshInstance();
    // The base and any section still see-through in the player's hand pay nothing and do not
    // blink; the structure's own update above has run for them all the same.
    if (isBase || !definition || !instance || instance->opacity < 0.9f) return;
    const bool sign = definition->kind == ObjectKind::SponsorSign;
    ChargeRunningCost(dt, sign ? ParkStatistic::SponsorContributions : ParkStatistic::MaintenanceSpend, sign);
    AdvanceBlink(dt);
}

uint32_t CSkatableSection::GetAgeInDays() const {
    const CSkatePark* park = GetSkatePark();
    if (!park) return 0;
    // Widened to signed 64 bits before subtracting, since the fields are unsigned and a day number
    // may be smaller than the placing day. Placed in week 2 on day 6 and asked in week 3 on day 1,
    // the age is 7 + 1 - 6 = 2. A placing date ahead of the clock gives 0.
    const int64_t days = (int64_t(park->clock.week) - int64_t(placementWeek)) * 7 + int64_t(park->clock.day) -
                         int64_t(placementDay);
    return uint32_t(std::clamp<int64_t>(days, 0, UINT32_MAX));
}

float CSkatableSection::GetSaleValue() {
    if (!definition) return 0.0f;
    // Age and use wear the price down independently, each by a factor e: per 7 days and per 180
    // units of use time. A piece that cost 700 is worth about 257 after 7 days unused, and about
    // 95 if it also has 180 of use.
    return float(float(definition->cost) * std::exp(-double(GetAgeInDays()) / 7.0) * std::exp(-double(useTime) / 180.0));
}

// One counted node in the entrance's group is enough. The group is read from the ring's
// representative, as joined nodes form one point of the graph.
bool CSkatableSection::UpdateConnectedState() {
    const int32_t entrance = EntranceGroup(ParkGrid());
    bool counted = false, reached = false;
    for (CObjectSkatePathNode& n : nodes) {
        const CSkatePathNode* r = n.GetRingRepresentative();
        const auto* owned = dynamic_cast<const CObjectSkatePathNode*>(r);
        // Skips rings whose representative is an object node of this marked kind. A representative
        // of another class makes the cast null and is counted.
        if (owned && owned->kind == 0xFFFFFFFFu) continue;
        counted = true;
        if (r->group != -1 && r->group == entrance) reached = true;
    }
    // A section with no counted node has nothing to reach and passes as connected; otherwise every
    // decorative piece would carry a sign.
    connected = !counted || reached;
    return connected != 0;
}

// --- drawing ---

bool CSkatableSection::WantsDisconnectedSign() const {
    const CMeshInstance* instance = GetMeshInstance();
    const CGrid* grid = ParkGrid();
    // While the grid is computing groups their numbers are in flux, so connected is not trusted
    // for drawing until that is over.
    if (connected || !instance || instance->opacity != 1.0f || (grid && grid->IsComputingGroups())) return false;
    const SectionServices& services = Services();
    if (services.runningChallengeKind) {
        const int32_t kind = services.runningChallengeKind();
        // Only these values let the sign through. Without the callback this limit does not apply.
        if (kind != -1 && kind != 1 && kind != 2 && kind != 3 && kind != 6) return false;
    }
    // A missing camera callback counts as an orthographic view, so the sign is not lost for want
    // of an answer.
    return !services.cameraIsOrthographic || services.cameraIsOrthographic();
}

void CSkatableSection::DrawStopSign(CRenderer* renderer, float size) {
    const CSkatePark* park = GetSkatePark();
    const SectionServices& services = Services();
    if (!park || !park->stopTextures || !services.drawStopSign || !WantsDisconnectedSign()) return;
    // Centred over the bounding box, two units above its top: a box from (0, 0, 0) to (4, 2, 3)
    // puts the sign at (2, 1, 5).
    const CVector3 at((box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f, box.maximum.z + 2.0f);
    services.drawStopSign(renderer, at, size, blinkPhase != 0);
}

void CSkatableSection::DrawDisconnectedSign(CRenderer* renderer) {
    if (!definition || definition->kind == ObjectKind::Decking) return;
    CGameWorld* world = GetGameWorld();
    const char* file = world && world->resources ? world->resources->GetFileName(definition->meshResource) : nullptr;
    // Matches these pieces anywhere in the mesh's file name, with case mattering. Renaming a mesh
    // can therefore bring its sign back; a mesh without a file name goes on to the sign.
    if (file && (std::strstr(file, "stairs") || std::strstr(file, "_ic") || std::strstr(file, "_oc"))) return;
    DrawStopSign(renderer, 0.5f);
}

void CSkatableSection::DrawDebugOverlays(CRenderer* r) {
    const CSkatePark* park = GetSkatePark();
    if (!park) return;
    if (park->debugOverlayFlags[kOverlayEdges])
        for (const PathEdgeRecord& e : edges) {
            // Edges fresh from a record hold saved ids only, and have no ends to draw between
            // until ResolveEdgeNodes has run.
            if (!e.from || !e.to) continue;
            const uint32_t colour = EdgeColour(e.link.kind);
            if (e.link.kind == PathLinkKind::Air || e.link.kind == PathLinkKind::FreeAir || e.link.kind == PathLinkKind::Ollie)
                DrawArc(r, e.from->position, e.to->position, colour);
            else if (e.link.kind == PathLinkKind::Walk)
                r->DrawLine(e.from->position + CVector3(0, 0, 0.1f), e.to->position + CVector3(0, 0, 0.1f), colour);
            else
                r->DrawLine(e.from->position, e.to->position, colour);
        }
    if (park->debugOverlayFlags[kOverlayNodes]) {
        static const uint32_t kRingColours[4] = {0xFFFF0000u, 0xFFFF8000u, 0xFFFFFF00u, 0xFF00FF00u};
        for (CObjectSkatePathNode& n : nodes) {
            const uint32_t ring = n.GetRingSize();
            // A ring of one is a node joined to nothing and gets no sphere. Sizes 2 to 5 take
            // table entries 0 to 3, and larger rings share one colour, which also keeps the index
            // within the table.
            if (ring >= 2) DrawWireSphere(r, n.position, 0.1f, ring <= 5 ? kRingColours[ring - 2] : 0xFF0000FFu);
            // Zero stands for "draw nothing", so kinds not matched below get no outer sphere. Its
            // radius of 0.3 leaves the ring sphere of 0.1 visible inside.
            uint32_t colour = 0;
            if (n.kind == 2) colour = 0xFF00FFFFu;
            if (n.kind == 3) colour = 0xFF00FF00u;
            if (n.kind == 4) colour = 0xFF808080u;
            if (n.kind == 5) colour = 0xFFFF0000u;
            if (n.kind == 6) colour = 0xFFFFFF00u;
            if (n.kind >= 9 && n.kind <= 12) colour = 0xFFFF00FFu;
            if (colour) DrawWireSphere(r, n.position, 0.3f, colour);
        }
    }
    if (park->debugOverlayFlags[kOverlayBoxes]) DrawWireBox(r, box, 0xFFFFFF00u);
    const CGrid* grid = park->grid;
    // Needs no overlay flag: this is the blink started by OnPlaced. The spheres shrink with the
    // timer, from 0.6 * 1.3333 = 0.8 down to nothing, and their colour tells joints in the
    // entrance's group from the others.
    if (blinkTimer > 0.0f && !isBase && grid && !grid->entrances.empty())
        for (CObjectSkatePathNode& n : nodes)
            if (n.GetRingSize() > 1)
                DrawWireSphere(r, n.position, blinkTimer * 1.3333333f,
                               n.group == EntranceGroup(grid) ? 0xFF00FF00u : 0xFF7F7F7Fu);
}

void CSkatableSection::Draw(CRenderer* renderer) {
    if (!renderer || drawnByLayer) return;
    // The base's own body is not drawn here, yet its overlays are, so paths authored into the
    // terrain can be inspected too.
    if (!isBase) CStructureBody::Draw(renderer);
    DrawDebugOverlays(renderer);
    DrawDisconnectedSign(renderer);
}

// --- the record ---

void CSkatableSection::WriteSectionPart(std::vector<uint8_t>& out) {
    platform::ByteWriter w;
    w.U32(SectionRecord::Version);
    w.U8(connected);
    w.I32(sponsorSlot);
    w.U32(CGameObject::id);
    w.U8(isBase);
    WriteXForm(w, GetWorldTransform());
    // Zero stands in for a missing definition, as on the base; Read does not look the slot up when
    // the base byte is set.
    w.U16(definition ? definition->slot : 0);
    w.F32(useTime);
    w.FixedString(name.substr(0, kNameBytes - 1), kNameBytes);
    w.U32(placementDay);
    w.U32(placementWeek);
    w.U32(SectionRecord::NodesMarker);
    w.U32(uint32_t(nodes.size()));
    for (const CObjectSkatePathNode& n : nodes) {
        w.U32(0);
        w.U8(n.action);
        w.U8(n.onLine);
        w.U32(uint32_t(n.nodeId));
        w.I32(n.ownerSectionId);
        // Needs a ring that is never null. A node on its own points to itself and so writes its
        // own id, which ResolveNodeLinks recognises as nothing to join.
        w.U32(uint32_t(n.ringNext->nodeId));
        w.I32(n.reservingSkaterId);
        w.F32(n.position.x), w.F32(n.position.y), w.F32(n.position.z);
        w.U8(n.external);
        w.U32(n.kind);
        WriteXForm(w, n.localTransform);
    }
    w.U32(SectionRecord::EdgesMarker);
    w.U32(uint32_t(edges.size()));
    for (const PathEdgeRecord& e : edges) {
        w.U32(e.from ? uint32_t(e.from->nodeId) : 0xFFFFFFFFu);
        w.U32(e.to ? uint32_t(e.to->nodeId) : 0xFFFFFFFFu);
        w.F32(e.link.difficulty);
        w.U32(e.link.id);
        w.U32(e.link.kind);
    }
    const std::vector<uint8_t> bytes = w.Take();
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void CSkatableSection::Write(std::vector<uint8_t>& out) {
    // The type byte tells the reader which class to make, so it stands outside the part that Read
    // parses.
    out.push_back(SectionRecord::TypeSection);
    WriteSectionPart(out);
}

namespace {

// Plain copy of one node's fields. Real nodes take part in rings and belong in the section's
// deque, so none is made until the whole record has been accepted.
struct NodeRecord {
    uint8_t action = 0, line = 0, external = 0;
    int32_t id = -1, reserving = -1;
    uint32_t ringNext = 0, kind = 0;
    CVector3 position;
    CXForm local;
};

}  // namespace

// Expects the type byte to be consumed already. On success offset holds the shift applied to fit
// the ground, and the result is the id in the record, which may differ from the section's id in
// this world.
int32_t CSkatableSection::Read(platform::ByteReader& in, CVector3& offset, bool adjustToGrid) {
    offset = CVector3(0, 0, 0);
    // Everything is read and checked before anything is built, so a rejected record leaves no
    // half-made section behind.
    const uint32_t version = in.U32();
    if (!in.Ok() || version > SectionRecord::Version) return -1;
    uint8_t wasConnected = connected;
    int32_t slot = -1;
    // Older records lack fields: version 0 has neither of these two, version 1 only the slot. What
    // is absent keeps its default.
    if (version == 2) wasConnected = in.U8();
    if (version >= 1) slot = in.I32();
    const uint32_t objectId = in.U32();
    // The id is handed back as a signed value: one past its range would read as a rejection
    // after the section was built and entered in the world.
    if (objectId > uint32_t(INT32_MAX)) return -1;
    const uint8_t base = in.U8();
    CXForm transform;
    const bool transformOk = ReadXForm(in, transform);
    const int16_t definitionSlot = in.I16();
    const float savedUseTime = in.F32();
    // The extra zero byte keeps the text terminated even if all hundred bytes of the field are
    // filled.
    char savedName[kNameBytes + 1] = {};
    in.ReadBytes(savedName, kNameBytes);
    const uint32_t day = in.U32(), week = in.U32();
    const uint32_t nodesMarker = in.U32();
    const uint32_t nodeCount = in.U32();
    // The count is held against the bytes left before the vector is sized: 1000 nodes need 87000
    // bytes. A damaged count is thus rejected instead of asking for a huge allocation.
    if (!in.Ok() || !transformOk || nodesMarker != SectionRecord::NodesMarker ||
        !in.Has(size_t(nodeCount) * SectionRecord::NodeBytes))
        return -1;
    std::vector<NodeRecord> nodeRecords(nodeCount);
    for (NodeRecord& n : nodeRecords) {
        // Only version 0 of the node record exists; another is rejected rather than misread.
        if (in.U32() != 0) return -1;
        n.action = in.U8();
        n.line = in.U8();
        n.id = in.I32();
        in.I32();  // the owner's id at the time of writing
        n.ringNext = in.U32();
        n.reserving = in.I32();
        n.position.x = in.F32(), n.position.y = in.F32(), n.position.z = in.F32();
        n.external = in.U8();
        n.kind = in.U32();
        if (!ReadXForm(in, n.local) || !std::isfinite(n.position.x + n.position.y + n.position.z)) return -1;
    }
    const uint32_t edgesMarker = in.U32();
    const uint32_t edgeCount = in.U32();
    if (!in.Ok() || edgesMarker != SectionRecord::EdgesMarker || !in.Has(size_t(edgeCount) * SectionRecord::EdgeBytes))
        return -1;
    std::vector<PathEdgeRecord> edgeRecords(edgeCount);
    for (PathEdgeRecord& e : edgeRecords) {
        e.savedFromId = in.U32();
        e.savedToId = in.U32();
        e.link.difficulty = in.F32();
        e.link.id = in.U32();
        e.link.kind = in.U32();
        // The route search orders links by their difficulty: it must be a number.
        if (!std::isfinite(e.link.difficulty)) return -1;
    }
    if (!in.Ok()) return -1;
    connected = wasConnected;
    if (!ReadExtra(in)) return -1;

    CObjectDefinition* d = nullptr;
    CGameWorld* world = GetGameWorld();
    if (!base) {
        d = GetObjectDefinitionBySlot(definitionSlot);
        if (!d) {
            DebugPrintf("Section record names no object of the catalogue (slot %d).\n", int(definitionSlot));
            return -1;
        }
        if (adjustToGrid)
            if (CGrid* grid = ParkGrid()) {
                // The transform's origin is a corner of the piece, so half the width and depth
                // along its own axes lead to the centre. An unturned 4 by 2 piece at (10, 10) has
                // its centre at (12, 11), whatever square the corner touches.
                const CVector3 centre = transform.translation + transform.row[0] * (float(d->width) / 2.0f) +
                                        transform.row[1] * (float(d->depth) / 2.0f);
                const CGridSquare* s = grid->GetSquareContaining(centre.x, centre.y, centre.z);
                if (s && std::fabs(s->centreGround.z - transform.translation.z) > 0.0001f) {
                    // Saved at height 1 over ground now at 1.5, the piece rises by 0.5. The same
                    // offset is added to the node positions below, or the paths would stay behind
                    // at the old height.
                    offset = CVector3(0, 0, s->centreGround.z - transform.translation.z);
                    transform.translation.z = s->centreGround.z;
                }
            }
        CreateBody(transform, d->meshResource, false);
        EnterSectionList(this);
        if (world) world->AddObject(this, kNoObjectId);
        RebuildCollision(CollisionFlags::PlacedSection);
        SetDefinition(d, false);
    } else {
        int32_t index = -1;
        if (world && world->resources) {
            std::string path = world->terrainFolder + "terrain.mesh";
            index = world->resources->Register(path);
        }
        // CreateBody with the base flag enters the placed list by itself, so the branch makes no
        // call for it, unlike the one above.
        CreateBody(transform, index, true);
        if (world) world->AddObject(this, kNoObjectId);
    }
    sponsorSlot = slot;
    // Use time only affects the sale value, so a damaged number is set to zero rather than costing
    // the player the piece.
    useTime = std::isfinite(savedUseTime) ? savedUseTime : 0.0f;
    name = savedName;
    placementDay = day;
    placementWeek = week;
    ClearSkateNodes();
    for (const NodeRecord& r : nodeRecords) {
        CObjectSkatePathNode& n = nodes.emplace_back();
        n.action = r.action;
        n.onLine = r.line;
        n.nodeId = r.id;
        // The section's id in this world, not the one it was saved under.
        n.ownerSectionId = int32_t(CGameObject::id);
        // Only the neighbour's id is kept: that node may lie in a section not read yet.
        // ResolveNodeLinks makes the join.
        n.savedLinkId = int32_t(r.ringNext);
        n.reservingSkaterId = r.reserving;
        n.position = r.position + offset;
        n.external = r.external;
        n.kind = r.kind;
        n.localTransform = r.local;
    }
    edges = std::move(edgeRecords);
    return int32_t(objectId);
}

// Run it once the grid and every section are read, since a ring may cross sections. A link that
// finds no node is reported and passed over, and the rest are still joined.
bool CSkatableSection::ResolveNodeLinks() {
    bool all = true;
    for (CObjectSkatePathNode& n : nodes) {
        if (n.savedLinkId == n.nodeId) continue;
        CSkatePathNode* next = FindSkatePathNodeById(n.savedLinkId);
        if (!next) {
            DebugPrintf("Path node %d links to node %d, which does not exist.\n", int(n.nodeId), int(n.savedLinkId));
            all = false;
            continue;
        }
        // Splicing keeps every ring whole whatever order the nodes are resolved in.
        n.SpliceRing(next);
    }
    return all;
}

bool CSkatableSection::ResolveEdgeNodes() {
    // Searches only this section's nodes, since an edge may not leave its section. The pointers it
    // returns stay good because the deque does not move its elements.
    auto own = [this](uint32_t id) -> CSkatePathNode* {
        for (CObjectSkatePathNode& n : nodes)
            if (uint32_t(n.nodeId) == id) return &n;
        return nullptr;
    };
    const size_t before = edges.size();
    std::erase_if(edges, [&](PathEdgeRecord& e) {
        e.from = own(e.savedFromId);
        e.to = own(e.savedToId);
        if (e.from && e.to) return false;
        DebugPrintf("Path link %u between nodes %u and %u does not belong to its section; dropped.\n",
                    unsigned(e.link.id), unsigned(e.savedFromId), unsigned(e.savedToId));
        return true;
    });
    // False says that at least one edge was dropped; those that remain are usable either way.
    return edges.size() == before;
}
