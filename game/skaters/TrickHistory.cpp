/*
 * Keeps a skater's recent tricks in a deque and turns them into combos and points. AddTrick pushes
 * entries that carry COMBO_PENDING; ResolvePending gives the whole pending run one outcome and the
 * current combo counter as its id, then advances the counter. ScoreCombo finds its entries by that
 * id, so scoring a finished combo takes the counter's value from before the resolving call. Write
 * and Read carry the entries alone, not the points.
 */
#include "game/skaters/TrickHistory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/core/DebugPrintf.h"
#include "game/park/PlayState.h"
#include "game/skaters/MoveTable.h"
#include "platform/ByteStream.h"
#include "platform/Random.h"

namespace {

constexpr uint32_t kRecordVersion = 1;
// The sloppy byte, the combo id and four floats make 21 bytes, and the 14 of an old entry follow.
// It must change together with Write and Read, as the count check in Read relies on it.
constexpr size_t kEntryBytes = 35;
constexpr size_t kOldEntryBytes = 14;  // version 0: move, resolved, landed, category, place
constexpr float kPi = 3.1415927f;
// Far beyond any spin a skater makes; keeps a damaged spin from counting for ever.
constexpr uint32_t kHalfTurnLimit = 100000;

// Counts whole half turns between two angles in radians, whichever the direction: from 0 to 7
// gives 2, and the 0.72 left over is dropped.
uint32_t CountHalfTurns(float from, float to) {
    float d = std::fabs(to - from);
    // Taking pi off infinity leaves infinity, so the loop would run to its limit; such a spin
    // counts as none.
    if (!std::isfinite(d)) return 0;
    uint32_t n = 0;
    while (d >= kPi && n < kHalfTurnLimit) {
        d -= kPi;
        ++n;
    }
    return n;
}

float Difficulty(int32_t move) {
    const CSkaterMove* m = GetSkaterMove(move);
    return m ? m->difficulty : 0.0f;
}

}  // namespace

void CTrickHistory::AddTrick(int32_t move, uint32_t category, int32_t place, double startTime, float spinAtStart) {
    if (move == MOVE_OLLIE) return;
    TrickHistoryEntry e;
    e.move = move;
    e.category = category;
    e.place = place;
    e.spinAtStart = spinAtStart;
    e.startTime = float(startTime);
    e.comboId = COMBO_PENDING;
    // The previous trick of the running combo ends where this one begins.
    if (!m_entries.empty() && m_entries.front().comboId == COMBO_PENDING) m_entries.front().endTime = float(startTime);
    // Pushed only after the previous trick was closed above, since front() must still mean that
    // one. With 20 entries held, the oldest drops off even if its combo is still running.
    m_entries.push_front(e);
    if (m_entries.size() > TRICK_HISTORY_LIMIT) m_entries.pop_back();
}

void CTrickHistory::ResolvePending(bool landed, bool sloppy, double time, float spinNow, CSkaterChallengeEvents* challenge) {
    // Each older trick of the chain ends at the spin where the next one started.
    float spin = spinNow;
    // Pending tricks form an unbroken run at the front, so the walk stops at the first resolved
    // one. With starts at 0 and 3.2 and spinNow at 6.4, the newer trick gets the span 3.2 to 6.4
    // and the older 0 to 3.2, one half turn each.
    for (size_t i = 0; i < m_entries.size() && !m_entries[i].resolved; ++i) {
        TrickHistoryEntry& e = m_entries[i];
        e.endTime = float(time);
        e.spinAtEnd = spin;
        e.halfTurns = CountHalfTurns(e.spinAtStart, spin);
        spin = e.spinAtStart;
    }
    // Runs from oldest to newest so that the challenge hears of the tricks in the order they were
    // performed.
    for (size_t i = m_entries.size(); i-- > 0;) {
        TrickHistoryEntry& e = m_entries[i];
        if (e.resolved) continue;
        e.resolved = 1;
        e.landed = landed ? 1 : 0;
        e.sloppy = sloppy ? 1 : 0;
        e.comboId = m_comboCounter;
        if (e.landed && challenge) challenge->OnSkaterTrick(e.move);
    }
    // Advances even when nothing was pending, so ids may have gaps.
    ++m_comboCounter;
}

