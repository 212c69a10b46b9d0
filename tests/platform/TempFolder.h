// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testutil {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quarby-test-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        if (made) m_path = made;
        EXPECT_FALSE(m_path.empty()) << "cannot create a temporary folder";
    }
    ~TempFolder() {
        std::error_code ec;
        // Folders a test made read-only must be writable again to be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

    // Writes a file behind the platform layer's back, creating its folders.
    void Put(const std::string& rel, const std::string& bytes) const {
        std::filesystem::path p = std::filesystem::path(m_path) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::string Get(const std::string& rel) const {
        std::ifstream in(std::filesystem::path(m_path) / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Has(const std::string& rel) const {
        return std::filesystem::exists(std::filesystem::path(m_path) / rel);
    }
    // Names in the folder other than "." and "..", sorted.
    std::vector<std::string> Names(const std::string& rel = "") const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(m_path) / rel))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string m_path;
};

}  // namespace testutil
