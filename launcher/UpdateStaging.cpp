/*
 * Moves a prepared update into the game folder so that a cut at any step can be continued or
 * reversed. Begin makes the staging folders, the caller fills "ready", and Install plans the
 * entries, writes them to a journal and applies them. Where files lie among ready, backup and game
 * tells Apply and Undo which steps are done, so no progress is recorded per file. Recover reads
 * the journal back at a later start and goes on in the direction it names. The journal therefore
 * has to exist before the first move and go before the rest of the staging folder.
 */
#include "launcher/UpdateStaging.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/core/DebugPrintf.h"
#include "launcher/UpdateFiles.h"
#include "platform/FileSystem.h"

namespace updatestaging {

namespace {

constexpr const char* kJournalHead = "quarby update journal";

StepHook g_stepHook = nullptr;

// One line of the journal: 'D' a folder the update makes, 'R' a file it replaces, 'N' a file it
// adds (none was there when the installation began; undoing removes it again).
struct Entry {
    char kind = 'N';
    std::string path;  // relative to the game folder, '/' between names
};

std::string Join(const std::string& folder, const std::string& rel) { return folder + "/" + rel; }
std::string JournalPath(const std::string& game) { return StagingFolder(game) + "/journal"; }
std::string BackupFolder(const std::string& game) { return StagingFolder(game) + "/backup"; }

// Every file below folder, relative to it, in name order.
void ListFiles(const std::string& folder, const std::string& rel, std::vector<std::string>& out) {
    for (const platform::FindData& f : platform::FindFiles(Join(folder, rel.empty() ? "*" : rel + "/*"))) {
        // Links are skipped, so the walk stays inside folder and cannot loop through a link.
        if (f.name == "." || f.name == ".." || f.isLink) continue;
        const std::string path = rel.empty() ? f.name : rel + "/" + f.name;
        if (f.isDirectory) ListFiles(folder, path, out);
        else if (f.isFile) out.push_back(path);
    }
}

// The marker's version, or -1 when path is not a marker of the game folder itself.
int32_t MarkerVersion(const std::string& path) {
    // "version.105" gives 105, while "maps/version.105" and "version.0105" give -1 and are ordered
    // as ordinary files.
    if (path.find('/') != std::string::npos || WithoutLastExtension(path) != "version") return -1;
    return ExactVersionExtension(path);
}

// The journal's entries for what "ready" holds: the folders the game lacks, then the files with
// the notes and the markers last.
std::vector<Entry> Plan(const std::string& game) {
    std::vector<std::string> files;
    ListFiles(ReadyFolder(game), "", files);
    // Ordinary files rank 0, the notes 1, and markers 2 plus their version, so "version.105" ranks
    // 107. With the markers last, the game folder shows the new version once the other files are
    // in.
    const auto rank = [](const std::string& p) -> int64_t {
        const int32_t v = MarkerVersion(p);
        if (v >= 0) return int64_t(2) + v;
        return p == "update.txt" ? 1 : 0;
    };
    std::stable_sort(files.begin(), files.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    std::vector<Entry> out;
    for (const std::string& f : files) {
        // For "a/b/c.bin" this plans "a" and then "a/b", so a parent is made before its child and,
        // in Undo's reverse order, removed after it.
        for (size_t slash = f.find('/'); slash != std::string::npos; slash = f.find('/', slash + 1)) {
            const std::string folder = f.substr(0, slash);
            const bool planned = std::any_of(out.begin(), out.end(),
                                             [&](const Entry& e) { return e.kind == 'D' && e.path == folder; });
            if (!planned && !platform::DirectoryExists(Join(game, folder))) out.push_back({'D', folder});
        }
        // The kind is settled before anything moves. Once the new file is in place, the disk alone
        // no longer tells a replaced file from an added one.
        out.push_back({platform::FileExists(Join(game, f)) ? 'R' : 'N', f});
    }
    return out;
}

// The head line, the state ("install" or "undo"), then one line per entry such as "D maps" or "R
// maps/a.bin". The order of entries is kept, as both Apply and Undo depend on it.
bool WriteJournal(const std::string& game, const char* state, const std::vector<Entry>& entries) {
    std::string text = std::string(kJournalHead) + "\n" + state + "\n";
    for (const Entry& e : entries) text += std::string(1, e.kind) + " " + e.path + "\n";
    Step("journal");
    return platform::WriteWholeFile(JournalPath(game), text.data(), text.size());
}

bool ReadJournal(const std::string& game, std::string& state, std::vector<Entry>& entries) {
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(JournalPath(game), bytes)) return false;
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) return false;  // written whole or not at all
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 2 || lines[0] != kJournalHead || (lines[1] != "install" && lines[1] != "undo")) return false;
    state = lines[1];
    entries.clear();
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        // The shortest entry has three characters: kind, space and a one-letter path.
        if (l.size() < 3 || (l[0] != 'D' && l[0] != 'R' && l[0] != 'N') || l[1] != ' ') return false;
        const std::string path = l.substr(2);
        // Only plain names, so that the journal can never reach out of the game folder.
        for (size_t start = 0; start <= path.size();) {
            size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            // The loop also runs with start equal to the path's length, so that a trailing slash
            // is caught: "maps/" gives "maps" and then an empty name, which is refused.
            if (!IsSafeEntryName(std::string_view(path).substr(start, end - start))) return false;
            start = end + 1;
        }
        entries.push_back({l[0], path});
    }
    return true;
}

