/*
 * Matches typed characters against four access words at once and switches on the global debug
 * flags when one is complete. Each word keeps its own place in g_progress, while g_lastCharacter
 * drops repeated deliveries of the same key event. A completed word is announced and the key
 * latches of the words' letters are drained. ResetDebugFlags sets the flags from the command line
 * instead, with no announcement.
 */
#include "engine/runtime/DebugWords.h"

#include <cctype>

#include "engine/core/CommandLine.h"
#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputEvent.h"
#include "engine/runtime/Settings.h"
#include "platform/Window.h"

namespace {

constexpr int kWordCount = 4;

// The index is shared: entry i belongs to the word WordAt returns for i and to the flags Complete
// sets for i.
size_t g_progress[kWordCount] = {0, 0, 0, 0};
int g_lastCharacter = 0;
std::function<void(const char*)> g_messageHook;

const std::string& WordAt(const DebugAccessWords& words, int index) {
    switch (index) {
    case 0: return words.allDebug;
    case 1: return words.engine;
    case 2: return words.game;
    default: return words.cheats;
    }
}

int Capital(int c) { return std::toupper(static_cast<unsigned char>(c)); }

void Announce(const char* text) {
    // A hook replaces the world's panel, but the diagnostic line is printed in either case.
    if (g_messageHook) {
        g_messageHook(text);
    } else if (CGameWorld* world = GetCurrentWorld()) {
        world->ShowPanelMessage(text);  // the session manager's message panel, when there is one
    }
    DebugPrintf("%s\n", text);
}

void Complete(int index) {
    switch (index) {
    case 0:
        DebugEngineOn = DebugGameOn = CheatsOn = 1;
        Announce("All debugging enabled.");
        break;
    case 1:
        DebugEngineOn = 1;
        Announce("Engine debugging enabled.");
        break;
    case 2:
        DebugGameOn = 1;
        Announce("Game debugging enabled.");
        break;
    default:
        CheatsOn = 1;
        Announce("Cheats enabled.");
        break;
    }
    // Without this, a later poll could take the letters just typed as fresh key presses.
    ClearDebugWordKeys();
}

}  // namespace

void DetectDebugWords(const InputEvent& event) {
    if (event.action != 0) return;
    const float y = event.y;
    // Written as a negated range so that NaN fails too; what passes converts to 1 to 127.
    if (!(y >= 1.0f && y < 128.0f)) return;
    const int character = Capital(int(y));
    // The test is on the character, not the event, so a letter typed twice in a row also counts
    // once.
    if (character == g_lastCharacter) return;  // one event reaches us once per layer
    g_lastCharacter = character;
    const DebugAccessWords& words = GetDebugAccessWords();
    for (int i = 0; i < kWordCount; ++i) {
        const std::string& word = WordAt(words, i);
        if (word.empty()) continue;
        size_t& progress = g_progress[i];
        // The words are fetched anew for each event, so a word may have become shorter than its
        // stored progress; this keeps the index below in range.
        if (progress >= word.size()) progress = 0;
        if (character == Capital(word[progress])) {
            if (++progress == word.size()) {
                progress = 0;
                Complete(i);
            }
        } else {
            // The character that breaks a match may begin a new one. With the word "ABC", typing
            // A, B, A, B, C completes it: the second A sets progress back to 1, not 0.
            progress = character == Capital(word[0]) ? 1 : 0;
        }
    }
}

void ClearDebugWordKeys() {
    const DebugAccessWords& words = GetDebugAccessWords();
    for (int i = 0; i < kWordCount; ++i) {
        // Called only for its side effect. Virtual key codes of letters equal their capital ASCII
        // codes, hence Capital.
        for (char c : WordAt(words, i)) platform::GetAsyncKeyState(uint32_t(Capital(c)));
    }
}

void ResetDebugFlags() {
    ClearDebugWordKeys();
    DebugEngineOn = DebugGameOn = CheatsOn = 0;
    const std::string& word = GetDebugAccessWords().allDebug;
    if (!word.empty() && FindNoCase(GetProcessCommandLine().c_str(), word.c_str()) != std::string::npos) {
        DebugEngineOn = DebugGameOn = CheatsOn = 1;
    }
}

size_t FindNoCase(const char* text, const char* word) {
    if (!text || !word || !*text || !*word) return std::string::npos;
    for (size_t start = 0; text[start]; ++start) {
        size_t i = 0;
        // Upper and lower case differ only in bit 0x20: 'a' (0x61) ^ 'A' (0x41) is 0x20, which the
        // mask removes. Some non-letters pair up as well, such as '[' and '{'.
        while (word[i] && text[start + i] &&
               ((static_cast<unsigned char>(text[start + i]) ^ static_cast<unsigned char>(word[i])) & ~0x20u) == 0) {
            ++i;
        }
        if (!word[i]) return start;
    }
    return std::string::npos;
}

void SetDebugWordMessageHook(std::function<void(const char*)> hook) { g_messageHook = std::move(hook); }

void ResetDebugWordProgress() {
    for (size_t& p : g_progress) p = 0;
    g_lastCharacter = 0;
}
