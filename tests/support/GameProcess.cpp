/*
 * Runs programs as children of the test, waits for their end by polling, and keeps an Xvfb server
 * for them to draw on. StartProcess yields a pid that ExitStatus polls and reaps; StopProcess
 * builds on ExitStatus to go from SIGTERM to SIGKILL. VirtualDisplay talks to its server through
 * shell commands carrying its DISPLAY value. StartWindowed joins both halves: it starts a program,
 * looks for its window and reads the exit status to decide on a second start.
 */
#include "tests/support/GameProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        // The command's exit status is dropped, so a failed command simply gives whatever it
        // printed before.
        pclose(p);
    }
    return out;
}

std::string ReadTextFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened gives an empty string, just as an empty file does.
    s << in.rdbuf();
    return s.str();
}

bool CopyGameInto(const fs::path& folder, bool withData) {
    const fs::path bin = fs::path(QUARBY_BINARY_DIR) / "bin";
    if (!fs::exists(bin / "Quarby_Core") || !fs::exists(bin / "data/ui/mainscreen/main.bin")) return false;
    // Copying and linking both throw when the name is already taken, so folder must not hold these
    // entries yet.
    fs::copy_file(bin / "Quarby_Core", folder / "Quarby_Core");
    if (withData) fs::create_directory_symlink(bin / "data", folder / "data");
    return true;
}

pid_t StartProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& output, const std::string& cwd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = output.empty() ? "/dev/null" : output;
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Duplicating the descriptor, rather than opening the file twice, gives both streams one
    // shared offset, so neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The actions run in the order added: a relative output path is therefore opened from the
    // caller's folder, before the child changes to cwd.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> vars = env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool replaced = false;
        // The compared prefix includes the "=", so "DISPLAY=:5" replaces DISPLAY but leaves a
        // variable such as DISPLAY_MODE alone. Entries must have the NAME=value form.
        for (const std::string& x : env) replaced = replaced || v.rfind(x.substr(0, x.find('=') + 1), 0) == 0;
        if (!replaced) vars.push_back(v);
    }
    // These pointers lead into args and vars, so vars must be complete before they are taken and
    // neither may change until the spawn is done.
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number and may leave pid unspecified, hence the explicit -1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::chrono::milliseconds Patient(std::chrono::milliseconds wait) {
    // Read once per process. Values outside 1 to 20 fall back to 1 and are not clamped: "3" turns
    // 5000 ms into 15000, while "25" or "abc" leaves it at 5000.
    static const int factor = [] {
        const char* text = std::getenv("QUARBY_TEST_PATIENCE");
        const int n = text ? std::atoi(text) : 1;
        return n >= 1 && n <= 20 ? n : 1;
    }();
    return wait * factor;
}

// The status is checked before the deadline, so a wait of zero still makes one check. A pid that
// is no child, or was already reaped, also gives -1, after the full wait. A process ended by
// SIGKILL gives 128 + 9 = 137.
int ExitStatus(pid_t pid, std::chrono::milliseconds wait) {
    if (pid <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + Patient(wait);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(10ms);
    }
}

void StopProcess(pid_t& pid) {
    if (pid > 0 && ExitStatus(pid) == -1) {
        // A stopped process would keep SIGTERM pending, so it is made to continue first.
        kill(pid, SIGCONT);
        kill(pid, SIGTERM);
        if (ExitStatus(pid, 5000ms) == -1) {
            kill(pid, SIGKILL);
            // Called for its side effect: it reaps the killed child so that no zombie stays
            // behind.
            ExitStatus(pid, 5000ms);
        }
    }
    pid = -1;
}

// Each failure leaves m_pid at -1 and the name empty, so Running() is false and Xdotool returns
// nothing without starting a command.
VirtualDisplay::VirtualDisplay(int width, int height) {
    // The server picks a free number itself and writes it back once it takes connections: a
    // number chosen here could be taken by a server another test starts at the same moment.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The duplicate lacks the close-on-exec flag the pipe was made with, so descriptor 3 survives
    // into Xvfb, where -displayfd expects it.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr};
    if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that dies ends the read below at once instead
    // of letting the poll run out.
    close(ready[1]);
    // Bytes are taken singly up to the newline, each waited for at most ten seconds. Only a
    // complete line counts: "99" and a newline give ":99", but "99" followed by end of file is a
    // failure.
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char c = 0;
    while (m_pid > 0 && poll(&wait, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (c != '\n' || number.empty()) {
        StopProcess(m_pid);
        return;
    }
    m_name = ":" + number;
    // Still, a program started at once may find no display; wait until the server answers.
    for (int i = 0; i < 250 && Xdotool("getdisplaygeometry").empty(); ++i) std::this_thread::sleep_for(20ms);
}

VirtualDisplay::~VirtualDisplay() { Stop(); }

void VirtualDisplay::Stop() { StopProcess(m_pid); }

std::string VirtualDisplay::Xdotool(const std::string& args) const {
    if (m_name.empty()) return {};
    return CommandOutput(Variable() + " xdotool " + args + " 2>/dev/null");
}

std::string VirtualDisplay::FindWindow(const std::string& title, std::chrono::milliseconds wait,
                                       pid_t owner) const {
    const auto end = std::chrono::steady_clock::now() + Patient(wait);
    do {
        // Every window, then by title: a name search misses titles stored as UTF-8 text.
        std::stringstream ids(Xdotool("search --classname '.*'"));
        std::string id;
        while (ids >> id) {
            // xdotool ends the title with a newline; comparing the whole output keeps longer
            // titles that merely contain this one from matching.
            if (Xdotool("getwindowname " + id) == title + "\n") return id;
        }
        // With WNOHANG, waitid also succeeds while the child still runs, and si_pid then stays
        // zero. WNOWAIT leaves an ended child unreaped, so that StartWindowed can still get its
        // exit code from ExitStatus.
        siginfo_t ended{};
        if (owner > 0 && waitid(P_PID, id_t(owner), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == owner) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

std::string VirtualDisplay::StartWindowed(const std::vector<std::string>& args,
                                          const std::vector<std::string>& env, const std::string& output,
                                          const std::string& cwd, const std::string& title,
                                          std::chrono::milliseconds wait, pid_t& pid) const {
    std::vector<std::string> vars = env;
    vars.push_back(Variable());
    for (int attempt = 0;; ++attempt) {
        pid = StartProcess(args, vars, output, cwd);
        if (pid <= 0) return {};
        std::string window = FindWindow(title, wait, pid);
        if (!window.empty() || attempt == 1) return window;
        const int status = ExitStatus(pid);
        // A negative status means the program still runs without its window, and a second copy
        // must not join it.
        if (status < 0 || status >= 128) return {};
        // The output has to be read now, since the next StartProcess truncates the same file.
        std::fprintf(stderr, "%s ended (exit code %d) before its window opened; starting it again. It said:\n%s\n",
                     args[0].c_str(), status, output.empty() ? "" : ReadTextFile(output).c_str());
        pid = -1;
        std::this_thread::sleep_for(500ms);
    }
}

std::string VirtualDisplay::Screenshot(const std::string& window, const fs::path& file) const {
    // An old picture is removed so that a failed import cannot pass it off as the new one.
    fs::remove(file);
    // Without a window, import would wait for someone to pick one with the mouse.
    if (window.empty() || m_name.empty()) return {};
    // The rgb format has no header, only three bytes per pixel: a 1024x768 window gives 2359296
    // bytes.
    CommandOutput(Variable() + " import -window " + window + " -depth 8 rgb:" + file.string() + " 2>/dev/null");
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testsupport
