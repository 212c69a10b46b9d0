// The in-game logic's own state, for tests that set a build view up or read what a tick left.
#pragma once

#include "game/play/GameLogic.h"
#include "tests/support/ProbeField.h"

#define GAME_LOGIC_PROBE(field) PROBE_FIELD(CGameLogic, field)

struct GameLogicProbe {
    GAME_LOGIC_PROBE(arrivalsStopped)
    GAME_LOGIC_PROBE(coinRecordingArmed)
    GAME_LOGIC_PROBE(debugAuthoring)
    GAME_LOGIC_PROBE(hoveredSquare)
    GAME_LOGIC_PROBE(introDone)
    GAME_LOGIC_PROBE(introRunning)
    GAME_LOGIC_PROBE(notYetTicked)
    GAME_LOGIC_PROBE(perspectiveMode)
};

#undef GAME_LOGIC_PROBE
