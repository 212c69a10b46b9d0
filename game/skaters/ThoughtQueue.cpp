/*
 * Keeps a skater's recent thoughts in a deque with the newest in front, and maps thought codes to
 * texts and bubble pictures. Thoughts enter at the front, age together in Update and leave from
 * the back. The loaded pictures sit in one table shared by all queues, so
 * LoadThoughtBubbleTextures has to run before DrawBubble can show anything. Write and Read carry
 * age and code, but not whether a bubble was hidden.
 */
#include "game/skaters/ThoughtQueue.h"

#include <string>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/Texture.h"
#include "platform/ByteStream.h"

namespace {

constexpr uint32_t kRecordVersion = 0;
// An f32 age and a u32 code, as Write stores them.
constexpr size_t kEntryBytes = 8;

// Indexed by thought code, so the order is fixed: code 7 is group 1, kind 2, the beverage lines.
// An entry added or removed in the middle would shift every later text.
const char* const kTexts[THOUGHT_CODE_COUNT] = {
    "Going to get something to eat.",
    "Can't find anything to eat.",
    "Food lines are too long.",
    "The food is too expensive.",
    "Leaving the park to find food.",
    "Going to get something to drink.",
    "Can't find anything to drink.",
    "The beverage lines are too long.",
    "The beverages are too expensive.",
    "Leaving the park to find something to drink.",
    "Heading for the restroom.",
    "Can't find a restroom nearby.",
    "Restroom lines are too long.",
    "Restoom is too expensive.",
    "Leaving the park because of no restroom.",
    "Going to buy a t-shirt.",
    "I feel like buying a t-shirt.",
    "The t-shirt lines are too long.",
    "The t-shirts are too expensive.",
    "Leaving the park because can't buy a t-shirt.",
    "Going to the skate shop.",
    "I need a place to buy skateboard equipment.",
    "The skate shop lines are too long.",
    "The skateboard equipment is too expensive.",
    "Leaving the park because of inadequate skate shop.",
    "Going to get medical attention.",
    "Can't find any first aid.",
    "The lines for the medic are too long.",
    "First aid is too expensive.",
    "Leaving the park to find medical attention.",
    "Going to rest for a bit",
    "Can't find a place to rest",
    "",
    "",
    "Leaving the park because it's too crowded",
    "This place is to expensive!",
    "This is highway robbery",
    "This place is to rich for me",
    "This place is to rich for me",
    "This place is to expensive!",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "I'm bored.",
    "What did I do?",
};

// Pictures by group (code / 5) for codes 0 to 39.
const char* const kGroupPictures[8] = {"hungry.tga", "thirsty.tga", "pee.tga", "buystuff.tga",
                                       "buystuff.tga", "injured.tga", "tired.tga", "cost.tga"};
constexpr const char* kPictureFolder = "data/textures/thoughtbubbles/";

// The pictures come from the resource manager and are not deleted here; codes of one group get
// theirs from the same file.
CTexture* g_bubbles[THOUGHT_CODE_COUNT] = {};

// Code 22 gives 22 / 5 = 4, the second buystuff.tga. Codes 40 to 64, and those past the last
// thought, have no picture.
const char* PictureName(uint32_t code) {
    if (code < 40) return kGroupPictures[code / 5];
    if (code == THOUGHT_BORED) return "tired.tga";
    if (code == THOUGHT_EVICTED) return "angry.tga";
    return nullptr;
}

}  // namespace

const char* GetThoughtCodeText(uint32_t code) { return code < THOUGHT_CODE_COUNT ? kTexts[code] : ""; }

// Paths are built on first use and kept in static strings, so the returned pointer stays valid.
// Code 12 gives data/textures/thoughtbubbles/pee.tga. The null test also guards the array:
// PictureName returns a name only for codes below THOUGHT_CODE_COUNT.
const char* GetThoughtBubbleFile(uint32_t code) {
    static std::string paths[THOUGHT_CODE_COUNT];
    const char* name = PictureName(code);
    if (!name) return nullptr;
    if (paths[code].empty()) paths[code] = std::string(kPictureFolder) + name;
    return paths[code].c_str();
}

void LoadThoughtBubbleTextures(CResourceManager* registry) {
    for (uint32_t code = 0; code < THOUGHT_CODE_COUNT; ++code) {
        // Cleared first, so that a picture that fails to register does not leave the previous
        // level's pointer behind; without a registry the whole table ends up null.
        g_bubbles[code] = nullptr;
        const char* file = GetThoughtBubbleFile(code);
        if (!registry || !file) continue;
        std::string path = file;
        const int32_t index = registry->Register(path);
        if (index >= 0) g_bubbles[code] = static_cast<CTexture*>(registry->Get(index));
    }
}

