// What the park and its skaters share with the in-game logic that runs a level above them: the
// selected and ridden skater, the build camera's pivot, the vert boxes, the trick money, and the
// running challenge as far as the skaters tell it of tricks and departures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Vector3.h"

class CGameLogic;

// The running challenge as the skaters see it: a landed trick, a skater gone from the park.
class CSkaterChallengeEvents {
public:
    virtual void OnSkaterTrick(int32_t moveIndex) { (void)moveIndex; }
    virtual void OnSkaterRemoved(int32_t skaterId) { (void)skaterId; }

protected:
    ~CSkaterChallengeEvents() = default;
};

// The in-game logic's state below its own layer; the in-game logic derives from it.
class CPlayState {
public:
    // The running challenge; null when none runs.
    virtual CSkaterChallengeEvents* RunningChallengeEvents() const = 0;

    // Books a ridden skater's trick money: the largest and the totals, then the park's money.
    void AddTrickEarnings(float amount);

    int32_t selectedSkaterId = -1;
    bool skaterControl = false;
    bool releaseAllowed = true;
    CVector3 cameraPivot;
    CVector3 viewDirection;
    std::vector<CBoundingBox> vertBoxes;
    float exhibitionClock = 0.0f;
    float largestTrickBonus = 0.0f;
    float currentExhibitionEarnings = 0.0f;
    float totalTrickBonuses = 0.0f;

protected:
    ~CPlayState() = default;
};

// The park's link to its in-game logic: the logic itself for the layers above, and its state for
// the park and the skaters. Set from where the in-game logic is a complete type.
class CPlayLink {
public:
    CPlayLink() = default;
    CPlayLink(std::nullptr_t) {}
    template <class Logic>
    CPlayLink& operator=(Logic* logic) {
        layer = logic;
        state = logic;
        return *this;
    }
    CPlayLink& operator=(std::nullptr_t) {
        layer = nullptr;
        state = nullptr;
        return *this;
    }
    operator CGameLogic*() const { return layer; }
    CGameLogic* operator->() const { return layer; }
    CGameLogic& operator*() const { return *layer; }
    friend bool operator==(const CPlayLink& link, std::nullptr_t) { return !link.layer; }
    CPlayState* State() const { return state; }

private:
    CGameLogic* layer = nullptr;
    CPlayState* state = nullptr;
};
