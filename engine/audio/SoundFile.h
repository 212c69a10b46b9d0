// A loaded sound resource: it makes a new playing sound for each play.
#pragma once

#include <cstdint>

class ActiveSoundDesc;
class CActiveSound;
class CSoundMan;

class CSoundFile {
public:
    virtual ~CSoundFile() = default;
    // The sample data the file holds, or null.
    virtual const uint8_t* GetData() const = 0;
    // A new playing sound for the description (the file fills in its buffer and the manager
    // applies it), or null.
    virtual CActiveSound* CreateActiveSound(ActiveSoundDesc& desc, CSoundMan& manager) = 0;
    // Drops what the file holds for playing.
    virtual void ReleaseData() = 0;
};
