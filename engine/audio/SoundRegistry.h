// What the sound manager asks of the resource registry, which sits above it: the loaded sound
// files behind a resource index. The registry hands itself over at start-up.
#pragma once

#include <cstdint>

class CSoundRegistry {
public:
    // Registered files; indexes run from 0 below it.
    virtual int32_t Count() const = 0;
    virtual const char* GetFileName(int32_t index) const = 0;
    // A WAVE entry whose files are loaded: what unloading the sounds releases.
    virtual bool IsLoadedWave(int32_t index) const = 0;
    virtual int32_t GetVariantCount(int32_t index) = 0;
    // The sound files (CSoundFile) of an index, GetVariantCount of them.
    virtual void* const* GetVariants(int32_t index) = 0;
    virtual void Unload(int32_t index) = 0;

protected:
    ~CSoundRegistry() = default;
};