float CTrickHistory::ScoreCombo(uint32_t comboId, bool addToTotal, double now) {
    float weight = 0.0f, distinctWeight = 0.0f, base = 0.0f;
    int64_t halfTurns = 0;
    const TrickHistoryEntry* last = nullptr;
    std::set<int32_t> seen;
    for (TrickHistoryEntry& e : m_entries) {
        if (e.comboId != comboId) continue;
        // A grind or manual still going counts up to now.
        if (!last && !e.resolved) e.endTime = float(now);
        // The walk is newest first, so this ends as the oldest trick of the combo. Its outcome
        // speaks for all, because ResolvePending gives the same one to the whole run.
        last = &e;
        const float w = e.category == MOVE_GRIND ? 0.1f : 1.0f;
        weight += w;
        halfTurns += e.halfTurns;
        // A repeated move adds to weight but not to distinctWeight, which is how variety pays
        // more.
        if (seen.insert(e.move).second) distinctWeight += w;
        if (e.category == MOVE_GRIND || e.category == MOVE_MANUAL)
            base += std::max(0.0f, (e.endTime - e.startTime) * Difficulty(e.move) * 2.0f);
        else
            base += Difficulty(e.move) * 10.0f;
    }
    // Two different flips of difficulty 1 with one half turn give ((1 + 2) * 0.5 + 0 + 1) * 20 =
    // 50, which is 200 points after the last factor. The same flip twice gives (1 + 0.1 + 1) * 20
    // = 42, or 168 points.
    float score = ((float(halfTurns) + distinctWeight) * 0.5f + (weight - distinctWeight) * 0.1f + 1.0f) * base;
    if (last && last->resolved) {
        if (!last->landed)
            score = 0.0f;
        else if (last->sloppy)
            score *= 0.75f;
    }
    const float result = score * 4.0f;
    // Nothing marks a combo as counted, so a second call with addToTotal adds it again.
    if (addToTotal) m_totalPoints += result;
    return result;
}

int32_t CTrickHistory::GetMove(size_t i) const {
    const TrickHistoryEntry* e = GetEntry(i);
    return e ? e->move : -1;
}

int32_t CTrickHistory::GetCategory(size_t i) const {
    const TrickHistoryEntry* e = GetEntry(i);
    return e ? int32_t(e->category) : -1;
}

uint8_t CTrickHistory::IsLanded(size_t i) const {
    const TrickHistoryEntry* e = GetEntry(i);
    return e ? e->landed : 0;
}

uint8_t CTrickHistory::IsFinished(size_t i) const {
    const TrickHistoryEntry* e = GetEntry(i);
    return e ? e->resolved : 0;
}

void CTrickHistory::GetEntryText(size_t i, char* buffer, size_t size) const {
    if (!buffer || size == 0) return;
    // Emptied first so that an index past the end still leaves a valid string.
    buffer[0] = 0;
    const TrickHistoryEntry* e = GetEntry(i);
    if (!e) return;
    const CSkaterMove* move = GetSkaterMove(e->move);
    const char* name = move ? move->displayName : "";
    const uint64_t degrees = uint64_t(e->halfTurns) * 180;
    if (degrees > 0)
        std::snprintf(buffer, size, "%llu %s", static_cast<unsigned long long>(degrees), name);
    else
        std::snprintf(buffer, size, "%s", name);
}

float CTrickHistory::GetPlaceMonotony() const {
    std::set<int32_t> places;
    for (const TrickHistoryEntry& e : m_entries) places.insert(e.place);
    // An empty history gives 1, one place about 0.83 and three places 0.5.
    return 1.0f - std::clamp(float(places.size()) * (1.0f / 6.0f), 0.0f, 1.0f);
}

