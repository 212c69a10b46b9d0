// The world's fog settings; off until a level sets them.
#pragma once

class CFogState {
public:
    bool enabled = false;
};
