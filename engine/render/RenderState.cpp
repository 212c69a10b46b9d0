/*
 * Passes the render layer's process-wide reset on to the software rasterizer.
 */
#include "engine/render/RenderState.h"

#include "engine/render/SoftwareRasterizer.h"

void ResetRenderState() { ResetSoftwareState(); }
