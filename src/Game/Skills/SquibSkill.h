// A one-shot pyrotechnic part: pressing its weapon group makes it destroy itself, and its death shows
// the part's death-blast effect and sound without blast damage. A plain car part (no timer, no
// cooldown) in the modules' weapon group 5; its network state is the part's followed by the group as a
// delta-coded byte. Authoritative copy only for the self-destruction; main thread only.
#pragma once
#include "Game/Car/CarPart.h"

class SquibSkill : public CarPart {
 public:
  static ClassDescriptor s_class;
  SquibSkill();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The death-blast effect and sound only: no blast damage, no push.
  void EmitDeathBlow(Car& car, const DamageInfo& killingDamage) override;
  bool CanEmitDeathBlow() const override { return !m_deathBlowEmitted; }
  bool HasAmmo() const { return true; }
  // Self-destruction; true whatever happened.
  bool RequestActivation(bool pressed);
  // The part's whole health as damage of kind 2561 from its car; nothing for a part or car that is
  // gone or dead, or (logged) for an undamageable part.
  void Suicide();
};

SquibSkill* AsSquibSkill(EngineEntity* entity);
// A part's self-destruction: its whole health as damage of kind 2561 from its car; nothing for a part
// or car that is gone or dead, or (logged) for an undamageable part. True when the part is dead after
// it; a part that the damage left alive (a no-damage phase) is reported with a warning.
bool CarPartSuicide(CarPart& part);
