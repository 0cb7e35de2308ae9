// A spell's timed aura: an entity attached to its holder (the entity the spell was cast on, or the
// holder a position cast spawned) that gathers its targets around the holder by the aura's rule, joins
// their aura holder components (which list it for the parts that ask for a kind), ticks every period,
// and ends when its time is up, when it has too few targets, or with its holder.
//
// A cast creates it from the "SpellAuraEntity" definition and calls `Init`; a client's copy takes the
// record below and attaches itself on its first state. Diminishing: within one aura_diminish_time
// window of a holder the first aura lasts fully, the second half as long, a third is refused.
//
// Network state (delta-coded): u16 spell index, VarUInt holder network id + 1, VarUInt player index
// (all bits: none), u8 relationship group, f32 end time (server clock, 0 unlimited), [VarUInt stacks
// when max_stack > 1], then for single-target rules VarUInt first target id + 1, else a sticky u8
// count (at most 48) and VarUInt id + 1 per target. A client refuses a count above 48 (the stream
// fails) and logs a spell index outside its table without applying the state.
//
// Main thread only; state changes on the authoritative copy.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/AuraHolder.h"

struct SpellCastRequest;
class BitStream;
class BitStreamDelta;

class SpellAuraEntity : public AuraEntity {
 public:
  static ClassDescriptor s_class;
  SpellAuraEntity();

  // Server: the caster's group and player, the holder, the first targets (false: too few), the first
  // tick. False means the caller removes the entity.
  bool Init(const SpellCastRequest& request, BaseEntity& target, bool positionCast);
  // Takes the spell for the holder (diminished duration, hosted list, child of the holder); false for
  // a missing or going holder, one without a holder component, or a fully diminished aura.
  bool AttachToHolder(const SpellDef* spell, BaseEntity* holder);
  // The aura's name: the holder's (its definition's when it has none), the spell's, and the container's
  // first free number for that stem.
  void NameAfterHolder(const BaseEntity& holder);
  // Replaces the target set: leavers lose the aura, newcomers are asked to accept it.
  void SetTargets(const InlineVector<BaseEntity*, MAX_SPELL_TARGETS>& next);
  // The holder component dispels or displaces the aura from one entity; too few targets end it.
  void End(EngineEntity* target) override;
  void Think() override;
  void Remove() override;
  // The periodic work of the kinds the aura does itself.
  void Tick();
  // aura_fx on the aura (following the holder).
  void StartEffects();
  // period_holder_sound aside, period_fx on every target; on the server notification 0 asks the
  // clients to play them too.
  void PlayPeriodEffects();
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void OnStacksChanged(u32 before, u32 after);
  // The think's rarer steps: the target effects follow, the target list is searched again, a period ends.
  void UpdateTargetEffects();
  void RefillTargets(BaseEntity& holder);
  // The effects of a target leaving (`e` null when its handle no longer resolves).
  void TargetLeft(EntityHandle handle, EngineEntity* e);
  void PeriodElapsed();
  // PULL_TO_CASTER_PERIODIC over one physics step: every target but the caster moves toward it.
  void Pull(f32 dt);
  // The aura joins the physics pre-step list, where it pulls.
  void InitPhysics() override;
  void ReleasePhysics() override;
  void OnPrePhysicsUpdate(f32 dt, u32 step, u32 threads) override;
  BaseEntity* GetHolder() const;
  // A one_at_a_time aura's thinking sibling: another one_at_a_time aura of the same kind hosted by one of
  // this aura's targets (null when none, or when this aura is not one_at_a_time).
  SpellAuraEntity* FindOneAtATimeSibling() const;
  bool IsWaiting() const { return (m_stateFlags & ENTITY_THINK) == 0; }

  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // What every think reads comes first, right after the base's times: the spell, the holder, the
  // period and the target list with its first entries share one cache line.
  const SpellDef* m_spell = nullptr;
  EntityHandle m_holder = kNoEntityHandle;
  f32 m_periodLeft = 0.0f;
  InlineVector<EntityHandle, MAX_SPELL_TARGETS> m_targets;
  f32 m_range = 0.0f;
  u32 m_damageKind = 1;
  f32 m_damageScale = 1.0f;
  EntityHandle m_auraEffect = kNoEntityHandle;
  bool m_keepsHolder = false;  // a position cast's holder lives while it hosts its auras
  AuraDef m_def;  // the holder component's view of the spell's aura
  struct TargetEffect {
    EntityHandle target = kNoEntityHandle;
    EntityHandle effect = kNoEntityHandle;
  };
  InlineVector<TargetEffect, MAX_SPELL_TARGETS> m_targetEffects;  // aura_target_fx per target
};

SpellAuraEntity* AsSpellAura(EngineEntity* entity);

// DAMAGE_PERIODIC's amount for one tick: m·s·p, held so that the target keeps at least p2 of its
// maximum health when p2 > 0; 0 or less deals nothing.
f32 PeriodicDamageAmount(f32 multiplier, u32 stacks, f32 param, f32 param2, f32 health, f32 maxHealth);

// DAMAGE_PARTS_PERIODIC's amount for one part of health h: a share h·s·p·m of what it has, held so that
// the part keeps at least p2 of its maximum health; 0 or less deals nothing.
f32 PeriodicPartDamageAmount(f32 multiplier, u32 stacks, f32 param, f32 param2, f32 health, f32 maxHealth);

// The item tags of an entity as ignore_item_tags bits (unset: the part's item tag component).
struct SpellAuraItemTags {
  u64 (*tagsOf)(const EngineEntity& entity) = nullptr;
};
SpellAuraItemTags& GetSpellAuraItemTags();

// PULL_TO_CASTER_PERIODIC's velocity change for one target over a physics step `dt`: toward the caster
// by falloff x w x dt, with falloff = (1 - d / range)^fading_power and w = k x velocity_time +
// velocity_base + velocity_mass / mass (k the elapsed share of the aura's time). False (nothing to
// push) for a target on the caster (no direction), a range of 0 or less, a target past the range, one
// heavier than max_mass (when set) or a non-finite input.
bool PullVelocityDelta(const SpellAuraDef& aura, const Vec3& caster, const Vec3& target, f32 mass, f32 elapsedShare,
                       f32 dt, Vec3* delta);

// The game UI's hook for an aura that reached a new target (the UI installs it; none: nothing).
struct SpellAuraUiHooks {
  void (*auraApplied)(SpellAuraEntity& aura, BaseEntity& target) = nullptr;
};
SpellAuraUiHooks& GetSpellAuraUiHooks();

// What the pull asks of the physics: the mass of an entity's dynamic, non-kinematic body (false: no
// such body) and a velocity change of it. Unset, the entity's own main body answers; a character is
// pushed through its controller either way.
struct SpellAuraPhysics {
  bool (*dynamicMass)(EngineEntity& entity, f32* mass) = nullptr;
  void (*addVelocity)(EngineEntity& entity, const Vec3& delta) = nullptr;
};
SpellAuraPhysics& GetSpellAuraPhysics();
