/*
 * Lays out an update tree on disk from a description in memory, and supplies a small sample of
 * one. WriteUpdateTree first writes the markers, version folders and notes, then each file, packed
 * where asked, into the folder of its version.
 */
#include "tools/datakit/UpdateTree.h"

#include <filesystem>
#include <fstream>

#include "launcher/UpdateFiles.h"

namespace datakit {

namespace {

bool WriteFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // A folder that could not be made is noticed here, since the file then does not open and the
    // stream reports failure.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

bool WriteUpdateTree(const std::string& root, const UpdateTree& tree) {
    const std::filesystem::path folder = std::filesystem::path(root) / tree.updateFolder;
    bool ok = true;
    for (int32_t v : tree.versions) {
        ok &= WriteFile(folder / ("version." + std::to_string(v)), {});
        std::error_code ec;
        std::filesystem::create_directories(folder / ("version" + std::to_string(v)), ec);
    }
    if (!tree.notes.empty()) ok &= WriteFile(folder / "update.txt", Bytes(tree.notes));
    for (const UpdateTreeFile& f : tree.files) {
        std::vector<uint8_t> stored = f.bytes;
        // Failed packing stops everything at once and leaves what is already written, while a
        // failed write is only remembered and the loop goes on.
        if (f.packed && !PackDlz(f.bytes, stored)) return false;
        // The packed data/notes/parks.dat of version 103 becomes
        // version103/data/notes/parks.dat.dlz.103.
        const std::string name = f.path + (f.packed ? ".dlz." : ".") + std::to_string(f.version);
        ok &= WriteFile(folder / ("version" + std::to_string(f.version)) / name, stored);
    }
    return ok;
}

UpdateTree SampleUpdateTree() {
    UpdateTree tree;
    tree.versions = {101, 102, 103};
    tree.notes = "Version 1.03\r\nFaster loading of the parks.\r\nThe launcher checks its downloads.\r\n";
    std::vector<uint8_t> repeated;
    // The text has 11 characters, so the remainder never reaches its closing zero.
    for (int i = 0; i < 4096; ++i) repeated.push_back(uint8_t("skate park "[i % 11]));
    tree.files = {
        {102, "readme.txt", Bytes("Skate Park Builder, version 1.02\r\n"), false},
        {103, "readme.txt", Bytes("Skate Park Builder, version 1.03\r\n"), false},
        {102, "data/notes/changes.txt", Bytes("1.02: new ramps\r\n"), false},
        {103, "data/notes/parks.dat", repeated, true},
    };
    return tree;
}

}  // namespace datakit
