#include "launcher/Updater.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "engine/core/DebugPrintf.h"
#include "launcher/UpdateFiles.h"
#include "platform/FileSystem.h"

namespace {

// Folders beyond this many in one folder are not visited.
constexpr size_t kMaxSubfolders = 128;

// The server folder as the client takes it: '/' between names, no leading separator.
std::string ServerPath(std::string_view folder) {
    std::string out = platform::NormalizeSlashes(folder);
    while (!out.empty() && out.front() == '/') out.erase(out.begin());
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The versions v for which "version%d*" can match a listed name: every prefix of the digits that
// follow "version" that "%d" could have written.
std::vector<int32_t> CandidateVersions(const std::vector<platform::FtpEntry>& entries) {
    std::vector<int32_t> out;
    for (const platform::FtpEntry& e : entries) {
        if (e.name.size() <= 7 || !platform::WildcardMatch("version*", e.name)) continue;
        const std::string_view rest = std::string_view(e.name).substr(7);
        int64_t v = 0;
        for (size_t i = 0; i < rest.size() && i < 9 && rest[i] >= '0' && rest[i] <= '9'; ++i) {
            if (i > 0 && rest[0] == '0') break;
            v = v * 10 + (rest[i] - '0');
            out.push_back(int32_t(v));
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

CUpdater::CUpdater(std::unique_ptr<platform::FtpClient> client, CUpdateStatus* status,
                   std::vector<std::string> protectedNames)
    : m_client(std::move(client)), m_status(status), m_protected(std::move(protectedNames)) {}

CUpdater::~CUpdater() {
    if (m_client) m_client->Disconnect();
}

void CUpdater::SetStopFlag(const std::atomic<bool>* stop) {
    m_stop = stop;
    if (m_client) m_client->SetStopFlag(stop);
}

void CUpdater::Report(const std::string& text) {
    if (m_status) m_status->AddStatusText(text);
}

std::string CUpdater::LocalPath(const std::string& relative) const {
    return relative.empty() ? m_localFolder : m_localFolder + "/" + relative;
}

bool CUpdater::InsideGameFolder(const std::string& path) const {
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::weakly_canonical(platform::ResolvePath(m_localFolder), ec);
    if (ec || root.empty()) return false;
    const std::filesystem::path real = std::filesystem::weakly_canonical(platform::ResolvePath(path), ec);
    if (ec) return false;
    const std::filesystem::path rel = real.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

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

int32_t CUpdater::RemoteVersion(const std::string& serverFolder) {
    if (!m_client || !m_client->IsConnected()) return 0;
    std::vector<platform::FtpEntry> entries;
    if (!m_client->List(ServerPath(serverFolder), entries)) return 0;
    int32_t best = 0;
    for (const platform::FtpEntry& e : entries)
        if (platform::WildcardMatch("version.*", e.name)) best = std::max(best, VersionOfName(e.name));
    return best;
}

int32_t CUpdater::LocalVersion(const std::string& localFolder) {
    int32_t best = 0;
    for (const platform::FindData& f : platform::FindFiles(localFolder + "/version.*"))
        if (!f.isDirectory) best = std::max(best, VersionOfName(f.name));
    return best;
}

bool CUpdater::Update(const std::string& updateFolder, const std::string& localFolder) {
    if (!m_client || !m_client->IsConnected()) return false;
    m_localFolder = localFolder;
    while (m_localFolder.size() > 1 && m_localFolder.back() == '/') m_localFolder.pop_back();
    m_localVersion = LocalVersion(m_localFolder);
    m_remoteVersion = RemoteVersion(updateFolder);
    // An installation newer than the server's is as up to date as one at its version: nothing
    // is fetched and nothing is installed.
    if (m_remoteVersion <= m_localVersion) {
        m_success = false;
        Report("You already have the latest version.\r\n");
        return false;
    }
    char line[96];
    std::snprintf(line, sizeof line, "Downloading files for version %d.%02d.\r\n", m_remoteVersion / 100,
                  m_remoteVersion % 100);
    Report(line);
    if (DownloadAll(ServerPath(updateFolder))) {
        m_success = true;
        return true;
    }
    RemoveNewMarkers();
    RemoveDownloads();
    Report("Error encountered -- Update Aborted!\r\nPlease check disk space and network connections and try again.\r\n");
    return false;
}

void CUpdater::RemoveNewMarkers() {
    for (const platform::FindData& f : platform::FindFiles(m_localFolder + "/version.*")) {
        const int32_t v = ExactVersionExtension(f.name);
        if (!f.isDirectory && v > m_localVersion && v <= m_remoteVersion)
            platform::DeleteFile(LocalPath(f.name));
    }
}

void CUpdater::RemoveDownloads() {
    for (const std::string& path : m_downloaded) {
        const std::string stem = WithoutLastExtension(path.substr(path.rfind('/') + 1));
        if (stem != "version" && stem != "update" && platform::FileExists(path)) platform::DeleteFile(path);
    }
    m_downloaded.clear();
}

bool CUpdater::DownloadAll(const std::string& serverFolder) {
    if (!platform::DirectoryExists(m_localFolder) && !platform::CreateDirectory(m_localFolder)) return false;
    std::vector<platform::FtpEntry> entries;
    if (!m_client->List(serverFolder, entries)) return false;
    for (const platform::FtpEntry& e : entries) {
        if (!e.isDirectory && e.name == "update.txt" && !DownloadFile(serverFolder, "", e)) return false;
    }
    for (const platform::FtpEntry& e : entries) {
        if (e.isDirectory || !platform::WildcardMatch("version.*", e.name)) continue;
        if (!IsSafeEntryName(e.name)) {
            DebugPrintf("Updater: refused the server name '%s'\n", e.name.c_str());
            continue;
        }
        if (!DownloadFile(serverFolder, "", e)) return false;
    }
    // Newest first, so the seen list keeps each file's newest copy.
    std::vector<int32_t> versions = CandidateVersions(entries);
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
        if (Stopped()) return false;
        const int32_t v = *it;
        if (v > m_remoteVersion || v <= m_localVersion) continue;
        const std::string pattern = "version" + std::to_string(v) + "*";
        const auto match = std::find_if(entries.begin(), entries.end(), [&](const platform::FtpEntry& e) {
            return platform::WildcardMatch(pattern, e.name);
        });
        if (match == entries.end() || !match->isDirectory) continue;
        if (!IsSafeEntryName(match->name)) {
            DebugPrintf("Updater: refused the server name '%s'\n", match->name.c_str());
            continue;
        }
        if (!DownloadFolder(Join(serverFolder, match->name), "", "\\")) return false;
    }
    return true;
}

bool CUpdater::DownloadFolder(const std::string& serverFolder, const std::string& localFolder,
                              const std::string& prefix) {
    const std::string local = LocalPath(localFolder);
    if (!InsideGameFolder(local)) {
        DebugPrintf("Updater: %s leads out of the game folder\n", local.c_str());
        return false;
    }
    if (!platform::DirectoryExists(local) && !platform::CreateDirectory(local)) return false;
    DebugPrintf("In remote directory : %s\n", serverFolder.c_str());
    DebugPrintf("In local  directory : %s\n", local.c_str());

    std::vector<platform::FtpEntry> entries;
    if (!m_client->List(serverFolder, entries)) return false;
    std::vector<std::string> folders;
    for (const platform::FtpEntry& e : entries) {
        if (Stopped()) return false;
        if (!IsSafeEntryName(e.name)) {
            DebugPrintf("Updater: refused the server name '%s'\n", e.name.c_str());
            continue;
        }
        if (e.isDirectory) {
            if (folders.size() < kMaxSubfolders) folders.push_back(e.name);
            continue;
        }
        const std::string key = prefix + WithoutLastExtension(e.name);
        if (m_seen.count(key)) continue;
        const int32_t v = ExactVersionExtension(e.name);
        if (v <= m_localVersion || v > m_remoteVersion) continue;
        if (!DownloadFile(serverFolder, localFolder, e)) return false;
        // Only a file that was fetched hides its older copies.
        m_seen.insert(key);
    }
    for (const std::string& name : folders) {
        if (!DownloadFolder(Join(serverFolder, name), Join(localFolder, name), prefix + name + "\\"))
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
    const std::string folder = LocalPath(localFolder);
    const std::string target = folder + "/" + entry.name;
    // The file takes its name only once it is whole.
    const std::string partial = folder + "/." + entry.name + ".part";
    bool ok = !Stopped() && IsSafeEntryName(entry.name) && InsideGameFolder(target) &&
              m_client->Download(serverFolder, entry.name, partial);
    if (ok && entry.size >= 0 && platform::FileSize(partial) != entry.size) {
        DebugPrintf("Updater: %s arrived with %lld of %lld bytes\n", entry.name.c_str(),
                    (long long)platform::FileSize(partial), (long long)entry.size);
        ok = false;
    }
    ok = ok && platform::MoveFile(partial, target);
    if (ok) m_downloaded.push_back(target);
    if (!ok) {
        platform::DeleteFile(partial);
        Report("Error in download!\r\n");
    }
    return ok;
}

void CUpdater::Disconnect() {
    m_install = m_client && m_client->IsConnected() && m_success;
    if (m_client) m_client->Disconnect();
    Report("Disconnecting From Server...\r\n");
    if (m_install) {
        InstallFolder("");
        ShowUpdateNotes();
    } else if (m_status) {
        m_status->EnableOk();
    }
}

void CUpdater::ClearSeen() { m_seen.clear(); }
