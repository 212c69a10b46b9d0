// The tricks a skater has started, newest first, at most 20: how each ended, how far the skater
// spun, which combo it belongs to, and the score of a combo when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class CSkaterChallengeEvents;

namespace platform {
class ByteReader;
class Random15;
}  // namespace platform

constexpr size_t TRICK_HISTORY_LIMIT = 20;
constexpr uint32_t COMBO_PENDING = 0xFFFFFFFF;
// The place of a trick over a base section, and over no section at all.
constexpr int32_t TRICK_PLACE_BASE = 12;
constexpr int32_t TRICK_PLACE_NONE = -1;

struct TrickHistoryEntry {
    int32_t move = -1;
    uint32_t category = 0xFFFFFFFF;
    int32_t place = TRICK_PLACE_NONE;
    uint8_t landed = 0;
    uint8_t sloppy = 0;
    uint8_t resolved = 0;
    float spinAtStart = 0.0f;
    float spinAtEnd = 0.0f;
    uint32_t halfTurns = 0;
    uint32_t comboId = COMBO_PENDING;
    float startTime = 0.0f;
    float endTime = 0.0f;
};

class CTrickHistory {
public:
    // A trick that begins now; the Ollie is never recorded.
    void AddTrick(int32_t move, uint32_t category, int32_t place, double startTime, float spinAtStart);
    // Ends the running combo: every pending trick gets the outcome and the next combo id. Landed
    // tricks are told to the running challenge, when there is one.
    void ResolvePending(bool landed, bool sloppy, double time, float spinNow, CSkaterChallengeEvents* challenge = nullptr);
    // The score of the tricks of a combo (COMBO_PENDING: the one in progress, counted up to now).
    float ScoreCombo(uint32_t comboId, bool addToTotal, double now);

    size_t GetCount() const { return m_entries.size(); }
    const TrickHistoryEntry* GetEntry(size_t i) const { return i < m_entries.size() ? &m_entries[i] : nullptr; }
    int32_t GetMove(size_t i) const;
    int32_t GetCategory(size_t i) const;
    uint8_t IsLanded(size_t i) const;
    uint8_t IsFinished(size_t i) const;
    // "180 Kick Flip", or the name alone without half turns; always terminated within size.
    void GetEntryText(size_t i, char* buffer, size_t size) const;
    // 1 for a history over one place, falling to 0 at six places or more.
    float GetPlaceMonotony() const;
    float GetPlaceShare(int32_t place) const;

    float GetTotalPoints() const { return m_totalPoints; }
    // A challenge starts a run from nothing, or puts its player first.
    void SetTotalPoints(float points) { m_totalPoints = points; }
    uint32_t GetComboCounter() const { return m_comboCounter; }

    // Version 1: u32 version, u32 count, then 35 bytes per entry, newest first.
    void Write(std::vector<uint8_t>& out) const;
    // Reads a record of version 1 or 0. A damaged record is refused with a diagnostic, fails the
    // reader and leaves the history as it was.
    bool Read(platform::ByteReader& in);
    bool Read(platform::ByteReader& in, platform::Random15& random);

private:
    float m_totalPoints = 0.0f;
    std::deque<TrickHistoryEntry> m_entries;
    uint32_t m_comboCounter = 0;
};
