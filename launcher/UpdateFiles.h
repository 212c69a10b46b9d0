// Names and files of an update: version numbers in names, the check every name from the server
// passes before it becomes a local name, and ".dlz" packed files (u32 unpacked size, u32 packed
// size, then one LZO1X block; little-endian).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The number after the last '.' of a name ("version.105" -> 105), 0 without a '.' or when the
// text there is not a plain decimal number of at most nine digits.
int32_t VersionOfName(std::string_view name);
// The number when the name's last extension is written exactly as "%d" would write it
// (no sign, no leading zero), else -1.
int32_t ExactVersionExtension(std::string_view name);
// A version marker: "version." and a number as ExactVersionExtension takes it ("version.0000105"
// is none).
bool IsVersionMarker(std::string_view name);
// "1.05" for 105.
std::string FormatVersion(int32_t version);
// The name without its last extension ("foo.bin.105" -> "foo.bin"); the name itself without '.'.
std::string WithoutLastExtension(std::string_view name);

// The name without a final ".exe" in any case: programs carry no extension here, so "Name.exe"
// and "Name" are one program.
std::string_view WithoutExeSuffix(std::string_view name);

// A plain name that stays inside its folder: not empty, not "." or "..", no '/' or '\', no ':'
// (a drive), no control character.
bool IsSafeEntryName(std::string_view name);

// The unpacked bytes of a whole ".dlz" file; false when its header does not fit the file, the
// sizes are not believable, or the block does not unpack to exactly the announced size.
bool UnpackDlz(const std::vector<uint8_t>& file, std::vector<uint8_t>& out);
// Unpacks the ".dlz" file at packedPath into destination (created or replaced only once whole).
// allowance is what may still be unpacked in all; a file that announces more is refused, and
// what one unpacks is taken off it.
// False (destination untouched) for anything UnpackDlz refuses.
bool UnpackDlzFile(const std::string& packedPath, const std::string& destination, uint64_t& allowance);
// A ".dlz" file of data (tools and tests); false when the packer cannot be used.
bool PackDlz(const std::vector<uint8_t>& data, std::vector<uint8_t>& out);
