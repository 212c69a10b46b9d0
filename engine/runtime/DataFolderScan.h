// The start-up scan of the data folders: textures, sounds and meshes are registered folder row by
// folder row, each row's files sorted over their whole paths, which fixes the first indexes.
#pragma once

#include <string>
#include <vector>

class CResourceManager;

void ScanDataFolders(CResourceManager& resources);
// The files under folder matching pattern (sub-folders too when recursive), sorted with ComparePaths.
void FindFilesSorted(const std::string& folder, const std::string& pattern, std::vector<std::string>& paths,
                     bool recursive);
// The walk behind FindFilesSorted: appends folder + name in the order the search gives them.
void CollectFiles(std::string folder, const std::string& pattern, std::vector<std::string>& paths, bool recursive);
// Byte-wise comparison as unsigned bytes: negative, zero or positive.
int ComparePaths(const std::string& a, const std::string& b);
