#include "engine/scene/SceneState.h"

#include "engine/scene/DebugDraw.h"

void ResetSceneState() { SetDebugLineSink(nullptr); }
