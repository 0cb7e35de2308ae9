/*
 * Carries a character's state to and from the snapshot stream. The writer and the reader walk the
 * same fields in the same order by hand, so a field added, moved or resized on one side must
 * change on the other too. The mode byte near the front decides which later groups are present.
 * The reader fills the record as it goes, notes any value it objects to, and gives its verdict at
 * the end; a failed stream ends the reading early.
 */
#include "Game/Durnvale/Character/DvCharacterNetState.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Core/Math/Finite.h"

namespace {
constexpr f32 kPi = 3.14159265f;

}  // namespace

// Maps -pi..pi onto 0..65535, rounding to nearest: -pi gives 0, 0 gives 32767.5 + 0.5 = 32768, pi
// gives 65535. Angles outside the range are clamped, not wrapped. The test t > 0 is false for NaN,
// so NaN packs as 0.
u16 PackCharacterYaw(f32 yaw) {
  const f32 t = (yaw + kPi) / (2.0f * kPi);
  const f32 q = (t > 0.0f ? t : 0.0f) * 65535.0f + 0.5f;
  return q < 65535.0f ? static_cast<u16>(q) : u16(65535);
}

// One step is about 0.0001 radians, and no step falls exactly on zero: a yaw of 0 packs as 32768
// and comes back as roughly 0.00005.
f32 UnpackCharacterYaw(u16 q) { return static_cast<f32>(q) / 65535.0f * (2.0f * kPi) - kPi; }

void WriteCharacterNetRecord(BitStreamDelta& stream, const DvCharacterNetRecord& r) {
  // The masks cut a value to its field width, so an oversized one arrives as a different number:
  // slot value 64 would be read as 0.
  stream.WriteBits(r.playerIndexPlusOne & 63u, 6);
  stream.WriteBits(r.relationshipGroup & 127u, 7);
  stream.WriteU8Sticky(r.mode);
  if (!r.HasController()) return;
  r.control.Write(stream);
  if (r.mode & kCharacterNetScaled) stream.WriteFloat(r.scale);
  stream.WriteFloat(r.collisionPush.x);
  stream.WriteFloat(r.collisionPush.y);
  stream.WriteFloat(r.collisionPush.z);
  stream.WriteFloat(r.collisionPushParam);
  stream.WriteFloat(r.dodge.x);
  stream.WriteFloat(r.dodge.y);
  stream.WriteFloat(r.dodge.z);
  stream.WriteFloat(r.dodgeTime);
  stream.WriteU8(r.actionState);
  stream.WriteFloat(r.actionTime);
  stream.WriteFloat(r.walkSpeedLimit);
  stream.WriteDelta64(r.wantedVelocity);
  // Warming is kept in [-1, 1]; a value outside (or not a number) travels as the nearest end (0).
  const f32 w = IsFinite(r.warming) ? (r.warming < -1.0f ? -1.0f : (r.warming > 1.0f ? 1.0f : r.warming)) : 0.0f;
  stream.WriteUnitFloatU8(w);
  stream.WriteBool(r.jetpackActive);
  stream.WriteDelta64(r.position);
  stream.WriteDelta64(r.velocity);
  stream.WriteU16(r.yaw);
  r.radar.WriteNetState(stream);
  if (r.IsPlayer()) {
    // A temporary component lends its own wire format; only the two health values are copied in,
    // and the reader copies the same two back out.
    HealthComponent health;
    health.resists.maxHealth = r.maxHealth;
    health.resists.health = r.health;
    health.WriteNetState(stream);
    stream.WriteBool(r.sprinting);
    stream.WriteFloat(r.stamina);
    r.radarList.WriteNetState(stream);
  }
  const bool hasWeapons = !r.weaponIds.Empty();
  stream.WriteU8Sticky(hasWeapons ? 1 : 0);
  if (hasWeapons) {
    // The reader treats a longer list as a lost stream, so the writer must never send one.
    CORE_CHECK(r.weaponIds.Size() <= kMaxCharacterNetWeapons);
    // Sticky: the ids after a changed count cannot be read against the baseline's list.
    stream.WriteU8Sticky(static_cast<u8>(r.weaponIds.Size()));
    for (u32 i = 0; i < r.weaponIds.Size(); ++i) stream.WriteVarUInt32(r.weaponIds[i]);
  }
  stream.WriteUInt32(static_cast<u32>(r.activeWeapon));
}

