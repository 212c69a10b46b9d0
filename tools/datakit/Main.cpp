// datakit DATA_FOLDER: writes the sample data the game loads.
// datakit --update-tree FOLDER: writes a sample update server's tree.
#include <cstdio>
#include <string>

#include "tools/datakit/ShadingTables.h"
#include "tools/datakit/BuildScreens.h"
#include "tools/datakit/CareerBanks.h"
#include "tools/datakit/Catalogue.h"
#include "tools/datakit/ChallengeCourses.h"
#include "tools/datakit/ChallengeScreens.h"
#include "tools/datakit/RidingData.h"
#include "tools/datakit/LauncherBank.h"
#include "tools/datakit/LevelWeather.h"
#include "tools/datakit/Levels.h"
#include "tools/datakit/Meshes.h"
#include "tools/datakit/Particles.h"
#include "tools/datakit/Pickups.h"
#include "tools/datakit/PlayScreens.h"
#include "tools/datakit/ProfileScreens.h"
#include "tools/datakit/RigidMeshes.h"
#include "tools/datakit/SceneMeshes.h"
#include "tools/datakit/Skaters.h"
#include "tools/datakit/UiBanks.h"
#include "tools/datakit/UpdateTree.h"
#include "tools/datakit/VehicleMeshes.h"

// Runs one of two jobs chosen by the arguments: writing a sample update tree, or filling a data
// folder by calling each writer in turn. The writers share no objects here, only the folder path,
// and their results are gathered in one flag. The exit code is 0 when everything was written, 1
// when a writer failed and 2 when no argument was given.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--update-tree")
        return datakit::WriteUpdateTree(argv[2], datakit::SampleUpdateTree()) ? 0 : 1;
    if (argc < 2) {
        std::fprintf(stderr, "usage: datakit DATA_FOLDER | datakit --update-tree FOLDER\n");
        return 2;
    }
    const std::string data = argv[1];
    bool ok = datakit::WriteCursorBank(data);
    // The &= form, unlike &&, still calls the writer when ok is already false, so one failure does
    // not stop the later ones and a run can report several.
    ok &= datakit::WriteSplashBanks(data);
    ok &= datakit::WriteMainMenuBank(data);
    ok &= datakit::WriteCreditsBank(data);
    ok &= datakit::WritePlayScreenBanks(data);
    ok &= datakit::WriteProfileScreenBanks(data);
    ok &= datakit::WriteInterfaceSounds(data);
    // Textures made for these meshes pass their pixels to NoteTextureColours, so this has to run
    // in the same process as the shading tables and before them.
    ok &= datakit::WriteSampleMeshes(data);
    ok &= datakit::WriteSceneMeshes(data);
    ok &= datakit::WriteRigidMeshes(data);
    ok &= datakit::WriteVehicles(data);
    ok &= datakit::WriteCatalogue(data);
    ok &= datakit::WriteLauncherBank(data);
    ok &= datakit::WriteParkMusic(data);
    ok &= datakit::WriteLevelFolders(data);
    ok &= datakit::WriteLoadingArt(data);
    ok &= datakit::WriteChallengeScreens(data);
    // The exception to the rule above: the sounds are skipped when the banks fail, because &&
    // stops at the first false.
    ok &= datakit::WriteRidingBanks(data) && datakit::WriteRidingSounds(data);
    ok &= datakit::WriteBuildScreens(data);
    ok &= datakit::WriteStopSigns(data);
    ok &= datakit::WriteSkaters(data);
    ok &= datakit::WriteParticleSystems(data);
    ok &= datakit::WritePickups(data);
    ok &= datakit::WriteEffectsData(data);
    ok &= datakit::WriteChallengeCourses(data);
    ok &= datakit::WriteCareerData(data);
    // Last: the palette is chosen from every texture painted above.
    ok &= datakit::WriteShadingTables(data);
    return ok ? 0 : 1;
}
