/*
 * Runs the effects placed at a mesh's attach points: messages, sounds, sprites, smoke and particle
 * systems. On the build side, text descriptions are compiled to byte records and joined behind a
 * count; on the load side, a carrier walks those bytes, creates one object per record and owns it
 * until release. While running, the effects take their strength from one emission value, the
 * product of a trigger, the carrier's event value and a timed interval. Each record starts with
 * the same header, and the kind's own fields begin at byte 24. Attach and ParseDescription of a
 * kind must agree on these offsets.
 */
#include "engine/effects/AttachObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio/ActiveSound.h"
#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/StrPrefixNoCase.h"
#include "engine/core/Tokenizer.h"
#include "engine/effects/EffectsManager.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/effects/RecordBytes.h"
#include "engine/effects/Triggers.h"
#include "engine/physics/RigidCollisionBody.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/MessageManager.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/SessionManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "platform/Random.h"

namespace {

using recordbytes::Put;
using recordbytes::PutColor;

// Record offsets are not always multiples of the field's size (the sound record has a float at
// 34), so fields are read through this and not through a cast pointer.
template <class T>
T Field(const uint8_t* record, size_t offset) {
    return recordbytes::Get<T>(record, offset);
}

CColor ColorField(const uint8_t* record, size_t offset) { return recordbytes::GetColor(record, offset); }

// The string at offset, up to the end of what is available.
std::string StringField(const uint8_t* record, size_t offset, size_t available) {
    // An offset at or past the end gives an empty string. A string with no terminator is cut at
    // the end of the available bytes.
    if (offset >= available) return {};
    const char* s = reinterpret_cast<const char*>(record + offset);
    return std::string(s, strnlen(s, available - offset));
}

// Goes through a float, so 2.9 becomes 2, and whole numbers above 16,777,216 may not come through
// exactly.
int32_t ReadInt(const char* text, const char* key) { return int32_t(ReadTextFloat(text, key)); }

std::string ReadString(const char* text, const char* key) {
    // The null check matters because the loader calls ParseDescription with no source text just to
    // learn a record's length.
    const char* s = text ? ReadTextString(text, key) : nullptr;
    return s ? std::string(s) : std::string();
}

// The proxy mesh's vertices in the placement's frame: coordinate k along the placement's axis k.
CBoundingBox ProxyBoxInFrame(const ShadedMesh* proxy, const CXForm* frame) {
    CBoundingBox box;
    if (!proxy || proxy->vertices.empty()) return box;
    // No frame means identity, so the vertices are then measured along the proxy's own axes.
    const CXForm f = frame ? *frame : CXForm();
    bool first = true;
    for (const CVector3& v : proxy->vertices) {
        const CVector3 d = v - f.translation;
        // Same result as CXForm::InverseTransformPoint. With the frame at (10, 0, 0) and
        // unrotated, a vertex at (12, 1, 0) becomes (2, 1, 0).
        const CVector3 local(d.Dot(f.row[0]), d.Dot(f.row[1]), d.Dot(f.row[2]));
        // The first vertex sets both corners, so the default box does not become part of the
        // result.
        if (first) box = CBoundingBox(local, local);
        else box.GrowToPoint(local);
        first = false;
    }
    return box;
}

// Largest vertex distance, measured from the middle of the vertices' box or from the proxy's
// origin. Vertices at (10, 0, 0) and (14, 0, 0) give 2 about the centre and 14 about the origin.
// No proxy or no vertices gives 0.
float ProxyRadius(const ShadedMesh* proxy, bool aboutCentre) {
    if (!proxy || proxy->vertices.empty()) return 0.0f;
    CVector3 centre;
    if (aboutCentre) {
        CBoundingBox box(proxy->vertices[0], proxy->vertices[0]);
        for (const CVector3& v : proxy->vertices) box.GrowToPoint(v);
        centre = box.minimum + (box.maximum - box.minimum) * 0.5f;
    }
    float r = 0.0f;
    for (const CVector3& v : proxy->vertices) r = std::max(r, (v - centre).Length());
    return r;
}

CBoundingBox Cube(const CVector3& c, float half) {
    return CBoundingBox(c - CVector3(half, half, half), c + CVector3(half, half, half));
}

// t is not limited to 0..1, since a trigger value may exceed 1; the result is clamped instead.
// From 100 to 200, t = 1.5 gives 250 and t = 2 gives 255.
uint8_t LerpChannel(uint8_t a, uint8_t b, float t) {
    return uint8_t(std::clamp(int(a) + int((float(b) - float(a)) * t), 0, 255));
}

// Without an instance, a mesh or a valid point index the default position is returned, so callers
// need no check of their own. PointTransform falls back to the identity in the same way.
CVector3 PointPosition(CMeshInstance* instance, uint32_t attachPoint) {
    CVector3 at;
    if (instance && instance->mesh && attachPoint < instance->mesh->attachPoints.size())
        instance->GetAttachPointPosition(attachPoint, at);
    return at;
}

CXForm PointTransform(CMeshInstance* instance, uint32_t attachPoint) {
    CXForm t;
    if (instance && instance->mesh && attachPoint < instance->mesh->attachPoints.size())
        instance->GetAttachPointTransform(attachPoint, t);
    return t;
}

}  // namespace

