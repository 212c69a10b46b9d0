// Opening data files on POSIX: only existing regular files, never blocking on the way.
#pragma once

#include <sys/stat.h>

#include <string_view>

namespace platform {

// The file at path (resolved as the file layer resolves names) opened read-only, with its
// status; -1 when it cannot be. Opening a FIFO or a device can block or act on the device, so
// those are turned away before and after the (non-blocking) open, which also catches a file
// swapped in between. The descriptor is left blocking.
int OpenRegularFileForReading(std::string_view path, struct stat& st);

}  // namespace platform
