// Files and folders. Paths arrive with '\' or '/' and in any case; every call turns '\' into '/'
// and resolves each component without regard to case against what is on disk (first exact match,
// else the first case-folded match), so "Data\UI\Main.bin" finds "data/ui/main.bin".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// '\' to '/', nothing else.
std::string NormalizeSlashes(std::string_view path);

// The path as it exists on disk. Components that do not exist are kept as given (after the
// existing prefix), so the result is also the path a new file of that name gets.
std::string ResolvePath(std::string_view path);

bool FileExists(std::string_view path);       // a regular file
bool DirectoryExists(std::string_view path);  // a folder
// Size in bytes of a regular file, or -1.
int64_t FileSize(std::string_view path);
// Bytes an unprivileged writer may still put on the file system that holds path (an existing
// file or folder), or -1 when that cannot be told.
int64_t FreeDiskBytes(std::string_view path);

// Whole file into out; false (out emptied) when it cannot be opened or is not read whole. Every
// reader here opens regular files only: a FIFO, a device or a folder fails at once.
bool ReadWholeFile(std::string_view path, std::vector<uint8_t>& out);

// Create or replace: written to a temporary file in the same folder and renamed over the target,
// so a failed write leaves any previous file as it was. False on any failure, and for a read-only
// target (no write permission bit), which stays as it is; the folder must exist.
bool WriteWholeFile(std::string_view path, const void* data, size_t size);
inline bool WriteWholeFile(std::string_view path, const std::vector<uint8_t>& data) {
    return WriteWholeFile(path, data.data(), data.size());
}

// Why the last WriteWholeFile or FileWriter of this thread failed; None after a success.
enum class WriteFailure { None, NoSpace, ReadOnly, Denied, NoFolder, NotAFile, Other };
WriteFailure LastWriteFailure();

// A file written piece by piece that replaces its target only once whole, as WriteWholeFile does:
// the pieces go to a temporary file in the same folder, which Commit renames over the target.
// Dropped without a Commit, the temporary file goes and the target stays as it was.
class FileWriter {
public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // False for what WriteWholeFile refuses (a folder, a read-only target, a missing folder).
    bool Open(std::string_view path);
    bool Write(const void* data, size_t size);
    // Puts the file in place; false (target untouched, temporary removed) on any failure.
    bool Commit();

private:
    void Drop();

    int m_fd = -1;
    bool m_failed = false;
    bool m_hadOld = false;
    unsigned m_oldMode = 0;
    std::string m_temp, m_target, m_folder;
};

// Removes what interrupted replaces left in folder: temporary files of WriteWholeFile's own naming
// (".<name>.<pid>.<n>.tmp") whose process is no longer running. Returns how many went.
size_t RemoveStaleTemporaryFiles(std::string_view folder);

bool CreateDirectory(std::string_view path);  // one level; true when it exists afterwards
bool RemoveDirectory(std::string_view path);  // fails on a non-empty folder
bool DeleteFile(std::string_view path);       // not a folder, nor a read-only file
// Renames a file over another in one step: the target is either the old or the new file, never
// missing. Not for folders; false (nothing changed) on failure.
bool MoveFile(std::string_view from, std::string_view to);

std::string GetCurrentDirectory();
bool SetCurrentDirectory(std::string_view path);
// The folder the running program lies in, without a trailing slash.
std::string GetProgramFolder();

struct FindData {
    std::string name;  // the name as on disk, without its folder
    bool isDirectory = false;
    bool isLink = false;  // the entry itself is a symbolic link (the other fields tell its target)
    bool isFile = false;  // a regular file (not a FIFO, device or socket)
    uint64_t size = 0;
};
// Directory search: pattern is a folder plus a last component with Windows wildcards
// ('*' any run, '?' one character, compared without regard to case; "*.*" matches every name).
// Entries come in the order the folder lists them, sorted by name for determinism; "." and ".."
// are included when the pattern matches them, as the original search reports them.
std::vector<FindData> FindFiles(std::string_view pattern);
// Windows wildcard match of one name, without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// An open file for readers that need part of a file (container entries).
class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& o) noexcept;
    File& operator=(File&& o) noexcept;

    bool OpenRead(std::string_view path);  // an existing regular file only, never blocks
    bool IsOpen() const { return m_fd >= 0; }
    void Close();
    int64_t Size() const;
    bool Seek(uint64_t offset);
    // Reads up to n bytes; returns how many arrived (0 at end), -1 on error.
    int64_t Read(void* out, size_t n);

private:
    int m_fd = -1;
};

// Read-only mapping of a whole file.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool Open(std::string_view path);
    void Close();
    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// Forget cached folder listings (called by every write; tests that change the disk behind the
// layer's back call it too).
void InvalidatePathCache();

}  // namespace platform
