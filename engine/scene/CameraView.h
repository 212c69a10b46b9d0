// The camera view record lives with the maths types; scene code includes it from here.
#pragma once

#include "engine/runtime/CameraView.h"
