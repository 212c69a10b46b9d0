// What the render layer keeps for the whole process: the software rasterizer's shared state.
#pragma once

// The software rasterizer as a fresh process has it.
void ResetRenderState();
