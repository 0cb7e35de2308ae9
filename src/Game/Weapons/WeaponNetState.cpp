/*
 * Turns a weapon's replicated state and its single shots into bit streams and back. Neither format
 * carries field tags, so each reader must take the fields in the writer's order, and both ends
 * must agree on the layout or the recoil switch. Writers replace or clamp bad numbers before
 * sending. The state reader keeps the record's previous value for many fields that arrive unusable
 * and reports only a failed stream, while the shot reader turns down the whole record for a bad
 * period, recoil length, scale or position.
 */
#include "Game/Weapons/WeaponNetState.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"

namespace {
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// One bad component discards the whole vector, as a mix of real and replaced coordinates would
// point somewhere arbitrary.
Vec3 Safe(const Vec3& v) { return Finite(v) ? Vec3(v.x, v.y, v.z) : Vec3(0.0f, 0.0f, 0.0f); }

// Clamps v into [lo, hi] (NaN to lo) and tells whether it had to.
f32 Into(f32 v, f32 lo, f32 hi, bool& clamped) {
  // The negated test also catches NaN, which fails every comparison. NaN needs its own result
  // because std::clamp would hand it back unchanged.
  if (!(v >= lo && v <= hi)) {
    clamped = true;
    return std::isnan(v) ? lo : std::clamp(v, lo, hi);
  }
  return v;
}

}  // namespace

// Adding 0.5 rounds to nearest: 0.5 becomes 128. Only the lower end is guarded, so callers must
// clamp to 1 first or the result won't fit the byte.
u8 QuantiseFraction(f32 p) { return static_cast<u8>(std::max(p, 0.0f) * 255.0f + 0.5f); }
// Maps -360..360 onto 0..65535 in steps of about 0.011 degrees. Yaw 0 becomes 32768 and reads back
// as about 0.005, so don't compare for equality after a round trip.
u16 QuantiseYaw(f32 yaw) { return static_cast<u16>(std::max((yaw + 360.0f) / 720.0f, 0.0f) * 65535.0f + 0.5f); }
u16 QuantisePitch(f32 pitch) { return static_cast<u16>(std::max((pitch + 90.0f) / 180.0f, 0.0f) * 65535.0f + 0.5f); }
f32 DequantiseYaw(u16 v) { return static_cast<f32>(v) * 720.0f / 65535.0f - 360.0f; }
f32 DequantisePitch(u16 v) { return static_cast<f32>(v) * 180.0f / 65535.0f - 90.0f; }

void WriteWeaponNetRecord(const WeaponNetRecord& r, const WeaponNetLayout& layout, BitStreamDelta& s,
                          const char* defName) {
  bool clamped = false;
  s.WriteU8(r.projectileIndex);
  s.WriteU8(r.group);
  // Shifted by one so that -1, meaning none, wraps to 0 and takes the shortest encoding; the
  // reader subtracts it again.
  s.WriteVarUInt32(static_cast<u32>(r.stickyTarget) + 1u);
  if (layout.highlight) {
    s.WriteDelta64(ShortVec3::Pack(Safe(r.highlightStart)));
    s.WriteDelta64(ShortVec3::Pack(Safe(r.highlightEnd)));
    s.WriteFloat(r.highlightTime);
  }
  const u8 deployed = static_cast<u8>(std::min<u32>(r.deployedCount, kWeaponMaxDeployed));
  clamped |= deployed != r.deployedCount;
  s.WriteU8Sticky(deployed);
  for (u32 i = 0; i < deployed; ++i) s.WriteVarUInt32(static_cast<u32>(r.deployed[i]) + 1u);
  s.WriteUInt32(r.pendingReloads);
  if (layout.reloadOnDestruction) {
    s.WriteFloat(r.reloadTimer);
    s.WriteFloat(r.reloadEnd);
  }
  // Must go out before the optional groups: the reader decides from these bits which of them
  // follow.
  s.WriteU8Sticky(r.groupFlags & 7);
  if (layout.ownStore) {
    s.WriteUInt32(static_cast<u32>(r.ammoCount));
    if (layout.clipCapacity != 0) {
      s.WriteUInt32(r.clip);
      s.WriteBool(r.refilling);
      s.WriteFloat(r.refillProgress);
      s.WriteFloat(r.refillDuration);
    }
  }
  s.WriteU8(QuantiseFraction(Into(r.cooldown, 0.0f, 1.0f, clamped)));
  s.WriteFloat(r.activeBonus);
  s.WriteFloat(r.pendingBonus);
  s.WriteFloat(r.reloadDuration);
  s.WriteU8(QuantiseFraction(Into(r.reloadProgress, 0.0f, 1.0f, clamped)));
  if (r.groupFlags & kWeaponGroupOwner) {
    // Spread is scaled to a fraction first: 35 of 70 becomes 128, which reads back as about 35.1.
    s.WriteU8(QuantiseFraction(Into(r.spread, 0.0f, 70.0f, clamped) / 70.0f));
    s.WriteFloat(r.heat);
    s.WriteBool(r.overheated);
    s.WriteU8(r.fireBone);
  }
  if (r.groupFlags & kWeaponGroupAiAim) s.Write48(ShortVec3ex::Pack(Safe(r.aiAimPoint)));
  if (r.groupFlags & kWeaponGroupTurret) {
    s.WriteU16(QuantiseYaw(Into(r.yaw, -360.0f, 360.0f, clamped)));
    s.WriteU16(QuantisePitch(Into(r.pitch, -90.0f, 90.0f, clamped)));
  }
  if (clamped) {
    // Once per definition name pointer: the states that got here are local faults, not input.
    static const char* s_lastReported = nullptr;
    if (s_lastReported != defName) {
      s_lastReported = defName;
      CORE_LOG(LOG_ERROR, "Weapon '%s': state out of its wire range, clamped before sending", defName ? defName : "");
    }
  }
}

