// The skater's record in a saved park: newest fields first, then the body, plans, statistics and
// needs, the planned path by node and link ids, the trick history and the thoughts.
#include <algorithm>
#include <cmath>

#include "engine/core/DebugPrintf.h"
#include "engine/core/VectorBytes.h"
#include "engine/runtime/GameWorld.h"
#include "game/park/SkatableSection.h"
#include "game/skaters/Skater.h"
#include "game/skaters/ThoughtQueue.h"
#include "game/skaters/TrickHistory.h"
#include "platform/ByteStream.h"

namespace {

// One step is a node id and a link id, a u32 each, as Write lays them out; Read multiplies by this
// to check that the path it is promised fits in what is left.
constexpr size_t kPathStepBytes = 8;

// The contact result as the record lays it out; the object and part words of the writing program
// mean nothing to a reader and are written as 0.
void WriteContact(platform::ByteWriter& out, const CIntersectionResult& r) {
    WriteVector(out, r.point);
    out.F32(r.fraction);
    // These two words hold the place of the 8 bytes ReadContact skips; without them the normal and
    // every later field would be read from the wrong place.
    out.U32(0);
    out.U32(0);
    WriteVector(out, r.normal);
}

CIntersectionResult ReadContact(platform::ByteReader& in) {
    CIntersectionResult r;
    r.point = ReadVector(in);
    r.fraction = in.F32();
    in.Skip(8);
    r.normal = ReadVector(in);
    return r;
}

}  // namespace

// Appends one record to bytes. Nothing in the record marks where a field begins, so Read has to
// take the fields in exactly this order and width. A field new to a version goes in front, right
// behind the version number, where Read can leave it out for older records.
void CSkater::Write(std::vector<uint8_t>& bytes) {
    platform::ByteWriter out;
    out.U32(kRecordVersion);
    out.I8(meshChoice);
    out.F32(timeSinceDecision);
    out.U8(headVariant);
    out.U8(bodyVariant);
    out.U8(boardVariant);
    WriteVector(out, lookAtPoint);
    out.F32(fidgetTimer);
    out.F32(tiredness);
    out.F64(timeSinceShopping);
    out.U8(evicted);
    out.Bytes(name, sizeof name);
    out.F32(thirst);
    out.Zeros(8);
    out.U32(CGameObject::id);
    WriteXForm(out, transform);
    out.F32(lean);
    WriteVector(out, backContact);
    WriteVector(out, crashBackContact);
    out.U8(moved);
    out.F32(restitution);
    out.F32(skatePickCooldown);
    out.I32(currentTrick);
    out.U32(targetKind);
    out.F32(flightTime);
    out.F32(slopeLimit);
    WriteVector(out, frontContact);
    WriteVector(out, crashFrontContact);
    out.U32(grindStepCounter);
    out.F32(airOrientation.x);
    out.F32(airOrientation.y);
    out.F32(airOrientation.z);
    out.F32(airOrientation.w);
    WriteContact(out, contactResult);
    out.U32(activity);
    out.U32(activitySubState);
    out.U32(pathMode);
    out.U32(movementMode);
    // Held by id, with -1 for no node; Read looks the node up again once the skater is in the
    // world.
    out.I32(reservedNode ? reservedNode->nodeId : -1);
    out.F32(turnRate);
    out.F32(throttle);
    out.F64(timeInPark);
    out.F32(daring);
    out.F32(boredom);
    out.F32(cash);
    out.F32(hunger);
    out.F32(injury);
    out.F32(stinginess);
    for (uint32_t c = 0; c < kCategories; ++c) {
        out.U32(stats.attempts[c]);
        out.U32(stats.landings[c]);
        out.F32(stats.skill[c]);
    }
    out.U32(stats.totalAttempts);
    out.U32(stats.totalLandings);
    out.F32(bladder);
    out.U32(pathIndex);
    out.F32(trickStartTime);
    out.F32(pushTimer);
    out.F32(airTime);
    out.U32(0);
    out.F32(animationSpeed);
    out.F32(turnInput);
    WriteVector(out, velocity);
    out.F32(activityTimer);
    out.U32(uint32_t(path.size()));
    for (const SkaterPathStep& step : path) {
        out.U32(step.node ? uint32_t(step.node->nodeId) : 0xFFFFFFFFu);
        out.U32(step.link ? step.link->id : 0);
    }
    // The buffer goes out first because the history and the thoughts append straight to bytes, and
    // Read expects them behind the path steps.
    bytes.insert(bytes.end(), out.Buffer().begin(), out.Buffer().end());
    GetSkaterTrickHistory(*records).Write(bytes);
    GetSkaterThoughts(*records).Write(bytes);
}

