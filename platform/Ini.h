// Profile-string (ini) files: sections "[name]" of "key=value" lines. Section and key names compare
// without regard to case; values are trimmed. Parsed files are cached and re-read when the file
// changes on disk or is written through WriteProfileString.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Copies the value (or the default when the file, section or key is missing) into out, cut to
// outSize - 1 characters and NUL-terminated; returns the number of characters copied.
size_t GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                        char* out, size_t outSize, std::string_view file);
std::string GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                             std::string_view file);
// The value's leading decimal integer (optional sign), the default when missing or empty; a value
// with no digits gives 0.
int GetProfileInt(std::string_view section, std::string_view key, int def, std::string_view file);
// Creates the file, section or key as needed; false when the file cannot be written.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view file);

// Drops every cached file.
void ClearProfileCache();

// The text of one profile file with its parsed sections. Lines end in "\r\n", "\n" or "\r"; lines
// starting with ';' are comments; keys before the first section belong to no section; a value in
// matching quotes loses them; the first of duplicate sections or keys wins. Set changes only the
// line it touches, so comments and layout survive.
class ProfileDocument {
public:
    ProfileDocument() = default;
    explicit ProfileDocument(std::string text);
    const std::string& Text() const { return m_text; }
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
    // False (nothing changed) when a name or the value holds a line break or NUL, or the key is
    // empty, holds '=' or starts like a comment or section; such an entry could not be read back.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

private:
    struct Key {
        std::string name;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Key> keys;
    };
    void Parse();

    std::string m_text;
    std::vector<Section> m_sections;
};

}  // namespace platform
