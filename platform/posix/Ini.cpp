/*
 * Looks up and edits values in INI files. Reads go through one process-wide cache of parsed
 * documents, keyed by resolved path and handed out as shared constant objects, so a reader keeps
 * its document even when the entry is dropped meanwhile. The same line scanner serves parsing and
 * editing, so both agree on what is a section or a key. A write does not use the cached document:
 * it reads the file again under a mutex of its own, edits the text in place so that other lines
 * survive, writes the whole file and drops the cached entry.
 */
#include "platform/Ini.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/FileSystem.h"
#include "platform/posix/FileStamp.h"

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The result views the same characters rather than a copy, so a name found by Classify keeps its
// position in the text; Set depends on that to find the key's indentation.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only, whatever the locale. Other bytes, such as those of UTF-8 letters, must
// match exactly.
bool EqualsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

struct Line {
    size_t begin;  // first character
    size_t end;    // one past the last character, before the line break
    size_t next;   // start of the following line
};

// The line starting at pos; "\r\n", "\n" and "\r" each end a line.
Line NextLine(const std::string& text, size_t pos) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    size_t next = end;
    if (next < text.size()) {
        if (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') next += 2;
        else next += 1;
    }
    // For "a=1\r\nb" from 0 this is begin 0, end 3, next 5. On a last line without a break next
    // equals end, which Set uses to recognise it.
    return {pos, end, next};
}

enum class LineKind { Blank, Comment, Section, Key };

// Classifies a line; for a section gives its name, for a key its name and raw value.
LineKind Classify(std::string_view line, std::string_view& name, std::string_view& value) {
    std::string_view t = Trim(line);
    if (t.empty()) return LineKind::Blank;
    if (t.front() == ';') return LineKind::Comment;
    if (t.front() == '[') {
        std::string_view inner = t.substr(1);
        // Without a closing bracket this is npos and substr takes the rest, so "[Video" still
        // opens the section Video. Text after the bracket is ignored.
        size_t close = inner.find(']');
        name = Trim(inner.substr(0, close));
        return LineKind::Section;
    }
    size_t eq = t.find('=');
    // A line without '=' still counts as a key, with an empty value.
    if (eq == std::string_view::npos) {
        name = t;
        value = {};
    } else {
        name = Trim(t.substr(0, eq));
        value = Trim(t.substr(eq + 1));
    }
    return LineKind::Key;
}

// Calls fn(line, kind, name, value) for every line after a leading UTF-8 byte order mark (which
// would otherwise hide the first section) until it returns false.
template <class Fn>
void ForEachLine(const std::string& text, Fn fn) {
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < text.size()) {
        Line l = NextLine(text, pos);
        pos = l.next;
        std::string_view name, value;
        LineKind kind = Classify(std::string_view(text).substr(l.begin, l.end - l.begin), name, value);
        if (!fn(l, kind, name, value)) return;
    }
}

// Removes one pair of equal quotes at most: "'a b'" becomes "a b", while a single quote character
// or an unequal pair stays as it is.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

bool HasLineBreakOrNul(std::string_view s) {
    // The explicit length keeps the NUL in the set; built from the literal alone, the view would
    // stop before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The parsed files, re-read when a file's stamp changes or had not settled when it was read.
class ProfileCache {
public:
    // The mutex is not held while the file is read and parsed, so a slow read does not hold up
    // other lookups. Two threads may then parse the same file, and the later one's entry stays.
    std::shared_ptr<const ProfileDocument> Get(const std::string& path) {
        FileStamp stamp;
        if (!StampOf(path, stamp)) {
            Drop(path);
            return nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_files.find(path);
            if (it != m_files.end() && it->second.stamp == stamp && it->second.settled)
                return it->second.doc;
        }
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, bytes)) return nullptr;
        auto doc = std::make_shared<const ProfileDocument>(std::string(bytes.begin(), bytes.end()));
        FileStamp after;
        // Cached only if the stamp is the same before and after the read; otherwise the bytes
        // might not belong to the stamp. The caller gets the document either way.
        if (StampOf(path, after) && after == stamp) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_files[path] = Entry{stamp, stamp.SettledAt(FileStamp::NowNs()), doc};
        }
        return doc;
    }

    void Drop(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.erase(path);
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.clear();
    }

    // Serialises read-modify-write of files through WriteProfileString.
    std::mutex& WriteMutex() { return m_writeMutex; }

