/*
 * Binds a skater's thought queue and trick history into one object and forwards calls to them. The
 * struct is defined only here, so other code holds it as an opaque pointer and reaches its parts
 * through these functions. Tricks pass through in steps: ChooseSkaterTrick gathers the skater's
 * situation for ChooseTrick, the pending queries look at what is unresolved, and
 * ResolveSkaterTricks counts the landings and ends the combo. The move and sound lookups at the
 * end answer an unknown index with a fallback value.
 */
#include "game/skaters/SkaterRecords.h"

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/NodeAnimState.h"
#include "game/park/InputActions.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/PlayState.h"
#include "game/park/SkatableSection.h"
#include "game/skaters/MoveTable.h"
#include "game/skaters/Skater.h"
#include "game/skaters/ThoughtQueue.h"
#include "game/skaters/TrickChoice.h"
#include "game/skaters/TrickHistory.h"

struct CSkaterRecords {
    CThoughtQueue thoughts;
    CTrickHistory history;
};

// Creation and deletion stay together here, where the type is complete; a delete on the forward
// declaration in the header would not run the destructors of the queue and the history.
CSkaterRecords* NewSkaterRecords() { return new CSkaterRecords; }
void DestroySkaterRecords(CSkaterRecords* records) { delete records; }

CThoughtQueue& GetSkaterThoughts(CSkaterRecords& r) { return r.thoughts; }
CTrickHistory& GetSkaterTrickHistory(CSkaterRecords& r) { return r.history; }

void PushSkaterThought(CSkaterRecords& r, uint32_t code, bool bubble) { r.thoughts.PushFrontUnique(code, bubble); }

uint32_t NewestSkaterThought(const CSkaterRecords& r) {
    const ThoughtEntry* e = r.thoughts.GetEntry(0);
    return e ? e->code : 0xFFFFFFFFu;
}

void AgeSkaterThoughts(CSkaterRecords& r, float dt) { r.thoughts.Update(dt); }
void HideSkaterThoughtGroup(CSkaterRecords& r, uint32_t group) { r.thoughts.HideGroup(group); }

float GetSkaterPlaceMonotony(const CSkaterRecords& r) { return r.history.GetPlaceMonotony(); }
float GetSkaterPlaceShare(const CSkaterRecords& r, int32_t placeKind) { return r.history.GetPlaceShare(placeKind); }

// The count must precede ResolvePending, because it picks out the landed tricks by their
// unresolved state. With two unresolved entries and one resolved, a landing adds two; a failed
// combo adds none but is still resolved.
void ResolveSkaterTricks(CSkater& skater, bool landed, bool sloppy, double time, float spin) {
    CTrickHistory& history = skater.Records().history;
    // Counted here, where the list gets its outcomes, so the totals agree with it: every trick of
    // a landed combo lands, a player's as much as a visitor's.
    if (landed)
        for (size_t i = 0; i < history.GetCount(); ++i)
            if (!history.GetEntry(i)->resolved) skater.stats.CountTrickLanding(history.GetEntry(i)->category);
    CPlayState* logic = GetPlayState();
    history.ResolvePending(landed, sloppy, time, spin, logic ? logic->RunningChallengeEvents() : nullptr);
}

uint32_t CountPendingSkaterTricks(const CSkaterRecords& r) {
    uint32_t pending = 0;
    for (size_t i = 0; i < r.history.GetCount(); ++i) pending += r.history.GetEntry(i)->resolved ? 0 : 1;
    return pending;
}

// Looks at the newest entry alone, so older pending tricks do not matter. On false, move and
// category are left untouched.
bool GetPendingSkaterTrick(const CSkaterRecords& r, int32_t& move, uint32_t& category) {
    const TrickHistoryEntry* e = r.history.GetEntry(0);
    if (!e || e->resolved) return false;
    move = e->move;
    category = e->category;
    return true;
}

// The newest entry's comboId selects the combo; without a world the time passed is 0.
float ScoreSkaterCombo(CSkaterRecords& r) {
    const TrickHistoryEntry* e = r.history.GetEntry(0);
    if (!e) return 0.0f;
    CGameWorld* world = GetCurrentWorld();
    return r.history.ScoreCombo(e->comboId, true, world ? world->time : 0.0);
}

// The state points into the skater instead of copying, so ChooseTrick works on the skater's own
// statistics, history, keys, spin and current trick.
int32_t ChooseSkaterTrick(CSkater& skater, uint32_t category) {
    TrickChoiceState state;
    state.playerControlled = skater.IsPlayerControlled();
    state.daring = skater.daring;
    state.stats = &skater.stats;
    state.history = &skater.Records().history;
    state.keyBuffer = &skater.trickKeys;
    state.airSpin = &skater.airSpin;
    state.currentTrick = &skater.currentTrick;
    // The id may name an object that is not a skatable section; the cast then gives null and place
    // keeps its default, as it does for a section without a definition.
    if (skater.sectionUnder != -1)
        if (CGameWorld* world = GetCurrentWorld())
            if (auto* s = dynamic_cast<CSkatableSection*>(world->GetObjectById(uint32_t(skater.sectionUnder)));
                s && s->definition)
                state.place = s->isBase ? TRICK_PLACE_BASE : int32_t(s->definition->kind);
    CGameWorld* world = GetCurrentWorld();
    state.worldTime = world ? world->time : 0.0;
    // Up + k relies on the four direction actions having consecutive values, starting at Up. For a
    // computer skater directionKeys keeps its defaults.
    if (state.playerControlled && world && world->input)
        for (uint32_t k = 0; k < 4; ++k) state.directionKeys[k] = world->input->GetActionValue(InputAction::Up + k);
    return ChooseTrick(state, category);
}

uint32_t GetSkaterMoveCategory(int32_t move) {
    const CSkaterMove* m = GetSkaterMove(move);
    return m ? m->category : 0xFFFFFFFFu;
}

const AnimTrack* GetSkaterMoveTrack(int32_t move) {
    const CSkaterMove* m = GetSkaterMove(move);
    return m ? m->animation : nullptr;
}

const char* GetSkaterMoveName(int32_t move) {
    const CSkaterMove* m = GetSkaterMove(move);
    return m ? m->displayName : "";
}

void BuildSkaterMoves(CMeshInstance& instance) {
    CGameWorld* world = GetCurrentWorld();
    BuildMoveTable(instance, world ? world->resources : nullptr);
}

// Both indices are checked before the table is touched; being unsigned, a negative number passed
// in turns into a large one and also gives -1.
int32_t GetSkaterSurfaceSound(uint32_t group, uint32_t kind) {
    if (group >= SURFACE_SOUND_GROUP_COUNT || kind >= SURFACE_SOUND_KIND_COUNT) return -1;
    return GetSkaterSounds().surface[group][kind];
}
