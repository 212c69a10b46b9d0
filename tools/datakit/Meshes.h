// Sample meshes written through the engine's own mesh writer, each with its texture archive: a
// skate ramp, a grind rail, a small skinned figure, a park lamp with two coarser levels of detail
// and a waving banner of eight frames.
#pragma once

#include <string>

namespace datakit {

// "objects/<name>/<name>.mesh" under the data folder for ramp, rail, figure, lamp (with
// "lamp-a.mesh" and "lamp-b.mesh") and banner; false when a file fails.
bool WriteSampleMeshes(const std::string& dataFolder);

}  // namespace datakit
