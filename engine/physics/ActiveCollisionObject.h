// A collision object that moves: it describes its motion over a time span as a sweep query,
// takes over the end of an unblocked sweep and responds to contacts. MoveAndCollide advances it
// through the octree for one time step.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/physics/CollisionObject.h"

class COctree;

class CActiveCollisionObject : public CCollisionObject {
public:
    CActiveCollisionObject();
    ~CActiveCollisionObject() override = default;

    // The sweep for a span of dt from the present state. A query without the static bit
    // (0x80000000) is handed over and released by the move step.
    virtual GenericIntersection* CreateSweepQuery(float dt) = 0;
    // Takes over the end state of an unblocked query.
    virtual void ApplyMove(COctree* octree, GenericIntersection& query) = 0;
    // A top-level move ended blocked.
    virtual void OnMoveBlocked() {}

    // Every caller outside the step passes (world octree, dt, false, 4, none). True when the
    // last sweep was unblocked and taken whole. A non-finite dt or sweep moves nothing and
    // reports no contact (false).
    bool MoveAndCollide(COctree* octree, float dt, bool accumulate, unsigned depth, CCollisionObject* pushAside);
    // One sweep against the candidates: touched objects exchange their messages once per move
    // (stamp); true when a blocking hit was found, which hitObject and contactResult then hold.
    bool TestCandidates(GenericIntersection& query, const std::vector<CBoundedObject*>& candidates,
                        uint32_t stamp);

    // The step's shared state (move counter, candidate cache, touched list) back to its start.
    static void ResetMoveState();
    static uint32_t GetMoveCounter();

    float accumulatedTime = 0.0f;  // time moved during a pushed move
    CCollisionObject* hitObject = nullptr;
    CIntersectionResult contactResult;
    GenericIntersection* currentQuery = nullptr;
    // One entry each per blocked sweep of the current top-level move, in order.
    std::vector<CCollisionObject*> hitObjects;
    std::vector<CVector3> contactNormals;
};
