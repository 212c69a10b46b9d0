// The real programs as child processes, for end-to-end tests: starting one with its output in a
// file, waiting for its end, and a virtual X server with xdotool and screenshots.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

bool Installed(const char* program);
// What a shell command printed on stdout.
std::string CommandOutput(const std::string& command);
std::string ReadTextFile(const std::filesystem::path& file);

// The built game copied into folder (it works in its program's folder), with "data" there leading
// to the built data when withData. False, with nothing done, when they are not built.
bool CopyGameInto(const std::filesystem::path& folder, bool withData);

// Starts args[0] (searched on PATH) with stdout and stderr in output (truncated; empty: nowhere),
// in cwd when given. The env entries replace inherited variables of the same name. -1 on failure.
pid_t StartProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& output = {}, const std::string& cwd = {});
// A wait for the game stretched by QUARBY_TEST_PATIENCE (a whole factor, 1 when unset): a build
// under the sanitizers answers several times slower, and the waits on it are what it must meet.
std::chrono::milliseconds Patient(std::chrono::milliseconds wait);
// The exit code once the process has ended within wait (128 + the signal when a signal ended it),
// else -1. A process once reported has been reaped.
int ExitStatus(pid_t pid, std::chrono::milliseconds wait = std::chrono::milliseconds(0));
// Ends a process still running (SIGTERM, then SIGKILL when it does not go); pid becomes -1.
void StopProcess(pid_t& pid);

// Xvfb on a display number it picks itself; stopped when the object goes.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool Running() const { return m_pid > 0; }
    const std::string& Name() const { return m_name; }  // ":N"
    pid_t Pid() const { return m_pid; }
    // "DISPLAY=:N"
    std::string Variable() const { return "DISPLAY=" + m_name; }
    void Stop();

    // xdotool on this display; its stdout.
    std::string Xdotool(const std::string& args) const;
    // The id of a window titled exactly title (as xdotool prints it); empty when none appeared
    // within wait or once the process owner (when given) has ended.
    std::string FindWindow(const std::string& title, std::chrono::milliseconds wait,
                           pid_t owner = -1) const;
    // Starts a program on this display (as StartProcess, its DISPLAY set) and waits for its window
    // titled title; the window's id, empty when none came, with pid set either way. A program that
    // ends before its window opens, and not by a signal, is started once more: a server just up
    // can still turn a first client away. The first attempt's output goes to stderr.
    std::string StartWindowed(const std::vector<std::string>& args, const std::vector<std::string>& env,
                              const std::string& output, const std::string& cwd, const std::string& title,
                              std::chrono::milliseconds wait, pid_t& pid) const;
    // The window (or "root") as raw RGB rows; empty when the screenshot failed.
    std::string Screenshot(const std::string& window, const std::filesystem::path& file) const;

private:
    std::string m_name;
    pid_t m_pid = -1;
};

}  // namespace testsupport
