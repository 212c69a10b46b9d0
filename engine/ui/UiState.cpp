/*
 * Resets process-wide hooks and records by calling the modules that hold them; no state lives
 * here.
 */
#include "engine/ui/UiState.h"

#include "engine/ui/Dib.h"
#include "engine/ui/PaletteBuilder.h"
#include "engine/ui/SectionDib.h"
#include "engine/ui/UIButton.h"

void ResetUiState() {
    SetUISoundSink(nullptr);
    SetDibMessageHandler({});
    ResetUnsupportedBltReports();
    ResetFixedColors();
}
