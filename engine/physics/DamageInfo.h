// The damage a body has taken and the thresholds and multipliers that turn impacts and contacts
// into damage. The owner decides what reaching the maximum means.
#pragma once

class CDamageInfo {
public:
    virtual ~CDamageInfo() = default;

    // Called once the damage taken reaches the maximum; returns the damage kept.
    virtual float OnMaximumDamage() { return damageTaken; }

    float Fraction() const { return damageTaken * inverseMaximum; }

    float damageTaken = 0.0f;
    float maximumDamage = 100.0f;
    float impactThreshold = 256.0f;
    float reserved0 = 300.0f;
    float reserved1 = 4.0f;
    float impactMultiplier = 0.2f;
    float contactThreshold = 30000.0f;
    float contactMultiplier = 0.0001f;
    float inverseMaximum = 0.01f;
};
