// Animation tracks of a mesh's track table and the per-node state that plays them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CNodeAnimController;

namespace AnimTrackType {
constexpr uint32_t MeshFrames = 0;
constexpr uint32_t Controller = 1;
constexpr uint32_t TextureFrames = 2;
constexpr uint32_t Marker = 3;
constexpr uint32_t Group = 4;
}  // namespace AnimTrackType

// One 100-byte record of a track table. A group is followed by its sub-tracks, a track by its
// markers; the last two fields place the record in its table so those neighbours can be found.
struct AnimTrack {
    static constexpr size_t kRecordBytes = 100;

    char name[68] = {};
    uint32_t type = 0;
    uint32_t wrapMode = 0;
    uint32_t firstFrame = 0;
    uint32_t frameCount = 0;
    float framesPerSecond = 0.0f;
    float length = 0.0f;
    float inverseLength = 0.0f;
    uint32_t extra = 0;  // group: sub-track count; marker: id; texture track: override slot

    uint32_t tableIndex = 0;
    uint32_t tableCount = 1;
    // The move of the skaters' move table that plays this track; -1 for none. Not in the file.
    int32_t moveNumber = -1;

    // The record n places after this one in its table, or null past the table's end.
    const AnimTrack* Neighbour(int64_t n) const {
        const int64_t at = int64_t(tableIndex) + n;
        return at >= 0 && at < int64_t(tableCount) ? this + n : nullptr;
    }
};

class AnimTrackTable {
public:
    // The blob of attach point 63: u32 count, then the records. False when it is cut short.
    bool Read(const uint8_t* blob, size_t size);
    const AnimTrack* FindByName(const char* name) const;
    AnimTrack* FindByName(const char* name) {
        return const_cast<AnimTrack*>(static_cast<const AnimTrackTable*>(this)->FindByName(name));
    }
    std::vector<AnimTrack> tracks;
};

const AnimTrack* FindAnimationTrackByType(const AnimTrack* track, uint32_t type, uint32_t n);
float WrapAnimationTime(const AnimTrack* track, float t, uint32_t mode);
float EvaluateTrackTime(const AnimTrack* track, float t);

class CNodeAnimState {
public:
    bool IsFinished() const { return time >= GetTrackDuration(); }
    float GetTrackDuration() const { return track ? track->length : 0.0f; }
    // 1.0 while the current time lies in the frames of the current track's marker with that id.
    float IsInMarker(uint32_t markerId) const;

    CNodeAnimController* controller = nullptr;  // not owned
    const AnimTrack* track = nullptr;
    float time = 0.0f;
    const AnimTrack* previousTrack = nullptr;
    float previousTime = 0.0f;
    float blendProgress = 0.0f;
    float inverseBlendTime = 0.0f;
    float speed = 1.0f;
};
