// Loading a level into the freshly reset world behind the loading picture: terrain, sky, fog,
// lights, visibility, static vertex lights, the objects placed in the level meshes, the cameras
// and the catalogue.
#pragma once

#include <functional>
#include <string>

#include "engine/core/Vector3.h"
#include "engine/runtime/GameActionLayer.h"

class CMeshInstance;
class CResourceManager;
class CSkatePark;

// Where a loaded level's terrain box minimum lies.
inline const CVector3 kLevelCorner(1000.0f, 1000.0f, 1000.0f);
// Moves every level mesh so that the terrain's box minimum lies at kLevelCorner.
extern CVector3 LevelOffset;

class CLevelLoader : public CUIActionLayer {
public:
    CLevelLoader() = default;

    // A loader pushed as a layer closes itself at once.
    void Init(bool authoritative) override;
    // False, with the message shown, when the level has no terrain; the world then holds no
    // level and the caller goes back to the menu.
    bool LoadLevel();

    void ShowLoadingArt();
    void ShowProgress(int stage);
};

// The steps of a level load that other parts of the game reuse.
bool LoadTerrain();
void LoadSky();
void LoadTerrainIni();
void LoadLevelVisibility();
void LoadLevelVertexLights();
// Hides the instances whose mesh file is a checker board, and those below them.
void MarkCheckerMeshes(CMeshInstance* instance);

// The four cameras every level has, and one per camera path its meshes carry; camera 2 (the
// build camera) is active afterwards.
void CreateLevelCameras();
// The structure bodies the terrain meshes place.
void CreateTerrainStructures();
// The objects placed in the level meshes: path graphs, splines, the team's view.
void CreateLevelObjects();
void AddTeamStartPositions();

// What the layers above the park bring to a level: the textures the skaters draw with, loaded
// after the catalogue, and the in-game logic a started level runs under (made, added at the
// bottom of the layer stack and linked to the park). Without them a level goes without either.
using LevelTextureLoader = std::function<void(CResourceManager* registry)>;
void SetLevelTextureLoader(LevelTextureLoader loader);
using LevelPlayStarter = std::function<void(CSkatePark& park)>;
void SetLevelPlayStarter(LevelPlayStarter starter);

// Resets the world for the level of that terrain index, loads it and starts its in-game layer.
// False when the level could not be loaded (the world is then empty).
bool StartLevel(int32_t terrainIndex);