CTexture* GetThoughtBubbleTexture(uint32_t code) { return code < THOUGHT_CODE_COUNT ? g_bubbles[code] : nullptr; }

void ResetThoughtBubbleTextures() {
    for (CTexture*& t : g_bubbles) t = nullptr;
}

void CThoughtQueue::Update(float dt) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        m_entries[i].age += dt;
        if (m_entries[i].age > THOUGHT_LIFETIME) {
            m_entries.erase(m_entries.begin() + std::ptrdiff_t(i), m_entries.end());
            return;
        }
    }
}

// Only the front is compared, so a code may return once another thought has come between. A repeat
// changes nothing, neither the age nor the bubble flag of the entry there. One pop is enough, as
// each call adds at most one entry.
void CThoughtQueue::PushFrontUnique(uint32_t code, bool showBubble) {
    if (!m_entries.empty() && m_entries.front().code == code) return;
    m_entries.push_front({code, 0.0f, uint8_t(showBubble ? 1 : 0)});
    if (m_entries.size() > THOUGHT_QUEUE_LIMIT) m_entries.pop_back();
}

// Group 2 covers codes 10 to 14. The bound keeps codes 65 and 66 out, which would otherwise both
// count as group 13.
void CThoughtQueue::HideGroup(uint32_t group) {
    for (ThoughtEntry& e : m_entries)
        if (e.code < THOUGHT_BORED && e.code / 5 == group) e.showBubble = 0;
}

const char* CThoughtQueue::GetThoughtText(size_t i) const {
    const ThoughtEntry* e = GetEntry(i);
    return e ? GetThoughtCodeText(e->code) : nullptr;
}

// Goes from newest to oldest and passes over hidden thoughts and those without a loaded picture,
// so an older thought may supply the bubble.
CTexture* CThoughtQueue::GetBubbleTexture() const {
    for (const ThoughtEntry& e : m_entries)
        if (e.showBubble)
            if (CTexture* t = GetThoughtBubbleTexture(e.code)) return t;
    return nullptr;
}

void CThoughtQueue::DrawBubble(CRenderer& renderer, const CVector3& position) const {
    CTexture* texture = GetBubbleTexture();
    if (!texture) return;
    const CVector3 at(position.x, position.y, position.z + 0.3f);
    renderer.DrawRotatedSprite(at, 0.0f, 1.0f, 0.3f, texture, 0xFFFFFFFF);
}

// Takes 8 bytes plus 8 per entry, so three thoughts make 32.
void CThoughtQueue::Write(std::vector<uint8_t>& out) const {
    platform::ByteWriter w;
    w.U32(kRecordVersion);
    w.U32(uint32_t(m_entries.size()));
    for (const ThoughtEntry& e : m_entries) {
        w.F32(e.age);
        w.U32(e.code);
    }
    out.insert(out.end(), w.Buffer().begin(), w.Buffer().end());
}

bool CThoughtQueue::Read(platform::ByteReader& in) {
    const uint32_t version = in.U32();
    const uint32_t count = in.U32();
    if (!in.Ok()) {
        DebugPrintf("CThoughtQueue: Thought record cut short.\n");
        return false;
    }
    if (version != kRecordVersion) {
        // Entries of a layout we do not know cannot be stepped over; only an empty one is harmless.
        if (count == 0) {
            m_entries.clear();
            return true;
        }
        DebugPrintf("CThoughtQueue: Unknown thought record version %u with %u entries.\n", version, count);
        in.Fail();
        return false;
    }
    // Dividing what remains avoids a product that could overflow: with 100 bytes left, at most 12
    // entries are accepted.
    if (count > in.Remaining() / kEntryBytes) {
        DebugPrintf("CThoughtQueue: Thought record claims %u entries, more than it holds.\n", count);
        in.Fail();
        return false;
    }
    // Entries gather in a local queue and replace m_entries only after the last one has passed, so
    // a failure halfway changes nothing.
    std::deque<ThoughtEntry> read;
    // Runs through the full count even past the limit, to leave the reader at the end of the
    // record: of 25 entries all are read and checked, and the first 20, the newest, are kept.
    for (uint32_t i = 0; i < count; ++i) {
        ThoughtEntry e;
        e.age = in.F32();
        e.code = in.U32();
        e.showBubble = 1;
        if (e.code >= THOUGHT_CODE_COUNT) {
            DebugPrintf("CThoughtQueue: Thought record holds unknown thought %u.\n", e.code);
            in.Fail();
            return false;
        }
        // Past the limit the oldest would have been dropped when they were thought.
        if (read.size() < THOUGHT_QUEUE_LIMIT) read.push_back(e);
    }
    m_entries = std::move(read);
    return true;
}
