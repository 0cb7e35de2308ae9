// Health and the one road all damage takes.
//
// `HealthComponent` holds an entity's health, maximum and resistances. `ApplyDamage` computes what the
// entity takes of a request (multiplier and armour, invulnerability, resistances, transmission,
// friendly fire, absorption), lowers health, books the damage (shot tracker, damage collector, assist
// tracker, listeners, combat log, rules), marks the entity dead when health runs out and returns the
// rest that passes on. A request may instead go whole to another entity (redirection); such chains
// stop after kMaxRedirectDepth steps. `DamageFeedbackComponent` carries the listeners of the damage an
// entity deals. Damage is applied only where the entity is authoritative. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/DamageInfo.h"

class BitStreamDelta;
class CVar;

struct HealInfo {
  EngineEntity* healer = nullptr;
  f32 amount = 0.0f;
  u8 flags = 0;  // bit 0: apply
};

// The block handed out by GetResists.
struct HealthResists {
  f32 armor = 0.0f;
  f32 directResist = 0.0f;
  f32 blastResist = 0.0f;
  f32 collisionResist = 0.0f;
  f32 flameResist = 0.0f;
  f32 energyResist = 0.0f;
  f32 frostResist = 0.0f;
  f32 sawResist = 0.0f;
  f32 damageTransmission = 0.0f;
  bool highResistant = false;
  f32 weakPointCoef = 1.0f;
  f32 health = 0.0f;
  f32 maxHealth = 0.0f;
  bool cannotDie = false;
  bool impenetrable = false;

  // The resistance of one kind bit (2..128); 0 for any other kind.
  f32 ResistOf(u32 kind) const;
};

struct HealthComponent {
  static constexpr u32 kMaxRedirectDepth = 3;

  EngineEntity* entity = nullptr;
  DamageListenerList damagedListeners;
  DamageListenerList diedListeners;
  bool reportToRules = false;
  HealthResists resists;

  f32 Health() const { return resists.health; }
  f32 MaxHealth() const { return resists.maxHealth; }

  void InitFromDef();
  f32 ApplyDamage(const DamageInfo& request);
  void PreviewDamage(const DamageInfo& request, f32* rest, f32* healthDamage);
  void Heal(const HealInfo& heal);
  f32 ScaleMaxHealth(f32 factor);
  // f32 maximum, then the health as u16 quantised against it.
  void WriteNetState(BitStreamDelta& stream) const;
  // A negative or non-finite maximum, or a failed read, fails the stream (logged) and keeps the health.
  bool ReadNetState(BitStreamDelta& stream);

  // Fills `result` (a copy of the request) without any effect.
  void ComputeDamage(const DamageInfo& request, DamageInfo& result) const;
  void ComputeDamageMultiplier(const DamageInfo& request, DamageInfo& result) const;

  // ---- the entity-level operations (a missing component gives the default) ----
  static f32 GetHealth(const EngineEntity* entity);
  static f32 GetMaxHealth(const EngineEntity* entity);
  static f32 GetHealthFraction(const EngineEntity* entity);
  static void SetMaxHealth(EngineEntity* entity, f32 value);
  static void SetHealth(EngineEntity* entity, f32 value);
  static HealthResists* GetResists(EngineEntity* entity);
  static f32 ApplyDamageToEntity(EngineEntity* entity, const DamageInfo& request);
  static void PreviewDamageToEntity(EngineEntity* entity, const DamageInfo& request, f32* rest, f32* healthDamage);
  static void HealEntity(EngineEntity* entity, const HealInfo& heal);
  static void Kill(EngineEntity* entity);

  static u32 s_typeId;
  static ComponentKind s_kind;

 private:
  void TakeDamage(DamageInfo& result);
};
using HealthComponentType = ComponentType<HealthComponent, ComponentStorageKind::Pooled, 512>;

struct DamageFeedbackComponent {
  EngineEntity* entity = nullptr;
  DamageListenerList damageDealtListeners;
  DamageListenerList killListeners;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using DamageFeedbackComponentType = ComponentType<DamageFeedbackComponent, ComponentStorageKind::Pooled, 512>;

// Which shots have hit: each shot counts at most one hit in its player's statistics, however many
// entities it damages. Filled by the weapons when they fire: `RegisterShot` hands out a fresh id (never
// 0) with the shot's expiry and counts the shot in its human shooter's weapon statistics.
class WeaponShotTracker {
 public:
  struct Entry {
    u32 shotId = 0;
    bool hit = false;
    f64 expiry = 0.0;  // game seconds
    u16 family = 0xFFFF;  // the shooter's family in the battle's tally (none: 0xFFFF)
  };
  static constexpr u32 kPlayerSlots = 32;
  // A shot is forgotten this long after its lifetime ends: a blast or a burning it left may still
  // report damage a moment after its projectile is gone.
  static constexpr f64 kSpentGrace = 5.0;
  static constexpr u32 kFirstSweep = 64;
  // A fresh id; the shot is kept for its lifetime (and the grace), and counted for a human shooter.
  static u32 RegisterShot(EngineEntity* shooter, f32 lifetime);
  // How many shots of a player slot dealt damage (a shot counts one hit however many entities it
  // damages), counted with or without battle rules; a slot outside 0..31 reads 0.
  static u32 PlayerHits(i32 slot);
  static void ClearPlayerHits();
  // The last id handed out (tests start the count elsewhere).
  static u32 LastShotId();
  static void SetLastShotId(u32 id);
  // A shot that never expires (kept until `Clear`).
  static void Add(u32 shotId);
  // Forgets every shot; the game logic's teardown calls it, as a new battle knows none.
  static void Clear();
  static u32 Count();
  static const Entry* Find(u32 shotId);
  static void OnDamage(const DamageInfo& result);
};

namespace HealthVariables {
// Friendly damage is multiplied by 1 minus this value.
extern CVar friendlyFireResist;
// Upper bound of a resistance or transmission after a bonus scaled it.
extern CVar fortifierMaxResist;
// Non-zero: every applied damage is logged.
extern CVar debugDamage;
}  // namespace HealthVariables