// The folders above rel below root, made where missing.
bool MakeParents(const std::string& root, const std::string& rel) {
    // The root comes first, since the folders below are made one level at a time. The last name of
    // rel is the file itself and is not made.
    if (!platform::DirectoryExists(root) && !platform::CreateDirectory(root)) return false;
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
        const std::string folder = Join(root, rel.substr(0, slash));
        if (!platform::DirectoryExists(folder) && !platform::CreateDirectory(folder)) return false;
    }
    return true;
}

// Forward: each step is done once, so running it again after a cut only does what is left.
bool Apply(const std::string& game, const std::vector<Entry>& entries, std::string& why) {
    for (const Entry& e : entries) {
        const std::string target = Join(game, e.path);
        if (e.kind == 'D') {
            if (platform::DirectoryExists(target)) continue;
            Step("folder");
            if (!platform::CreateDirectory(target)) {
                why = "The folder " + e.path + " could not be made in the game folder.";
                return false;
            }
            continue;
        }
        const std::string ready = Join(ReadyFolder(game), e.path);
        if (!platform::FileExists(ready)) continue;  // already in place
        const std::string backup = Join(BackupFolder(game), e.path);
        // A backup that already exists is the file from before the update and must not be
        // overwritten. After a cut between the two moves the target is missing, so this is skipped
        // and the new file goes straight in.
        if (platform::FileExists(target) && !platform::FileExists(backup)) {
            if (!MakeParents(BackupFolder(game), e.path)) {
                why = "The file " + e.path + " could not be set aside for the new one.";
                return false;
            }
            Step("backup");
            if (!platform::MoveFile(target, backup)) {
                why = "The file " + e.path + " could not be set aside for the new one.";
                return false;
            }
        }
        Step("place");
        if (!platform::MoveFile(ready, target)) {
            why = "The file " + e.path + " could not be put in place.";
            return false;
        }
    }
    return true;
}

// Backward: the old files return, the new ones and the new folders go.
bool Undo(const std::string& game, const std::vector<Entry>& entries) {
    bool ok = true;
    // Reverse order empties the new folders of their files before the folders' own entries,
    // planned ahead of them, come up for removal.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const std::string target = Join(game, it->path);
        if (it->kind == 'D') {
            if (!platform::DirectoryExists(target)) continue;
            Step("unfolder");
            platform::RemoveDirectory(target);  // stays when something else was put in it
            continue;
        }
        const std::string backup = Join(BackupFolder(game), it->path);
        const std::string ready = Join(ReadyFolder(game), it->path);
        // A replaced file is back once its copy has left the backup; an added one once it is gone.
        if (it->kind == 'R' && platform::FileExists(backup)) {
            Step("restore");
            // The move stands left of ok so that it still runs after an earlier failure; as many
            // files as possible are brought back.
            ok = platform::MoveFile(backup, target) && ok;
        } else if (it->kind == 'N' && !platform::FileExists(ready) && platform::FileExists(target)) {
            Step("unplace");
            std::error_code ec;
            std::filesystem::remove(platform::ResolvePath(target), ec);
            // The file was removed through std::filesystem rather than a platform call, so the
            // cached paths are dropped by hand.
            platform::InvalidatePathCache();
            ok = !ec && ok;
        }
    }
    return ok;
}

}  // namespace

