// The sample vehicle: a small go-cart in "vehicles/" with four sprung wheels, the placements
// its description is built from, its sound table and the vehicle sounds it falls back on.
#pragma once

#include <string>

namespace datakit {

// "vehicles/cart.mesh" (with its part files) and the cart's sounds under "sounds/"; false when
// a file fails.
bool WriteVehicles(const std::string& dataFolder);

}  // namespace datakit
