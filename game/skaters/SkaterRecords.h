// What a skater keeps of its thoughts and tricks, and what it looks up in the move table: the one
// place the skater meets those tables.
#pragma once

#include <cstdint>
#include <memory>

struct AnimTrack;
class CThoughtQueue;
class CTrickHistory;
class CMeshInstance;
class CSkater;

struct CSkaterRecords;
CSkaterRecords* NewSkaterRecords();
void DestroySkaterRecords(CSkaterRecords* records);
struct SkaterRecordsDeleter {
    void operator()(CSkaterRecords* r) const { DestroySkaterRecords(r); }
};

CThoughtQueue& GetSkaterThoughts(CSkaterRecords& r);
CTrickHistory& GetSkaterTrickHistory(CSkaterRecords& r);

// Thoughts.
void PushSkaterThought(CSkaterRecords& r, uint32_t code, bool bubble);
// The newest thought's code, 0xFFFFFFFF for none.
uint32_t NewestSkaterThought(const CSkaterRecords& r);
void AgeSkaterThoughts(CSkaterRecords& r, float dt);
void HideSkaterThoughtGroup(CSkaterRecords& r, uint32_t group);

// Tricks.
float GetSkaterPlaceMonotony(const CSkaterRecords& r);
float GetSkaterPlaceShare(const CSkaterRecords& r, int32_t placeKind);
// Ends the running combo; each of its tricks that landed counts as one of the skater's landings.
void ResolveSkaterTricks(CSkater& skater, bool landed, bool sloppy, double time, float spin);
// Tricks started but not yet ended, as the trick list shows them.
uint32_t CountPendingSkaterTricks(const CSkaterRecords& r);
// The newest entry when it is still unresolved: its move and category.
bool GetPendingSkaterTrick(const CSkaterRecords& r, int32_t& move, uint32_t& category);
// The newest entry's combo score; 0 without one.
float ScoreSkaterCombo(CSkaterRecords& r);
// Chooses the trick of a category for a computer skater and records it; -1 when there is none.
int32_t ChooseSkaterTrick(CSkater& skater, uint32_t category);

// Moves.
uint32_t GetSkaterMoveCategory(int32_t move);
const AnimTrack* GetSkaterMoveTrack(int32_t move);
const char* GetSkaterMoveName(int32_t move);
void BuildSkaterMoves(CMeshInstance& instance);
// A surface sound (group, kind) as a resource index, -1 for none.
int32_t GetSkaterSurfaceSound(uint32_t group, uint32_t kind);