private:
    struct Entry {
        FileStamp stamp;
        bool settled;
        std::shared_ptr<const ProfileDocument> doc;
    };

    static bool StampOf(const std::string& path, FileStamp& s) {
        struct stat st {};
        if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        s = FileStamp::Of(st);
        return true;
    }

    std::mutex m_mutex;
    std::mutex m_writeMutex;
    std::unordered_map<std::string, Entry> m_files;
};

ProfileCache& Cache() {
    static ProfileCache cache;
    return cache;
}

}  // namespace

ProfileDocument::ProfileDocument(std::string text) : m_text(std::move(text)) { Parse(); }

void ProfileDocument::Parse() {
    m_sections.clear();
    Section* current = nullptr;  // keys before the first section are dropped
    ForEachLine(m_text, [&](const Line&, LineKind kind, std::string_view name, std::string_view value) {
        if (kind == LineKind::Section) {
            m_sections.push_back(Section{std::string(name), {}});
            // The push may move the vector's elements, so the pointer is taken anew after each one
            // and stays valid until the next section.
            current = &m_sections.back();
        } else if (kind == LineKind::Key && current) {
            current->keys.push_back(Key{std::string(name), std::string(Unquote(value))});
        }
        return true;
    });
}

// The view points into this document and must not outlive it or a later Set. For a repeated key
// the first one counts, and a key with an empty value is found, so the caller's default is not
// used.
std::optional<std::string_view> ProfileDocument::Find(std::string_view section,
                                                      std::string_view key) const {
    for (const Section& s : m_sections) {
        if (!EqualsFolded(s.name, Trim(section))) continue;
        for (const Key& k : s.keys)
            if (EqualsFolded(k.name, Trim(key))) return std::string_view(k.value);
        return std::nullopt;  // only the first section of a name counts
    }
    return std::nullopt;
}

// Changes the text in one of three ways: replaces the key's line, adds a line to an existing
// section, or appends a new section. Returns false with the text untouched if an argument is
// refused.
bool ProfileDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    // A line break inside any part would split the entry into further lines, which the next parse
    // would take for keys or sections of their own.
    if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value))
        return false;
    // These names would not read back as written: Classify would see a comment, a section or a
    // shorter name.
    if (key.empty() || key.front() == ';' || key.front() == '[' ||
        key.find('=') != std::string_view::npos || section.find(']') != std::string_view::npos)
        return false;

    // New lines use the file's own line break, "\r\n" for a new file.
    std::string eol = "\r\n";
    size_t firstBreak = m_text.find_first_of("\r\n");
    if (firstBreak != std::string::npos)
        eol = (m_text[firstBreak] == '\r' && firstBreak + 1 < m_text.size() && m_text[firstBreak + 1] == '\n')
                  ? "\r\n"
                  : std::string(1, m_text[firstBreak]);
    std::string entry = std::string(key) + "=" + std::string(value);

    bool inSection = false;
    std::optional<Line> keyLine;      // the key's first line in the section
    std::string_view keyName;         // its spelling in the file
    std::optional<Line> lastLine;     // the section's last non-blank line, its header included
    ForEachLine(m_text, [&](const Line& l, LineKind kind, std::string_view name, std::string_view) {
        if (kind == LineKind::Section) {
            // The next header ends the search, so only the first section of that name is edited,
            // the same one Find reads.
            if (inSection) return false;
            inSection = EqualsFolded(name, section);
            if (inSection) lastLine = l;
            return true;
        }
        // Blank lines do not move lastLine, so a new key lands right below the section's content
        // and the gap before the next header stays.
        if (!inSection || kind == LineKind::Blank) return true;
        if (kind == LineKind::Key && EqualsFolded(name, key)) {
            keyLine = l;
            keyName = name;
            return false;
        }
        lastLine = l;
        return true;
    });

    if (keyLine) {
        // Keep the file's spelling of the key and its indentation.
        size_t keyStart = size_t(keyName.data() - m_text.data());
        // With the value 800, "  Width = 640" becomes "  Width=800". The line is built as a
        // separate string first, because keyName still points into the text being replaced. The
        // line break lies outside the replaced range and is kept.
        std::string replaced = m_text.substr(keyLine->begin, keyStart - keyLine->begin) +
                               std::string(keyName) + "=" + std::string(value);
        m_text.replace(keyLine->begin, keyLine->end - keyLine->begin, replaced);
    } else if (lastLine) {
        // A last line without a line break is the end of the text.
        bool unbroken = lastLine->next == lastLine->end;
        // Adding y=2 to "[A]\nx=1" inserts "\ny=2\n" at 7, so the new key does not run on from
        // x=1.
        m_text.insert(lastLine->next, (unbroken ? eol : "") + entry + eol);
    } else {
        if (!m_text.empty() && m_text.back() != '\n' && m_text.back() != '\r') m_text += eol;
        m_text += "[" + std::string(section) + "]" + eol + entry + eol;
    }
    Parse();
    return true;
}

