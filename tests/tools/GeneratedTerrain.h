// A generated level's terrain mesh, read and parsed as the game ships it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/ShadedMesh.h"
#include "platform/FileSystem.h"

inline bool ReadGeneratedTerrain(const std::string& file, ShadedMesh& terrain) {
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(file, bytes)) return false;
    terrain.fileName = "terrain.mesh";
    return terrain.ParseFileImage(bytes.data(), bytes.size());
}