// Updates r in place, so after a false return it may hold a mix of old and new fields.
bool ReadWeaponNetRecord(WeaponNetRecord& r, const WeaponNetLayout& layout, BitStreamDelta& s) {
  const auto finiteOr = [](f32 v, f32 keep) { return std::isfinite(v) ? v : keep; };
  r.projectileIndex = s.ReadU8();
  r.group = s.ReadU8();
  r.stickyTarget = static_cast<i32>(s.ReadVarUInt32() - 1u);
  if (layout.highlight) {
    // All three values are read before any is tested; skipping a read for a bad value would shift
    // everything after it.
    const Vec3 a = ShortVec3::Unpack(s.Read64());
    const Vec3 b = ShortVec3::Unpack(s.Read64());
    const f32 t = s.ReadFloat();
    if (Finite(a)) r.highlightStart = a;
    if (Finite(b)) r.highlightEnd = b;
    r.highlightTime = finiteOr(t, r.highlightTime);
  }
  const u8 deployed = s.ReadU8Sticky();
  // At most four references are kept; the surplus is read so the stream stays aligned.
  r.deployedCount = static_cast<u8>(std::min<u32>(deployed, kWeaponMaxDeployed));
  // The failure test ends the loop early when the stream runs out, whatever count was read.
  for (u32 i = 0; i < deployed && !s.failed; ++i) {
    const i32 id = static_cast<i32>(s.ReadVarUInt32() - 1u);
    if (i < kWeaponMaxDeployed) r.deployed[i] = id;
  }
  r.pendingReloads = s.ReadUInt32();
  if (layout.reloadOnDestruction) {
    r.reloadTimer = finiteOr(s.ReadFloat(), r.reloadTimer);
    r.reloadEnd = finiteOr(s.ReadFloat(), r.reloadEnd);
  }
  r.groupFlags = s.ReadU8Sticky() & 7;
  if (layout.ownStore) {
    r.ammoCount = static_cast<i32>(s.ReadUInt32());
    if (layout.clipCapacity != 0) {
      // Limited to the capacity in the local layout, so a larger number on the wire can't overfill
      // the clip.
      r.clip = std::min(s.ReadUInt32(), layout.clipCapacity);
      r.refilling = s.ReadBool();
      const f32 p = s.ReadFloat(), d = s.ReadFloat();
      if (std::isfinite(p)) r.refillProgress = std::clamp(p, 0.0f, 1.0f);
      if (std::isfinite(d) && d >= 0.0f) r.refillDuration = d;
    }
  }
  r.cooldown = std::min(static_cast<f32>(s.ReadU8()) / 255.0f, 1.0f);
  r.activeBonus = finiteOr(s.ReadFloat(), r.activeBonus);
  r.pendingBonus = finiteOr(s.ReadFloat(), r.pendingBonus);
  const f32 reloadDuration = s.ReadFloat();
  if (std::isfinite(reloadDuration) && reloadDuration >= 0.0f) r.reloadDuration = reloadDuration;
  r.reloadProgress = std::min(static_cast<f32>(s.ReadU8()) / 255.0f, 1.0f);
  if (r.groupFlags & kWeaponGroupOwner) {
    r.spread = std::min(static_cast<f32>(s.ReadU8()) * 70.0f / 255.0f, 70.0f);
    const f32 heat = s.ReadFloat();
    if (std::isfinite(heat) && heat >= 0.0f) r.heat = heat;
    r.overheated = s.ReadBool();
    r.fireBone = s.ReadU8();
  }
  if (r.groupFlags & kWeaponGroupAiAim) {
    const Vec3 p = ShortVec3ex::Unpack(s.Read48());
    if (Finite(p)) r.aiAimPoint = p;
  }
  if (r.groupFlags & kWeaponGroupTurret) {
    r.yaw = DequantiseYaw(s.ReadU16());
    r.pitch = DequantisePitch(s.ReadU16());
  }
  // Values replaced or clamped on the way don't count as failure; only the stream's own state
  // does.
  return !s.failed;
}

