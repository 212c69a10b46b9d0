/*
 * Stores recorded runs as bytes, reads them back, and collects the records while a run is under
 * way. A recording begins with StartScriptRecording; the caller then ticks it, adds a path record
 * when Tick reports one due and move records as they happen, until TakeRecordedScript moves both
 * lists out and ends it. Write and Read must handle the fields in the same order, which differs
 * from the order in the structs.
 */
#include "game/skaters/MoveScript.h"

#include <utility>

#include "engine/core/DebugPrintf.h"
#include "engine/core/VectorBytes.h"
#include "game/skaters/MoveTable.h"
#include "platform/ByteStream.h"

namespace {

// The count ahead, refused when the rest of the bytes cannot hold that many records of the size.
bool ReadCount(platform::ByteReader& in, size_t recordBytes, const char* what, uint32_t& count) {
    count = in.U32();
    if (!in.Ok()) {
        DebugPrintf("CMoveScript: Script cut short before its %s records.\n", what);
        return false;
    }
    // Dividing the bytes left avoids the overflow that multiplying a huge count could cause, and
    // it happens before a vector is sized by the count. With 150 bytes left, 150 / 76 = 1, so a
    // count of 2 path records is refused.
    if (count > in.Remaining() / recordBytes) {
        DebugPrintf("CMoveScript: Script claims %u %s records, more than it holds.\n", count, what);
        in.Fail();
        return false;
    }
    return true;
}

}  // namespace

ScriptMoveRecord::ScriptMoveRecord(float atTime, uint32_t moveKind, const CXForm& at, uint8_t marker)
    : kind(moveKind), time(atTime), transform(at), endMarker(marker) {
    switch (moveKind) {
    case SCRIPT_MOVE_OLLIE:
        move = MOVE_OLLIE;
        // An ollie recorded at 2.0 seconds is therefore due at 2.1 on playback.
        offset = 0.1f;
        speed = 1.0f;
        break;
    case SCRIPT_MOVE_VERTICAL:
        move = -1;
        offset = 0.0f;
        speed = 0.5f;
        break;
    case SCRIPT_MOVE_GRIND:
        move = MOVE_RAIL_SLIDE;
        offset = 0.0f;
        speed = 1.0f;
        break;
    // Other kinds keep the member defaults: move -1, offset 0 and speed 1.
    default:
        break;
    }
}

void CMoveScript::Write(std::vector<uint8_t>& out) const {
    platform::ByteWriter w;
    w.U32(uint32_t(pathRecords.size()));
    // Four 4-byte values, 12 bytes of velocity and 48 of transform make the 76 of kStreamBytes; a
    // changed field needs that constant changed too, or ReadCount misjudges the room.
    for (const ScriptPathRecord& p : pathRecords) {
        w.F32(p.turnRate);
        w.U32(p.move);
        w.F32(p.animationTime);
        w.F32(p.time);
        WriteVector(w, p.velocity);
        WriteXForm(w, p.transform);
    }
    w.U32(uint32_t(moveRecords.size()));
    for (const ScriptMoveRecord& m : moveRecords) {
        w.F32(m.speed);
        w.U8(m.endMarker);
        w.I32(m.move);
        w.U32(m.kind);
        w.F32(m.time);
        w.F32(m.offset);
        WriteXForm(w, m.transform);
    }
    WriteXForm(w, startTransform);
    out.insert(out.end(), w.Buffer().begin(), w.Buffer().end());
}

bool CMoveScript::Read(platform::ByteReader& in) {
    uint32_t count = 0;
    if (!ReadCount(in, ScriptPathRecord::kStreamBytes, "path", count)) return false;
    // Records go into local vectors first, so a failure further on leaves the members untouched.
    std::vector<ScriptPathRecord> paths(count);
    for (ScriptPathRecord& p : paths) {
        p.turnRate = in.F32();
        p.move = in.U32();
        p.animationTime = in.F32();
        p.time = in.F32();
        p.velocity = ReadVector(in);
        p.transform = ReadXForm(in);
    }
    if (!ReadCount(in, ScriptMoveRecord::kStreamBytes, "move", count)) return false;
    std::vector<ScriptMoveRecord> moves(count);
    for (ScriptMoveRecord& m : moves) {
        m.speed = in.F32();
        m.endMarker = in.U8();
        m.move = in.I32();
        m.kind = in.U32();
        m.time = in.F32();
        m.offset = in.F32();
        m.transform = ReadXForm(in);
    }
    const CXForm start = ReadXForm(in);
    // Both counts were checked against the bytes left, so only the start transform can still run
    // out here.
    if (!in.Ok()) {
        DebugPrintf("CMoveScript: Script cut short before its start transform.\n");
        return false;
    }
    pathRecords = std::move(paths);
    moveRecords = std::move(moves);
    startTransform = start;
    return true;
}

void CScriptRecording::StartScriptRecording(float interval) {
    recordInterval = interval;
    recordClock = 0.0f;
    recording = 1;
    // Starting again in the middle of a recording discards what it had gathered.
    pathRecords.clear();
    moveRecords.clear();
}

bool CScriptRecording::TakeRecordedScript(std::vector<ScriptPathRecord>& paths, std::vector<ScriptMoveRecord>& moves) {
    if (!recording) return false;
    recording = 0;
    paths = std::move(pathRecords);
    moves = std::move(moveRecords);
    // A moved-from vector has no guaranteed content, so both are emptied explicitly.
    pathRecords.clear();
    moveRecords.clear();
    return true;
}

bool CScriptRecording::Tick(float dt) {
    if (!recording) return false;
    recordClock += dt;
    // The number of records sets the next due time: at an interval of 0.5, one record makes the
    // next due once the clock passes 0.5. If the caller adds none, this stays true on each tick;
    // after a long tick the records catch up one per tick.
    return float(pathRecords.size()) * recordInterval < recordClock;
}

void CScriptRecording::AddPathRecord(ScriptPathRecord record) {
    if (!recording) return;
    record.time = recordClock;
    pathRecords.push_back(record);
}

void CScriptRecording::AddMoveRecord(uint32_t kind, const CXForm& transform, uint8_t endMarker) {
    if (!recording) return;
    moveRecords.emplace_back(recordClock, kind, transform, endMarker);
}
