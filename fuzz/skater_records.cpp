// A skater's records of any bytes, in the order the skater record carries them: the trick
// history, the thought queue, then (first byte odd) a move script. Whatever is accepted is used,
// written again and must read back to the same bytes; a refused record fails its reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/scene/NodeAnimState.h"
#include "game/skaters/MoveScript.h"
#include "game/skaters/MoveTable.h"
#include "game/skaters/ThoughtQueue.h"
#include "game/skaters/TrickHistory.h"
#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

template <typename Record>
std::vector<uint8_t> Bytes(const Record& r) {
    std::vector<uint8_t> out;
    r.Write(out);
    return out;
}

// Compares two writes of the record rather than the write with the input, so accepted bytes that
// are stored differently still pass. Nothing remaining shows that the reader takes exactly what
// the writer gives.
template <typename Record>
void CheckRewrite(const Record& r) {
    const std::vector<uint8_t> first = Bytes(r);
    platform::ByteReader in(first);
    Record again;
    Check(again.Read(in) && in.Remaining() == 0);
    Check(Bytes(again) == first);
}

void UseHistory(CTrickHistory& h) {
    char text[80];
    // The bound is inclusive on purpose: the last pass asks for an index one past the end, and an
    // empty history is still asked for index 0.
    for (size_t i = 0; i <= h.GetCount(); ++i) {
        h.GetEntryText(i, text, sizeof(text));
        h.GetMove(i);
        h.GetCategory(i);
        h.IsLanded(i);
        h.IsFinished(i);
        if (const TrickHistoryEntry* e = h.GetEntry(i)) h.ScoreCombo(e->comboId, true, 100.0);
    }
    h.GetPlaceMonotony();
    h.GetPlaceShare(3);
    h.ScoreCombo(COMBO_PENDING, false, 100.0);
    h.ResolvePending(true, false, 101.0, 12.0f);
    h.AddTrick(26, MOVE_AIR_TRICK, 3, 102.0, 0.0f);
    h.ResolvePending(false, false, 103.0, -1e30f);
    // The limit must hold even when the history read was already full before the trick was added.
    Check(h.GetCount() <= TRICK_HISTORY_LIMIT);
}

void UseThoughts(CThoughtQueue& q) {
    // Runs one index past the end, as in UseHistory.
    for (size_t i = 0; i <= q.GetCount(); ++i) q.GetThoughtText(i);
    q.GetBubbleTexture();
    q.HideGroup(2);
    q.PushFrontUnique(THOUGHT_BORED, true);
    q.Update(15.0f);
    Check(q.GetCount() <= THOUGHT_QUEUE_LIMIT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        platform::SetDebugOutputSink([](const char*) {});
        // Static, so the pointer handed to the move table outlives this lambda, which runs once
        // per process.
        static AnimTrackTable noTracks;
        BuildMoveTable("data/people/simianjoe/simianjoe.mesh", &noTracks, nullptr);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    // All the records share this reader and each starts where the last one ended, so the order of
    // reads is fixed. Each rewrite check comes before the Use call, which changes the record.
    platform::ByteReader in(data + 1, size - 1);

    CTrickHistory history;
    if (!history.Read(in)) {
        // A refusal must both fail the reader and leave the record empty.
        Check(!in.Ok() && history.GetCount() == 0);
        return 0;
    }
    CheckRewrite(history);
    UseHistory(history);

    CThoughtQueue thoughts;
    if (!thoughts.Read(in)) {
        Check(!in.Ok() && thoughts.GetCount() == 0);
        return 0;
    }
    CheckRewrite(thoughts);
    UseThoughts(thoughts);

    // For example, 3 goes on to a script, while 2 stops after the thoughts.
    if (data[0] & 1) {
        CMoveScript script;
        if (!script.Read(in)) {
            Check(!in.Ok() && script.pathRecords.empty() && script.moveRecords.empty());
            return 0;
        }
        CheckRewrite(script);
    }
    return 0;
}
