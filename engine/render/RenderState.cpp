#include "engine/render/RenderState.h"

#include "engine/render/RasterizerInterface.h"
#include "engine/render/SoftwareRasterizer.h"

void ResetRenderState() {
    SetCurrentRasterizer(nullptr);
    ResetSoftwareState();
}
