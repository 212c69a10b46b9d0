// What the UI layer keeps for the whole process: the hooks the layers above install (button
// sounds, bitmap messages), the blits already reported unsupported and the palette's fixed
// colours.
#pragma once

// No hooks installed, nothing reported, the default fixed colours.
void ResetUiState();
