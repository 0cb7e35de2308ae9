// Timed effects on an entity (auras) and what they change about the damage it takes.
//
// An aura is an entity of its own (`AuraEntity`, completed by the spell system); the entity it affects
// carries an `AuraHolderComponent` with the handles of its auras. The holder decides whether a new
// aura may join (immunity, a veto, replacement of weaker auras of one spell), answers whether the
// entity has an aura of a kind, ends auras by kind, owner or mask, keeps the incoming damage factor of
// the vulnerability auras and damps repeated applications of a spell. Stale handles are skipped.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/ComponentStorages.h"

// Aura kinds with a meaning for the holder and the damage road.
enum : u32 {
  kAuraInvulnerable = 7,  // no damage; ends kind 11
  kAuraRadarVisible = 8,  // shown on every radar
  kAuraBlockedByInvulnerable = 11,
  kAuraVulnerability = 20,  // feeds the incoming damage factor
  kAuraRadarHidden = 26,
  kAuraOwnMark = 36,  // marks read by the damage multiplier
  kAuraAllyMark = 37,
};

struct AuraDef {
  u32 kind = 0;
  bool unconditional = false;
  bool exclusive = false;
  u32 removalMask = 0;
  f32 duration = 0.0f;
  f32 repeatWindow = 0.0f;  // > 0: repeated applications within it are damped
  bool hideEffect = false;  // the aura works but shows no overlay of its own
  // PROTECTION and ENGINE_BUFF: {speed, power, protection} per car class 1..3; ENGINE_BUFF's five
  // presentation values.
  f32 classValues[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  f32 engineBuff[5] = {1, 1, 1, 1, 1};
};

class AuraEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;

  // Remaining time; endless (duration <= 0) counts as +infinity.
  f64 Remaining(f64 now) const;
  // Ends the aura: leaves the holder of `target` (when it is held there) and leaves the level.
  virtual void End(EngineEntity* target);

  const AuraDef* m_auraDef = nullptr;
  u32 m_spellId = 0;
  EntityHandle m_auraOwner = kNoEntityHandle;
  u32 m_stacks = 1;
  f32 m_duration = 0.0f;  // <= 0: endless
  f64 m_endTime = 0.0;
  f32 m_value = 0.0f;
  f32 m_poolThreshold = 0.0f;
  f32 m_poolWeight = 0.0f;
  f32 m_perStackBonus = 0.0f;  // the mark auras' bonus per stack
  f32 m_param2 = 0.0f;        // the second per-stack value (m_value is the first)
  f32 m_param3 = 0.0f;        // the third value
  i32 m_targetKind = 0;       // the spell's target rule of the aura (0 self)
};

struct AuraHolderComponent {
  using AuraCallback = void (*)(AuraHolderComponent& holder, AuraEntity* aura, void* user);
  using AuraPredicate = bool (*)(AuraHolderComponent& holder, AuraEntity* aura, void* user);

  EngineEntity* entity = nullptr;
  AuraCallback onAuraAdded = nullptr;
  AuraCallback onAuraRemoved = nullptr;
  AuraPredicate canAcceptAura = nullptr;
  // An attached aura's stack count changed (the aura code tells every target's holder).
  AuraCallback onAuraStacksChanged = nullptr;
  void* callbackUser = nullptr;
  // While set, no new spell aura takes this entity as its holder (auras already held stay).
  bool refusesAuras = false;
  Vector<EntityHandle> auras;
  Vector<EntityHandle> attachedAuras;
  Vector<EntityHandle> spellList;
  f32 incomingDamageFactor = 1.0f;
  i32 pooledStacks = 0;
  i32 pooledSteps = 0;
  f64 repeatWindowEnd = 0.0;
  i32 repeatCount = 0;

  static AuraHolderComponent* Get(const EngineEntity* entity);
  static bool HasAura(const AuraHolderComponent* holder, u32 kind);
  bool HasAura(u32 kind) const { return HasAura(this, kind); }

  bool AddAura(AuraEntity* aura);
  void RemoveAura(AuraEntity* aura);
  void RemoveAurasOfKind(u32 kind);
  void RemoveAurasOfKindFrom(u32 kind, EngineEntity* auraOwner);
  void RemoveAurasByMask(u32 mask);
  void UpdateIncomingDamageFactor();
  f32 GetRepeatedDuration(const AuraDef& def) const;
  void NoteRepeat(const AuraDef& def);

  static u32 s_typeId;
  static ComponentKind s_kind;

 private:
  template <class Match>
  void EndMatching(Match match);
};
using AuraHolderComponentType = ComponentType<AuraHolderComponent, ComponentStorageKind::Pooled, 64>;

// The live aura a handle names, or null.
AuraEntity* ResolveAura(EntityHandle handle);
// factor(b): 1 + b for b >= 0, 1 / (1 - b) below.
inline f32 BonusFactor(f32 b) { return b >= 0.0f ? 1.0f + b : 1.0f / (1.0f - b); }
