// Sample rigid bodies: meshes that carry the physical placements (parameters, point masses,
// collision spheres and convex pieces), so that the resource registry builds their descriptions.
#pragma once

#include <string>

namespace datakit {

// "objects/crate/crate.mesh", "objects/barrel/barrel.mesh" and "objects/seesaw/seesaw.mesh" under
// the data folder; false when a file fails.
bool WriteRigidMeshes(const std::string& dataFolder);

}  // namespace datakit
