#include <gtest/gtest.h>

#include <cstdlib>

#include "game/startup/GameStartup.h"

int main(int argc, char** argv) {
    // Every suite runs headless; programs started by end-to-end tests get their own environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The program's own start-up: the game's world, screens, classes and the effects layer.
    RegisterGameWithEngine();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
