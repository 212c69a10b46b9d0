/*
 * Turns one line of an FTP folder listing into a name, a kind and a size. Both parsers strip the
 * line ending, then work on views into the caller's string and copy out only the name. They fill
 * the entry once the line is accepted, so a rejected line leaves it as it was.
 */
#include <cstdlib>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/Ftp.h"

namespace platform {

namespace {

std::string_view TrimLineEnd(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Listing facts and types compare without regard to case; the word has no wildcards.
bool EqualsWord(std::string_view text, std::string_view word) { return WildcardMatch(word, text); }

// A decimal size, -1 when the text is not one.
int64_t ParseSize(std::string_view s) {
    // Eighteen digits stay below 10^18, so v cannot overflow; leading zeros count towards the
    // limit.
    if (s.empty() || s.size() > 18) return -1;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

bool ParseMlsdLine(const std::string& text, FtpEntry& out) {
    const std::string_view line = TrimLineEnd(text);
    const size_t space = line.find(' ');
    // The first space ends the facts, so the name may itself hold spaces or semicolons; an empty
    // name is refused.
    if (space == std::string_view::npos || space + 1 >= line.size()) return false;
    std::string_view facts = line.substr(0, space);
    bool file = false, dir = false;
    int64_t size = -1;
    while (!facts.empty()) {
        const size_t end = facts.find(';');
        const std::string_view fact = facts.substr(0, end);
        facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
        const size_t eq = fact.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = fact.substr(0, eq), value = fact.substr(eq + 1);
        if (EqualsWord(key, "type")) {
            // The types cdir and pdir match neither word, so the folder itself and its parent are
            // dropped after the loop.
            file = EqualsWord(value, "file");
            dir = EqualsWord(value, "dir");
        } else if (EqualsWord(key, "size")) {
            size = ParseSize(value);
        }
    }
    if (!file && !dir) return false;
    out.name = std::string(line.substr(space + 1));
    out.isDirectory = dir;
    out.size = file ? size : -1;
    return true;
}

bool ParseListLine(const std::string& text, FtpEntry& out) {
    const std::string_view line = TrimLineEnd(text);
    if (line.empty() || (line[0] != '-' && line[0] != 'd')) return false;
    // Mode, links, owner, group, size, month, day, time or year, then the name.
    size_t pos = 0;
    std::string_view fields[8];
    for (std::string_view& f : fields) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        const size_t start = pos;
        while (pos < line.size() && line[pos] != ' ') ++pos;
        if (start == pos) return false;
        f = line.substr(start, pos - start);
    }
    if (pos >= line.size()) return false;
    // Skips just one separator, so further leading spaces stay in the name. For "-rw-r--r-- 1 u g
    // 42 Jan 5 10:30 a b.txt", fields[4] is "42" and the name is "a b.txt".
    const std::string_view name = line.substr(pos + 1);
    if (name.empty() || name == "." || name == "..") return false;
    out.name = std::string(name);
    out.isDirectory = line[0] == 'd';
    out.size = out.isDirectory ? -1 : ParseSize(fields[4]);
    return true;
}

}  // namespace platform
