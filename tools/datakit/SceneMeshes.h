// The outdoor scene the renderer draws: rolling grass and a concrete plaza with two lights and
// height fog, a sky dome, trees with a coarser distant version, a turning windmill, a glass
// shelter and a soft glow for camera-facing sprites.
#pragma once

#include <string>

namespace datakit {

// Under "scene/" of the data folder: "terrain.mesh", "sky.mesh", "tree.mesh" (with its
// distant version "tree-a.mesh"), "windmill.mesh", "glass.mesh", "glow.tex" and "terrain.ini".
// False when a file fails.
bool WriteSceneMeshes(const std::string& dataFolder);

}  // namespace datakit
