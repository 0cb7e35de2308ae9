// The placement record every network-synced game entity carries in its snapshots.
//
// The first field is a sticky flags byte: bits 0-1 the mode (0 world transform, 1 dynamic body with
// velocities, 2 attached to a network-synced parent), bits 2-3 the scale form (0 none: (1, 1, 1)
// within 0.01; 4 one uniform float; 8 three floats), bits 4-5 in mode 2 the bone form (0 bone index,
// 16 pending bone index, 32 pending bone name while the parent's model loads). Then, in mode 2, the
// parent's network id + 1 and the bone (VarUInt32, or the name as a zero-terminated text); the
// position as a ShortVec3 word (Delta64); the rotation as a 32-bit packed quaternion; the scale
// floats; in mode 1 the sleeping bit and both velocities as 48-bit ShortVec3ex words.
//
// A reader reads a record whole, so the stream and the baseline copy stay aligned, before it decides
// whether the values may be applied: a position that is not finite, a rotation that is not unit or a
// scale outside [1e-6, 1e6] rejects the record (counted and logged), and nothing of it is applied.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"
#include "Core/Text/String.h"
#include "Game/Entity/SnapshotContext.h"

class BitStreamDelta;
class EngineEntity;

enum EntityTransformFlags : u8 {
  kTransformModeWorld = 0,
  kTransformModeBody = 1,
  kTransformModeAttached = 2,
  kTransformModeMask = 3,
  kTransformScaleUniform = 4,
  kTransformScaleFull = 8,
  kTransformScaleMask = 12,
  kTransformBonePendingIndex = 16,
  kTransformBonePendingName = 32,
  kTransformBoneMask = 48,
};

// The longest pending bone name a record may carry.
constexpr u32 kTransformBoneNameMax = 255;

struct EntityTransformRecord {
  u8 flags = 0;
  u32 parentIdPlusOne = 0;  // mode 2: the parent's network id + 1
  i32 bone = 0;             // mode 2, bone forms 0 and 16 (-1: none)
  String boneName;          // mode 2, bone form 32
  Transform transform;      // world (modes 0, 1) or local to the parent's bone (mode 2)
  bool sleeping = false;    // mode 1
  Vec3 linearVelocity;      // mode 1
  Vec3 angularVelocity;     // mode 1

  u8 Mode() const { return flags & kTransformModeMask; }
};

// The state of a dynamic rigid body as the writer sends it in mode 1.
struct EntityBodyState {
  Transform transform;
  Vec3 linearVelocity;
  Vec3 angularVelocity;
  bool sleeping = false;
};

// The scale form bits for a scale: 0 within 0.01 of (1, 1, 1) on every axis, else 4 when the three
// components are equal and 8 otherwise.
u8 TransformScaleBits(const Vec3& scale);

// The record of the entity as it stands: mode 2 when its parent has a network id (with the pending
// bone while the parent's model loads), else mode 1 when `body` (its dynamic body, or null) is given,
// else mode 0.
EntityTransformRecord CaptureTransformRecord(const EngineEntity& entity, const EntityBodyState* body);

void WriteTransformRecord(BitStreamDelta& stream, const EntityTransformRecord& record);

enum class TransformRecordRead : u8 {
  Ok,
  Rejected,    // read whole, values outside the limits: apply nothing
  Unreadable,  // the stream failed or the flags name no known form: the stream is lost
};
// Reads one record into `record`; logs what was wrong and where (`where` names the entity).
TransformRecordRead ReadTransformRecord(BitStreamDelta& stream, EntityTransformRecord& record, const char* where);

// Applies an accepted record to a replica: a mode-2 record attaches the entity to its parent (or
// updates the bone and local transform when already attached; the pending bone while the parent's
// model loads), a record of another mode detaches it from a network-synced parent and places it. An
// entity whose main body is dynamic then sleeps with a sleeping record, or takes the received
// velocities and wakes. An entity without a dynamic body travels to the record's place when
// `continuous` (the snapshot follows the last one: a kinematic body is driven there) and jumps there
// otherwise. False, with an ERROR and the attachment kept, when the parent cannot be found.
bool ApplyTransformRecord(EngineEntity& entity, const EntityTransformRecord& record, const NetworkEntityLookup& lookup,
                          bool continuous = false);

// The state of the entity's main body when the simulation moves it (not static, not kinematic);
// false, `out` untouched, otherwise.
bool CaptureBodyState(const EngineEntity& entity, EntityBodyState& out);
// The entity's record as it stands, with its dynamic body's state (mode 1) when it has one.
void WriteEntityTransform(BitStreamDelta& stream, const EngineEntity& entity);
// Reads one record and applies it when its values are accepted; false only when the stream is lost.
bool ReadEntityTransform(BitStreamDelta& stream, EngineEntity& entity, const SnapshotContext& context);
