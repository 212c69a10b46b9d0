/*
 * Keeps one shared skater list, built on the first call.
 */
#include "game/park/SkaterList.h"

std::vector<CSkater*>& GetSkaterList() {
    static std::vector<CSkater*> skaters;
    return skaters;
}
