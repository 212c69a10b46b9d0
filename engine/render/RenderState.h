// What the render layer keeps for the whole process: the current rasterizer and the software
// rasterizer's shared state.
#pragma once

// No current rasterizer, and the software rasterizer as a fresh process has it.
void ResetRenderState();
