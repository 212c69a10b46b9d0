/*
 * Keeps a team's lists of object ids and resolves them through the current world when an object is
 * needed, so an id whose object has gone is passed over. Outside client mode Update checks the
 * headquarters, announces defeat to the members and shares out the resource pool; in every mode it
 * refreshes the stored centres. BuildCreateMessage and HandleMessage are the two ends of one
 * record layout and must change together.
 */
#include "engine/runtime/Team.h"

#include <algorithm>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/physics/CollisionObject.h"
#include "engine/physics/DamageInfo.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/SessionManager.h"
#include "platform/Random.h"
#include "platform/Time.h"

namespace {
constexpr size_t kNameField = 32;
// Objects that block a start position carry this bounded-object flag.
constexpr uint32_t kBlocksStartPosition = 0x8000;

// Anything within 1.0 of the position on every axis.
bool IsOccupied(const CVector3& p) {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return false;
    const CVector3 reach(1.0f, 1.0f, 1.0f);
    BoundedObjectList found;
    world->octree.QueryBox(CBoundingBox(p - reach, p + reach), &found, kBlocksStartPosition, 0);
    return !found.empty();
}

// An id already present moves to the end: adding 5 to 5, 7, 9 gives 7, 9, 5, so the indexes
// GetMember takes shift too.
void AddUnique(std::vector<uint32_t>& list, uint32_t id) {
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
    list.push_back(id);
}

void RemoveAll(std::vector<uint32_t>& list, uint32_t id) {
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

StartRecord MakeDefaultStart() {
    StartRecord r;
    r.xform.translation = CVector3(1200.0f, 1200.0f, 100.0f);
    return r;
}
}  // namespace

const StartRecord CTeam::kDefaultStart = MakeDefaultStart();

CTeam::CTeam() { SetFlags(true, true, false, false, true, true, false); }

void CTeam::Init(bool) {
    CGameWorld* world = GetCurrentWorld();
    if (CSessionManager* session = world ? world->GetSessionManager() : nullptr) session->AddTeamId(id);
}

// Members, the pool, the state and the stored centres stay as they are, and no resend is asked
// for.
void CTeam::Clear() {
    ownedObjects.clear();
    headquartersId = kNoObjectId;
    keyObjectIds[0] = kNoObjectId;
    keyObjectIds[1] = kNoObjectId;
    tracked[0].clear();
    tracked[1].clear();
    startPositions.clear();
    resourceHolders.clear();
}

void CTeam::AddStartPosition(const CXForm& xform, uint32_t word) {
    StartRecord r;
    r.xform = xform;
    r.word = word;
    startPositions.push_back(r);
}

// The result points into startPositions or at the static default, so a later AddStartPosition or
// Clear can invalidate it. Nothing is removed from the list: a position counts as taken only while
// a blocking object is found there in the octree.
const StartRecord* CTeam::TakeStartPosition() {
    if (startPositions.empty()) return &kDefaultStart;
    // Seeded from the clock as a private sequence: reseeding the shared one would make every
    // later draw of the process unrepeatable.
    platform::Random15 random(platform::GetTimeMs());
    size_t count = startPositions.size();
    // Starting at a random entry and wrapping round tries each position once: with 3 entries and a
    // draw of 32, 32 % 3 is 2 and the order is 2, 0, 1.
    size_t start = size_t(random.Next()) % count;
    for (size_t i = 0; i < count; ++i) {
        const StartRecord& r = startPositions[(start + i) % count];
        if (!IsOccupied(r.xform.translation)) return &r;
    }
    return nullptr;
}

void CTeam::AddMember(uint32_t playerId) {
    AddUnique(members, playerId);
    flags |= ObjectFlags::Resend;
}

void CTeam::RemoveMember(uint32_t playerId) {
    RemoveAll(members, playerId);
    flags |= ObjectFlags::Resend;
}

void CTeam::AddOwnedObject(uint32_t objectId) {
    AddUnique(ownedObjects, objectId);
    flags |= ObjectFlags::Resend;
}

void CTeam::RemoveOwnedObject(uint32_t objectId) {
    RemoveAll(ownedObjects, objectId);
    flags |= ObjectFlags::Resend;
}

CPlayer* CTeam::GetMember(uint32_t index) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || index >= members.size()) return nullptr;
    return dynamic_cast<CPlayer*>(world->GetObjectById(members[index]));
}