// ---- Descriptions and emission -------------------------------------------------------------

AttachDescHeader AttachDescHeader::Read(const uint8_t* record) {
    // The layout shared by all kinds: three 32-bit integers at 0, 4 and 8, then three floats at
    // 12, 16 and 20, 24 bytes in all. Write must mirror it.
    AttachDescHeader h;
    h.triggerId = Field<int32_t>(record, 0);
    h.eventType = Field<int32_t>(record, 4);
    h.intervalType = Field<int32_t>(record, 8);
    for (int i = 0; i < 3; ++i) h.emitInterval[i] = Field<float>(record, 12 + 4 * size_t(i));
    return h;
}

void AttachDescHeader::Write(uint8_t* record) const {
    Put(record, 0, triggerId);
    Put(record, 4, eventType);
    Put(record, 8, intervalType);
    for (int i = 0; i < 3; ++i) Put(record, 12 + 4 * size_t(i), emitInterval[i]);
}

void ReadAttachCommonKeys(uint8_t* record, const char* text) {
    AttachDescHeader h;
    // The key triggerID wins over trigger when both are given. An id of 0 is stored as -1, the
    // value that Trigger() takes to mean no trigger.
    int32_t trigger = HasTextKey(text, "triggerID") ? ReadInt(text, "triggerID") : ReadInt(text, "trigger");
    h.triggerId = trigger == 0 ? -1 : trigger;
    h.eventType = HasTextKey(text, "eventType") ? ReadInt(text, "eventType") : 0;
    // Type 1 is constant emission, so a description without this key is not gated by time.
    h.intervalType = HasTextKey(text, "intervalType") ? ReadInt(text, "intervalType") : 1;
    if (HasTextKey(text, "emitInterval")) {
        const CVector3 v = ReadTextVector(text, "emitInterval");
        h.emitInterval[0] = v.x, h.emitInterval[1] = v.y, h.emitInterval[2] = v.z;
    }
    h.Write(record);
}

// The three numbers are the on time, the off time and a phase shift. Type 2 switches between 1 and
// 0; types 3 and 4 rise and fall in a triangle during the on time. With on 2, off 3 and no shift,
// time 5.5 lies 0.5 into the second period: type 2 gives 1 and type 3 gives 0.5. At time 8 both
// give 0. Types outside 1 to 4 give 0.
float EvaluateEmitInterval(const float interval[3], double time, int32_t intervalType) {
    if (intervalType == 1) return 1.0f;
    if (intervalType < 2 || intervalType > 4) return 0.0f;
    const double on = interval[0], period = double(interval[0]) + double(interval[1]);
    if (period <= 0.0) return 0.0f;
    double p = std::fmod(time + double(interval[2]), period);
    // fmod keeps the sign of its first argument, so a negative phase shift can leave a negative
    // remainder. With period 5, -1 becomes 4.
    if (p < 0.0) p += period;
    if (intervalType == 2) return p <= on ? 1.0f : 0.0f;
    // This return also keeps the division below from using a half of 0: with an on time of 0, p is
    // already at or past it.
    if (p >= on) return 0.0f;
    const double half = on * 0.5;
    return float(1.0 - std::fabs(p - half) / half);
}

