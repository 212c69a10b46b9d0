#include "game/skaters/SkaterRecords.h"

#include <deque>

#include "game/skaters/Skater.h"
#include "platform/Random.h"

struct CSkaterRecords {
    std::deque<uint32_t> thoughts;
};

CSkaterRecords* NewSkaterRecords() { return new CSkaterRecords; }
void DestroySkaterRecords(CSkaterRecords* records) { delete records; }

void PushSkaterThought(CSkaterRecords& r, uint32_t code, bool) {
    if (!r.thoughts.empty() && r.thoughts.front() == code) return;
    r.thoughts.push_front(code);
    if (r.thoughts.size() > 20) r.thoughts.pop_back();
}

uint32_t NewestSkaterThought(const CSkaterRecords& r) { return r.thoughts.empty() ? 0xFFFFFFFFu : r.thoughts.front(); }
void AgeSkaterThoughts(CSkaterRecords&, float) {}
void HideSkaterThoughtGroup(CSkaterRecords&, uint32_t) {}

float GetSkaterPlaceMonotony(const CSkaterRecords&) { return 0.0f; }
float GetSkaterPlaceShare(const CSkaterRecords&, int32_t) { return 0.0f; }
void ResolveSkaterTricks(CSkaterRecords&, bool, bool, double, float) {}
bool GetPendingSkaterTrick(const CSkaterRecords&, int32_t&, uint32_t&) { return false; }
float ScoreSkaterCombo(CSkaterRecords&) { return 0.0f; }

int32_t ChooseSkaterTrick(CSkater&, uint32_t category) {
    switch (category) {
        case 2: return 23 + platform::rand() % 3;
        case 3: return 26 + platform::rand() % 16;
        case 4: return 42 + platform::rand() % 11;
        default: return -1;
    }
}
void CountSkaterLanding(CSkater& skater, uint32_t category) {
    if (category < CSkater::kCategories) ++skater.landedCount[category];
    ++skater.totalLanded;
}

uint32_t GetSkaterMoveCategory(int32_t move) {
    if (move < 0 || move >= 67) return 0xFFFFFFFFu;
    if (move < 12) return 0;
    if (move < 23) return 1;
    if (move < 26) return 2;
    if (move < 42) return 3;
    if (move < 53) return 4;
    if (move < 55) return 5;
    if (move < 58) return 7;
    return 0;
}
const AnimTrack* GetSkaterMoveTrack(int32_t) { return nullptr; }
const char* GetSkaterMoveName(int32_t) { return ""; }
void BuildSkaterMoves(CMeshInstance&) {}
int32_t GetSkaterSurfaceSound(uint32_t, uint32_t) { return -1; }