void WriteWeaponShotRecord(const WeaponShotRecord& shot, bool withRecoil, BitStream& out) {
  out.WriteU8(shot.flags);
  out.WriteS8(shot.shotIndex);
  out.WriteS8(shot.burstSize);
  out.WriteU8(shot.projectileIndex);
  out.WriteFloat(std::isfinite(shot.period) ? shot.period : 0.0f);
  if (withRecoil) {
    const Vec3 r = Safe(shot.recoil);
    // Recoil travels as direction and length: (3, 0, 4) becomes (0.6, 0, 0.8) and 5. If the
    // squares overflow, the length is infinite and both go out as zero.
    const f32 length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    const Vec3 d = length > 0.0f && std::isfinite(length) ? Vec3(r.x / length, r.y / length, r.z / length)
                                                          : Vec3(0.0f, 0.0f, 0.0f);
    out.WriteUInt32(PackDirectionSpherical(d));
    out.WriteFloat(std::isfinite(length) ? length : 0.0f);
  }
  const u8 n = static_cast<u8>(std::min<u32>(shot.count, kWeaponMaxShotProjectiles));
  out.WriteU8(n);
  for (u32 i = 0; i < n; ++i) {
    const WeaponShotProjectile& p = shot.projectiles[i];
    out.WriteCompactIndex(p.networkId);
    out.Write64(ShortVec3::Pack(Safe(p.position)));
    out.WriteUInt32(PackQuaternion32(p.rotation));
    const f32 sc[3] = {p.scale.x, p.scale.y, p.scale.z};
    // The same limits the reader accepts. A scale outside them would make it reject the whole
    // shot, not just this projectile.
    for (f32 v : sc) out.WriteFloat(std::isfinite(v) ? std::clamp(v, 1e-6f, 1e6f) : 1.0f);
  }
  out.WriteU8(shot.fireBone);
  // The lowest bit goes first and bits above the twelfth are not sent; the reader's loop must use
  // the same count and order.
  for (u32 b = 0; b < 13; ++b) out.WriteBool(((shot.effectBits >> b) & 1u) != 0);
  out.WriteBool(shot.overcharge);
}

bool ReadWeaponShotRecord(BitStream& in, bool withRecoil, WeaponShotRecord& shot) {
  shot.flags = in.ReadU8Value();
  shot.shotIndex = in.ReadS8Value();
  shot.burstSize = in.ReadS8Value();
  shot.projectileIndex = in.ReadU8Value();
  shot.period = in.ReadFloat();
  // The stream is tested along with the value, since a number from a failed read means nothing.
  if (!in.m_allReadOk || !std::isfinite(shot.period) || shot.period < 0.0f) return false;
  shot.recoil = Vec3(0.0f, 0.0f, 0.0f);
  if (withRecoil) {
    const Vec3 d = UnpackDirectionSpherical(in.ReadUInt32Value());
    const f32 length = in.ReadFloat();
    if (!std::isfinite(length)) return false;
    shot.recoil = Vec3(d.x * length, d.y * length, d.z * length);
  }
  const u8 n = in.ReadU8Value();
  shot.count = static_cast<u8>(std::min<u32>(n, kWeaponMaxShotProjectiles));
  // Surplus projectiles are read to keep the stream aligned, but not stored. They are still
  // checked, so a bad one fails the record too.
  for (u32 i = 0; i < n && in.m_allReadOk; ++i) {
    WeaponShotProjectile p;
    p.networkId = in.ReadCompactIndex();
    p.position = ShortVec3::Unpack(in.Read64Value());
    p.rotation = UnpackQuaternion32(in.ReadUInt32Value());
    const f32 x = in.ReadFloat(), y = in.ReadFloat(), z = in.ReadFloat();
    // NaN fails both comparisons, so no separate test is needed.
    const auto scaleOk = [](f32 v) { return v >= 1e-6f && v <= 1e6f; };
    if (!scaleOk(x) || !scaleOk(y) || !scaleOk(z) || !Finite(p.position)) return false;
    p.scale = Vec3(x, y, z);
    if (i < kWeaponMaxShotProjectiles) shot.projectiles[i] = p;
  }
  shot.fireBone = in.ReadU8Value();
  // Cleared first because the loop only sets bits; a reused record would otherwise keep old ones.
  shot.effectBits = 0;
  for (u32 b = 0; b < 13; ++b)
    if (in.ReadBool()) shot.effectBits = static_cast<u16>(shot.effectBits | (1u << b));
  shot.overcharge = in.ReadBool();
  return in.m_allReadOk;
}
