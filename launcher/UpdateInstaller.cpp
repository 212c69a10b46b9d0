// The install half of the updater: renames the downloaded versioned files into place.
#include <algorithm>
#include <string_view>

#include "engine/core/DebugPrintf.h"
#include "launcher/UpdateFiles.h"
#include "launcher/Updater.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace {

constexpr size_t kMaxSubfolders = 128;
// Deeper trees are not walked (a folder link that loops would never end).
constexpr int kMaxDepth = 32;

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// In every folder: a program or the launcher's settings placed in a subfolder could still be
// started or read in place of the real one.
bool CUpdater::IsProtected(const std::string& target) const {
    const std::string stem(WithoutExeSuffix(target));
    return std::any_of(m_protected.begin(), m_protected.end(), [&](const std::string& p) {
        return platform::WildcardMatch(WithoutExeSuffix(p), stem);
    });
}

void CUpdater::InstallFolder(const std::string& folder) {
    if (!m_install) return;
    InstallTree(folder, 0);
}

void CUpdater::InstallTree(const std::string& folder, int depth) {
    const std::string local = LocalPath(folder);
    const std::vector<platform::FindData> found = platform::FindFiles(local + "/*");
    // Rising versions, so that of several copies the newest ends in place.
    std::vector<std::pair<int32_t, size_t>> files;
    std::vector<std::string> folders;
    for (size_t i = 0; i < found.size(); ++i) {
        const platform::FindData& f = found[i];
        if (f.isDirectory) {
            if (f.name != "." && f.name != ".." && folders.size() < kMaxSubfolders) folders.push_back(f.name);
            continue;
        }
        const int32_t v = ExactVersionExtension(f.name);
        if (v > m_localVersion && v <= m_remoteVersion) files.push_back({v, i});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& f : files) {
        if (Stopped()) {
            m_installFailed = true;
            return;
        }
        if (!InstallFile(folder, found[f.second].name)) m_installFailed = true;
    }
    if (depth >= kMaxDepth) return;
    for (const std::string& name : folders) {
        if (Stopped()) {
            m_installFailed = true;
            return;
        }
        const std::string sub = folder.empty() ? name : folder + "/" + name;
        // A folder that links out of the game folder is not the game's.
        if (InsideGameFolder(LocalPath(sub))) InstallTree(sub, depth + 1);
    }
}

bool CUpdater::InstallFile(const std::string& folder, const std::string& name) {
    std::string target = WithoutLastExtension(name);
    // The markers and the notes stay as they came, so the local version becomes the remote one.
    if (target == "version" || target == "update") return true;
    Report("Installing file: " + name + ".\r\n");
    DebugPrintf("Installing file: %s.\r\n", name.c_str());

    const std::string dir = LocalPath(folder);
    const std::string source = dir + "/" + name;
    const bool packed = EndsWith(target, ".dlz");
    if (packed) target.resize(target.size() - 4);
    const std::string destination = dir + "/" + target;
    // Nothing from the server becomes a program the launcher starts, or replaces one.
    if (IsProtected(target) || platform::HasExecuteBit(source) ||
        (platform::FileExists(destination) && platform::HasExecuteBit(destination))) {
        DebugPrintf("Updater: %s is not installed over a program\n", name.c_str());
        return false;
    }
    if (!packed) return platform::MoveFile(source, destination);

    // The unpacked file replaces the old one in one step; the packed download then goes.
    if (!UnpackDlzFile(source, destination, m_unpackAllowance)) {
        DebugPrintf("Updater: %s does not unpack, or not within what one update may unpack\n", name.c_str());
        return false;
    }
    platform::DeleteFile(source);
    return true;
}

void CUpdater::ShowUpdateNotes() {
    if (!m_install) return;
    if (m_installFailed) {
        // Not everything is in place: the next update fetches these versions again.
        RemoveNewMarkers();
        RemoveDownloads();
        if (m_status)
            m_status->AddStatusText(
                "Error encountered -- Update Aborted!\r\nPlease check disk space and network connections and try again.\r\n");
    } else if (m_status) {
        m_status->AddStatusText("Update Complete.\r\n");
        std::vector<uint8_t> notes;
        if (platform::ReadWholeFile(LocalPath("update.txt"), notes))
            m_status->AddStatusText("\r\n\r\n\r\n\r\n\r\n" + std::string(notes.begin(), notes.end()));
    }
    if (m_status) m_status->EnableOk();
}
