/*
 * Shares one skater list, built empty on first call; it never deletes its skaters.
 */
#include "game/skaters/SkaterList.h"

std::vector<CSkater*>& GetSkaterList() {
    static std::vector<CSkater*> skaters;
    return skaters;
}
