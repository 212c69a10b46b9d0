// What a skater has recently thought: at most 20 thoughts, newest first, each gone 30 seconds
// after it was thought. The texts and bubble pictures are fixed tables by thought code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/core/Vector3.h"

class CRenderer;
class CResourceManager;
class CTexture;

namespace platform {
class ByteReader;
}

constexpr uint32_t THOUGHT_CODE_COUNT = 67;
constexpr size_t THOUGHT_QUEUE_LIMIT = 20;
constexpr float THOUGHT_LIFETIME = 30.0f;

// Codes come in groups of five, one group per need: code = group x 5 + kind.
enum ThoughtGroup : uint32_t {
    THOUGHT_GROUP_FOOD = 0,
    THOUGHT_GROUP_DRINK = 1,
    THOUGHT_GROUP_RESTROOM = 2,
    THOUGHT_GROUP_TSHIRT = 3,
    THOUGHT_GROUP_SKATE_SHOP = 4,
    THOUGHT_GROUP_MEDICAL = 5,
    THOUGHT_GROUP_REST = 6,
    THOUGHT_GROUP_PRICES = 7,
};

enum ThoughtKind : uint32_t {
    THOUGHT_SETTING_OFF = 0,
    THOUGHT_NOTHING_FOUND = 1,
    THOUGHT_LINES_TOO_LONG = 2,
    THOUGHT_TOO_EXPENSIVE = 3,
    THOUGHT_LEAVING = 4,
};

constexpr uint32_t ThoughtCode(uint32_t group, uint32_t kind) { return group * 5 + kind; }
constexpr uint32_t THOUGHT_BORED = 65;
constexpr uint32_t THOUGHT_EVICTED = 66;

struct ThoughtEntry {
    uint32_t code = 0;
    float age = 0.0f;
    uint8_t showBubble = 0;
};

class CThoughtQueue {
public:
    // Ages the thoughts; the first one past its lifetime goes with every older one.
    void Update(float dt);
    // A thought the same as the newest one is not added again.
    void PushFrontUnique(uint32_t code, bool showBubble);
    // Hides the bubbles of a need's thoughts; they stay listed.
    void HideGroup(uint32_t group);

    size_t GetCount() const { return m_entries.size(); }
    const ThoughtEntry* GetEntry(size_t i) const { return i < m_entries.size() ? &m_entries[i] : nullptr; }
    // The popup text of entry i ("" for a code without text), null past the end.
    const char* GetThoughtText(size_t i) const;

    // The picture of the newest thought that wants a bubble and has one; null for none.
    CTexture* GetBubbleTexture() const;
    void DrawBubble(CRenderer& renderer, const CVector3& position) const;

    // Version 0: u32 version, u32 count, then f32 age and u32 code per entry, newest first.
    void Write(std::vector<uint8_t>& out) const;
    // Reads a record; every thought read shows its bubble. A damaged record is refused with a
    // diagnostic, fails the reader and leaves the queue as it was.
    bool Read(platform::ByteReader& in);

private:
    std::deque<ThoughtEntry> m_entries;
};

// The text of a code ("" for none or an unknown code) and its picture's file name (null for none).
const char* GetThoughtCodeText(uint32_t code);
const char* GetThoughtBubbleFile(uint32_t code);

// Registers and loads the bubble pictures, at every level start; a missing one stays null.
void LoadThoughtBubbleTextures(CResourceManager* registry);
CTexture* GetThoughtBubbleTexture(uint32_t code);
// Forgets the pictures; for tests.
void ResetThoughtBubbleTextures();
