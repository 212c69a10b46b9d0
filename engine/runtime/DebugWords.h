// Debug access words: words typed at the keyboard (or the all-debug word on the command line)
// switch on engine debugging, game debugging and cheats. The flags are only ever switched on
// while the program runs; a new world clears them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/DebugFlags.h"

struct InputEvent;

// Advances the words' progress with one queued input event; only typed keys (action 0) count.
// The world's tick calls it for every event once for each layer it visits.
void DetectDebugWords(const InputEvent& event);
// Clears the three flags, then sets all three when the process command line holds the
// all-debug word. Called when a world is constructed.
void ResetDebugFlags();
// Reads and discards the pressed-since-last-query latch of every letter of the words.
void ClearDebugWordKeys();
// First position of word in text, ASCII letters compared without regard to case;
// std::string::npos when either is missing or empty.
size_t FindNoCase(const char* text, const char* word);

// Where a completed word's message is shown besides the diagnostic channel. Empty: the current
// world's message panel (through its session manager), when there is one.
void SetDebugWordMessageHook(std::function<void(const char*)> hook);

// Forgets the words' progress and the last accepted character (tests; a fresh process).
void ResetDebugWordProgress();