void CTeam::SendDefeat() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    DebugPrintf("CTeam: Sending Defeat Message!\n");
    for (uint32_t pid : members) {
        auto* player = dynamic_cast<CPlayer*>(world->GetObjectById(pid));
        if (!player) continue;
        // HandleMessage turns type 9 into the defeated state on the receiving side, so a bare
        // header is enough.
        WorldMessage m = world->NewMessage(msg::kHeaderSize, id, 9);
        world->SendMessage(player->connection, m, true, true);
    }
}

void CTeam::DistributeResources() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    const float pool = resourcePool;
    auto container = [world](uint32_t objectId) -> CResourceContainer* {
        return dynamic_cast<CResourceContainer*>(world->GetObjectById(objectId));
    };
    float leftover = pool / 2.0f;
    size_t n1 = 0;
    for (uint32_t hid : resourceHolders)
        if (CResourceContainer* c = container(hid); c && c->amount != c->capacity) ++n1;
    if (n1 > 0) {
        // Sized by the holders that still have room: a pool of 80 with two of them gives 80 / 8 =
        // 10 each, while the members' part starts at 40. A holder at 95 of 100 takes 5, and the
        // other 5 joins the members' part.
        float share = pool / (4.0f * float(n1));
        for (uint32_t hid : resourceHolders) {
            CResourceContainer* c = container(hid);
            if (!c) continue;
            c->amount += share;
            if (c->amount > c->capacity) {
                leftover += c->amount - c->capacity;
                c->amount = c->capacity;
            }
        }
    } else {
        leftover = pool;
    }
    size_t n2 = 0;
    for (uint32_t pid : members)
        if (CResourceContainer* c = container(pid); c && c->amount != c->capacity) ++n2;
    float cut = 0.0f;
    if (n2 > 0) {
        float share = leftover / float(n2);
        for (uint32_t pid : members) {
            CResourceContainer* c = container(pid);
            if (!c) continue;
            c->amount += share;
            if (c->amount > c->capacity) {
                cut += c->amount - c->capacity;
                c->amount = c->capacity;
            }
        }
    }
    // What the members' containers could not hold becomes the pool of the next round.
    resourcePool = cut;
}

namespace {

// Gone, or damaged as far as it can be.
bool HeadquartersLost(CGameObject* headquarters) {
    if (!headquarters) return true;
    const auto* damage = dynamic_cast<const CDamageInfo*>(headquarters);
    return damage && damage->damageTaken >= damage->maximumDamage;
}

}  // namespace

void CTeam::Update(float step) {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    if (world->mode != WorldMode::Client) {
        if (headquartersId != kNoObjectId && HeadquartersLost(world->GetObjectById(headquartersId))) {
            state = TeamState::Defeated;
            SendDefeat();
        }
        distributionTimer += step;
        // The timer starts at 1.9, so the first positive step with something in the pool
        // distributes at once. It keeps running while the pool is empty, so a late deposit need
        // not wait out another interval.
        if (distributionTimer > 1.9f && resourcePool > 0.0f) {
            distributionTimer = 0.0f;
            DistributeResources();
        }
    }
    // Leaves the last centre in place when the id is unset, the object has gone or it is no
    // collision object. A box from 2 to 6 on an axis gives 2 + 4 * 0.5 = 4.
    auto centreOf = [world](uint32_t objectId, CVector3& centre) {
        if (objectId == kNoObjectId || objectId == 0) return;
        auto* collision = dynamic_cast<CCollisionObject*>(world->GetObjectById(objectId));
        if (!collision) return;
        const CBoundingBox& b = collision->box;
        centre = b.minimum + (b.maximum - b.minimum) * 0.5f;
    };
    centreOf(headquartersId, headquartersCentre);
    centreOf(keyObjectIds[0], keyObjectCentres[0]);
    centreOf(keyObjectIds[1], keyObjectCentres[1]);
    for (auto& list : tracked)
        for (Tracked& t : list) centreOf(t.id, t.centre);
}

