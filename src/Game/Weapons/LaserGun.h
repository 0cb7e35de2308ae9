// The laser gun: holding the trigger charges it over "speedup_time"; once charged it fires a beam from
// its first barrel toward the aim point, up to its range. While firing every think deals damage per
// second ("damage") times the frame time to the first thing the beam hits, heats targets that take
// calcination (applied every 0.5 s), breaks breakables up to "breakable_damage_level" and heats the
// weapon; shots are accounted at the fire interval. Releasing spins it down over "slowdown_time".
// Replicated: the beam state (3 bits); every side draws the beam and the barrel effects from it.
// Main thread only.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Weapons/Weapon.h"

enum LaserBeamState : u8 { kBeamIdle = 0, kBeamCharging = 1, kBeamCharged = 2, kBeamFiring = 3, kBeamDischarging = 4 };

// The charge step: up with the trigger (charged at 1), down without it (or while blocked).
struct LaserCharge {
  f32 charge = 0.0f;
  u8 state = kBeamIdle;
  void Step(bool trigger, f32 dt, f32 upTime, f32 downTime);
};
// The percent rule of a modifier m: 1 + m above 0, 1 / (1 - m) below.
f32 LaserPercent(f32 m);
// One think's damage: damage per second x dt x the breakable, car, perk, support and part factors and
// the damage modifier by the percent rule.
f32 LaserDamage(f32 damagePerSecond, f32 dt, f32 breakable, f32 car, f32 perk, f32 support, f32 part, f32 modifier);
// The beam's perk factor: a perk that buffs by its value (with the weapon's value counter above 0) or
// by its stacks (with stacks above 0) gives x = counter x its "perk_damage_mul", taken by the percent
// rule; any other perk, or none, 1.
f32 LaserPerkFactor(const PerkDef* perk, f32 value, i32 stacks);

class LaserGun : public Weapon {
 public:
  static ClassDescriptor s_class;
  static constexpr f64 kCalcinationPeriod = 0.5;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  f32 GetRemainingChargeFraction() const override { return m_charge.charge; }

  // The authority's step: charge, firing, the shot accounting, the beam's damage and the calcination.
  void UpdateFiring(f32 dt);
  // The beam from the muzzle toward the aim point, `range` long: its end (the first hit point) and the
  // first hit entity (null when it hits nothing). Every entity on the line, nearest first (at most the
  // multi-hit query's 32), is kept in BeamHits.
  EngineEntity* TraceBeam(Vec3& muzzle, Vec3& end);
  const Vector<TraceHit>& BeamHits() const { return m_beamHits; }
  // What a hit shows ("impact_type" set): a struck local player's rumble and pad feedback, and at the
  // fire interval the surface's impact effect of the impact type.
  void PlayHitEffects(const TraceHit& hit, const Vec3& dir, bool impactDue);
  // The impact type's "loop_particle_effect" of the surface the beam ends on, while a view sees the
  // point: standing on the surface's normal, or along the beam mirrored at it for a "ricochet"
  // sub-table; moved while the surface or the effect stays, made anew when both change, killed
  // without a hit, a surface or an effect.
  void UpdateSurfaceLoop(const TraceHit* hit, const Vec3& dir);
  void KillSurfaceLoop();
  EntityHandle SurfaceLoop() const { return m_surfaceLoop; }
  // The heat a target took: accumulated per target, applied every 0.5 s, dropped once it is gone.
  void AddCalcination(EngineEntity* target, f32 amount);
  void UpdateCalcination(f64 now);
  // The beam as every side sees it: while firing (and shown) the "beam_loop_effect" beam from the
  // muzzle to the first hit, removed otherwise.
  void UpdateBeam();
  // The "shot2_effect" kept on every barrel while firing, released otherwise.
  void UpdateShot2Effects();
  // Destroyed or detached: idle, uncharged, no beam or barrel effects, its loops stopped.
  void OnDestroyed(const DamageInfo& killingDamage) override;
  EntityHandle BeamEffect() const { return m_beamEffect; }
  EntityHandle Shot2Effect(u32 barrel) const {
    return barrel < m_shot2Effects.Size() ? m_shot2Effects[barrel] : kNoEntityHandle;
  }

  u8 BeamState() const { return m_charge.state; }
  f32 Charge() const { return m_charge.charge; }
  i32 BreakableLevel() const { return m_breakableLevel; }
  u32 CalcinationTargets() const { return m_calcination.Size(); }
  const Vec3& BeamEnd() const { return m_beamEnd; }

 private:
  struct CalcinationRecord {
    EntityHandle target = kNoEntityHandle;
    f64 next = 0.0;
    f32 amount = 0.0f;
  };
  LaserCharge m_charge;
  f32 m_damageTimer = 0.0f;
  u32 m_shotId = 0;  // the shot the beam's damage counts toward, one per fire interval
  i32 m_breakableLevel = 2;
  f32 m_calcinationRate = 0.0f;  // "calcination_rate", per second of beam
  Vec3 m_beamEnd;
  EntityHandle m_beamEffect = kNoEntityHandle;
  InlineVector<EntityHandle, kMaxFireBones> m_shot2Effects;  // one per barrel (a fresh gun's take no heap block)
  Vector<TraceHit> m_beamHits;
  u32 m_impactType = 0;  // "impact_type" (NameTable id), 0: no per-hit effects
  f64 m_nextImpact = 0.0;
  EntityHandle m_surfaceLoop = kNoEntityHandle;
  i32 m_surfaceIndex = -1;
  u32 m_surfaceEffect = 0;  // NameTable id
  void StopLoops();
  InlineVector<CalcinationRecord, 16> m_calcination;
};

LaserGun* AsLaserGun(EngineEntity* entity);
