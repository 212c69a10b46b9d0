#include "engine/effects/Triggers.h"

void UpdateTriggers() {}
