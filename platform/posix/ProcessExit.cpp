#include "platform/ProcessExit.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

namespace {

std::atomic<int> g_signal{0};            // the first termination signal, 0 before one
std::atomic<bool> g_closeRequested{false};
std::atomic<uint32_t> g_graceMs{0};
sem_t g_firstSignal;
pid_t g_forkingProcess = 0;
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void WriteAll(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

// Only async-signal-safe calls here.
void OnTerminationSignal(int sig) {
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, sig)) {
        static const char text[] = "A second termination signal: ending at once.\n";
        WriteAll(text, sizeof text - 1);
        _exit(128 + sig);
    }
    g_closeRequested.store(true);
    sem_post(&g_firstSignal);
}

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    return set;
}

// Waits for the first signal, then gives the frame loop its grace to close the window and end.
// Every other thread blocks the signals, so they are taken here one after the other, in the order
// they came; two threads taking two signals at once could not tell which was first.
void Watchdog() {
    const sigset_t signals = TerminationSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    while (sem_wait(&g_firstSignal) != 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(g_graceMs.load()));
    ExitNow(128 + g_signal.load(), "The program did not end after a termination signal: ending at once.\n");
}

void BeforeFork() { g_forkingProcess = getpid(); }

// A forked helper (the message box on X11 runs in one) has no watchdog thread: it takes the
// signals' default actions and ends with the program, so none outlives it or ignores a signal.
void InForkedChild() {
    for (int sig : kSignals) signal(sig, SIG_DFL);
    const sigset_t signals = TerminationSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != g_forkingProcess) raise(SIGTERM);
}

}  // namespace

void ExitNow(int code, std::string_view text) {
    WriteAll(text.data(), text.size());
    _exit(code);
}

void InstallTerminationHandlers(uint32_t graceMs) {
    g_graceMs.store(graceMs);
    static const bool installed = [] {
        sem_init(&g_firstSignal, 0, 0);
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        // One handler at a time, so the first signal is always the one that asked to close.
        action.sa_mask = TerminationSignals();
        action.sa_flags = SA_RESTART;
        for (int sig : kSignals) sigaction(sig, &action, nullptr);
        // Threads started from here on inherit the blocked signals; only the watchdog takes them.
        const sigset_t signals = TerminationSignals();
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::thread(Watchdog).detach();
        pthread_atfork(BeforeFork, nullptr, InForkedChild);
        return true;
    }();
    (void)installed;
}

bool TakeTerminationRequest() { return g_closeRequested.exchange(false); }

}  // namespace platform
