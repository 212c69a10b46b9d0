/*
 * Books trick money in three running figures, then pays the same amount into the park if one
 * exists.
 */
#include "game/park/PlayState.h"

#include <algorithm>

#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"

void CPlayState::AddTrickEarnings(float amount) {
    largestTrickBonus = std::max(largestTrickBonus, amount);
    currentExhibitionEarnings += amount;
    totalTrickBonuses += amount;
    if (CSkatePark* park = GetSkatePark()) park->AddMoney(amount);
}