std::string StagingFolder(const std::string& game) { return Join(game, kFolder); }
std::string FetchFolder(const std::string& game) { return StagingFolder(game) + "/fetch"; }
std::string ReadyFolder(const std::string& game) { return StagingFolder(game) + "/ready"; }

void SetStepHook(StepHook hook) { g_stepHook = hook; }

// Does nothing unless a hook has been set. A new disk change in this file needs its own call just
// before it, or tests cannot stop there.
void Step(const char* step) {
    if (g_stepHook) g_stepHook(step);
}

void RemoveTree(const std::string& folder) {
    std::error_code ec;
    std::filesystem::remove_all(platform::ResolvePath(folder), ec);
    platform::InvalidatePathCache();
}

bool Begin(const std::string& game) {
    // This throws away an unfinished journal and its backups too, so Recover has to have run, and
    // succeeded, before a new update begins.
    Discard(game);
    Step("begin");
    return platform::CreateDirectory(StagingFolder(game)) && platform::CreateDirectory(FetchFolder(game)) &&
           platform::CreateDirectory(ReadyFolder(game));
}

void Discard(const std::string& game) {
    // A plain file that happens to have the staging folder's name is cleared away as well.
    if (!platform::DirectoryExists(StagingFolder(game)) && !platform::FileExists(StagingFolder(game))) return;
    // The journal goes first: what is left without it is only ever thrown away.
    if (platform::FileExists(JournalPath(game))) {
        Step("forget");
        platform::DeleteFile(JournalPath(game));
    }
    Step("discard");
    RemoveTree(StagingFolder(game));
}

bool Install(const std::string& game, std::string& why, bool& halfDone) {
    halfDone = false;
    const std::vector<Entry> entries = Plan(game);
    // No game file has moved yet, so if the journal cannot be written, dropping the staging folder
    // is all the undoing needed.
    if (!WriteJournal(game, "install", entries)) {
        why = "The installation could not be recorded in " + JournalPath(game) + ".";
        Discard(game);
        return false;
    }
    if (!Apply(game, entries, why)) {
        DebugPrintf("Updater: %s The installation is undone\n", why.c_str());
        // The direction is recorded before the first step back. A file that was undone is missing
        // from "ready", which Apply takes to mean already in place; an "install" journal would
        // thus let Recover finish a half-undone update as if it were complete. If the record
        // cannot be written, undoing does not start.
        if (!WriteJournal(game, "undo", entries) || !Undo(game, entries)) {
            why += " It could not be undone either; the launcher's next start tries again.";
            halfDone = true;
            return false;
        }
        Discard(game);
        return false;
    }
    // Every entry is in place. Discard deletes the journal first, and from then on the update can
    // no longer be undone.
    Discard(game);
    return true;
}

bool Recover(const std::string& game) {
    if (!platform::DirectoryExists(StagingFolder(game))) return true;
    if (platform::FileExists(JournalPath(game))) {
        std::string state;
        std::vector<Entry> entries;
        // The staging folder is kept here because its backup may hold the sole copy of a replaced
        // file.
        if (!ReadJournal(game, state, entries)) {
            DebugPrintf("Updater: the journal of an earlier installation cannot be read; it is left\n");
            return false;
        }
        std::string why;
        // An "undo" journal skips Apply and goes straight to the other branch; installing is not
        // tried again once undoing has begun.
        if (state == "install" && Apply(game, entries, why)) {
            DebugPrintf("Updater: an installation cut short was finished\n");
        } else {
            if (state == "install") DebugPrintf("Updater: %s The installation cut short is undone\n", why.c_str());
            // The journal is rewritten just when the direction changes; one that already says
            // "undo" is carried on as it stands.
            if ((state == "install" && !WriteJournal(game, "undo", entries)) || !Undo(game, entries)) {
                DebugPrintf("Updater: an installation cut short could not be undone\n");
                return false;
            }
        }
    }
    // Reached after finishing, after undoing, or when there was no journal and the files had
    // merely been fetched or made ready.
    Discard(game);
    return true;
}

}  // namespace updatestaging
