// What game debugging's authoring keys share with the rest of the game: the placement cameras
// the challenge kinds make, and the authoring state that outlives a level.
#pragma once

#include <cstdint>
#include <functional>

class CObserverCam;

// Game debugging's placement cameras, made by the challenge kinds (the flag camera with its stored
// flags read); without a factory no combination makes one.
enum class PlacementCameraKind { Flag, Coin, Exhibition, Gem };
using PlacementCameraFactory = std::function<CObserverCam*(PlacementCameraKind)>;
void SetPlacementCameraFactory(PlacementCameraFactory factory);

// Game debugging's authoring state, shared by every level of the run.
struct DebugAuthoringState {
    bool coinRecording = false;
    int32_t nextCoinIndex = 0;
    int32_t recordingTicks = 0;
    float layoutCooldown = 0.0f;  // seconds until the next layout file may be saved or loaded
};