// Multiplies the three factors; a null trigger or carrier counts as 1. Trigger 0.5, carrier 1 and
// interval 0.5 give 0.25. A factor that brings the product to 0 or below ends the calculation
// early, so the result can be negative and callers should test for values not above 0. Without a
// world the interval is taken at time 0.
float ComputeAttachEmission(const AttachDescHeader& desc, CGameWorld* world, CTrigger* trigger,
                            CAttachObjectCarrier* carrier) {
    float e = 1.0f;
    if (trigger) {
        e = trigger->value;
        if (e <= 0.0f) return e;
    }
    if (carrier) {
        e *= carrier->GetTriggerValue(uint32_t(desc.eventType));
        if (e <= 0.0f) return e;
    }
    return e * EvaluateEmitInterval(desc.emitInterval, world ? world->time : 0.0, desc.intervalType);
}

// The trigger is looked up by id when it is needed, so an effect never holds a trigger that
// left with its level, and effects made before the level's triggers still find them.
CTrigger* CAttachObject::Trigger() const { return header.triggerId == -1 ? nullptr : FindTriggerById(header.triggerId); }

float CAttachObject::Emission() const { return ComputeAttachEmission(header, GetCurrentWorld(), Trigger(), carrier); }

// Keeps the pointers as given and copies only the header, so the instance, the carrier and the
// bytes behind the record have to outlive the use made of them. A record shorter than the header
// leaves the header fields as they were.
void CAttachObject::Attach(CAttachObjectCarrier* c, CMeshInstance* i, uint32_t point, const uint8_t* r, size_t n) {
    carrier = c;
    instance = i;
    attachPoint = point;
    record = r;
    available = n;
    if (r && n >= AttachDescHeader::kBytes) header = AttachDescHeader::Read(r);
}

// Kind names match in any letter case. An unknown or null kind gives null, and the caller owns the
// object returned.
CAttachObject* CreateAttachObject(const char* kind) {
    if (!kind) return nullptr;
    if (StrEqualNoCase(kind, "text")) return new CTriggeredText;
    if (StrEqualNoCase(kind, "sound")) return new CTriggeredSound;
    if (StrEqualNoCase(kind, "sprite")) return new CAttachSprite;
    if (StrEqualNoCase(kind, "smoke")) return new CAttachSmoke;
    if (StrEqualNoCase(kind, "particlesystem")) return new CAttachParticleSystem;
    return nullptr;
}

// Walks the placement's data: a 32-bit count, then for each effect its zero-terminated kind name
// followed directly by its record. For a first effect of kind smoke, the name starts at byte 4 and
// the record at 4 + 6 = 10.
void LoadAttachEffects(CAttachObjectCarrier* carrier, CMeshInstance* instance, uint32_t attachPoint,
                       std::vector<CAttachObject*>& out) {
    if (!instance || !instance->mesh || attachPoint >= instance->mesh->attachPoints.size()) return;
    const std::vector<uint8_t>& data = instance->mesh->attachPoints[attachPoint].data;
    if (data.size() < 4) return;
    const uint32_t count = Field<uint32_t>(data.data(), 0);
    size_t at = 4;
    // Both limits are needed, since the stored count may be larger than the number of records the
    // data really holds.
    for (uint32_t i = 0; i < count && at < data.size(); ++i) {
        const char* word = reinterpret_cast<const char*>(data.data() + at);
        const size_t wordLength = strnlen(word, data.size() - at);
        // The name has no terminator before the end of the data, so no record can follow it.
        if (at + wordLength >= data.size()) break;
        CAttachObject* effect = CreateAttachObject(std::string(word, wordLength).c_str());
        // Records carry no length field, so the end of an unknown kind's record cannot be found
        // and the walk has to stop.
        if (!effect) break;
        const size_t start = at + wordLength + 1;
        const size_t available = data.size() - start;
        effect->Attach(carrier, instance, attachPoint, data.data() + start, available);
        // With null arguments ParseDescription writes nothing and returns the record's length.
        // Attach must come first, because text and sound take the length from the string it
        // loaded.
        const uint32_t length = effect->ParseDescription(nullptr, nullptr, nullptr, nullptr);
        // A record that would run past the data is not used, and nothing after it can be found.
        if (length > available || available < AttachDescHeader::kBytes) {
            DebugPrintf("Attach effect '%s' runs past its data; the rest of the placement is skipped.\n",
                        std::string(word, wordLength).c_str());
            delete effect;
            break;
        }
        // From here the list's holder owns the effect; a carrier deletes it in
        // ReleaseAttachObjects.
        out.push_back(effect);
        at = start + length;
    }
}

