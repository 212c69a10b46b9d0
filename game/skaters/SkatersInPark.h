// What the skaters hand the park at start-up: their part of the park files and the thought
// bubbles' textures of a level.
#pragma once

void InstallSkatersInPark();
