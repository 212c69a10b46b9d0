// Profile-string (ini) files: sections "[name]" of "key=value" lines. Section and key names compare
// without regard to case; values are trimmed. Parsed files are cached and re-read when the file
// changes on disk or is written through WriteProfileString.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Copies the value (or the default when the file, section or key is missing) into out, cut to
// outSize - 1 characters and NUL-terminated; returns the number of characters copied.
size_t GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                        char* out, size_t outSize, std::string_view file);
std::string GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                             std::string_view file);
// The value's leading decimal integer (optional sign), the default when missing; a value with no
// digits gives 0.
int GetProfileInt(std::string_view section, std::string_view key, int def, std::string_view file);
// Creates the file, section or key as needed; false when the file cannot be written.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view file);

// Drops every cached file.
void ClearProfileCache();

}  // namespace platform
