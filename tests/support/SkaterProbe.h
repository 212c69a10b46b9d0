// The skater's own state, for tests that set a skater up mid-ride or read what a step left behind.
#pragma once

#include "game/skaters/Skater.h"
#include "tests/support/ProbeField.h"

// Fills in CSkater as the class, so that each entry below names just a field. It is undefined
// again after the struct and does not reach the tests that include this header.
#define SKATER_PROBE(field) PROBE_FIELD(CSkater, field)

// To let tests at another field of the skater, add an entry here. The names go to the macro as
// written, so a field renamed in CSkater has to be renamed in this list too.
struct SkaterProbe {
    // Entries stand without semicolons, so each expansion has to be a complete declaration.
    SKATER_PROBE(activity)
    SKATER_PROBE(animationTime)
    SKATER_PROBE(activityTimer)
    SKATER_PROBE(airTime)
    SKATER_PROBE(backContact)
    SKATER_PROBE(blockedSteps)
    SKATER_PROBE(boardVariant)
    SKATER_PROBE(bodyVariant)
    SKATER_PROBE(boosterVector)
    SKATER_PROBE(cash)
    SKATER_PROBE(contactNormal)
    SKATER_PROBE(crashBackContact)
    SKATER_PROBE(crouchFlag)
    SKATER_PROBE(crouchStartTime)
    SKATER_PROBE(currentTrick)
    SKATER_PROBE(evicted)
    SKATER_PROBE(fallCheckTimer)
    SKATER_PROBE(flightTime)
    SKATER_PROBE(frontContact)
    SKATER_PROBE(grindFlag)
    SKATER_PROBE(grindNodes)
    SKATER_PROBE(grindSpeed)
    SKATER_PROBE(headVariant)
    SKATER_PROBE(landingBadness)
    SKATER_PROBE(lookAtPoint)
    SKATER_PROBE(meshChoice)
    SKATER_PROBE(movementMode)
    SKATER_PROBE(pathIndex)
    SKATER_PROBE(pathMode)
    SKATER_PROBE(playingMove)
    SKATER_PROBE(reservedNode)
    SKATER_PROBE(rollingSound)
    SKATER_PROBE(skatePickCooldown)
    SKATER_PROBE(stuckPoint)
    SKATER_PROBE(stuckTimer)
    SKATER_PROBE(targetKind)
    SKATER_PROBE(teleportedStep)
    SKATER_PROBE(throttle)
    SKATER_PROBE(timeInPark)
    SKATER_PROBE(timeSinceLanding)
    SKATER_PROBE(timeSinceShopping)
    SKATER_PROBE(trickKeys)
    SKATER_PROBE(turnInput)
};

#undef SKATER_PROBE
