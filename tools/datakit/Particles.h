// The particle systems the levels and the contact effects name, as ".PSYS" texts under
// "particles/" of the data folder, with their textures.
#pragma once

#include <string>

namespace datakit {

// "sparks.psys", "dust.psys", "splash.psys", "smoketrail.psys", "fountain.psys" and
// "fallingleaves.psys" with "spark.tex", "dust.tex", "drop.tex", "smoke1.tex".."smoke4.tex" and
// "leaf1.tex".."leaf3.tex". False when a file fails or a text does not read as meant.
bool WriteParticleSystems(const std::string& dataFolder);

}  // namespace datakit
