// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // The path of rel inside the folder.
    std::string operator/(std::string_view rel) const;

    // Writes a file behind the platform layer's back, creating its folders; the layer's cached
    // listings are dropped so that it sees the file.
    void Put(std::string_view rel, std::string_view bytes) const;
    void Put(std::string_view rel, const std::vector<uint8_t>& bytes) const;
    void MakeFolder(std::string_view rel) const;
    std::string Get(std::string_view rel) const;
    bool Has(std::string_view rel) const;
    // Names in the folder rel other than "." and "..", sorted.
    std::vector<std::string> Names(std::string_view rel = "") const;

    // Makes the folder the working directory until the object goes.
    void MakeCurrent();

private:
    std::string m_path;
    std::string m_previousDirectory;  // empty while the folder is not current
};

}  // namespace testsupport
