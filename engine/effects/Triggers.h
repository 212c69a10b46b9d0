// The trigger system: the session calls UpdateTriggers once per tick while it runs, and that is
// the only call that drives the triggers.
#pragma once

// Advances the trigger frame counter and evaluates every registered trigger that is due.
void UpdateTriggers();