std::vector<uint8_t> CompileAttachEffect(const char* kind, const char* text, const ShadedMesh* proxy,
                                         const CXForm& proxyTransform) {
    CAttachObject* effect = CreateAttachObject(kind);
    if (!effect) return {};
    // The first pass only measures and the second fills a zeroed buffer of that size. Both get the
    // same text, so the lengths agree.
    const uint32_t length = effect->ParseDescription(nullptr, text, proxy, &proxyTransform);
    // The name goes in with its terminator, which LoadAttachEffects needs to find where the record
    // starts.
    std::vector<uint8_t> out(kind, kind + std::strlen(kind) + 1);
    std::vector<uint8_t> record(length, 0);
    effect->ParseDescription(record.data(), text, proxy, &proxyTransform);
    delete effect;
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

// Joins results of CompileAttachEffect in the order given. Leave out empty results (from an
// unknown kind), since they would be counted without adding a record.
std::vector<uint8_t> BuildAttachEffectData(const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> out(4);
    Put(out.data(), 0, uint32_t(entries.size()));
    for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

// ---- Text ----------------------------------------------------------------------------------

void CTriggeredText::Attach(CAttachObjectCarrier* c, CMeshInstance* i, uint32_t point, const uint8_t* r, size_t n) {
    CAttachObject::Attach(c, i, point, r, n);
    // A message has no place in the world, so the instance set by the base call is dropped.
    instance = nullptr;
    if (r && n >= kFixedBytes) {
        line = Field<int32_t>(r, 24);
        waitTime = Field<float>(r, 28);
        maxCount = Field<uint32_t>(r, 32);
        text = StringField(r, kFixedBytes, n);
    }
    showings = 0;
    waitTimer = 0.0f;
}

uint32_t CTriggeredText::ParseDescription(uint8_t* out, const char* source, const ShadedMesh*, const CXForm*) {
    std::string quoted;
    if (source) ReadTextQuotedString(source, "text", quoted);
    // Measuring pass: an attached effect reports the length of its loaded text, an unattached one
    // that of the source. The extra 1 is the terminator.
    if (!out) return kFixedBytes + uint32_t((record ? text : quoted).size()) + 1;
    ReadAttachCommonKeys(out, source);
    Put(out, 24, ReadInt(source, "region"));
    Put(out, 28, HasTextKey(source, "waitTime") ? ReadTextFloat(source, "waitTime") : 10.0f);
    Put(out, 32, HasTextKey(source, "maxCount") ? uint32_t(ReadInt(source, "maxCount")) : 1u);
    std::memcpy(out + kFixedBytes, quoted.c_str(), quoted.size() + 1);
    return kFixedBytes + uint32_t(quoted.size()) + 1;
}

// Shows the message, then waits waitTime before showing it again, up to maxCount times. With a
// wait of 10 and a count of 3, steady emission shows it at about 0, 10 and 20 seconds. The timer
// also runs down while nothing is emitted, so a later trigger need not wait again.
void CTriggeredText::Tick(float dt) {
    waitTimer -= dt;
    if (waitTimer > 0.0f || showings >= maxCount) return;
    if (Emission() <= 0.0f) return;
    CGameWorld* world = GetCurrentWorld();
    CSessionManager* session = world ? world->GetSessionManager() : nullptr;
    if (session && session->messagePanel) session->messagePanel->AddMessage(text.c_str(), line);
    // Counted even when there is no message panel to receive the text.
    ++showings;
    waitTimer = waitTime;
}

// ---- Sound ---------------------------------------------------------------------------------

void CTriggeredSound::Attach(CAttachObjectCarrier* c, CMeshInstance* i, uint32_t point, const uint8_t* r, size_t n) {
    CAttachObject::Attach(c, i, point, r, n);
    if (r && n >= kFixedBytes) {
        volume = Field<float>(r, 24);
        range = Field<float>(r, 28);
        looping = r[32];
        moving = r[33];
        playTime = Field<float>(r, 34);
        maxCount = Field<int32_t>(r, 38);
        fileName = StringField(r, kFixedBytes, n);
    }
    CGameWorld* world = GetCurrentWorld();
    // An empty name, or no world or resources, leaves the index at -1. Tick then goes through its
    // timing without playing anything.
    soundIndex = world && world->resources && !fileName.empty() ? world->resources->Register(fileName) : -1;
    if (soundIndex < 0) DebugPrintf("Sound File %s in attach effect not found!\n", fileName.c_str());
    handle = -1;
    plays = 0;
    // The value -1 marks the idle state in which Tick may start a play; from 0 upward it is the
    // time since the start.
    elapsed = -1.0f;
}

uint32_t CTriggeredSound::ParseDescription(uint8_t* out, const char* source, const ShadedMesh* proxy, const CXForm*) {
    const std::string name = ReadString(source, "filename");
    if (!out) return kFixedBytes + uint32_t((record ? fileName : name).size()) + 1;
    ReadAttachCommonKeys(out, source);
    float v = ReadTextFloat(source, "volume");
    // Volumes outside the range above 0 up to 1 are replaced by full volume, not clamped to the
    // nearer end.
    if (v <= 0.0f || v > 1.0f) v = 1.0f;
    Put(out, 24, v);
    // The range is the proxy's reach from its own origin. A range of 0 marks a sound without a
    // position, which Tick tests for.
    Put(out, 28, ReadTextBool(source, "positional") ? ProxyRadius(proxy, false) : 0.0f);
    out[32] = ReadTextBool(source, "looping") ? 1 : 0;
    out[33] = ReadTextBool(source, "moving") ? 1 : 0;
    // The default of -1 means no time limit, because Tick applies playTime only when it is above
    // 0.
    Put(out, 34, HasTextKey(source, "playTime") ? ReadTextFloat(source, "playTime") : -1.0f);
    Put(out, 38, HasTextKey(source, "maxCount") ? ReadInt(source, "maxCount") : -1);
    std::memcpy(out + kFixedBytes, name.c_str(), name.size() + 1);
    return kFixedBytes + uint32_t(name.size()) + 1;
}

// Goes back to idle, so Tick can start the sound again if plays remain and there is emission.
void CTriggeredSound::StopPlaying() {
    CGameWorld* world = GetCurrentWorld();
    if (handle != -1 && world && world->sound) world->sound->StopSound(handle);
    handle = -1;
    elapsed = -1.0f;
}

CTriggeredSound::~CTriggeredSound() {
    CGameWorld* world = GetCurrentWorld();
    // A looping sound would otherwise go on after the effect that controls it is gone.
    if (handle != -1 && world && world->sound) world->sound->StopSound(handle);
}

// Has two states, told apart by elapsed. When idle it waits for emission and starts a play; when
// running it enforces playTime, notices a sound that has ended and makes the volume follow the
// emission.
void CTriggeredSound::Tick(float dt) {
    CGameWorld* world = GetCurrentWorld();
    CSoundMan* sound = world ? world->sound : nullptr;
    if (!sound) return;
    if (elapsed == -1.0f) {
        // The default maxCount of -1 becomes 4,294,967,295 as unsigned, which in practice means no
        // limit.
        if (plays >= uint32_t(maxCount)) return;
        const float e = Emission() * volume;
        if (e <= 0.0f) return;
        elapsed = 0.0f;
        ++plays;
        // The play has been counted and the clock started by now, so a missing sound is not tried
        // again on each tick.
        if (soundIndex < 0) return;
        ActiveSoundDesc desc;
        desc.Reset();
        // Maps a level of 1 to 0, 0.5 to -5000 and 0 to -10000.
        desc.volume = int32_t(e * 10000.0f - 10000.0f);
        desc.volumeScale = 1.0f;
        desc.looping = looping != 0;
        desc.range = int32_t(range);
        desc.musicGroup = false;
        desc.paused = false;
        if (moving && instance) {
            // The transform is brought up to date first because its translation is read on the
            // next line as the starting position.
            instance->UpdateWorldTransform();
            position = instance->world.translation;
            desc.position = position;
            // Passes the address of the instance's translation, so the instance must stay in place
            // while the sound follows it.
            desc.SetFollowPosition(&instance->world.translation);
        } else if (range > 0.0f) {
            desc.position = PointPosition(instance, attachPoint);
        }
        handle = sound->PlaySoundDesc(soundIndex, desc, -1);
        return;
    }
    elapsed += dt;
    if (playTime > 0.0f && elapsed > playTime) {
        StopPlaying();
        return;
    }
    if (handle == -1) return;
    ActiveSoundDesc* desc = sound->GetSoundDesc(handle);
    if (!desc) {
        // Only the handle is cleared. elapsed stays at 0 or above, so an ended sound does not
        // restart on the next tick.
        handle = -1;
        return;
    }
    const float e = Emission() * volume;
    // Without a playTime, loss of emission ends the sound. With one, the sound is only turned down
    // to the lowest volume and goes on until its time is up.
    if (e == 0.0f && playTime <= 0.0f) {
        StopPlaying();
        return;
    }
    desc->volume = int32_t(e * 10000.0f - 10000.0f);
    sound->ModifySound(*desc);
}

// ---- Sprite --------------------------------------------------------------------------------

void CAttachSprite::Attach(CAttachObjectCarrier* c, CMeshInstance* i, uint32_t point, const uint8_t* r, size_t n) {
    CAttachObject::Attach(c, i, point, r, n);
    if (!r || n < kBytes) return;
    textureSlot = Field<uint32_t>(r, 24);
    halfWidth = Field<float>(r, 28);
    halfHeight = Field<float>(r, 32);
    offset = Field<float>(r, 36);
    colorOff = ColorField(r, 40);
    colorOn = ColorField(r, 44);
    orientType = Field<int32_t>(r, 48);
}

uint32_t CAttachSprite::ParseDescription(uint8_t* out, const char* source, const ShadedMesh* proxy,
                                         const CXForm* frame) {
    if (!out) return kBytes;
    ReadAttachCommonKeys(out, source);
    // The texture is taken from the material of the proxy's first face, or slot 0 when there are
    // no faces.
    const uint32_t slot = proxy && !proxy->faces.empty() ? proxy->faces[0].materialSlot : 0;
    const CBoundingBox box = ProxyBoxInFrame(proxy, frame);
    Put(out, 24, slot);
    // The sprite's size comes from the proxy's extent along the placement's axes 1 and 2, and its
    // offset from the farthest reach along axis 0. A box from (-1, -2, -3) to (0.5, 2, 3) gives
    // half width 2, half height 3 and offset 0.5.
    Put(out, 28, (box.maximum.y - box.minimum.y) * 0.5f);
    Put(out, 32, (box.maximum.z - box.minimum.z) * 0.5f);
    Put(out, 36, box.maximum.x);
    PutColor(out, 40, ReadTextColor(source, "colorOff"));
    PutColor(out, 44, ReadTextColor(source, "colorOn"));
    Put(out, 48, ReadInt(source, "orientType"));
    return kBytes;
}

CColor CAttachSprite::ColorAt(float e) const {
    CColor c;
    c.red = LerpChannel(colorOff.red, colorOn.red, e);
    c.green = LerpChannel(colorOff.green, colorOn.green, e);
    c.blue = LerpChannel(colorOff.blue, colorOn.blue, e);
    c.alpha = LerpChannel(colorOff.alpha, colorOn.alpha, e);
    return c;
}

// Draws only with positive emission and a colour that is not fully transparent. Type 0 is placed
// relative to the view, type 1 is a streak along the attach point's row 2, and type 2 is a quad
// lying in its rows 1 and 2. Other types draw nothing.
void CAttachSprite::Render(CRenderer* renderer) {
    if (!renderer) return;
    const float e = Emission();
    if (e <= 0.0f) return;
    const CColor color = ColorAt(e);
    if (color.alpha == 0) return;
    CTexture* texture = nullptr;
    if (instance && instance->mesh && textureSlot < instance->mesh->GetTextures().size()) {
        texture = instance->GetMaterialTexture(textureSlot);
        if (texture) texture->SetBlendMode(768, 0, 0, true);
    }
    const uint32_t argb = color.ToArgb();
    switch (orientType) {
        case 0: {
            CVector3 axis(1, 0, 0);
            // The sprite is moved by offset against the view's row 0; (1, 0, 0) is used when there
            // is no view.
            if (renderer->view) axis = renderer->view->row[0];
            const CVector3 p = PointPosition(instance, attachPoint) - axis * offset;
            renderer->DrawWorldQuad(p, CVector3(0, halfWidth, 0), CVector3(0, 0, -halfHeight), texture, argb);
            return;
        }
        case 1: {
            const CXForm t = PointTransform(instance, attachPoint);
            renderer->DrawMotionBlurStreak(t.translation + t.row[2] * halfHeight, t.translation - t.row[2] * halfHeight,
                                           halfWidth, texture, argb, argb);
            return;
        }
        case 2: {
            const CXForm t = PointTransform(instance, attachPoint);
            renderer->DrawStretchedQuad(t.translation, t.row[1] * halfWidth, t.row[2] * -halfHeight, texture, argb, 0,
                                        0, 1, 1);
            return;
        }
        default:
            return;
    }
}

CBoundingBox& CAttachSprite::GetBounds(CBoundingBox& out) {
    switch (orientType) {
        case 0:
            return out = Cube(PointPosition(instance, attachPoint), std::max(halfWidth, halfHeight));
        case 1: {
            const CXForm t = PointTransform(instance, attachPoint);
            // The streak is covered by two cubes of its half width, one around each end, merged
            // into one box.
            out = Cube(t.translation + t.row[2] * halfHeight, halfWidth);
            out.GrowToBox(Cube(t.translation - t.row[2] * halfHeight, halfWidth));
            return out;
        }
        case 2: {
            const CXForm t = PointTransform(instance, attachPoint);
            const CVector3 a = t.row[1] * halfWidth, b = t.row[2] * halfHeight;
            // Starts at one corner and grows to the other three, so the box fits the quad however
            // it is turned.
            out = CBoundingBox(t.translation + a + b, t.translation + a + b);
            out.GrowToPoint(t.translation + a - b);
            out.GrowToPoint(t.translation - a + b);
            out.GrowToPoint(t.translation - a - b);
            return out;
        }
        default:
            return out = CBoundingBox();
    }
}

// ---- Smoke ---------------------------------------------------------------------------------

void CAttachSmoke::Attach(CAttachObjectCarrier* c, CMeshInstance* i, uint32_t point, const uint8_t* r, size_t n) {
    CAttachObject::Attach(c, i, point, r, n);
    lastRenderTime = 0.0;
    if (!r || n < kBytes) return;
    smokeKind = Field<int32_t>(r, 24);
    frequency = Field<float>(r, 28);
    spread = Field<float>(r, 32);
    puffSize = Field<float>(r, 36);
    speed = Field<float>(r, 40);
    duration = Field<float>(r, 44);
    explosiveness = Field<float>(r, 48);
}

uint32_t CAttachSmoke::ParseDescription(uint8_t* out, const char* source, const ShadedMesh* proxy, const CXForm*) {
    if (!out) return kBytes;
    ReadAttachCommonKeys(out, source);
    Put(out, 24, ReadInt(source, "smoketype"));
    Put(out, 28, ReadTextFloat(source, "frequency"));
    Put(out, 32, ProxyRadius(proxy, true));
    Put(out, 36, ReadTextFloat(source, "smokesize"));
    Put(out, 40, ReadTextFloat(source, "velocity"));
    Put(out, 44, ReadTextFloat(source, "duration"));
    Put(out, 48, ReadTextFloat(source, "explosiveness"));
    return kBytes;
}

bool CAttachSmoke::ReleasesPuff(float e, float dt) const {
    // The unsigned cast turns negative kinds into large values, so one comparison rejects both
    // ends. Writing the emission test in negated form also rejects NaN.
    if (uint32_t(smokeKind) >= SmokeKind::Count || !(e > 0.0f)) return false;
    const int r = platform::rand();
    // The chance of a puff grows with the time step, which keeps the rate much the same at
    // different frame rates. Emission 0.5, frequency 10 and dt 0.05 give a chance of 0.25. At most
    // one puff comes from a call.
    return float(r) / 32767.0f < e * frequency * dt;
}

void CAttachSmoke::Render(CRenderer*) {
    CGameWorld* world = GetCurrentWorld();
    const double now = world ? world->time : 0.0;
    const float dt = float(now - lastRenderTime);
    // Updated before any early return, so time spent without emission does not pile up into one
    // large step when emission comes back.
    lastRenderTime = now;
    const float e = Emission();
    if (!ReleasesPuff(e, dt) || !world || !world->effects) return;
    const CXForm t = PointTransform(instance, attachPoint);
    CVector3 velocity = t.row[2] * speed;
    // Puffs take on the velocity of a carrier that is a rigid body. The cast gives null for other
    // carriers and for a null one.
    if (auto* body = dynamic_cast<CRigidCollisionBody*>(carrier)) velocity += body->state.linearVelocity;
    world->effects->smoke.AddPuff(uint32_t(smokeKind), t.translation, velocity, int32_t(explosiveness), duration,
                                  puffSize, speed, dynamic_cast<CBoundedObject*>(carrier));
}

CBoundingBox& CAttachSmoke::GetBounds(CBoundingBox& out) { return out = Cube(PointPosition(instance, attachPoint), spread); }

// ---- Particle system -----------------------------------------------------------------------

void CAttachParticleSystem::Attach(CAttachObjectCarrier* c, CMeshInstance* i, uint32_t point, const uint8_t* r,
                                   size_t n) {
    CAttachObject::Attach(c, i, point, r, n);
    if (r && n >= kBytes) {
        boundsRadius = Field<float>(r, 24);
        // The limit leaves room for the terminator in the name field. n - 28 cannot wrap, as the
        // size was checked above.
        systemName = StringField(r, 28, 28 + std::min<size_t>(kNameBytes - 1, n - 28));
    }
}

uint32_t CAttachParticleSystem::ParseDescription(uint8_t* out, const char* source, const ShadedMesh* proxy,
                                                 const CXForm*) {
    if (!out) return kBytes;
    ReadAttachCommonKeys(out, source);
    Put(out, 24, ProxyRadius(proxy, true));
    const std::string name = ReadString(source, "source").substr(0, kNameBytes - 1);
    // The record has a fixed size: the name is cut to leave at least one zero byte, and clearing
    // the field first supplies the terminator.
    std::memset(out + 28, 0, kNameBytes);
    std::memcpy(out + 28, name.data(), name.size());
    return kBytes;
}

CAttachParticleSystem::~CAttachParticleSystem() { delete system; }

// Creates the particle system on the first positive emission and keeps it from then on. While
// emission is 0 the system still updates with a rate scale of 0, so particles already released can
// live on.
void CAttachParticleSystem::Tick(float dt) {
    const float e = Emission();
    if (system) {
        // Emission coming back from 0 restarts the system's age, so anything timed by age plays
        // from the beginning.
        if (e > 0.0f && lastEmission == 0.0f) system->age = 0.0f;
        system->rateScale = e;
        system->Update(dt);
    } else if (e > 0.0f) {
        system = new CParticleSystem;
        CXForm local;
        if (instance && instance->mesh && attachPoint < instance->mesh->attachPoints.size())
            local = instance->mesh->attachPoints[attachPoint].xform;
        CXFormNode* node = instance ? instance->GetAttachPointNode(attachPoint) : nullptr;
        CreateParticleSystemByName(*system, systemName.c_str(), node, local, e);
    }
    lastEmission = e;
}

void CAttachParticleSystem::Render(CRenderer* renderer) {
    if (system) system->Render(renderer);
}

CBoundingBox& CAttachParticleSystem::GetBounds(CBoundingBox& out) {
    return out = Cube(PointPosition(instance, attachPoint), boundsRadius);
}

// ---- Carrier -------------------------------------------------------------------------------

CAttachObjectCarrier::~CAttachObjectCarrier() { ReleaseAttachObjects(); }

// Event type 0, the default in descriptions, is always on here; other types give 0, which silences
// effects that ask for them.
float CAttachObjectCarrier::GetTriggerValue(uint32_t eventType) { return eventType == 0 ? 1.0f : 0.0f; }

void CAttachObjectCarrier::AttachFromMeshProperty(CMeshInstance* instance, uint32_t attachPoint) {
    LoadAttachEffects(this, instance, attachPoint, attachObjects);
}

// Goes through the mesh's own effect placements and then, by recursion, those of attached
// instances, adding all of them to this carrier's list. Nothing is released first, so a second
// call would add the same effects again.
void CAttachObjectCarrier::AttachObjectsFromMesh(CMeshInstance* instance) {
    if (!instance || !instance->mesh) return;
    std::vector<uint32_t> points;
    instance->mesh->CollectAttachPoints(kAttachEffectPlacement, points);
    for (uint32_t p : points) AttachFromMeshProperty(instance, p);
    for (CMeshInstance::Attached& a : instance->attached) AttachObjectsFromMesh(a.instance);
}

void CAttachObjectCarrier::TickAttachObjects(float dt) {
    for (CAttachObject* a : attachObjects) a->Tick(dt);
}

void CAttachObjectCarrier::RenderAttachObjects(CRenderer* renderer) {
    for (CAttachObject* a : attachObjects) a->Render(renderer);
}

void CAttachObjectCarrier::ReleaseAttachObjects() {
    for (CAttachObject* a : attachObjects) delete a;
    // Emptying the list keeps a later release, such as the one in the destructor, from deleting
    // the same objects twice.
    attachObjects.clear();
}
