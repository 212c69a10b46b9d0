/*
 * Finds, reads, writes and lists files on a POSIX system for callers that use Windows habits:
 * backslashes, names in any letter case, and * and ? patterns. ResolvePath turns such a path into
 * the spelling on disk, with the help of a locked cache of folder listings shared by all threads.
 * Functions that create, move or remove entries clear that cache when they are done. A write goes
 * to a temporary file beside the target, which is synced and then renamed over it, and the reason
 * for a failed write is kept per thread.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/posix/FileStamp.h"
#include "platform/posix/RegularFile.h"

namespace platform {

namespace {

// Folds only A to Z, independent of the locale; the bytes of accented UTF-8 letters must match
// exactly.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// Folder order of the original file system: "." and ".." first, then by upper-cased name.
bool ListingLess(const std::string& a, const std::string& b) {
    auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = (unsigned char)a[i], cb = (unsigned char)b[i];
        // Upper-casing, rather than lower-casing, decides where signs between the two cases go:
        // "_" (0x5F) sorts after "B" (0x42), so "ab" comes before "a_".
        if (ca >= 'a' && ca <= 'z') ca = (unsigned char)(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z') cb = (unsigned char)(cb - 'a' + 'A');
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Names that differ only in case still need a fixed order, as FindFolded takes the first
    // match: "README" comes before "readme" by byte value.
    return a < b;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    // An empty folder stands for the working directory; adding a slash would turn the name into
    // one at the root.
    if (folder.empty()) return std::string(name);
    std::string out = folder;
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

// Every name in a folder ("." and ".." included), in listing order; false when it cannot be read.
bool ReadFolderNames(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end(), ListingLess);
    return true;
}

// Cached folder listings for case-folded lookups, trusted while the folder's stamp is the one
// seen when the listing was read and had settled by then.
class ListingCache {
public:
    // The first name in folder equal to name without regard to case, or "".
    std::string FindFolded(const std::string& folder, std::string_view name) {
        struct stat st {};
        if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
        // The stamp is taken before the names are read. A change in between then leaves an older
        // stamp in the cache, and the next lookup reads the folder again.
        FileStamp stamp = FileStamp::Of(st);
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_listings.find(folder);
        if (it == m_listings.end() || !(it->second.stamp == stamp) || !it->second.settled) {
            // A folder changed 30 ms ago is not settled, as another change could leave the same
            // time. Its listing serves this lookup but is read again on the next one; past 100 ms
            // it can be kept.
            Listing l{stamp, stamp.SettledAt(FileStamp::NowNs()), {}};
            if (!ReadFolderNames(folder, l.names)) return {};
            it = m_listings.insert_or_assign(folder, std::move(l)).first;
        }
        for (const std::string& n : it->second.names)
            if (EqualsFolded(n, name)) return n;
        return {};
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listings.clear();
    }

private:
    struct Listing {
        FileStamp stamp;
        bool settled;
        std::vector<std::string> names;
    };

    std::mutex m_mutex;
    std::unordered_map<std::string, Listing> m_listings;
};

// Built on first use, so it is ready even for a call made while other static objects are being set
// up.
ListingCache& Cache() {
    static ListingCache cache;
    return cache;
}

bool StatPath(const std::string& resolved, struct stat& st) {
    return !resolved.empty() && stat(resolved.c_str(), &st) == 0;
}

// Splits a normalised path into its folder ("" for the working directory) and last component.
void SplitLast(const std::string& path, std::string& folder, std::string& name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        // The root keeps its slash: "/a" splits into "/" and "a", where cutting at the slash would
        // give the working directory. "a/b/" gives an empty name, which callers test for.
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Per thread, so that a caller reading the reason after a failure does not see that of a write on
// another thread.
thread_local WriteFailure t_writeFailure = WriteFailure::None;

// Returns false so that a failing function can record its reason and return in one statement.
bool Fail(WriteFailure why) {
    t_writeFailure = why;
    return false;
}

bool FailWithErrno() {
    // Reads errno, so it has to run straight after the failed call, before another one can change
    // it.
    switch (errno) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Fail(WriteFailure::NoSpace);
    case EROFS:
        return Fail(WriteFailure::ReadOnly);
    case EACCES:
    case EPERM:
        return Fail(WriteFailure::Denied);
    case ENOENT:
    case ENOTDIR:
        return Fail(WriteFailure::NoFolder);
    case EISDIR:
        return Fail(WriteFailure::NotAFile);
    default:
        return Fail(WriteFailure::Other);
    }
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped. Each
        // request is held to 1 GiB.
        ssize_t w = write(fd, p, std::min<size_t>(n, size_t(1) << 30));
        if (w < 0) {
            if (errno == EINTR) continue;
            return FailWithErrno();
        }
        // No progress without an error would otherwise repeat forever.
        if (w == 0) return Fail(WriteFailure::NoSpace);
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Syncing the folder makes a rename in it last through a crash. Failure is ignored, since the new
// file is already in place by then.
void SyncFolder(const std::string& folder) {
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Tells apart temporaries of the same target written by several threads of this process; the pid
// does so between processes.
std::atomic<unsigned> g_tempCounter{0};

// The temporary a replace of name writes first: ".<name>.<pid>.<n>.tmp", hidden and unique.
std::string TemporaryName(std::string_view name, long pid, unsigned n) {
    // The name is cut to 200 bytes to leave room for the rest: with ten-digit numbers the whole is
    // 1 + 200 + 1 + 10 + 1 + 10 + 4 = 227 bytes, under the usual limit of 255.
    return "." + std::string(name.substr(0, 200)) + "." + std::to_string(pid) + "." + std::to_string(n) +
           ".tmp";
}

// Takes a trailing "." and a number as to_string writes it (no leading zeros) off s; the number,
// or -1 when s does not end so.
long TakeTrailingNumber(std::string_view& s) {
    size_t digits = 0;
    while (digits < s.size() && s[s.size() - 1 - digits] >= '0' && s[s.size() - 1 - digits] <= '9') ++digits;
    // Ten digits are enough for a pid or the counter. The test for digits == s.size() has to come
    // before the last one, whose index would wrap when nothing stands before the number.
    if (digits == 0 || digits > 10 || digits == s.size() || s[s.size() - 1 - digits] != '.') return -1;
    std::string_view number = s.substr(s.size() - digits);
    if (digits > 1 && number[0] == '0') return -1;
    long value = 0;
    for (char c : number) value = value * 10 + (c - '0');
    s.remove_suffix(digits + 1);
    return value;
}

// The writing process's pid when file is named as TemporaryName names them, else -1.
long TemporaryOwner(std::string_view file) {
    constexpr std::string_view suffix = ".tmp";
    if (!file.ends_with(suffix)) return -1;
    file.remove_suffix(suffix.size());
    // The numbers come off from the right, so the counter goes first and the pid second:
    // ".save.dat.1234.7.tmp" loses ".tmp", 7 and 1234, which leaves ".save.dat" and returns 1234.
    if (TakeTrailingNumber(file) < 0) return -1;
    long pid = TakeTrailingNumber(file);
    // The pid must be positive and fit pid_t, because kill gives zero and negative values a
    // meaning of their own. What is left must be the dot and 1 to 200 bytes of name, as
    // TemporaryName cuts it.
    if (pid <= 0 || pid > long(INT_MAX) || file.size() < 2 || file.size() > 201 || file[0] != '.') return -1;
    return pid;
}

// Signal 0 delivers nothing and only checks for the process; EPERM means that it exists but
// belongs to someone else.
bool ProcessRuns(long pid) { return kill(pid_t(pid), 0) == 0 || errno == EPERM; }


}  // namespace

int OpenRegularFileForReading(std::string_view path, struct stat& st) {
    std::string p = ResolvePath(path);
    // Looking before opening keeps devices and pipes from being opened at all, which could have
    // effects of its own.
    if (p.empty() || stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // The path may have changed since the look. O_NONBLOCK keeps the open from hanging on a pipe
    // without a writer, and O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    int flags = fcntl(fd, F_GETFL);
    // Checks the file actually opened and refills st from it, so the size callers use belongs to
    // this descriptor. Blocking mode is then restored for the reads.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string NormalizeSlashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string ResolvePath(std::string_view path) {
    std::string in = NormalizeSlashes(path);
    if (in.empty()) return in;
    // Spelled as on disk: every component matches exactly, so the walk would give the same.
    struct stat whole {};
    // A doubled slash goes through the walk, which drops empty components. lstat lets a broken
    // link count as present under its own name.
    if (lstat(in.c_str(), &whole) == 0 && in.find("//") == std::string::npos) return in;
    std::string out = in[0] == '/' ? "/" : "";
    bool onDisk = true;
    size_t pos = 0;
    while (pos < in.size()) {
        size_t end = in.find('/', pos);
        if (end == std::string::npos) end = in.size();
        std::string_view comp(in.data() + pos, end - pos);
        pos = end + 1;
        if (comp.empty()) continue;
        std::string exact = JoinPath(out, comp);
        // Below a missing component nothing can be looked up, so the rest is added as spelled. "."
        // and ".." are kept too: dropping ".." with the name before it could lead elsewhere when
        // that name is a link.
        if (!onDisk || comp == "." || comp == "..") {
            out = std::move(exact);
            continue;
        }
        struct stat st {};
        if (lstat(exact.c_str(), &st) == 0) {
            out = std::move(exact);
            continue;
        }
        // Only a component without an exact match is searched by folded case. With "data" on disk,
        // "Data\New.txt" becomes "data/New.txt", ready for creating the file.
        std::string found = Cache().FindFolded(out, comp);
        if (found.empty()) {
            onDisk = false;
            out = std::move(exact);
        } else {
            out = JoinPath(out, found);
        }
    }
    // The walk drops a closing slash; it is put back so that FileWriter::Open can tell a folder
    // path from a file.
    if (in.back() == '/' && !out.empty() && out.back() != '/') out += '/';
    return out;
}

bool FileExists(std::string_view path) {
    struct stat st {};
    return StatPath(ResolvePath(path), st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
    struct stat st {};
    return StatPath(ResolvePath(path), st) && S_ISDIR(st.st_mode);
}

int64_t FileSize(std::string_view path) {
    struct stat st {};
    if (!StatPath(ResolvePath(path), st) || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

int64_t FreeDiskBytes(std::string_view path) {
    struct statvfs vfs {};
    const std::string p = ResolvePath(path);
    if (p.empty() || statvfs(p.c_str(), &vfs) != 0) return -1;
    // Counts the blocks open to ordinary users. The product is formed in 128 bits and capped, so a
    // huge file system does not wrap into a negative number.
    const unsigned __int128 bytes = (unsigned __int128)vfs.f_bavail * vfs.f_frsize;
    return bytes > (unsigned __int128)INT64_MAX ? INT64_MAX : int64_t(bytes);
}

bool ReadWholeFile(std::string_view path, std::vector<uint8_t>& out) {
    out.clear();
    File f;
    if (!f.OpenRead(path)) return false;
    int64_t size = f.Size();
    if (size < 0 || uint64_t(size) > SIZE_MAX / 2) return false;
    out.resize(size_t(size));
    // A file that shrinks after its size was taken fails the whole read and leaves out empty;
    // bytes added after that point are not read.
    if (size > 0 && f.Read(out.data(), out.size()) != size) {
        out.clear();
        return false;
    }
    return true;
}

WriteFailure LastWriteFailure() { return t_writeFailure; }

bool WriteWholeFile(std::string_view path, const void* data, size_t size) {
    t_writeFailure = WriteFailure::None;
    if (size > 0 && !data) return Fail(WriteFailure::Other);
    FileWriter writer;
    // When a step fails the later ones are skipped, and the writer's destructor removes the
    // temporary, so the old file stays. Null data with size 0 writes an empty file.
    return writer.Open(path) && writer.Write(data, size) && writer.Commit();
}

// A writer destroyed without Commit throws its temporary away and leaves the target alone.
FileWriter::~FileWriter() { Drop(); }

bool FileWriter::Open(std::string_view path) {
    Drop();
    m_failed = false;
    t_writeFailure = WriteFailure::None;
    m_target = ResolvePath(path);
    if (m_target.empty() || m_target.back() == '/') return Fail(WriteFailure::NotAFile);
    std::string name;
    SplitLast(m_target, m_folder, name);
    if (name.empty() || name == "." || name == "..") return Fail(WriteFailure::NotAFile);

    // A folder cannot be replaced, and a file without any write permission is read-only.
    struct stat old {};
    m_hadOld = stat(m_target.c_str(), &old) == 0;
    if (m_hadOld && !S_ISREG(old.st_mode)) return Fail(WriteFailure::NotAFile);
    // Replacing by rename asks for write permission on the folder, not on the file, so a read-only
    // target has to be refused here.
    if (m_hadOld && (old.st_mode & 0222) == 0) return Fail(WriteFailure::ReadOnly);
    m_oldMode = unsigned(old.st_mode & 07777);

    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        // The temporary sits in the target's own folder because rename works only within one file
        // system.
        m_temp = JoinPath(m_folder, TemporaryName(name, getpid(), g_tempCounter++));
        m_fd = open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL refuses a name already in use, perhaps left by an earlier process with the same
        // pid; then the next number is tried. Other errors would repeat, so they end the loop with
        // errno intact.
        if (m_fd < 0 && errno != EEXIST) break;
    }
    return m_fd >= 0 || FailWithErrno();
}

bool FileWriter::Write(const void* data, size_t size) {
    if (m_fd < 0) return Fail(WriteFailure::Other);
    if (m_failed) return false;
    // The failure sticks: later writes are refused and Commit discards the file, so one with a gap
    // in it does not replace the target.
    if (size > 0 && !WriteAll(m_fd, static_cast<const uint8_t*>(data), size)) m_failed = true;
    return !m_failed;
}

bool FileWriter::Commit() {
    // The recorded reason is not touched, so after a failed Open it still tells why.
    if (m_fd < 0) return false;
    bool ok = !m_failed;
    // The new file takes over the permissions of the one it replaces; a new target keeps those
    // given by the umask.
    if (ok && m_hadOld) fchmod(m_fd, mode_t(m_oldMode));
    // The contents must reach the disk before the rename, or a crash could leave the target's name
    // on an incomplete file.
    if (ok && fsync(m_fd) != 0) ok = FailWithErrno();
    // The descriptor is closed even after a failure, and ok is tested second so that the first
    // reason is not overwritten.
    if (close(m_fd) != 0 && ok) ok = FailWithErrno();
    m_fd = -1;
    // The rename swaps the files in one step: others opening the path find the whole old file or
    // the whole new one.
    if (ok && rename(m_temp.c_str(), m_target.c_str()) != 0) ok = FailWithErrno();
    if (!ok) unlink(m_temp.c_str());
    else SyncFolder(m_folder);
    InvalidatePathCache();
    return ok;
}

void FileWriter::Drop() {
    // After Commit the descriptor is already -1, so the destructor does not remove anything.
    if (m_fd < 0) return;
    close(m_fd);
    m_fd = -1;
    unlink(m_temp.c_str());
    InvalidatePathCache();
}

size_t RemoveStaleTemporaryFiles(std::string_view folder) {
    std::string dir = folder.empty() ? std::string() : ResolvePath(folder);
    std::vector<std::string> names;
    if ((!folder.empty() && dir.empty()) || !ReadFolderNames(dir, names)) return 0;
    int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return 0;
    size_t removed = 0;
    for (const std::string& n : names) {
        long pid = TemporaryOwner(n);
        // Files of this process are skipped because another writer in it may still be at work. A
        // pid in use again by some other program only delays the removal.
        if (pid < 0 || pid == long(getpid()) || ProcessRuns(pid)) continue;
        // Only a plain file of this user's; a link or someone else's file is left alone.
        struct stat st {};
        if (fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != getuid())
            continue;
        if (unlinkat(dfd, n.c_str(), 0) == 0) ++removed;
    }
    close(dfd);
    if (removed > 0) InvalidatePathCache();
    return removed;
}

bool CreateDirectory(std::string_view path) {
    std::string p = ResolvePath(path);
    if (p.empty()) return false;
    // Makes one level only: the parent folder must exist.
    bool made = mkdir(p.c_str(), 0777) == 0;
    InvalidatePathCache();
    if (made) return true;
    struct stat st {};
    // A folder that is already there counts as success, a file of that name does not.
    return errno == EEXIST && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveDirectory(std::string_view path) {
    std::string p = ResolvePath(path);
    if (p.empty()) return false;
    // rmdir refuses a folder that still has entries.
    bool ok = rmdir(p.c_str()) == 0;
    InvalidatePathCache();
    return ok;
}

bool DeleteFile(std::string_view path) {
    std::string p = ResolvePath(path);
    struct stat st {};
    // lstat looks at a link itself, so the link is what gets judged and removed, not the file it
    // points to.
    if (p.empty() || lstat(p.c_str(), &st) != 0) return false;
    // Folders are removed with RemoveDirectory; a read-only file stays, as WriteWholeFile keeps it.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)) return false;
    bool ok = unlink(p.c_str()) == 0;
    InvalidatePathCache();
    return ok;
}

bool MoveFile(std::string_view from, std::string_view to) {
    const std::string source = ResolvePath(from), target = ResolvePath(to);
    struct stat st {};
    if (source.empty() || target.empty() || lstat(source.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    struct stat old {};
    // An existing file at the target is replaced; a folder at either end is refused.
    if (lstat(target.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) return false;
    // Nothing is copied, so a move to another file system fails.
    const bool ok = rename(source.c_str(), target.c_str()) == 0;
    InvalidatePathCache();
    return ok;
}

std::string GetCurrentDirectory() {
    std::vector<char> buf(256);
    // The buffer doubles from 256 bytes up to 1 MiB for as long as getcwd reports it too small;
    // another error gives up with "".
    while (buf.size() <= (1u << 20)) {
        if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
        if (errno != ERANGE) return {};
        buf.resize(buf.size() * 2);
    }
    return {};
}

bool SetCurrentDirectory(std::string_view path) {
    std::string p = ResolvePath(path);
    bool ok = !p.empty() && chdir(p.c_str()) == 0;
    // Cached listings are keyed by the paths as given, which may be relative.
    InvalidatePathCache();
    return ok;
}

std::string GetProgramFolder() {
    std::vector<char> buf(PATH_MAX + 1);
    // readlink does not end the text with a zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return GetCurrentDirectory();
    std::string exe(buf.data(), size_t(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return GetCurrentDirectory();
    if (slash == 0) return "/";
    return exe.substr(0, slash);
}

std::vector<FindData> FindFiles(std::string_view pattern) {
    std::vector<FindData> found;
    std::string p = NormalizeSlashes(pattern);
    std::string folder, last;
    SplitLast(p, folder, last);
    if (last.empty()) return found;
    // Only the folder part is resolved against the disk; wildcards work in the last component
    // alone. Results follow the order of ReadFolderNames, and "." and ".." are among them when the
    // pattern fits.
    std::string dir = ResolvePath(folder);
    if (!folder.empty() && dir.empty()) return found;

    std::vector<std::string> names;
    if (!ReadFolderNames(dir, names)) return found;
    int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& n : names) {
        if (!WildcardMatch(last, n)) continue;
        FindData fd;
        fd.name = n;
        struct stat st {};
        // Looks at the entry without following a link, to know whether it is one. A name that has
        // vanished since the listing, or cannot be examined, is still returned with its default
        // fields.
        const bool present = dfd >= 0 && fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        fd.isLink = present && S_ISLNK(st.st_mode);
        // A link tells what it points to; a broken one is only a link.
        if (present && (!fd.isLink || fstatat(dfd, n.c_str(), &st, 0) == 0)) {
            fd.isDirectory = S_ISDIR(st.st_mode);
            fd.isFile = S_ISREG(st.st_mode);
            fd.size = fd.isDirectory ? 0 : uint64_t(st.st_size);
        }
        found.push_back(std::move(fd));
    }
    if (dfd >= 0) close(dfd);
    return found;
}

// Windows matching: '?' becomes "one character, or nothing at a '.' or the end"; '*' before a '.'
// cannot run past the name's last '.'; a '.' before '?', '*' or the pattern's end also matches
// the end of the name, so "*.*" matches names without a dot and "*." matches only those.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    enum Kind : uint8_t { Literal, Star, DosStar, DosQm, DosDot };
    struct Token {
        Kind kind;
        char c;
    };
    std::vector<Token> tokens;
    tokens.reserve(pattern.size());
    // The tokens would match the same names; a single star gets there in one step.
    if (pattern == "*.*") pattern = "*";
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        bool atEnd = i + 1 == pattern.size();
        if (c == '*') tokens.push_back({next == '.' ? DosStar : Star, 0});
        else if (c == '?') tokens.push_back({DosQm, 0});
        else if (c == '.' && (atEnd || next == '*' || next == '?')) tokens.push_back({DosDot, 0});
        else tokens.push_back({Literal, FoldAscii(c)});
    }

    const size_t n = name.size();
    size_t lastDot = name.rfind('.');
    // cur[i] is set when the tokens so far can match exactly the first i characters of the name.
    // Each token builds nxt from it, so all ways to match advance together without backtracking.
    // For "*.c" and "ab.c" the star reaches 0 to 2, "." leaves 3, "c" leaves 4, and 4 is the
    // length: a match.
    std::vector<uint8_t> cur(n + 1, 0), nxt(n + 1, 0);
    cur[0] = 1;
    for (const Token& t : tokens) {
        std::fill(nxt.begin(), nxt.end(), 0);
        bool any = false;
        for (size_t i = 0; i <= n; ++i) {
            if (!cur[i]) continue;
            any = true;
            switch (t.kind) {
            case Literal:
                if (i < n && FoldAscii(name[i]) == t.c) nxt[i + 1] = 1;
                break;
            case Star:
                std::fill(nxt.begin() + i, nxt.end(), 1);
                i = n;  // every later position is already reachable
                break;
            case DosStar: {
                // From a position past the last dot the star may run to the end. "*." on "a.b"
                // reaches 0 and 1, the dot moves to 2, and 3 is not reached: no match. On "ab" the
                // star reaches the end, where the dot matches nothing: a match.
                size_t limit = (lastDot != std::string_view::npos && lastDot >= i) ? lastDot : n;
                for (size_t k = i; k <= limit; ++k) nxt[k] = 1;
                break;
            }
            case DosQm:
                if (i == n || name[i] == '.') nxt[i] = 1;
                else nxt[i + 1] = 1;
                break;
            case DosDot:
                if (i == n) nxt[i] = 1;
                else if (name[i] == '.') nxt[i + 1] = 1;
                break;
            }
        }
        // No position survived the token before, so nothing later can match.
        if (!any) return false;
        cur.swap(nxt);
    }
    // The pattern must use up the whole name, not just a start of it.
    return cur[n] != 0;
}

File::~File() { Close(); }

// The source gives up its descriptor, so only one of the two objects closes it.
File::File(File&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }

File& File::operator=(File&& o) noexcept {
    // Without this test, assigning a file to itself would close it and lose the descriptor.
    if (this != &o) {
        Close();
        m_fd = o.m_fd;
        o.m_fd = -1;
    }
    return *this;
}

bool File::OpenRead(std::string_view path) {
    Close();
    struct stat st {};
    m_fd = OpenRegularFileForReading(path, st);
    return m_fd >= 0;
}

void File::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

int64_t File::Size() const {
    struct stat st {};
    if (m_fd < 0 || fstat(m_fd, &st) != 0) return -1;
    return int64_t(st.st_size);
}

bool File::Seek(uint64_t offset) {
    // off_t is signed, so a larger offset would turn negative. An offset past the end is accepted,
    // and the next Read returns 0.
    if (m_fd < 0 || offset > uint64_t(INT64_MAX)) return false;
    return lseek(m_fd, off_t(offset), SEEK_SET) == off_t(offset);
}

// Goes on until n bytes are in, so a smaller count means the end of the file was reached. An error
// returns -1 even when some bytes had already arrived, and the file position has then moved.
int64_t File::Read(void* out, size_t n) {
    if (m_fd < 0) return -1;
    if (n > size_t(INT64_MAX)) n = size_t(INT64_MAX);
    uint8_t* p = static_cast<uint8_t*>(out);
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(m_fd, p + got, std::min<size_t>(n - got, size_t(1) << 30));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += size_t(r);
    }
    return int64_t(got);
}

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(std::string_view path) {
    Close();
    struct stat st {};
    int fd = OpenRegularFileForReading(path, st);
    if (fd < 0) return false;
    // Matters where size_t is 32 bits: such a file would be cut short by the cast to a mapping
    // length.
    if (uint64_t(st.st_size) > SIZE_MAX) {
        close(fd);
        return false;
    }
    if (st.st_size == 0) {
        // Nothing to map; an empty file still opens.
        static const uint8_t empty = 0;
        close(fd);
        // mmap refuses a length of 0, so an open empty file points at a static byte. The pointer
        // is then not null, unlike after Close, and size 0 keeps Close from unmapping it.
        m_data = &empty;
        m_size = 0;
        return true;
    }
    void* m = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // A mapping outlives its descriptor, so there is none to keep.
    close(fd);
    if (m == MAP_FAILED) return false;
    m_data = static_cast<const uint8_t*>(m);
    m_size = size_t(st.st_size);
    return true;
}

void MappedFile::Close() {
    if (m_data && m_size > 0) munmap(const_cast<uint8_t*>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
}

void InvalidatePathCache() { Cache().Clear(); }

}  // namespace platform
