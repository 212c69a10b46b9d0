/*
 * Runs one CUpdater on a thread and buffers its reports in a Shared block until DeliverTo hands
 * them over. The updater writes text and the ok flag under the mutex; stop and running are atomics
 * read without it. Each Start replaces the Shared block, so a run has flags and text of its own.
 */
#include "launcher/UpdateJob.h"

#include <atomic>
#include <mutex>

struct CUpdateJob::Shared : CUpdateStatus {
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::mutex mutex;
    std::string text;  // reported and not yet delivered
    bool ok = false;

    void AddStatusText(const std::string& t) override {
        std::lock_guard<std::mutex> lock(mutex);
        text += t;
    }
    void EnableOk() override {
        std::lock_guard<std::mutex> lock(mutex);
        ok = true;
    }
};

CUpdateJob::CUpdateJob() : m_shared(std::make_shared<Shared>()) {}

CUpdateJob::~CUpdateJob() {
    Stop();
    Wait(kStopWaitMs);
}

bool CUpdateJob::Start(std::unique_ptr<platform::FtpClient> client, UpdateRequest request) {
    if (Running()) return false;
    // A new block also drops whatever the previous run reported and nobody fetched.
    m_shared = std::make_shared<Shared>();
    // Set before the thread starts: set afterwards, it could overwrite the false that a quick
    // thread had already stored.
    m_shared->running = true;
    // The thread keeps what it uses alive itself, so it may outlive the job that started it.
    std::shared_ptr<Shared> shared = m_shared;
    // A captured unique_ptr would make the lambda impossible to copy; behind a shared_ptr it stays
    // copyable.
    auto owned = std::make_shared<std::unique_ptr<platform::FtpClient>>(std::move(client));
    const bool started = m_thread.Start([shared, owned, request = std::move(request)] {
        {
            CUpdater updater(std::move(*owned), shared.get(), request.protectedNames);
            updater.SetStopFlag(&shared->stop);
            updater.Connect(request.login);
            updater.Update(request.updateFolder, request.localFolder);
            updater.Disconnect();
            updater.ClearSeen();
        }
        // The updater's scope has closed by now, so it is already destroyed when the job reads as
        // finished.
        shared->running = false;
    });
    if (!started) m_shared->running = false;
    return started;
}

void CUpdateJob::DeliverTo(CUpdateStatus& status) {
    std::string text;
    bool ok = false;
    {
        // The lock covers just the swap; status is called after it is released, so slow drawing
        // does not hold up the thread's reports. Clearing ok hands each EnableOk on once.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        text.swap(m_shared->text);
        ok = m_shared->ok;
        m_shared->ok = false;
    }
    if (!text.empty()) status.AddStatusText(text);
    if (ok) status.EnableOk();
}

bool CUpdateJob::Running() const { return m_shared->running; }

void CUpdateJob::Stop() { m_shared->stop = true; }

bool CUpdateJob::Wait(uint32_t timeoutMs) const { return m_thread.WaitForAll(timeoutMs); }
