// Starting programs and opening web addresses, never through a shell: the program's path and its
// arguments go to the new process as they are.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts the program at path (a file, not searched on PATH) with the arguments, in cwd when given.
// 0 when it runs, else the system's error number (ENOENT, EACCES, ENOEXEC, ...).
int StartProgram(const std::string& path, const std::vector<std::string>& args = {},
                 const std::string& cwd = {});
// Hands the address to the desktop's opener ("xdg-open", searched on PATH). 0 when it started.
int OpenAddress(const std::string& address);
// Collects the programs started here that have ended, so none lingers as a zombie.
void ReapStartedPrograms();

// A regular file (links followed) that no one but its owner may change: owned by this user or
// by root, and without group or other write permission.
bool IsProtectedRegularFile(const std::string& path);
// A file with any execute permission bit.
bool HasExecuteBit(const std::string& path);

}  // namespace platform