// r is overwritten during the reading, so its contents may be used only when the result is Ok. If
// several values are refused, the log names the last one found.
CharacterNetRead ReadCharacterNetRecord(BitStreamDelta& stream, DvCharacterNetRecord& r, const char* where) {
  r.playerIndexPlusOne = stream.ReadBits(6);
  r.relationshipGroup = stream.ReadBits(7);
  r.mode = stream.ReadU8Sticky();
  // The mode selects the layout of what follows, so it must be known to be good before it is
  // tested.
  if (stream.failed) return CharacterNetRead::Unreadable;
  const char* refused = nullptr;
  // The three flags add up to 7. A mode of 8 has no controller bit set against it, so the record
  // is still read to its end before it is refused.
  if (r.mode > (kCharacterNetNoController | kCharacterNetPlayer | kCharacterNetScaled)) refused = "mode";
  if (r.playerIndexPlusOne > 32) refused = "player slot";
  if (r.relationshipGroup >= RelationshipTable::kGroupCount) refused = "relationship group";
  if (!r.HasController()) {
    if (!refused) return CharacterNetRead::Ok;
    CORE_LOG(LOG_ERROR, "DvCharacter '%s': net state refused (%s)", where, refused);
    return CharacterNetRead::Rejected;
  }
  {
    r.control.Read(stream);
    r.scale = (r.mode & kCharacterNetScaled) ? stream.ReadFloat() : 1.0f;
    r.collisionPush = stream.ReadVec3();
    r.collisionPushParam = stream.ReadFloat();
    r.dodge = stream.ReadVec3();
    r.dodgeTime = stream.ReadFloat();
    r.actionState = stream.ReadU8();
    r.actionTime = stream.ReadFloat();
    r.walkSpeedLimit = stream.ReadFloat();
    r.wantedVelocity = stream.Read64();
    r.warming = stream.ReadUnitFloatU8();
    r.jetpackActive = stream.ReadBool();
    r.position = stream.Read64();
    r.velocity = stream.Read64();
    r.yaw = stream.ReadU16();
    if (stream.failed) return CharacterNetRead::Unreadable;
    if (!r.radar.ReadNetState(stream)) return CharacterNetRead::Unreadable;
    if (r.IsPlayer()) {
      HealthComponent health;
      if (!health.ReadNetState(stream)) return CharacterNetRead::Unreadable;
      r.maxHealth = health.resists.maxHealth;
      r.health = health.resists.health;
      r.sprinting = stream.ReadBool();
      r.stamina = stream.ReadFloat();
      if (stream.failed || !r.radarList.ReadNetState(stream)) return CharacterNetRead::Unreadable;
    }
    if (!(std::isfinite(r.scale) && r.scale >= 1e-6f && r.scale <= 1e6f)) refused = "scale";
    if (!IsFinite(r.collisionPush) || !IsFinite(r.collisionPushParam) || !IsFinite(r.dodge) || !IsFinite(r.dodgeTime) ||
        !IsFinite(r.actionTime) || !IsFinite(r.walkSpeedLimit) || !IsFinite(r.stamina))
      refused = "non-finite value";
    if (r.actionState > kActionNone) refused = "action state";
    if (r.warming > 1.0f) r.warming = 1.0f;  // byte 255 is one step past the top
  }
  r.weaponIds.Clear();
  if (stream.ReadU8Sticky() != 0) {
    const u32 n = stream.ReadU8Sticky();
    if (stream.failed) return CharacterNetRead::Unreadable;
    // Rejected would not do here: the ids have not been consumed, so the position of whatever
    // follows is unknown.
    if (n > kMaxCharacterNetWeapons) {
      CORE_LOG(LOG_ERROR, "DvCharacter '%s': net state claims %u weapons, at most %u", where, n,
               kMaxCharacterNetWeapons);
      stream.failed = true;
      return CharacterNetRead::Unreadable;
    }
    for (u32 i = 0; i < n; ++i) r.weaponIds.PushBack(stream.ReadVarUInt32());
  }
  r.activeWeapon = static_cast<i32>(stream.ReadUInt32());
  if (stream.failed) return CharacterNetRead::Unreadable;
  // Passes -1 to 7; the bound is the fixed maximum, not the length of the list just read.
  if (r.activeWeapon < -1 || r.activeWeapon >= static_cast<i32>(kMaxCharacterNetWeapons)) refused = "active weapon";
  if (refused) {
    CORE_LOG(LOG_ERROR, "DvCharacter '%s': net state refused (%s)", where, refused);
    return CharacterNetRead::Rejected;
  }
  return CharacterNetRead::Ok;
}
