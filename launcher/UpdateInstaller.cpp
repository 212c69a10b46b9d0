// The install half of the updater: unpacks and checks the fetched files in the staging folder,
// then puts them all in place at once.
#include <algorithm>
#include <filesystem>
#include <string_view>

#include "engine/core/DebugPrintf.h"
#include "launcher/UpdateFiles.h"
#include "launcher/UpdateStaging.h"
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

// The size a packed file announces, -1 when it has no header.
int64_t AnnouncedSize(const std::string& path) {
    platform::File f;
    uint8_t h[4];
    if (!f.OpenRead(path) || f.Read(h, 4) != 4) return -1;
    return int64_t(uint32_t(h[0]) | (uint32_t(h[1]) << 8) | (uint32_t(h[2]) << 16) | (uint32_t(h[3]) << 24));
}

// The first name of a relative path.
std::string_view FirstName(std::string_view path) { return path.substr(0, path.find('/')); }

}  // namespace

// In every folder: a program or the launcher's settings placed in a subfolder could still be
// started or read in place of the real one.
bool CUpdater::IsProtected(const std::string& target) const {
    const std::string stem(WithoutExeSuffix(target));
    return std::any_of(m_protected.begin(), m_protected.end(), [&](const std::string& p) {
        return platform::WildcardMatch(WithoutExeSuffix(p), stem);
    });
}

bool CUpdater::IsPlayerFile(const std::string& relative) const {
    const auto mine = [](std::string_view rel) {
        return platform::WildcardMatch("profiles", FirstName(rel)) || platform::WildcardMatch("settings.dat", rel);
    };
    if (mine(platform::NormalizeSlashes(relative))) return true;
    // Also where a folder link of the game folder leads into them.
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::weakly_canonical(platform::ResolvePath(m_localFolder), ec);
    const std::filesystem::path real = std::filesystem::weakly_canonical(platform::ResolvePath(LocalPath(relative)), ec);
    return !ec && mine(real.lexically_relative(root).generic_string());
}

void CUpdater::InstallFolder(const std::string& folder) {
    if (!m_install) return;
    std::string why;
    if (!InstallTree(folder, 0)) {
        m_installFailed = true;
        updatestaging::Discard(m_localFolder);
    } else if (!updatestaging::Install(m_localFolder, why, m_halfInstalled)) {
        m_installFailed = true;
        m_failure = why;
    }
}

bool CUpdater::InstallTree(const std::string& folder, int depth) {
    const std::vector<platform::FindData> found = platform::FindFiles(FetchPath(folder) + "/*");
    // Rising versions, so that of several copies the newest ends in place.
    std::vector<std::pair<int32_t, size_t>> files;
    std::vector<std::string> folders;
    for (size_t i = 0; i < found.size(); ++i) {
        const platform::FindData& f = found[i];
        if (f.isDirectory) {
            if (f.name != "." && f.name != ".." && !f.isLink && folders.size() < kMaxSubfolders)
                folders.push_back(f.name);
            continue;
        }
        const int32_t v = ExactVersionExtension(f.name);
        if (v > m_localVersion && v <= m_remoteVersion) files.push_back({v, i});
        // The notes and every marker go in too, as they came.
        else if (folder.empty() && (f.name == "update.txt" || IsVersionMarker(f.name))) files.push_back({0, i});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& f : files) {
        if (Stopped() || !InstallFile(folder, found[f.second].name)) return false;
    }
    if (depth >= kMaxDepth) return true;
    for (const std::string& name : folders) {
        if (Stopped()) return false;
        if (!InstallTree(folder.empty() ? name : folder + "/" + name, depth + 1)) return false;
    }
    return true;
}

bool CUpdater::InstallFile(const std::string& folder, const std::string& name) {
    const std::string source = FetchPath(folder) + "/" + name;
    const std::string ready = updatestaging::ReadyFolder(m_localFolder);
    const auto join = [&](const std::string& leaf) { return folder.empty() ? leaf : folder + "/" + leaf; };
    std::string target = WithoutLastExtension(name);
    // The markers and the notes go in as they came, last, so the local version becomes the remote one.
    if (target == "version" || target == "update") {
        if (folder.empty() && (IsVersionMarker(name) || name == "update.txt")) {
            updatestaging::Step("stage");
            return platform::MoveFile(source, ready + "/" + name);
        }
        return true;
    }
    Report("Installing file: " + name + ".\r\n");
    DebugPrintf("Installing file: %s.\r\n", name.c_str());

    const bool packed = EndsWith(target, ".dlz");
    if (packed) target.resize(target.size() - 4);
    const std::string rel = join(target);
    const std::string destination = LocalPath(rel);
    // Nothing from the server becomes a program the launcher starts, replaces one, or writes over
    // what the player made.
    if (IsPlayerFile(rel) || IsProtected(target) || platform::HasExecuteBit(source) ||
        (platform::FileExists(destination) && platform::HasExecuteBit(destination))) {
        DebugPrintf("Updater: %s is not installed: the update does not write %s\n", name.c_str(), rel.c_str());
        return true;
    }
    if (!InsideGameFolder(destination) || platform::DirectoryExists(destination)) {
        m_failure = "The file " + join(name) + " cannot be installed: " + rel +
                    (platform::DirectoryExists(destination) ? " is a folder." : " leads out of the game folder.");
        return false;
    }
    // Its folders in the ready tree.
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
        const std::string sub = ready + "/" + rel.substr(0, slash);
        if (!platform::DirectoryExists(sub) && !platform::CreateDirectory(sub)) {
            m_failure = "The folder " + sub + " could not be made.";
            return false;
        }
    }
    updatestaging::Step("stage");
    if (!packed) return platform::MoveFile(source, ready + "/" + rel);

    const int64_t announced = AnnouncedSize(source);
    const int64_t freeBytes = FreeSpace(ready);
    // The packed file is read whole and unpacked in memory: neither may be larger than that allows.
    if (announced > kMaxUnpackedFile || platform::FileSize(source) > kMaxUnpackedFile + kMaxUnpackedFile / 8) {
        m_failure = "The file " + join(name) + " is too large to unpack (" + std::to_string(announced) +
                    " bytes, at most " + std::to_string(kMaxUnpackedFile) + ").";
        return false;
    }
    if (announced >= 0 && uint64_t(announced) > m_unpackAllowance) {
        m_failure = "The file " + join(name) + " unpacks to more than one update may hold.";
        return false;
    }
    if (announced >= 0 && freeBytes >= 0 && announced > freeBytes - kDiskReserve) {
        m_failure = "There is not enough disk space to unpack " + join(name) + " (" + std::to_string(announced) +
                    " bytes).";
        return false;
    }
    if (!UnpackDlzFile(source, ready + "/" + rel, m_unpackAllowance)) {
        m_failure = "The file " + join(name) + " is damaged: it does not unpack to the size it announces.";
        return false;
    }
    platform::DeleteFile(source);
    return true;
}

void CUpdater::ShowUpdateNotes() {
    if (!m_install) return;
    if (m_installFailed) {
        ReportAbort();
    } else if (m_status) {
        m_status->AddStatusText("Update Complete.\r\n");
        std::vector<uint8_t> notes;
        if (platform::ReadWholeFile(LocalPath("update.txt"), notes))
            m_status->AddStatusText("\r\n\r\n\r\n\r\n\r\n" + std::string(notes.begin(), notes.end()));
    }
    if (m_status) m_status->EnableOk();
}
