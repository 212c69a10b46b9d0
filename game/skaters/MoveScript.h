// A recorded skater run: where the skater was and how it moved at regular moments, and the moves
// it started (ollies, vertical launches, grinds). The monkey replays it, and the monkey challenge
// keeps it in its layout file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"

namespace platform {
class ByteReader;
}

// Kinds of recorded moves.
enum ScriptMoveKind : uint32_t {
    SCRIPT_MOVE_OLLIE = 2,
    SCRIPT_MOVE_VERTICAL = 3,
    SCRIPT_MOVE_GRIND = 4,
};

struct ScriptPathRecord {
    static constexpr size_t kStreamBytes = 76;

    float time = 0.0f;  // seconds since the recording started
    CXForm transform;
    CVector3 velocity;
    float turnRate = 0.0f;
    uint32_t move = 0;  // the move whose animation the mesh plays
    float animationTime = 0.0f;
};

struct ScriptMoveRecord {
    static constexpr size_t kStreamBytes = 69;

    ScriptMoveRecord() = default;
    // A move started now, with the move, offset and speed its kind gives.
    ScriptMoveRecord(float time, uint32_t kind, const CXForm& transform, uint8_t endMarker);

    int32_t move = -1;
    uint32_t kind = 0;
    float time = 0.0f;
    float offset = 0.0f;  // added to the time for the moment the move starts on playback
    CXForm transform;
    uint8_t endMarker = 0;  // 1 on the record that ends a grind
    float speed = 1.0f;
};

class CMoveScript {
public:
    static constexpr size_t kTransformBytes = 48;

    // Appends the script: u32 count and 76-byte path records, u32 count and 69-byte move
    // records, then the start transform.
    void Write(std::vector<uint8_t>& out) const;
    // Reads a script and advances the reader past it. Counts that the bytes cannot hold are
    // refused with a diagnostic; the reader fails and the script is left as it was.
    bool Read(platform::ByteReader& in);

    std::vector<ScriptPathRecord> pathRecords;
    std::vector<ScriptMoveRecord> moveRecords;
    CXForm startTransform;
};

// A skater's recording of its run: a path record on the first tick after every multiple of the
// interval, and a move record whenever it starts a move.
class CScriptRecording {
public:
    void StartScriptRecording(float interval);
    // Hands the records out and stops recording; without a recording in progress nothing
    // changes and false is given.
    bool TakeRecordedScript(std::vector<ScriptPathRecord>& paths, std::vector<ScriptMoveRecord>& moves);

    // Advances the record clock; true when a path record is due this tick.
    bool Tick(float dt);
    // Appends a path record stamped with the record clock.
    void AddPathRecord(ScriptPathRecord record);
    // Appends a move record started now, when recording.
    void AddMoveRecord(uint32_t kind, const CXForm& transform, uint8_t endMarker);

    bool IsRecording() const { return recording != 0; }

    std::vector<ScriptPathRecord> pathRecords;
    std::vector<ScriptMoveRecord> moveRecords;
    float recordClock = 0.0f;
    float recordInterval = 0.0f;
    uint8_t recording = 0;
};
