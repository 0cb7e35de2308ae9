// The on-foot character's record in the entity snapshots, as plain values in stream order: the player
// slot + 1 (6 bits) and relationship group (7 bits); a sticky mode byte (1: no controller, the record
// ends; 2: a player's character; 4: a scale that is not unit); the frame input; the scale; collision push
// and dodge; the action state, its time, the walk limit, the wanted velocity (a 48-bit word, coded as a
// 64-bit delta), warming as a byte, the jetpack flag; the body's position (ShortVec3), the controller's
// velocity (ShortVec3ex) and yaw (u16); the radar level and reveal; for a player's character its health,
// sprint, stamina and radar list; then the weapon network ids + 1 after a sticky count (a changed
// list length could not be read against the baseline's) and the active slot.
//
// Packed fields stay packed in the record, so a record read back writes the same bits again. A reader
// reads a record whole before it judges the values, so the stream and its baseline copy stay aligned.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Game/Control/DvCharacterControlState.h"
#include "Game/Entity/RadarVision.h"

class BitStreamDelta;

enum DvCharacterNetMode : u8 {
  kCharacterNetNoController = 1,
  kCharacterNetPlayer = 2,
  kCharacterNetScaled = 4,
};

// More weapon slots than any character carries: a longer list is refused.
constexpr u32 kMaxCharacterNetWeapons = 8;

struct DvCharacterNetRecord {
  u32 playerIndexPlusOne = 0;
  u32 relationshipGroup = 0;
  u8 mode = kCharacterNetNoController;
  DvCharacterControlState control;
  f32 scale = 1.0f;
  Vec3 collisionPush;
  f32 collisionPushParam = 0.0f;
  Vec3 dodge;
  f32 dodgeTime = 0.0f;
  u8 actionState = 0;
  f32 actionTime = 0.0f;
  f32 walkSpeedLimit = 0.0f;
  u64 wantedVelocity = 0;  // ShortVec3ex word
  f32 warming = 0.0f;      // -1..1, as a byte on the wire
  bool jetpackActive = false;
  u64 position = 0;            // ShortVec3 word
  u64 velocity = 0;            // ShortVec3ex word
  u16 yaw = 0;                 // -pi..pi over 0..65535
  RadarVisionComponent radar;  // its level and reveal
  // A player's character only:
  f32 maxHealth = 0.0f;
  f32 health = 0.0f;
  bool sprinting = false;
  f32 stamina = 0.0f;
  RadarVisionList radarList;
  // Network id + 1 per slot, 0 for none; the list travels only when it is not empty.
  InlineVector<u32, 4> weaponIds;
  i32 activeWeapon = -1;

  bool HasController() const { return (mode & kCharacterNetNoController) == 0; }
  bool IsPlayer() const { return (mode & kCharacterNetPlayer) != 0; }
};

// Yaw in radians to its u16 and back.
u16 PackCharacterYaw(f32 yaw);
f32 UnpackCharacterYaw(u16 q);

// The writer takes a record whose floats are finite (the character clamps them when it captures).
void WriteCharacterNetRecord(BitStreamDelta& stream, const DvCharacterNetRecord& record);

enum class CharacterNetRead : u8 {
  Ok,
  Rejected,    // read whole, values outside the limits: apply nothing
  Unreadable,  // the stream failed or the record claims more than it may: the stream is lost
};
// Reads one record; logs what was wrong with `where` (the receiving character's name).
CharacterNetRead ReadCharacterNetRecord(BitStreamDelta& stream, DvCharacterNetRecord& record, const char* where);