size_t GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                        char* out, size_t outSize, std::string_view file) {
    // Returning early also keeps outSize - 1 below from wrapping around. A longer value is cut to
    // fit: "hello" with outSize 4 gives "hel" and returns 3.
    if (!out || outSize == 0) return 0;
    std::string value = GetProfileString(section, key, def, file);
    size_t n = std::min(value.size(), outSize - 1);
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return n;
}

std::string GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                             std::string_view file) {
    auto doc = Cache().Get(ResolvePath(file));
    if (doc) {
        if (auto v = doc->Find(section, key)) return std::string(*v);
    }
    // As the original: trailing blanks of the default are dropped.
    while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
    return std::string(def);
}

int GetProfileInt(std::string_view section, std::string_view key, int def, std::string_view file) {
    std::string v = GetProfileString(section, key, "", file);
    // The default serves only a missing or empty value. Text without leading digits gives 0, and
    // "12ab" gives 12.
    if (v.empty()) return def;
    size_t i = 0;
    bool negative = false;
    if (v[i] == '+' || v[i] == '-') negative = v[i++] == '-';
    // Wraps on overflow like the original's conversion.
    uint32_t result = 0;
    // Unsigned arithmetic makes the wrap well defined: "4294967295" comes out as -1.
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) result = result * 10u + uint32_t(v[i] - '0');
    if (negative) result = 0u - result;
    return int(int32_t(result));
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view file) {
    std::string path = ResolvePath(file);
    if (path.empty()) return false;
    // Held from the read to the write, so two writers in this process cannot overwrite each
    // other's change.
    std::lock_guard<std::mutex> lock(Cache().WriteMutex());
    std::vector<uint8_t> bytes;
    // A missing file starts out empty, but one that exists and cannot be read ends the call, or
    // its contents would be replaced by this single entry.
    if (FileExists(path) && !ReadWholeFile(path, bytes)) return false;
    ProfileDocument doc(std::string(bytes.begin(), bytes.end()));
    if (!doc.Set(section, key, value)) return false;
    Cache().Drop(path);
    bool ok = WriteWholeFile(path, doc.Text().data(), doc.Text().size());
    // A reader may have cached the file again while it was being written; this removes that entry,
    // also after a failed write.
    Cache().Drop(path);
    return ok;
}

void ClearProfileCache() { Cache().Clear(); }

}  // namespace platform
