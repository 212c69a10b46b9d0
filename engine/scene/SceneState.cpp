/*
 * Passing null to both setters undoes whatever rasterizer and sink were installed.
 */
#include "engine/scene/SceneState.h"

#include "engine/scene/DebugDraw.h"
#include "engine/scene/RasterizerInterface.h"

void ResetSceneState() {
    SetCurrentRasterizer(nullptr);
    SetDebugLineSink(nullptr);
}
