/*
 * Clears the stored command line and resets the stopwatch's counter mode.
 */
#include "engine/core/CoreState.h"

#include "engine/core/CommandLine.h"
#include "engine/core/Stopwatch.h"

void ResetCoreState() {
    SetProcessCommandLine("");
    CStopwatch::ResetCounterMode();
}
