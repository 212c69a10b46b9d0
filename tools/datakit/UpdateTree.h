// Update trees as the update server holds them: under the update folder the empty markers
// "version.N", the notes "update.txt" and per version a folder "version<N>" mirroring the game's
// tree, each file named with its version as last extension, packed ones with ".dlz" before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

struct UpdateTreeFile {
    int32_t version = 0;
    std::string path;  // in the game's tree, '/' between folders ("data/ui/main.bin")
    std::vector<uint8_t> bytes;
    bool packed = false;  // stored as a ".dlz"
};

struct UpdateTree {
    std::string updateFolder = "Quarby/Updater";
    std::vector<int32_t> versions;  // each gets its marker and its folder
    std::string notes;              // "update.txt"; empty: none
    std::vector<UpdateTreeFile> files;
};

// Writes the tree under root; false when a file cannot be written or packed.
bool WriteUpdateTree(const std::string& root, const UpdateTree& tree);

// A small sample: versions 101 to 103 of a few files, some packed, one present in two versions.
UpdateTree SampleUpdateTree();

}  // namespace datakit
