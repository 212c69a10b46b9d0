// The updater behind the launcher's Update button: finds the newest version on the update server
// and the newest installed one, downloads the markers, the notes and the newest copy of every
// changed file into the game folder, then installs them (renaming them into place, unpacking
// ".dlz" files) and shows the notes. Every step is reported as a status line.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/Ftp.h"

// Where the status lines go (the launcher's status panel; tests record them).
class CUpdateStatus {
public:
    virtual ~CUpdateStatus() = default;
    // Text appended at the end of what is shown; lines end in "\r\n".
    virtual void AddStatusText(const std::string& text) = 0;
    // The OK button may now close the status.
    virtual void EnableOk() = 0;
};

class CUpdater {
public:
    // client: null when no network client could be made. Names the installer never writes
    // (programs the launcher starts) are given by protectedNames, compared without regard to case.
    CUpdater(std::unique_ptr<platform::FtpClient> client, CUpdateStatus* status,
             std::vector<std::string> protectedNames);
    ~CUpdater();
    CUpdater(const CUpdater&) = delete;
    CUpdater& operator=(const CUpdater&) = delete;

    // A flag another thread may set to stop the update soon: the transfer under way breaks off,
    // nothing more is fetched or installed, and what was fetched and not installed is removed.
    void SetStopFlag(const std::atomic<bool>* stop);

    void Connect(const platform::FtpLogin& login);
    // The download phase; true when it completed. localFolder is the game folder.
    bool Update(const std::string& updateFolder, const std::string& localFolder);
    // Closes the connection and, after a completed download, installs and shows the notes.
    void Disconnect();
    void ClearSeen();

    // The largest "version.N" in the server folder or the local folder, 0 when there is none.
    int32_t RemoteVersion(const std::string& serverFolder);
    int32_t LocalVersion(const std::string& localFolder);

    // Installing: every file of versions local + 1 .. remote in the folder (relative to the game
    // folder; "" is the game folder itself) and its subfolders, in rising version order.
    void InstallFolder(const std::string& folder);
    // One file of the folder; true when installed or skipped.
    bool InstallFile(const std::string& folder, const std::string& name);
    void ShowUpdateNotes();

    // The most that the packed files of one update may unpack to, in all.
    static constexpr uint64_t kUnpackLimit = uint64_t(1) << 30;
    void SetUnpackLimit(uint64_t bytes) { m_unpackAllowance = bytes; }

    bool Succeeded() const { return m_success; }
    int32_t GetLocalVersion() const { return m_localVersion; }
    int32_t GetRemoteVersion() const { return m_remoteVersion; }

private:
    void Report(const std::string& text);
    bool DownloadAll(const std::string& serverFolder);
    bool DownloadFolder(const std::string& serverFolder, const std::string& localFolder,
                        const std::string& prefix);
    bool DownloadFile(const std::string& serverFolder, const std::string& localFolder,
                      const platform::FtpEntry& entry);
    void InstallTree(const std::string& folder, int depth);
    // Deletes the markers of versions above the installed one, so the next update starts over.
    void RemoveNewMarkers();
    // Deletes the files this update fetched that did not take their place (the markers and the
    // notes aside), so a failed update leaves no versioned copies in the game folder.
    void RemoveDownloads();
    bool Stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    std::string LocalPath(const std::string& relative) const;
    // The path, links followed, lies inside the game folder.
    bool InsideGameFolder(const std::string& path) const;
    bool IsProtected(const std::string& target) const;

    std::unique_ptr<platform::FtpClient> m_client;
    CUpdateStatus* m_status = nullptr;
    std::vector<std::string> m_protected;
    bool m_success = false;
    bool m_install = false;
    bool m_installFailed = false;
    int32_t m_localVersion = 0;
    int32_t m_remoteVersion = 0;
    std::string m_localFolder;
    std::unordered_set<std::string> m_seen;
    std::vector<std::string> m_downloaded;  // local paths of the files fetched
    const std::atomic<bool>* m_stop = nullptr;
    uint64_t m_unpackAllowance = kUnpackLimit;  // what may still be unpacked
};
