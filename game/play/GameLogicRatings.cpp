/*
 * Computes the park's ratings from its sections and the averages of its skaters, and stores them
 * in the park's game state. Sections of the first ten kinds count as skatable.
 * UpdateSkaterAverages reads the variety and connectivity that UpdateParkRatings stored, so the
 * composite score is only as fresh as the last ratings update.
 */
#include "game/play/GameLogic.h"

#include <algorithm>

#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/skaters/Skater.h"

// --- ratings ---

namespace {

// Also sizes the count array, so IsSkatable keeps the index in range.
constexpr uint32_t kSkatableKinds = 10;

bool IsSkatable(const CSkatableSection* s) { return s && s->definition && s->definition->kind < kSkatableKinds; }

}  // namespace

float ComputeVarietyRating() {
    uint32_t count[kSkatableKinds] = {};
    uint32_t total = 0;
    // Every section of the world counts, one held in the hand too.
    for (CSkatableSection* s : CollectWorldSections()) {
        if (!IsSkatable(s) || s->isBase) continue;
        ++count[s->definition->kind];
        ++total;
    }
    // Guards both the division and the unsigned kinds - 1.
    if (total == 0) return 0.0f;
    uint32_t largest = 0, kinds = 0;
    for (uint32_t c : count) {
        largest = std::max(largest, c);
        kinds += c > 0;
    }
    // Four sections split 2, 1 and 1 over three kinds give 0.5556 * (0.5 + 0.2), about 0.39; ten
    // kinds in equal numbers give 1.
    return 0.5f * 1.1111112f * ((1.0f - float(largest) / float(total)) + float(kinds - 1) * 0.1f);
}

float ComputeConnectivityRating() {
    CGrid* grid = GetParkGrid();
    uint32_t counted = 0, connected = 0;
    for (CSkatableSection* s : GetSectionList()) {
        if (!IsSkatable(s)) continue;
        for (const CObjectSkatePathNode& n : s->nodes) {
            if (n.kind == 0) continue;
            ++counted;
            connected += grid && grid->IsConnectedToEntrance(&n);
        }
    }
    // The extra 1 avoids dividing by zero and keeps the result below 1: 9 of 9 nodes give 0.9.
    return float(connected) / float(counted + 1);
}

float ComputeCapacityRating() {
    float capacity = 0.0f;
    for (CSkatableSection* s : GetSectionList()) {
        if (!IsSkatable(s)) continue;
        const float area = s->GetFootprintArea();
        // Each 16 units of area add 1, with 1 as the least: 40 gives 2.5 and 10 gives 1.
        capacity += area < 16.0f ? 1.0f : area * 0.0625f;
    }
    return capacity;
}

void CGameLogic::UpdateParkRatings() {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    park->gameState.variety = ComputeVarietyRating();
    park->gameState.connectivity = ComputeConnectivityRating();
    park->gameState.capacity = ComputeCapacityRating();
}

void CGameLogic::UpdateSkaterAverages() {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    const float n = float(GetSkaterList().size());
    float skill = 0.0f, happiness = 0.0f;
    for (const CSkater* skater : GetSkaterList()) {
        skill += skater->GetAverageSkill();
        happiness += skater->GetHappiness();
    }
    ParkGameState& s = park->gameState;
    // A skill sum of 2 over 4 skaters gives 0.4; no skaters give 0.
    s.averageSkill = skill / (n + 1.0f);
    s.averageHappiness = happiness / (n + 1.0f);
    s.compositeScore = (s.averageSkill + s.averageHappiness) * (n + 10.0f) + (s.connectivity + s.variety) * 50.0f;
}
