#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Every suite runs headless; programs started by end-to-end tests get their own environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
