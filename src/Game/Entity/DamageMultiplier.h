// How strongly a target takes damage from a source: the armour factor, heat (calcination), the
// vulnerability of its auras, weak points and the rules' scale; and where damage goes instead when an
// entity forwards it to another.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;

// The heat state of an entity: its level moves from the current to the target value at the switch
// time of the direction of change. The positive part raises damage; the negative part shrinks armour
// and resistances.
struct CalcinationComponent {
  EngineEntity* entity = nullptr;
  f32 current = 0.0f;
  f32 target = 0.0f;  // the default level the current one falls back to
  f32 minimum = -1.0f;
  f32 maximum = 1.0f;
  bool frozen = false;
  bool changed = false;      // the state is to be sent again
  f64 switchTimeDown = 0.0;  // the target lies below the current value: the hold of the last increase
  f64 switchTimeUp = 0.0;    // the target lies above: the hold of the last decrease
  // Copies of the two parts that follow them at a bounded rate, for the effects.
  f32 smoothedCalcination = 0.0f;
  f32 smoothedDecalcination = 0.0f;

  f32 Level(f64 now) const;
  // The positive part of the level (heat) and the negative part as a positive number (cold).
  f32 GetCalcination(f64 now) const;
  f32 GetDecalcination(f64 now) const;
  // The smoothed copies move towards their parts by at most `maxStep` (never below 0).
  void SmoothCalcination(f32 maxStep, f64 now);
  void SmoothDecalcination(f32 maxStep, f64 now);
  // Raises (or lowers) the level by x hundredths of the full range from where it stands now, within
  // [minimum, maximum], held there for `holdSeconds` before it falls back. 0 and a value that is not
  // finite change nothing.
  void Add(f32 x, f32 holdSeconds, f64 now);
  // The bounds and the default: minimum within [-1, 1], maximum at least the minimum and at most 1,
  // the default between them; a level past its hold falls back to the new default.
  void SetRange(f32 defaultLevel, f32 minimumLevel, f32 maximumLevel, f64 now);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using CalcinationComponentType = ComponentType<CalcinationComponent, ComponentStorageKind::Pooled, 64>;

// The entity that takes an entity's damage in its place.
struct DamageRedirectComponent {
  EngineEntity* entity = nullptr;
  EntityHandle target = kNoEntityHandle;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using DamageRedirectComponentType = ComponentType<DamageRedirectComponent, ComponentStorageKind::Inline, 64>;

// Sends the entity's damage to `target` (null or the entity itself: no redirection). Refused (false,
// ERROR, nothing changed) for a target of another world and for one whose own redirection leads back.
bool SetRedirectDamage(EngineEntity* entity, EngineEntity* target);
// The live entity that takes the entity's damage, or null.
EngineEntity* GetRedirectDamageTarget(const EngineEntity* entity);

// 1 / (1 + c) for armour c > 0, else 1 - c.
inline f32 ArmorFactor(f32 c) { return c > 0.0f ? 1.0f / (1.0f + c) : 1.0f - c; }
// The armour factor of any entity for a flag word.
f32 GetEntityDamageFactor(const EngineEntity* entity, u32 flags);
