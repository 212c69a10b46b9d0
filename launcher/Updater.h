// The updater behind the launcher's Update button: finds the newest version on the update server
// and the newest installed one, downloads the markers, the notes and the newest copy of every
// changed file into a staging folder, unpacks and checks them there, then installs them all in
// one step (UpdateStaging.h) and shows the notes. A failure at any point leaves the game as it
// was. Every step is reported as a status line.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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

    // Installing: every fetched file of versions local + 1 .. remote in the folder (relative to
    // the game folder; "" is the game folder itself) and its subfolders, in rising version order,
    // is made ready beside the game; then all of them go in at once.
    void InstallFolder(const std::string& folder);
    // Makes one fetched file of the folder ready; true when ready or skipped.
    bool InstallFile(const std::string& folder, const std::string& name);
    void ShowUpdateNotes();

    // The most that the packed files of one update may unpack to, in all.
    static constexpr uint64_t kUnpackLimit = uint64_t(1) << 30;
    void SetUnpackLimit(uint64_t bytes) { m_unpackAllowance = bytes; }
    // Room kept free on the disk beside what an update brings.
    static constexpr int64_t kDiskReserve = int64_t(16) << 20;
    // The most a file whose size the server does not list may bring.
    static constexpr int64_t kUnlistedFileLimit = int64_t(1) << 30;
    // The most one packed file may unpack to: both copies fit the launcher's memory at once.
    static constexpr int64_t kMaxUnpackedFile = int64_t(64) << 20;
    // Longer names cannot be files here.
    static constexpr size_t kMaxNameBytes = 255;
    // Free bytes on the disk that holds a path (-1 unknown); platform::FreeDiskBytes unless a test
    // sets its own.
    void SetFreeSpaceProbe(std::function<int64_t(const std::string&)> probe) { m_freeSpace = std::move(probe); }

    // What an earlier update cut short left in the game folder is finished or undone (the
    // launcher's start and every update do this first). False when it could be neither.
    static bool RecoverInterrupted(const std::string& gameFolder);

    bool Succeeded() const { return m_success; }
    int32_t GetLocalVersion() const { return m_localVersion; }
    int32_t GetRemoteVersion() const { return m_remoteVersion; }

private:
    void Report(const std::string& text);
    // The abort text, with the reason when one is known.
    void ReportAbort();
    bool ListFolder(const std::string& serverFolder, std::vector<platform::FtpEntry>& out);
    bool DownloadAll(const std::string& serverFolder);
    bool DownloadFolder(const std::string& serverFolder, const std::string& localFolder,
                        const std::string& prefix, int depth);
    bool DownloadFile(const std::string& serverFolder, const std::string& localFolder,
                      const platform::FtpEntry& entry);
    bool InstallTree(const std::string& folder, int depth);
    bool Stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    // Paths in the game folder and in the folder the files are fetched into.
    std::string LocalPath(const std::string& relative) const;
    std::string FetchPath(const std::string& relative) const;
    // The path, links followed, lies inside the game folder.
    bool InsideGameFolder(const std::string& path) const;
    bool IsProtected(const std::string& target) const;
    // What the player made: the profiles and their saved parks, and the game's settings. relative
    // is a path in the game folder.
    bool IsPlayerFile(const std::string& relative) const;
    int64_t FreeSpace(const std::string& path) const;

    std::unique_ptr<platform::FtpClient> m_client;
    CUpdateStatus* m_status = nullptr;
    std::vector<std::string> m_protected;
    bool m_success = false;
    bool m_install = false;
    bool m_installFailed = false;
    bool m_listFailed = false;
    bool m_halfInstalled = false;  // an installation that could be neither finished nor undone
    int32_t m_localVersion = 0;
    int32_t m_remoteVersion = 0;
    std::string m_localFolder;
    std::string m_failure;  // why the update stopped, naming the file; "" for the network
    std::unordered_set<std::string> m_seen;
    const std::atomic<bool>* m_stop = nullptr;
    uint64_t m_unpackAllowance = kUnpackLimit;  // what may still be unpacked
    size_t m_foldersVisited = 0;
    std::function<int64_t(const std::string&)> m_freeSpace;
};
