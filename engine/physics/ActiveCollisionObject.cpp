/*
 * Advances one object through the octree for a time step, spending the time left after each
 * contact on a further sweep. CreateSweepQuery describes the motion, nearby candidates are
 * gathered, and TestCandidates exchanges messages and picks the nearest blocking hit. A clear
 * sweep goes to ApplyMove; a blocked one may be retried shorter, is answered by a message handler
 * and then recurses one level deeper. Movers share one static MoveState, so a step has to start at
 * kTopLevelDepth, where the stamp is renewed and the candidate cache dropped.
 */
#include "engine/physics/ActiveCollisionObject.h"

#include <cmath>

#include "engine/core/CachedCast.h"
#include "engine/spatial/Octree.h"

namespace {

constexpr unsigned kTopLevelDepth = 4;
constexpr float kBackOffDistance = 0.05f;
constexpr float kMinimumBackOffMove = 0.02f;
constexpr float kCandidateMargin = 0.2f;

// Holds a copy of the result, because the query's own result is reset before the next candidate is
// tested.
struct TouchedRecord {
    CCollisionObject* object;
    CIntersectionResult result;
};

// Shared by every mover: the step is not reentrant except through its own recursion, which the
// cache's owner check keeps apart.
struct MoveState {
    uint32_t moveCounter = 0;
    // The region the candidates were fetched for, margin included; a later sweep of the same owner
    // inside it reuses the list.
    CBoundingBox cacheBox;
    std::vector<CBoundedObject*> candidates;
    bool cacheValid = false;
    const CCollisionObject* cacheOwner = nullptr;
    std::vector<TouchedRecord> touched;
};

MoveState& State() {
    static MoveState state;
    return state;
}

// A query with the static bit is not deleted here, and null is accepted, so callers need not check
// either case.
void Release(GenericIntersection* query) {
    if (query && !(query->flags & QueryFlags::StaticInstance)) delete query;
}

bool IsFiniteVector(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

CActiveCollisionObject::CActiveCollisionObject() {
    contactResult.point = CVector3(50.0f, 50.0f, 50.0f);
    contactResult.normal = CVector3(1.0f, 0.0f, 0.0f);
}

void CActiveCollisionObject::ResetMoveState() {
    MoveState& s = State();
    s.moveCounter = 0;
    s.cacheBox = CBoundingBox();
    s.candidates.clear();
    s.cacheValid = false;
    s.cacheOwner = nullptr;
    s.touched.clear();
}

uint32_t CActiveCollisionObject::GetMoveCounter() { return State().moveCounter; }

bool CActiveCollisionObject::MoveAndCollide(COctree* octree, float dt, bool accumulate, unsigned depth,
                                            CCollisionObject* pushAside) {
    if (!std::isfinite(dt)) return false;
    MoveState& s = State();
    if (accumulate)
        accumulatedTime += dt;
    else
        accumulatedTime = 0.0f;
    if (depth == kTopLevelDepth) {
        hitObject = nullptr;
        // Recursive and pushed moves run at a lower depth and keep this number, so they share one
        // stamp with the move that started them.
        ++s.moveCounter;
        s.cacheValid = false;
        s.cacheOwner = this;
        hitObjects.clear();
        contactNormals.clear();
    }

    currentQuery = CreateSweepQuery(dt);
    if (!currentQuery) return false;
    const CVector3 displacement = currentQuery->GetDisplacement();
    const CBoundingBox bounds = currentQuery->GetBounds();
    if (!IsFiniteVector(displacement) || !IsFiniteVector(bounds.minimum) || !IsFiniteVector(bounds.maximum)) {
        Release(currentQuery);
        currentQuery = nullptr;
        return false;
    }
    const float length = displacement.Length();

    // A pushed object replaces the list with its own, so the owner test makes the first mover
    // fetch again when it resumes.
    if (!(s.cacheValid && s.cacheOwner == this && s.cacheBox.ContainsBox(bounds))) {
        s.candidates.clear();
        s.cacheValid = true;
        s.cacheOwner = this;
        s.cacheBox = bounds;
        s.cacheBox.Inflate(CVector3(kCandidateMargin, kCandidateMargin, kCandidateMargin));
        if (octree) {
            const bool collidable = (flags & CollisionFlags::Collidable) != 0;
            // The query asks for Collidable objects, so the mover drops that bit meanwhile to stay
            // out of its own candidate list.
            flags &= ~CollisionFlags::Collidable;
            octree->QueryBox(s.cacheBox, &s.candidates, CollisionFlags::Collidable, 0);
            if (collidable) flags |= CollisionFlags::Collidable;
        }
    }

    if (!TestCandidates(*currentQuery, s.candidates, s.moveCounter)) {
        ApplyMove(octree, *currentQuery);
        Release(currentQuery);
        currentQuery = nullptr;
        return true;
    }

    auto* pushed = dynamic_cast<CActiveCollisionObject*>(pushAside);
    // The obstacle is moved first for the same dt, then this sweep is repeated from the start.
    // Passing no pushAside to the retry keeps it from pushing again at once, and a move that is
    // itself a push (accumulate) does not push further.
    if (pushed && hitObject == pushAside && !accumulate) {
        Release(currentQuery);
        currentQuery = nullptr;
        pushed->MoveAndCollide(octree, dt, true, 1, nullptr);
        return MoveAndCollide(octree, dt, false, depth, nullptr);
    }

    float t = contactResult.fraction * dt;
    if ((flags & CollisionObjectFlags::BacksOff) && length != 0.0f) {
        // Converts the back-off distance into time. With length 2, dt 0.1 and fraction 0.5,
        // backOff is 0.0025 and t becomes 0.0475, which for straight, even motion stops 0.05 short
        // of the contact.
        const float backOff = (kBackOffDistance / length) * dt;
        t -= backOff;
        while (t > 0.0f) {
            Release(currentQuery);
            currentQuery = CreateSweepQuery(t);
            if (!currentQuery || currentQuery->GetDisplacement().Length() < kMinimumBackOffMove) {
                t = 0.0f;
                break;
            }
            // The shortened sweep may meet something else, so it is tested too. When it is clear,
            // contactResult and hitObject still hold the earlier blocking contact, which is the
            // one recorded below.
            if (!TestCandidates(*currentQuery, s.candidates, s.moveCounter)) {
                ApplyMove(octree, *currentQuery);
                break;
            }
            // The new fraction is relative to the shortened sweep, hence the factor t and not dt.
            t = contactResult.fraction * t - backOff;
        }
        if (t <= 0.0f) t = 0.0f;
    }

    Release(currentQuery);
    currentQuery = nullptr;
    hitObjects.push_back(hitObject);
    contactNormals.push_back(contactResult.normal);

    // Handled before the recursion, since the next CreateSweepQuery starts from the state this
    // handler leaves behind.
    if (CContactMessage* message = hitObject->GetContactMessage(this)) HandleCollisionMessage(message, contactResult);

    // Starting from depth 4, levels 4 down to 0 allow five blocked sweeps before the move gives
    // up.
    if (depth > 0) {
        CCollisionObject* next = pushAside;
        if ((hitObject->flags & CollisionObjectFlags::Movable) && (flags & CollisionObjectFlags::Movable) &&
            dynamic_cast<CActiveCollisionObject*>(hitObject))
            next = hitObject;
        return MoveAndCollide(octree, dt - t, accumulate, depth - 1, next);
    }
    if (accumulate) {
        accumulatedTime -= dt - t;
        return false;
    }
    OnMoveBlocked();
    return false;
}

bool CActiveCollisionObject::TestCandidates(GenericIntersection& query, const std::vector<CBoundedObject*>& candidates,
                                            uint32_t stamp) {
    MoveState& s = State();
    s.touched.clear();
    float bestFraction = kNoHitFraction;
    CIntersectionResult best;
    CCollisionObject* bestObject = nullptr;
    // Without the Blocking flag no best object is ever chosen, so the sweep touches things and
    // still counts as clear.
    const bool blocking = (flags & CollisionObjectFlags::Blocking) != 0;

    for (CBoundedObject* entry : candidates) {
        auto* candidate = CachedDynamicCast<CCollisionObject>(entry);
        if (!candidate) continue;
        query.result.Reset();
        if (!candidate->Intersect(query)) continue;
        if ((flags & CollisionObjectFlags::AsksAcceptsContact) && !AcceptsContact(candidate)) {
            // A refused candidate is stamped as if served, which keeps it out of the messages for
            // the rest of the move.
            candidate->contactStamp = stamp;
            continue;
        }
        if (blocking) {
            // Blocking hits at 0.8, 0.3 and 0.5, in that order, leave 0.8 and 0.3 in the list; the
            // message loop then drops 0.8 because it lies beyond 0.3.
            if (!(query.result.fraction < bestFraction)) continue;
            if (candidate->GetContactMessage(this)) {
                bestFraction = query.result.fraction;
                best = query.result;
                bestObject = candidate;
            }
        }
        s.touched.push_back({candidate, query.result});
    }

    // The list may grow while messages are handled (a handler moving another object): walk it
    // by index.
    for (size_t i = 0; i < s.touched.size(); ++i) {
        CCollisionObject* other = s.touched[i].object;
        // Copied, because a handler that makes the list grow can reallocate it and leave a
        // reference dangling.
        const CIntersectionResult result = s.touched[i].result;
        if (result.fraction > bestFraction || other->contactStamp == stamp) continue;
        if (other->flags & CollisionObjectFlags::HandsOutMessages)
            for (CContactMessage* m : other->contactMessages) HandleCollisionMessage(m, result);
        for (CContactMessage* m : contactMessages) other->HandleCollisionMessage(m, result);
        if (other->flags & CollisionObjectFlags::ReceivesMoverMessages)
            if (CContactMessage* own = GetContactMessage(other)) other->HandleCollisionMessage(own, result);
        other->contactStamp = stamp;
    }

    if (!bestObject) return false;
    // Stored only on a blocking hit; a clear sweep leaves the previous contact in place, which the
    // back-off loop relies on.
    contactResult = best;
    hitObject = bestObject;
    return true;
}
