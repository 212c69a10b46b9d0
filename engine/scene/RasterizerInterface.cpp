/*
 * Holds a non-owning pointer to the current rasterizer and passes each new one on as cursor
 * surface.
 */
#include "engine/scene/RasterizerInterface.h"

namespace {
CRasterizerInterface* g_currentRasterizer = nullptr;
}

CRasterizerInterface* GetCurrentRasterizer() { return g_currentRasterizer; }
void SetCurrentRasterizer(CRasterizerInterface* rasterizer) {
    g_currentRasterizer = rasterizer;
    SetCurrentCursorSurface(rasterizer);
}
