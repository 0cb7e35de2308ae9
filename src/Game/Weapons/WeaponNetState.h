// The weapon's wire forms: its snapshot record (through the delta stream) and the shot record that
// entity notification 0 carries. Both ends share the definition, which decides the optional fields
// (the layout). The writers clamp every value into its stated range before packing (a value out of
// range is logged once per definition), so a bad local state never traps; the readers bound every
// count against what the record may hold (the surplus is read and dropped), refuse non-finite values
// and report a failed stream. Any thread that owns the streams.
//
// Snapshot record, in order: projectile index u8; group u8; sticky target id + 1 var; [highlight start
// 64, end 64, time f32]; deployed count u8 sticky, each id + 1 var; pending reloads u32; [reload timer
// f32, end f32]; group flags u8 sticky (bit 0 owner, 1 turret angles, 2 AI aim); [own store: count u32,
// [clip u32, refilling bit, progress f32, duration f32]]; cooldown u8 = trunc(max(p,0)*255+0.5); active
// bonus f32; pending bonus f32; reload duration f32; reload progress u8 as cooldown; [owner: spread u8 =
// trunc(max(s/70,0)*255+0.5), heat f32, overheated bit, fire bone u8]; [AI aim: ShortVec3ex 48];
// [turret: yaw u16 = trunc(max((y+360)/720,0)*65535+0.5), pitch u16 = trunc(max((p+90)/180,0)*65535+0.5)].
//
// Shot record: flags u8, shot index s8, burst size s8, projectile index u8, period f32, [recoil:
// direction 32 (spherical), length f32], n u8, n x (compact id, ShortVec3 64, quaternion 32, 3 x f32
// scale), fire bone u8, 13 effect bits, overcharge bit.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"

class BitStream;
class BitStreamDelta;

constexpr u32 kWeaponMaxDeployed = 4;
constexpr u32 kWeaponMaxShotProjectiles = 64;

// What the definition decides of the snapshot record.
struct WeaponNetLayout {
  bool highlight = false;            // "ai_aim_highlight_duration" > 0
  bool reloadOnDestruction = false;  // "reload_on_destruction_deployed_entities"
  bool ownStore = true;              // the store holds the weapon's own ammunition (kind 5)
  u32 clipCapacity = 0;
};

struct WeaponNetRecord {
  u8 projectileIndex = 0;
  u8 group = 0;
  i32 stickyTarget = -1;  // network id, -1 none
  Vec3 highlightStart, highlightEnd;
  f32 highlightTime = 0.0f;
  u8 deployedCount = 0;
  i32 deployed[kWeaponMaxDeployed] = {-1, -1, -1, -1};
  u32 pendingReloads = 0;
  f32 reloadTimer = 0.0f, reloadEnd = 0.0f;
  u8 groupFlags = 0;
  i32 ammoCount = -1;
  u32 clip = 0;
  bool refilling = false;
  f32 refillProgress = 0.0f, refillDuration = 0.0f;
  f32 cooldown = 0.0f;  // remaining fraction 0..1
  f32 activeBonus = 0.0f, pendingBonus = 0.0f;
  f32 reloadDuration = 0.0f, reloadProgress = 0.0f;
  f32 spread = 0.0f;  // degrees 0..70
  f32 heat = 0.0f;
  bool overheated = false;
  u8 fireBone = 0;
  Vec3 aiAimPoint;
  f32 yaw = 0.0f, pitch = 0.0f;  // degrees, -360..360 and -90..90
};

enum : u8 { kWeaponGroupOwner = 1, kWeaponGroupTurret = 2, kWeaponGroupAiAim = 4 };

// `defName` names the definition in the one message a clamp logs.
void WriteWeaponNetRecord(const WeaponNetRecord& record, const WeaponNetLayout& layout, BitStreamDelta& stream,
                          const char* defName);
// Overwrites `record` with what arrived; false when the stream failed (the record keeps what was
// read and checked so far). Quantised values come back decoded.
bool ReadWeaponNetRecord(WeaponNetRecord& record, const WeaponNetLayout& layout, BitStreamDelta& stream);

// Quantisers of the record, shared with the tests and the bench.
u8 QuantiseFraction(f32 p);
u16 QuantiseYaw(f32 yaw);
u16 QuantisePitch(f32 pitch);
f32 DequantiseYaw(u16 v);
f32 DequantisePitch(u16 v);

struct WeaponShotProjectile {
  i32 networkId = -1;
  Vec3 position;
  Quat rotation;
  Vec3 scale = Vec3(1.0f, 1.0f, 1.0f);
};

struct WeaponShotRecord {
  u8 flags = 0;
  i8 shotIndex = 0;
  i8 burstSize = 1;
  u8 projectileIndex = 0;
  f32 period = 0.0f;
  Vec3 recoil;  // impulse; sent only when the weapon has a recoil impulse
  u8 count = 0;
  WeaponShotProjectile projectiles[kWeaponMaxShotProjectiles];
  u8 fireBone = 0;
  u16 effectBits = 0;  // the 13 effect members in wire order, bit 0 first
  bool overcharge = false;
};

void WriteWeaponShotRecord(const WeaponShotRecord& shot, bool withRecoil, BitStream& out);
// False on a short or invalid stream (a non-finite period or transform); projectiles past 64 are read
// and dropped.
bool ReadWeaponShotRecord(BitStream& in, bool withRecoil, WeaponShotRecord& shot);
