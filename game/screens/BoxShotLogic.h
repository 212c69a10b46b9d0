// The first screen of the game, put at the bottom of the layer stack at start-up.
#pragma once

#include "game/screens/SplashScreenLogic.h"

class CBoxShotLogic : public CSplashLayer {
protected:
    SplashDescription Description() const override;
    CGameActionLayer* CreateNext() const override;
    bool StartsAfterLoading() const override { return true; }
};
