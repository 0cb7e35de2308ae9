// The module that casts up to two spells when activated ("spell", "spell2"): a repair module, a shock
// emitter, an aura generator. On top of the skill base it adds an optional cast delay (the clients see
// the start-delay presentation through the remote call "EmitStartDelayEffect"), uses counted by an
// ammunition store, periodic re-casts ("periodicCast", every "period_duration" seconds of the work
// period) and maintained auras ("maintaine_aura": the module stays active while the single-target
// auras it cast live; with "hold_to_cast" only while the group's fire input is held).
//
// Network state after the skill's: per maintained aura VarUInt network id + 1 (0 none); for its own
// ammunition u32 count, [u32 clip when it has one], then bit refilling, f32 progress, f32 duration
// shown; then bit maintaining. Casting and its state changes happen on the authoritative copy. Main
// thread only.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Weapons/AmmoStore.h"

class SpellSkill : public CarSkill {
 public:
  static ClassDescriptor s_class;
  SpellSkill();

  struct SpellSlot {
    const SpellDef* spell = nullptr;
    bool periodic = false;
  };

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void ReadPartParams(const SkillTimingArgs& args) override;
  // A refill of that share by `source` (none: a script or the rules), on a car only: the store is read
  // again with the car's ammunition.
  void RefillAmmo(f32 fraction, CarPart* source) override;

  bool IsActive() const override { return m_maintaining; }
  bool CanActivate() override;
  bool RequestActivation(bool pressed) override;
  CarSkillKind SkillKind() const override { return CarSkillKind::Spell; }
  bool IgnoresWorkPerk() const override { return m_hasPeriodicCast; }
  i32 GetAiActivationHint(const Car&) const override { return m_aiHint; }
  f32 GetAiOptimalDistance() const override { return m_aiOptimalDist; }
  f32 GetAiHintDelay() const override { return m_aiActivationDelay; }
  i32 GetAiHintCount() const override { return m_aiRequiredTargets; }

  // The largest of the periodic work left and the maintained auras' time left (unlimited: FLT_MAX).
  f32 GetWorkLeft() const override;
  i32 GetAmmo() const { return m_ammo.GetCount(); }
  bool HasAmmo() const { return m_ammo.HasAnyAmmo(); }
  bool UsesAmmo() const { return !m_ammo.IsUnlimited(); }

  // Uses one unit, starts the cooldown (unless maintaining), casts, starts the work period.
  void DoCast(EntityHandle car);
  void CastAll(EntityHandle car, bool periodicOnly);
  // The maintained auras go; the cooldown starts, with the deactivation presentation when asked.
  void StopMaintaining(bool playDeactivation);
  void OnMaintainedAuraRemoved();
  // The start-delay presentation here, then the remote call to every client.
  void SendStartDelay();
  // The module leaves its car: maintained auras end.
  void OnDetached() override;
  // "has_glow_effect": the part's glow value follows IsActive (written only when it changes).
  void UpdateGlow();
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  const InlineVector<SpellSlot, 2>& Spells() const { return m_spells; }
  bool IsMaintaining() const { return m_maintaining; }
  bool MaintainsAuras() const { return m_maintainAura; }
  EntityHandle MaintainedAura(u32 i) const { return i < m_maintained.Size() ? m_maintained[i] : kNoEntityHandle; }
  bool CastPending() const { return m_castPending; }

 private:
  InlineVector<SpellSlot, 2> m_spells;
  InlineVector<EntityHandle, 2> m_maintained;  // one per spell with maintaine_aura
  i32 m_aiHint = 0;
  f32 m_aiOptimalDist = 0.0f;
  f32 m_aiActivationDelay = 0.0f;
  i32 m_aiRequiredTargets = -1;
  bool m_holdToCast = false;
  bool m_parkingBrakeWhileCasting = false;
  bool m_maintainAura = false;
  bool m_maintaining = false;
  bool m_hasGlowEffect = false;
  bool m_hasPeriodicCast = false;
  AmmoStore m_ammo;
  f32 m_periodDuration = 10.0f;  // s
  f64 m_nextPeriodicCast = 0.0;
  f32 m_castDelay = 0.0f;  // s
  bool m_castPending = false;
  f64 m_castAt = 0.0;
};

SpellSkill* AsSpellSkill(EngineEntity* entity);

// The wire form of the remote call "EmitStartDelayEffect": u8 164, u32 the call name's hash, u32 the
// module's network id.
void WriteEmitStartDelayEffect(BitStream& message, u32 networkId);
