// The first screen of the game, put at the bottom of the layer stack at start-up.
#pragma once

#include "engine/runtime/ActionLayer.h"

class CBoxShotLogic : public CUIActionLayer {
public:
    CBoxShotLogic() = default;
};
