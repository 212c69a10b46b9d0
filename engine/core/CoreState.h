// What the core layer keeps for the whole process: the command line and how the stopwatch
// measures.
#pragma once

// An empty command line and a stopwatch that measures its counter again.
void ResetCoreState();
