// The automatic gun (and flamethrower): while the trigger is held and the gun is able it fires one
// shot each time its interval runs out, cycling its barrels, at most one shot a think with the
// overshoot carried; its rate moves from the fire rate toward the second rate ("slow_fire_rate") as
// the heat ratio climbs from the lower bound to the upper one ("fire_rate_heat_min",
// "fire_rate_heat_max"). The flamethrower's stream effect holds for its hold time after firing starts
// and lingers 0.2 s after it stops, its length parameter following a ray cast at most every 0.2 s.
// Replicated: the firing flag and the refill progress (8 bits). Main thread only.
#pragma once
#include "Game/Weapons/Weapon.h"

// The rate (shots per minute) at heat ratio `heatRatio`: past the lower bound (when it is below the
// upper one) it moves linearly toward `secondRate`, held at the upper bound.
f32 AutoGunFireRate(f32 rate, f32 secondRate, f32 heatRatio, f32 lower, f32 upper);
// The frame a frame-controlled IDLE stands at: 0 while refilling, the spent part of the clip
// (capacity − shots left; 0 with none left), -1 (the clock runs it) for a gun without a clip.
i32 AutoGunIdleFrame(bool refilling, u32 clipCapacity, u32 shotsLeft);
// The firing loop's heat: how far the heat ratio lies between the fire rate's heat bounds, 0..1 (0 when
// overheated, below the lower bound or without a span).
f32 AutoGunLoopHeat(f32 heatRatio, f32 lower, f32 upper, bool overheated);
// The stream's perk variant: the gun's own N_IN_A_ROW perk while it runs; for a flamethrower also the
// car's FIRE_GOD perk while it runs or its LONG_RANGE perk while its flag is set.
bool AutoGunPerkVariant(bool flamethrower, const Weapon& gun, const Car* car, f64 now);
// The stream's length parameter: the ray's hit distance over its length, 1 without a hit.
f32 AutoGunStreamLength(bool hit, f32 distance, f32 rayLength);

class AutoGun : public Weapon {
 public:
  static ClassDescriptor s_class;
  static constexpr f64 kLinger = 0.2, kRayPeriod = 0.2;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  f32 UpdateFireInterval() override;
  // The weapon's own assets, then the stream effects ("shot2_effect", "perk_shot2_effect") when named.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  // Destroyed or detached: not firing, the timer cleared, its loops stopped and its stream effects gone.
  void OnDestroyed(const DamageInfo& killingDamage) override;
  // The firing step of one think (authority): trigger, ability, the timer and at most one shot, from
  // every barrel at once for a gun that launches from all barrels.
  void UpdateFiring(f32 dt);
  // The stream's timing step: hold time at a firing start, linger end at a flamethrower's stop.
  void UpdateStreamTiming(f64 now);
  // The stream effects of every barrel: made or restarted while firing, faded over the linger and
  // released once the hold time has passed; `rayParam` (below 0: no ray this think) is the length.
  void UpdateStreamEffects(f64 now, f32 rayParam);
  // The flamethrower's ray ahead of the first muzzle, at most every 0.2 s while firing or lingering;
  // the length parameter, or -1 when no ray was cast.
  f32 CastStreamRay(f64 now);
  EntityHandle StreamEffect(u32 barrel) const {
    return barrel < m_streamEffects.Size() ? m_streamEffects[barrel] : kNoEntityHandle;
  }
  // The gun's animation: a model with RELOAD and CLOSE animates its rotating clip (FIRE_LAST or
  // FORCE_REFILL with the clip loop, RELOAD while refilling, CLOSE timed to end with the refill, then
  // IDLE, a frame-controlled one showing the spent clip); without them a gun that locks on overheat
  // is CLOSE while overheated; else IDLE.
  void UpdateAnimation();
  // Seconds left of the clip refill (0 when not refilling).
  f32 RefillRemaining() const;
  bool IsControlLocked() const { return IsOverheated() && m_lockControlOnOverheat; }
  bool IsFlamethrower() const { return m_flamethrower; }
  f64 EffectHoldTime() const { return m_effectHoldTime; }
  f64 LingerEnd() const { return m_lingerEnd; }
  f32 RayLength() const { return m_rayLength; }
  f32 FireTimer() const { return m_fireTimer; }
  f32 HeatLower() const { return m_heatLower; }
  f32 HeatUpper() const { return m_heatUpper; }
  bool PerkVariant() const { return m_lastVariant; }

 private:
  bool Able();
  f32 m_heatLower = 0.0f, m_heatUpper = 0.0f;
  f32 m_shot2Time = 0.0f, m_perkShot2Time = 0.0f;
  u32 m_shot2Effect = 0, m_perkShot2Effect = 0;  // name ids
  f64 m_effectHoldTime = 0.0, m_lingerEnd = 0.0, m_nextRayTime = 0.0;
  f32 m_rayLength = 10.0f;
  bool m_wasFiring = false, m_lastVariant = false, m_shotTailPending = false;
  bool m_lockControlOnOverheat = false, m_flamethrower = false;
  bool m_effectVariant = false;            // the variant the barrel effects were made for
  // One per barrel, inside the gun as its barrels are: a respawned gun's first firing takes no block.
  InlineVector<EntityHandle, kMaxFireBones> m_streamEffects;
};

AutoGun* AsAutoGun(EngineEntity* entity);