// Fills the skater from one record and adds it to the current world. A false result does not
// always come with a failed reader: when LoadMesh fails or there is no world, this method returns
// without calling in.Fail, so the caller has to check both. Fields read before a failure keep
// their new values.
bool CSkater::Read(platform::ByteReader& in) {
    const uint32_t version = in.U32();
    if (!in.Ok()) return false;
    if (version > kRecordVersion) {
        DebugPrintf("Skater record of version %u cannot be read.\n", unsigned(version));
        in.Fail();
        return false;
    }
    // Each version put its fields in front of the older ones, so the tests run from the newest
    // version down. A version 5 record, for example, starts at lookAtPoint: the mesh choice, the
    // decision time and the three variants are passed over and keep the values the object already
    // had.
    if (version >= 8) meshChoice = in.I8();
    if (version >= 7) timeSinceDecision = in.F32();
    if (version >= 6) {
        headVariant = in.U8();
        bodyVariant = in.U8();
        boardVariant = in.U8();
    }
    if (version >= 5) {
        lookAtPoint = ReadVector(in);
        fidgetTimer = in.F32();
    }
    if (version >= 4) {
        tiredness = in.F32();
        timeSinceShopping = in.F64();
    }
    if (version >= 3) evicted = in.U8();
    if (version >= 2) {
        in.ReadBytes(name, sizeof name);
        // The bytes come from the file and may fill the whole array, so the last one is forced to
        // end the string.
        name[sizeof name - 1] = 0;
        thirst = in.F32();
    }
    if (version >= 1) in.Skip(8);
    in.U32();  // the writer's object id: the world gives a new one
    const CXForm placement = ReadXForm(in);
    // The placement is checked here, ahead of the other fields, because LoadMesh is about to use
    // it.
    if (!in.Ok()) return false;
    if (!IsFinite(placement) || !IsFinite(lookAtPoint)) {
        DebugPrintf("Skater record places the skater at no number.\n");
        in.Fail();
        return false;
    }
    // Choices from -1 to 3 are kept and others become -1, so a stored 7 reaches LoadMesh as -1.
    if (meshChoice < -1 || meshChoice > 3) meshChoice = -1;
    if (!LoadMesh(placement, nullptr, false)) return false;
    PickRandomTextures(false);
    lean = in.F32();
    backContact = ReadVector(in);
    crashBackContact = ReadVector(in);
    moved = in.U8();
    restitution = in.F32();
    skatePickCooldown = in.F32();
    currentTrick = in.I32();
    targetKind = in.U32();
    flightTime = in.F32();
    slopeLimit = in.F32();
    frontContact = ReadVector(in);
    crashFrontContact = ReadVector(in);
    grindStepCounter = in.U32();
    airOrientation.x = in.F32();
    airOrientation.y = in.F32();
    airOrientation.z = in.F32();
    airOrientation.w = in.F32();
    contactResult = ReadContact(in);
    activity = in.U32();
    activitySubState = in.U32();
    pathMode = in.U32();
    movementMode = in.U32();
    // Only remembered for now: the node can be claimed once AddObject has given the skater its id.
    const int32_t reservedId = in.I32();
    turnRate = in.F32();
    throttle = in.F32();
    timeInPark = in.F64();
    daring = in.F32();
    boredom = in.F32();
    cash = in.F32();
    hunger = in.F32();
    injury = in.F32();
    stinginess = in.F32();
    // The record does not store the number of categories, so a change to kCategories moves every
    // field behind this block and needs a new version to tell the layouts apart.
    for (uint32_t c = 0; c < kCategories; ++c) {
        stats.attempts[c] = in.U32();
        stats.landings[c] = in.U32();
        stats.skill[c] = in.F32();
    }
    stats.totalAttempts = in.U32();
    stats.totalLandings = in.U32();
    bladder = in.F32();
    pathIndex = in.U32();
    trickStartTime = in.F32();
    pushTimer = in.F32();
    airTime = in.F32();
    in.U32();
    animationSpeed = in.F32();
    turnInput = in.F32();
    velocity = ReadVector(in);
    activityTimer = in.F32();
    const uint32_t steps = in.U32();
    // The motion the skater carries on with: a damaged number here would spread through the
    // physics on the first tick.
    const bool moving = IsFinite(velocity) && IsFinite(backContact) && IsFinite(frontContact) &&
                        IsFinite(crashBackContact) && IsFinite(crashFrontContact) &&
                        IsFinite(contactResult.point) && IsFinite(contactResult.normal) &&
                        IsFinite(CVector3(airOrientation.x, airOrientation.y, airOrientation.z)) &&
                        std::isfinite(airOrientation.w) && std::isfinite(lean) && std::isfinite(turnRate) &&
                        std::isfinite(throttle) && std::isfinite(timeInPark) && std::isfinite(flightTime) &&
                        std::isfinite(airTime) && std::isfinite(animationSpeed) && std::isfinite(activityTimer);
    // A reader that has run out is left to the next test, so a short record is reported as cut
    // short and not as a bad motion.
    if (in.Ok() && !moving) {
        DebugPrintf("Skater record holds a motion that is no number.\n");
        in.Fail();
        return false;
    }
    // Bounds the loop below before it starts: 3 steps need 24 bytes. The product is taken in
    // size_t; in 32 bits a count of 0x20000000 would wrap to 0 and pass.
    if (!in.Ok() || !in.Has(size_t(steps) * kPathStepBytes)) {
        DebugPrintf("Skater record is cut short.\n");
        in.Fail();
        return false;
    }
    path.clear();
    bool resolved = true;
    // An unknown id does not end the loop, since all steps must be consumed for the trick history
    // to start at the right byte. The null entries pushed meanwhile are dealt with by ClearPath
    // further down.
    for (uint32_t k = 0; k < steps; ++k) {
        const uint32_t nodeId = in.U32(), linkId = in.U32();
        CSkatePathNode* node = FindSkatePathNodeById(int32_t(nodeId));
        const PathLinkData* link = FindSkatePathEdgeById(int32_t(linkId));
        if (!node || !link) resolved = false;
        path.push_back({node, link});
    }
    // Same order as in Write; when the history fails, the thoughts are not tried.
    if (!GetSkaterTrickHistory(*records).Read(in) || !GetSkaterThoughts(*records).Read(in)) return false;
    if (activity > SkaterActivity::Injured) activity = SkaterActivity::Decide;
    if (movementMode > SkaterMovementMode::Running) movementMode = SkaterMovementMode::Skating;

    CGameWorld* world = GetCurrentWorld();
    if (!world) return false;
    // Has to come before the reservation below, which compares and stores the id given here.
    world->AddObject(this, kNoObjectId);
    // A plan with a step that no longer exists is given up: the skater decides anew.
    if (!resolved) {
        DebugPrintf("Skater path names a node or link that does not exist; planning again.\n");
        ClearPath();
    }
    // The file does not keep who holds a node: the skater takes its place back unless another
    // skater already has it, in which case it plans again.
    if (CSkatePathNode* node = FindSkatePathNodeById(reservedId)) {
        // A holder of -1 means the node is free. If it is, the skater's new id goes into the node
        // and the node into reservedNode, so both sides agree.
        if (node->reservingSkaterId == -1 || node->reservingSkaterId == int32_t(CGameObject::id)) {
            node->reservingSkaterId = int32_t(CGameObject::id);
            reservedNode = node;
        } else {
            ClearPath();
        }
    }
    return true;
}