WorldMessage CTeam::BuildCreateMessage(bool) {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return WorldMessage();
    size_t ids = members.size() + ownedObjects.size() + resourceHolders.size();
    size_t size = 80 + 4 * ids;
    // The size is passed on as 16 bits, which a larger sum would overflow. Two members, three
    // owned objects and one holder make 80 + 24 = 104; 16363 ids are the most that fit, at 65532
    // bytes.
    if (size > 0xFFFF) return WorldMessage();
    WorldMessage m = world->NewMessage(uint16_t(size), id, msg::kTypeCreate);
    m.PutU32(msg::kFrameCounter, world->frameCount);
    m.PutU8(msg::kClassCode, ObjectClass::Team);
    m.PutU32(msg::kOwnerId, ownerId);
    m.PutText(16, name, kNameField);
    m.PutU32(48, headquartersId);
    m.PutU32(52, keyObjectIds[0]);
    m.PutU32(56, keyObjectIds[1]);
    m.PutU32(60, state);
    m.PutU32(64, uint32_t(members.size()));
    m.PutU32(68, uint32_t(ownedObjects.size()));
    m.PutU32(72, uint32_t(resourceHolders.size()));
    m.PutU32(76, teamIndex);
    size_t at = 80;
    // The receiver splits the ids by the counts alone, so the lists must go out in the same order
    // as the counts.
    for (const auto* list : {&members, &ownedObjects, &resourceHolders})
        for (uint32_t v : *list) {
            m.PutU32(at, v);
            at += 4;
        }
    return m;
}

bool CTeam::HandleMessage(uint32_t, const WorldMessage& m) {
    DebugPrintf("CTeam: Receiving Object Message!\n");
    switch (m.Type()) {
    case msg::kTypeCreate:
    case msg::kTypeCreateReplica: {
        // Both length checks come before the first assignment, so a short record is refused
        // without leaving the team half changed.
        if (!m.Has(0, 80)) return false;
        uint32_t counts[3] = {m.U32(64), m.U32(68), m.U32(72)};
        // The three lists must lie inside the record.
        uint64_t total = uint64_t(counts[0]) + counts[1] + counts[2];
        // The total is 64 bits wide because 32 could wrap: two counts of 0x80000000 would add up
        // to 0.
        if (!m.Has(80, size_t(total * 4))) return false;
        ownerId = m.U32(msg::kOwnerId);
        name = m.Text(16, kNameField);
        headquartersId = m.U32(48);
        keyObjectIds[0] = m.U32(52);
        keyObjectIds[1] = m.U32(56);
        state = m.U32(60);
        teamIndex = m.U32(76);
        size_t at = 80;
        for (int l = 0; l < 3; ++l) {
            std::vector<uint32_t>& list = l == 0 ? members : (l == 1 ? ownedObjects : resourceHolders);
            list.clear();
            for (uint32_t i = 0; i < counts[l]; ++i, at += 4) list.push_back(m.U32(at));
        }
        // Finds the centres for the ids just received without waiting for a tick; the zero step
        // adds nothing to the distribution timer.
        Update(0.0f);
        return true;
    }
    case 9:
        state = TeamState::Defeated;
        return true;
    case 10:
        state = TeamState::Won;
        return true;
    default:
        return false;
    }
}
