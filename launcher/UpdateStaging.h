// Where an update waits until it goes in whole: a staging folder ".update" in the game folder
// (the same file system, so every move is one rename) with "fetch" (the files as the server sent
// them), "ready" (each file under the name and in the form it takes in the game) and "backup"
// (the files it replaced). Installing writes a journal first, so an update cut short at any
// moment is finished, or undone, by the next start; until then the game folder is untouched.
#pragma once

#include <string>
#include <vector>

namespace updatestaging {

constexpr const char* kFolder = ".update";

// game + "/.update", + "/fetch", + "/ready".
std::string StagingFolder(const std::string& game);
std::string FetchFolder(const std::string& game);
std::string ReadyFolder(const std::string& game);

// A fresh, empty staging folder with its "fetch" and "ready" folders; false when it cannot be made.
bool Begin(const std::string& game);
// Removes the staging folder and everything in it (links are removed, never followed).
void Discard(const std::string& game);

// Puts every file of "ready" into the game folder in one step that survives being cut short:
// files first, "update.txt" after them and the version markers last, in rising order. False
// (the game folder as it was) when a file cannot be put in place; why then names it. halfDone
// says that not even undoing succeeded: the journal stays for Recover.
bool Install(const std::string& game, std::string& why, bool& halfDone);

// What an earlier run left: an installation under way is finished (or, when it cannot be, undone),
// anything else in the staging folder goes. True when the game folder is whole; false when an
// installation could be neither finished nor undone (the journal stays for the next try).
bool Recover(const std::string& game);

// Tests stop the process here at a chosen step to see that any moment is safe. Called with a
// short name of the step before each change on the disk.
using StepHook = void (*)(const char* step);
void SetStepHook(StepHook hook);
void Step(const char* step);

// Removes folder and everything below it.
void RemoveTree(const std::string& folder);

}  // namespace updatestaging
