/*
 * Creates a uniquely named folder and works in it with the standard library instead of the
 * platform layer. Whatever changes the tree or the working directory therefore ends by
 * invalidating the platform's path cache, and a new method of that sort must do the same.
 * MakeCurrent and the destructor share m_previousDirectory, which tells the destructor where to
 * return.
 */
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/FileSystem.h"

namespace testsupport {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quarby-test-XXXXXX").string();
    // mkdtemp replaces the X's in place; on failure m_path stays empty, which the check below
    // reports.
    if (mkdtemp(pattern.data())) m_path = pattern;
    EXPECT_FALSE(m_path.empty()) << "cannot create a temporary folder";
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // Leave the folder before removing it. The error code keeps a failure from throwing out of the
    // destructor.
    if (!m_previousDirectory.empty()) fs::current_path(m_previousDirectory, ec);
    // Folders a test made read-only must be writable again to be removed.
    for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
    platform::InvalidatePathCache();
}

std::string TempFolder::operator/(std::string_view rel) const { return m_path + "/" + std::string(rel); }

void TempFolder::Put(std::string_view rel, std::string_view bytes) const {
    const fs::path p = fs::path(m_path) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << p;
    platform::InvalidatePathCache();
}

void TempFolder::Put(std::string_view rel, const std::vector<uint8_t>& bytes) const {
    Put(rel, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TempFolder::MakeFolder(std::string_view rel) const {
    fs::create_directories(fs::path(m_path) / rel);
    platform::InvalidatePathCache();
}

// A missing file reads as an empty string, just like an empty one; Has tells them apart.
std::string TempFolder::Get(std::string_view rel) const {
    std::ifstream in(fs::path(m_path) / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempFolder::Has(std::string_view rel) const { return fs::exists(fs::path(m_path) / rel); }

std::vector<std::string> TempFolder::Names(std::string_view rel) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(m_path) / rel)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void TempFolder::MakeCurrent() {
    // Only the first call records the directory, or a second one would record this folder itself.
    if (m_previousDirectory.empty()) m_previousDirectory = fs::current_path().string();
    fs::current_path(m_path);
    platform::InvalidatePathCache();
}

}  // namespace testsupport
