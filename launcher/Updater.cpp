/*
 * Brings an installed game up to the server's version in the order Connect, Update, Disconnect.
 * Update compares the version markers on both sides, then DownloadAll and the recursive
 * DownloadFolder walk the server's version folders from newest to oldest, and DownloadFile fetches
 * each wanted file into the staging folder. The steps share m_seen, which hides older copies of a
 * file, m_failure, which holds the reason for the abort text, and the version pair that bounds
 * what is fetched. Installing starts only in Disconnect, and only when Update has set m_success.
 */
#include "launcher/Updater.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "engine/core/DebugPrintf.h"
#include "launcher/UpdateFiles.h"
#include "launcher/UpdateStaging.h"
#include "platform/FileSystem.h"

namespace {

// Folders beyond this many in one folder are not visited.
constexpr size_t kMaxSubfolders = 128;
// A server tree deeper or larger than this is not an update (a folder that links to itself).
constexpr int kMaxDepth = 32;
// Counted over all version folders together through m_foldersVisited, not for each tree on its
// own.
constexpr size_t kMaxFolders = 10000;

// The server folder as the client takes it: '/' between names, no leading separator.
std::string ServerPath(std::string_view folder) {
    std::string out = platform::NormalizeSlashes(folder);
    while (!out.empty() && out.front() == '/') out.erase(out.begin());
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// An empty folder adds no separator, so paths built from the root stay relative.
std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The versions v for which "version%d*" can match a listed name: every prefix of the digits that
// follow "version" that "%d" could have written.
std::vector<int32_t> CandidateVersions(const std::vector<platform::FtpEntry>& entries) {
    // "version105" yields 1, 10 and 105. DownloadAll later drops the values outside the range it
    // wants.
    std::vector<int32_t> out;
    for (const platform::FtpEntry& e : entries) {
        // "version" alone is 7 characters long, so a name needs at least one more to hold a digit.
        if (e.name.size() <= 7 || !platform::WildcardMatch("version*", e.name)) continue;
        const std::string_view rest = std::string_view(e.name).substr(7);
        int64_t v = 0;
        // Nine digits at most keep the value below 1000000000, which fits an int32_t.
        for (size_t i = 0; i < rest.size() && i < 9 && rest[i] >= '0' && rest[i] <= '9'; ++i) {
            // A number written by "%d" has no leading zero, so "version012" gives only 0 and not 1
            // or 12.
            if (i > 0 && rest[0] == '0') break;
            v = v * 10 + (rest[i] - '0');
            out.push_back(int32_t(v));
        }
    }
    // Sorting puts equal values side by side for unique, and gives DownloadAll the rising order it
    // walks backwards.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The path in the game folder of a name in a version folder: "\\data\\" and "b.bin.dlz.105"
// give "data/b.bin.dlz.105".
std::string ShownPath(const std::string& prefix, const std::string& name) {
    std::string out = platform::NormalizeSlashes(prefix) + name;
    while (!out.empty() && out.front() == '/') out.erase(out.begin());
    return out;
}

// A refused name is only logged. The callers go on with the next entry, so one odd name does not
// stop the update.
void Refuse(const std::string& name, const char* why) {
    DebugPrintf("Updater: the server name '%s' is skipped: %s\n", name.c_str(), why);
}

// Why a name from the server cannot be a file here, or null when it can.
const char* BadName(const std::string& name) {
    if (!IsSafeEntryName(name)) return "it leads out of its folder";
    if (name.size() > CUpdater::kMaxNameBytes) return "it is too long";
    return nullptr;
}

}  // namespace

// The client may be null. Connect, Update and RemoteVersion test for that, while ListFolder and
// the download methods use m_client unchecked and rely on those tests.
CUpdater::CUpdater(std::unique_ptr<platform::FtpClient> client, CUpdateStatus* status,
                   std::vector<std::string> protectedNames)
    : m_client(std::move(client)), m_status(status), m_protected(std::move(protectedNames)) {}

CUpdater::~CUpdater() {
    if (m_client) m_client->Disconnect();
}

// Only the pointer is kept, so the flag must live as long as the updater and its client may read
// it. The client gets it too, since Stopped is tested only between files and folders and not
// during a transfer.
void CUpdater::SetStopFlag(const std::atomic<bool>* stop) {
    m_stop = stop;
    if (m_client) m_client->SetStopFlag(stop);
}

void CUpdater::Report(const std::string& text) {
    if (m_status) m_status->AddStatusText(text);
}

void CUpdater::ReportAbort() {
    // An empty reason stands for a failure nobody could name, and the user then gets the general
    // advice on disk space and network.
    if (m_failure.empty()) {
        Report("Error encountered -- Update Aborted!\r\nPlease check disk space and network connections and try again.\r\n");
        return;
    }
    DebugPrintf("Updater: %s\n", m_failure.c_str());
    // The promise that the game is unchanged is left out when an earlier installation is stuck
    // halfway, because it would be untrue then.
    Report("Error encountered -- Update Aborted!\r\n" + m_failure +
           (m_halfInstalled ? "\r\n" : "\r\nThe installed game was not changed.\r\n"));
}

std::string CUpdater::LocalPath(const std::string& relative) const {
    return relative.empty() ? m_localFolder : m_localFolder + "/" + relative;
}

std::string CUpdater::FetchPath(const std::string& relative) const {
    const std::string root = updatestaging::FetchFolder(m_localFolder);
    return relative.empty() ? root : root + "/" + relative;
}

int64_t CUpdater::FreeSpace(const std::string& path) const {
    return m_freeSpace ? m_freeSpace(path) : platform::FreeDiskBytes(path);
}

// weakly_canonical follows links in the part of the path that exists and tidies the rest, so a
// file not yet written can be tested too. A relative path starting with ".." lies outside, the
// game folder itself gives "." and counts as inside, and an error counts as outside.
bool CUpdater::InsideGameFolder(const std::string& path) const {
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::weakly_canonical(platform::ResolvePath(m_localFolder), ec);
    if (ec || root.empty()) return false;
    const std::filesystem::path real = std::filesystem::weakly_canonical(platform::ResolvePath(path), ec);
    if (ec) return false;
    const std::filesystem::path rel = real.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

bool CUpdater::RecoverInterrupted(const std::string& gameFolder) { return updatestaging::Recover(gameFolder); }

// Failure is told only through the status text. Update finds out for itself by asking whether the
// client is connected.
void CUpdater::Connect(const platform::FtpLogin& login) {
    Report("Connecting To Server...\r\n");
    if (!m_client) {
        Report("Error Accessing Internet - Make sure that you are connected!\r\n");
        return;
    }
    if (!m_client->Connect(login)) {
        Report("Error in Connecting to FTP Server - Make sure that you are connected!\r\n");
    }
}

bool CUpdater::ListFolder(const std::string& serverFolder, std::vector<platform::FtpEntry>& out) {
    if (m_client->List(serverFolder, out)) return true;
    // Without an error text from the client, m_failure keeps its value instead of gaining a
    // sentence that ends in nothing.
    if (!m_client->LastError().empty())
        m_failure = "The server's folder /" + serverFolder + " could not be read: " + m_client->LastError() + ".";
    return false;
}

int32_t CUpdater::RemoteVersion(const std::string& serverFolder) {
    if (!m_client || !m_client->IsConnected()) return 0;
    std::vector<platform::FtpEntry> entries;
    // The result 0 can mean no marker or no listing, and m_listFailed lets Update tell them apart.
    m_listFailed = !ListFolder(ServerPath(serverFolder), entries);
    int32_t best = 0;
    for (const platform::FtpEntry& e : entries) {
        if (e.isDirectory || !platform::WildcardMatch("version.*", e.name)) continue;
        if (IsVersionMarker(e.name)) best = std::max(best, ExactVersionExtension(e.name));
        else Refuse(e.name, "it is no version");
    }
    return best;
}

int32_t CUpdater::LocalVersion(const std::string& localFolder) {
    int32_t best = 0;
    for (const platform::FindData& f : platform::FindFiles(localFolder + "/version.*"))
        if (!f.isDirectory && IsVersionMarker(f.name)) best = std::max(best, ExactVersionExtension(f.name));
    return best;
}

bool CUpdater::Update(const std::string& updateFolder, const std::string& localFolder) {
    if (!m_client || !m_client->IsConnected()) return false;
    m_localFolder = localFolder;
    while (m_localFolder.size() > 1 && m_localFolder.back() == '/') m_localFolder.pop_back();
    // An update cut short goes in whole or not at all before anything is compared.
    if (!RecoverInterrupted(m_localFolder)) {
        m_failure = "An earlier update could not be finished or undone.";
        m_halfInstalled = true;
        ReportAbort();
        return false;
    }
    m_localVersion = LocalVersion(m_localFolder);
    m_remoteVersion = RemoteVersion(updateFolder);
    // This must come before the version comparison: a failed listing leaves the remote version at
    // 0, which would be reported as already having the latest version.
    if (m_listFailed) {
        ReportAbort();
        return false;
    }
    // An installation newer than the server's is as up to date as one at its version: nothing
    // is fetched and nothing is installed.
    if (m_remoteVersion <= m_localVersion) {
        // Keeps Disconnect from installing anything.
        m_success = false;
        Report("You already have the latest version.\r\n");
        return false;
    }
    char line[96];
    // Versions are stored in hundredths, so 105 is shown as "1.05".
    std::snprintf(line, sizeof line, "Downloading files for version %d.%02d.\r\n", m_remoteVersion / 100,
                  m_remoteVersion % 100);
    Report(line);
    if (!updatestaging::Begin(m_localFolder)) {
        m_failure = "The folder " + updatestaging::StagingFolder(m_localFolder) + " could not be made.";
    } else if (DownloadAll(ServerPath(updateFolder))) {
        // Set only after the whole download has succeeded, since Disconnect installs on the
        // strength of it.
        m_success = true;
        return true;
    }
    // Nothing fetched was put in the game folder: it all goes with the staging folder.
    updatestaging::Discard(m_localFolder);
    ReportAbort();
    return false;
}

// Fetches the notes first, then the version markers, then the version folders. The first file that
// fails ends the whole download.
bool CUpdater::DownloadAll(const std::string& serverFolder) {
    std::vector<platform::FtpEntry> entries;
    if (!ListFolder(serverFolder, entries)) return false;
    for (const platform::FtpEntry& e : entries) {
        if (!e.isDirectory && e.name == "update.txt" && !DownloadFile(serverFolder, "", e)) return false;
    }
    for (const platform::FtpEntry& e : entries) {
        if (e.isDirectory || !platform::WildcardMatch("version.*", e.name)) continue;
        if (const char* why = BadName(e.name)) {
            Refuse(e.name, why);
            continue;
        }
        if (!IsVersionMarker(e.name)) {
            Refuse(e.name, "it is no version");
            continue;
        }
        if (!DownloadFile(serverFolder, "", e)) return false;
    }
    // Newest first, so the seen list keeps each file's newest copy.
    std::vector<int32_t> versions = CandidateVersions(entries);
    // With 103 installed and 105 on the server, 105 is visited first, then 104; 103 and below are
    // passed over.
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
        if (Stopped()) return false;
        const int32_t v = *it;
        if (v > m_remoteVersion || v <= m_localVersion) continue;
        const std::string pattern = "version" + std::to_string(v) + "*";
        // The pattern is a prefix match, so "version10*" also finds "version105", and the first
        // listed match is taken. A folder reached twice does no harm, as m_seen and the version
        // check on each file still apply.
        const auto match = std::find_if(entries.begin(), entries.end(), [&](const platform::FtpEntry& e) {
            return platform::WildcardMatch(pattern, e.name);
        });
        if (match == entries.end() || !match->isDirectory) continue;
        if (const char* why = BadName(match->name)) {
            Refuse(match->name, why);
            continue;
        }
        // The local folder starts empty for every version, so all versions merge into one fetch
        // tree and their keys in m_seen are comparable.
        if (!DownloadFolder(Join(serverFolder, match->name), "", "\\", 0)) return false;
    }
    return true;
}

bool CUpdater::DownloadFolder(const std::string& serverFolder, const std::string& localFolder,
                              const std::string& prefix, int depth) {
    // The top folder has depth 0. Going past either limit fails the update, unlike the subfolder
    // limit below, which just leaves folders out.
    if (depth > kMaxDepth || ++m_foldersVisited > kMaxFolders) {
        m_failure = "The server's folders go deeper or are more than an update holds.";
        return false;
    }
    const std::string local = FetchPath(localFolder);
    if (!platform::DirectoryExists(local) && !platform::CreateDirectory(local)) {
        m_failure = "The folder " + local + " could not be made.";
        return false;
    }
    DebugPrintf("In remote directory : %s\n", serverFolder.c_str());
    DebugPrintf("In local  directory : %s\n", local.c_str());

    std::vector<platform::FtpEntry> entries;
    if (!ListFolder(serverFolder, entries)) return false;
    // Subfolders are gathered and entered only after the files of this folder are done.
    std::vector<std::string> folders;
    for (const platform::FtpEntry& e : entries) {
        if (Stopped()) return false;
        if (const char* why = BadName(e.name)) {
            Refuse(e.name, why);
            continue;
        }
        if (e.isDirectory) {
            if (folders.size() < kMaxSubfolders) folders.push_back(e.name);
            continue;
        }
        // The key drops the version extension but keeps the folder: "b.bin.dlz.105" and
        // "b.bin.dlz.104" in the same folder share one key, so the copy met first, from the newer
        // version folder, wins.
        const std::string key = prefix + WithoutLastExtension(e.name);
        if (m_seen.count(key)) continue;
        const int32_t v = ExactVersionExtension(e.name);
        if (v <= m_localVersion || v > m_remoteVersion) continue;
        std::string target = ShownPath(prefix, WithoutLastExtension(e.name));
        // The protection tests need the name the file will have once unpacked: "data/b.bin.dlz"
        // becomes "data/b.bin".
        if (target.size() > 4 && target.ends_with(".dlz")) target.resize(target.size() - 4);
        // For a path without '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is
        // taken as the name.
        if (IsPlayerFile(target) || IsProtected(target.substr(target.rfind('/') + 1))) {
            // Never fetched, so neither this copy nor an older one can reach the game folder.
            DebugPrintf("Updater: %s is not fetched: the update does not write it\n",
                        ShownPath(prefix, e.name).c_str());
            m_seen.insert(key);
            continue;
        }
        if (!DownloadFile(serverFolder, localFolder, e)) return false;
        // Only a file that was fetched hides its older copies.
        m_seen.insert(key);
    }
    for (const std::string& name : folders) {
        // The same subfolder is added in two forms: with '/' for the paths, and with a backslash
        // for the keys in m_seen.
        if (!DownloadFolder(Join(serverFolder, name), Join(localFolder, name), prefix + name + "\\", depth + 1))
            return false;
    }
    return true;
}

bool CUpdater::DownloadFile(const std::string& serverFolder, const std::string& localFolder,
                            const platform::FtpEntry& entry) {
    if (entry.name.size() > 259) {
        Report("Downloading file: <name too long>\r\n");
        DebugPrintf("Downloading file: <name too long>\r\n");
    } else {
        Report("Downloading file: " + entry.name + ".\r\n");
        DebugPrintf("Downloading file: %s.\r\n", entry.name.c_str());
    }
    const std::string shown = Join(localFolder, entry.name);
    const std::string folder = FetchPath(localFolder);
    const std::string target = folder + "/" + entry.name;
    // The file takes its name only once it is whole.
    const std::string partial = folder + "/." + entry.name + ".part";
    // The disk must hold the file beside a reserve before a byte of it is fetched; a file of no
    // listed size may bring what the disk has room for, up to a limit.
    const int64_t freeBytes = FreeSpace(folder);
    // With 100 MiB free and the 16 MiB reserve, room is 84 MiB; with 10 MiB free it is 0 rather
    // than negative. When the free space is unknown, the limit for unlisted files stands in.
    const int64_t room = freeBytes < 0 ? kUnlistedFileLimit : std::max<int64_t>(freeBytes - kDiskReserve, 0);
    int64_t limit = entry.size >= 0 ? entry.size : std::min(room, kUnlistedFileLimit);
    bool ok = !Stopped() && IsSafeEntryName(entry.name);
    // An unlisted size is negative and room is at least 0, so such a file passes here and is held
    // back by limit alone.
    if (ok && entry.size > room) {
        m_failure = "There is not enough disk space for " + shown + " (" + std::to_string(entry.size) + " bytes).";
        ok = false;
    }
    if (ok) {
        updatestaging::Step("download");
        ok = m_client->Download(serverFolder, entry.name, partial, limit);
        if (!ok && !m_client->LastError().empty())
            m_failure = "The file " + shown + " could not be fetched: " + m_client->LastError() + ".";
    }
    const int64_t arrived = platform::FileSize(partial);
    // A transfer the client calls complete still fails when its length differs from the listed
    // one. Files without a listed size cannot be checked this way.
    if (ok && entry.size >= 0 && arrived != entry.size) {
        DebugPrintf("Updater: %s arrived with %lld of %lld bytes\n", entry.name.c_str(), (long long)arrived,
                    (long long)entry.size);
        ok = false;
    }
    if (ok) updatestaging::Step("fetched");
    // Moved only when every check before it has passed, so a file under its final name is a
    // complete one.
    ok = ok && platform::MoveFile(partial, target);
    if (!ok) {
        platform::DeleteFile(partial);
        Report("Error in download!\r\n");
    }
    return ok;
}

void CUpdater::Disconnect() {
    // Worked out before the client disconnects, because the condition asks whether it is still
    // connected.
    m_install = m_client && m_client->IsConnected() && m_success;
    if (m_client) m_client->Disconnect();
    Report("Disconnecting From Server...\r\n");
    if (m_install) {
        InstallFolder("");
        ShowUpdateNotes();
    } else if (m_status) {
        // Nothing will be installed, so the user may close the status at once.
        m_status->EnableOk();
    }
}

// Update does not clear the list itself. Keys left from an earlier run would make a later one on
// the same object pass over those files.
void CUpdater::ClearSeen() { m_seen.clear(); }
