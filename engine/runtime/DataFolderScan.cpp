/*
 * Turns a fixed table of folder and pattern rows into calls to the resource manager's Register.
 * Each row is walked with its sub-folders, sorted and registered before the next row starts, so
 * the order depends on the table and on the path bytes, not on the order in which the file system
 * lists entries.
 */
#include "engine/runtime/DataFolderScan.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/ResourceManager.h"
#include "platform/FileSystem.h"

namespace {

struct ScanRow {
    const char* folder;
    const char* pattern;
};

// Row order counts: moving or inserting a row shifts the registration of all files in the rows
// after it.
constexpr ScanRow kRows[] = {
    {"data/textures/", "*.tga"},  {"data/sounds/", "*.wav"},   {"data/sounds/", "*.ogg"},
    {"data/bodies/", "*.mesh"},   {"data/Objects/", "*.mesh"}, {"data/People/", "*.mesh"},
    {"data/vehicles/", "*.mesh"}, {"data/creatures/", "*.mesh"}, {"data/terrain/", "*.mesh"},
    {"data/items/", "*.mesh"},
};

}  // namespace

int ComparePaths(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c;
    // When one path is the start of the other, the shorter sorts first: "a/b" comes before
    // "a/b.x".
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void CollectFiles(std::string folder, const std::string& pattern, std::vector<std::string>& paths, bool recursive) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    for (const platform::FindData& fd : platform::FindFiles(folder + pattern)) {
        // Folders that happen to match the pattern are not files to register.
        if (fd.isDirectory) continue;
        paths.push_back(folder + fd.name);
    }
    if (!recursive) return;
    // Sub-folders need a search of their own with "*", because their names need not match the file
    // pattern.
    for (const platform::FindData& fd : platform::FindFiles(folder + "*")) {
        // Skipping names that start with a dot keeps out "." and "..", which would make the
        // recursion endless.
        if (!fd.isDirectory || fd.name.empty() || fd.name[0] == '.') continue;
        CollectFiles(folder + fd.name + "/", pattern, paths, recursive);
    }
}

void FindFilesSorted(const std::string& folder, const std::string& pattern, std::vector<std::string>& paths,
                     bool recursive) {
    CollectFiles(folder, pattern, paths, recursive);
    // Sorts the whole vector, including paths the caller already had in it; ScanDataFolders
    // therefore empties it after each row.
    std::sort(paths.begin(), paths.end(),
              [](const std::string& a, const std::string& b) { return ComparePaths(a, b) < 0; });
}

void ScanDataFolders(CResourceManager& resources) {
    std::vector<std::string> paths;
    paths.reserve(2000);
    for (const ScanRow& row : kRows) {
        FindFilesSorted(row.folder, row.pattern, paths, true);
        for (std::string& p : paths) resources.Register(p);
        paths.clear();
    }
}
