// The six collectables of the challenges: flag, coin, stopwatch, red multi-coin, blue
// time-extension coin and gem. Each is used up the moment it is picked up and acts on the running
// challenge only when that is the kind it belongs to.
#pragma once

#include <cstdint>

#include "game/skaters/Items.h"

// The flag of each park, by terrain index; null for the parks without one (0 to 2).
const char* GetChallengeFlagMesh(int32_t terrainIndex);

class CChallengeItem : public CItem {
public:
    // Binds the mesh (none for a null path); frameZero sets texture slot 0 to its first frame.
    CChallengeItem(const char* meshPath, const char* soundPath, bool frameZero);
    void PlayPickupSound() override;
    virtual void Reserved2(uint32_t) {}
    virtual const char* GetTag() = 0;

    const char* soundPath;
};

class CChallengeFlag : public CChallengeItem {
public:
    CChallengeFlag();
    const char* GetName() override { return "challenge_flag"; }
    const char* GetPluralName() override { return "challenge_flags"; }
    const char* GetTag() override { return "<Flag>"; }
    // The flag challenge counts its flags by their pick-ups.
    void OnCollected(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*, uint32_t) override {}
};

class CObstacleCourseCoin : public CChallengeItem {
public:
    CObstacleCourseCoin();
    const char* GetName() override { return "obstacle coin"; }
    const char* GetPluralName() override { return "obstacle coins"; }
    const char* GetTag() override { return "<Coin>"; }
    void OnCollected(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*, uint32_t) override;
};

class CObstacleCourseStopwatch : public CChallengeItem {
public:
    CObstacleCourseStopwatch();
    const char* GetName() override { return "obstacle stopwatch"; }
    const char* GetPluralName() override { return "obstacle stopwatch"; }
    const char* GetTag() override { return "<Stopwatch>"; }
    void OnCollected(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*, uint32_t) override;
};

class CObstacleCourseMultiCoin : public CChallengeItem {
public:
    CObstacleCourseMultiCoin();
    const char* GetName() override { return "obstacle multicoin"; }
    const char* GetPluralName() override { return "obstacle multicoins"; }
    const char* GetTag() override { return "<MultiCoin>"; }
    void OnCollected(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*, uint32_t) override;
};

class CGemHunterTimeExtendCoin : public CChallengeItem {
public:
    CGemHunterTimeExtendCoin();
    const char* GetName() override { return "time extend coin"; }
    const char* GetPluralName() override { return "time extend coins"; }
    const char* GetTag() override { return "<Time Extend Coin>"; }
    void OnCollected(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*, uint32_t) override;
};

class CGemHunterGoalGem : public CChallengeItem {
public:
    CGemHunterGoalGem();
    const char* GetName() override { return "goal gem"; }
    const char* GetPluralName() override { return "goal gems"; }
    const char* GetTag() override { return "<Gem>"; }
    void OnCollected(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*, uint32_t) override;
};

// Registers the six definitions under their item ids, unless the level already has them.
void RegisterChallengeItems();