float CTrickHistory::GetPlaceShare(int32_t place) const {
    size_t n = 0;
    for (const TrickHistoryEntry& e : m_entries)
        if (e.place == place) ++n;
    // The added 1 avoids dividing by zero on an empty history and keeps the share below 1: three
    // of five entries give 3 / 6 = 0.5.
    return float(n) / float(m_entries.size() + 1);
}

void CTrickHistory::Write(std::vector<uint8_t>& out) const {
    platform::ByteWriter w;
    w.U32(kRecordVersion);
    w.U32(uint32_t(m_entries.size()));
    // The order of these fields is the format; Read takes them in the same sequence.
    for (const TrickHistoryEntry& e : m_entries) {
        w.U8(e.sloppy);
        w.U32(e.comboId);
        w.F32(e.spinAtStart);
        w.F32(e.spinAtEnd);
        w.F32(e.startTime);
        w.F32(e.endTime);
        w.I32(e.move);
        w.U8(e.resolved);
        w.U8(e.landed);
        w.U32(e.category);
        w.I32(e.place);
    }
    out.insert(out.end(), w.Buffer().begin(), w.Buffer().end());
}

bool CTrickHistory::Read(platform::ByteReader& in) { return Read(in, platform::GlobalRandom()); }

bool CTrickHistory::Read(platform::ByteReader& in, platform::Random15& random) {
    const uint32_t version = in.U32();
    const uint32_t count = in.U32();
    if (!in.Ok()) {
        DebugPrintf("CTrickHistory: Trick record cut short.\n");
        return false;
    }
    if (version > kRecordVersion) {
        // Entries of a layout we do not know cannot be stepped over; only an empty one is harmless.
        if (count == 0) {
            m_entries.clear();
            return true;
        }
        DebugPrintf("CTrickHistory: Unknown trick record version %u with %u entries.\n", version, count);
        in.Fail();
        return false;
    }
    const size_t entryBytes = version == 1 ? kEntryBytes : kOldEntryBytes;
    // Dividing the bytes left, and not multiplying the count, keeps a huge count from overflowing.
    // With 100 bytes left, at most two entries of 35 pass.
    if (count > in.Remaining() / entryBytes) {
        DebugPrintf("CTrickHistory: Trick record claims %u entries, more than it holds.\n", count);
        in.Fail();
        return false;
    }
    // Filled apart and moved in at the end, so a bad entry halfway leaves m_entries untouched.
    std::deque<TrickHistoryEntry> read;
    uint32_t nextCombo = 0;
    for (uint32_t i = 0; i < count; ++i) {
        TrickHistoryEntry e;
        // Old entries carry no combo id, so a random one stands in. It is drawn for version 1 as
        // well, where the stored id then replaces it.
        e.comboId = uint32_t(random.Next());
        if (version == 1) {
            e.sloppy = in.U8();
            e.comboId = in.U32();
            e.spinAtStart = in.F32();
            e.spinAtEnd = in.F32();
            e.startTime = in.F32();
            e.endTime = in.F32();
        }
        e.move = in.I32();
        e.resolved = in.U8();
        e.landed = in.U8();
        e.category = in.U32();
        e.place = in.I32();
        if (e.move < -1 || e.move >= int32_t(SKATER_MOVE_COUNT)) {
            DebugPrintf("CTrickHistory: Trick record holds unknown move %d.\n", int(e.move));
            in.Fail();
            return false;
        }
        // Past the limit the oldest would have been dropped when they were performed.
        if (read.size() < TRICK_HISTORY_LIMIT) read.push_back(e);
        // The top two ids are left out: one more than COMBO_PENDING wraps to 0, and one more than
        // the id below it is COMBO_PENDING itself.
        if (e.comboId < COMBO_PENDING - 1) nextCombo = std::max(nextCombo, e.comboId + 1);
    }
    m_entries = std::move(read);
    // New combos must not take the id of a loaded one, or scoring would merge them.
    m_comboCounter = std::max(m_comboCounter, nextCombo);
    return true;
}
