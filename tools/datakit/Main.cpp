// datakit DATA_FOLDER: writes the sample data the game loads.
#include <cstdio>
#include <string>

#include "tools/datakit/Meshes.h"
#include "tools/datakit/RigidMeshes.h"
#include "tools/datakit/UiBanks.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: datakit DATA_FOLDER\n");
        return 2;
    }
    const std::string data = argv[1];
    bool ok = datakit::WriteCursorBank(data);
    ok &= datakit::WriteSplashBanks(data);
    ok &= datakit::WriteMainMenuBank(data);
    ok &= datakit::WriteCreditsBank(data);
    ok &= datakit::WriteInterfaceSounds(data);
    ok &= datakit::WriteSampleMeshes(data);
    ok &= datakit::WriteRigidMeshes(data);
    return ok ? 0 : 1;
}
