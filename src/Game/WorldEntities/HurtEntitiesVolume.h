// `HurtEntitiesVolume`: a trigger volume that damages and heats whatever is inside in ticks of 0.5 s,
// sparing friends of its relationship group. The authority tracks who is inside from the sensors'
// enter and leave calls; an entity that steps out keeps its pending tick, so leaving and coming back
// does not earn an extra hit. Replicas do nothing. Scripts switch a volume with `Activate`,
// `Deactivate` and `IsActive`; every game-entities reset gives it back the state of its level.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Game/GameEntity/UnorderedObjectList.h"
#include "Game/WorldEntities/TriggerVolume.h"

class HurtEntitiesVolume : public TriggerVolume {
 public:
  static ClassDescriptor s_class;
  static constexpr f64 kTickSeconds = 0.5;

  HurtEntitiesVolume();
  ~HurtEntitiesVolume() override;

  // "damage" (per second), "calcination" (per tick), "impact_type" (kept only), "start_disabled".
  bool SetAttribute(StringView name, StringView text) override;
  // The authority joins the reset list: the level's attributes arrive after the spawn, and every
  // reset of the game's entities reapplies them.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // Leaves the reset list.
  void Remove() override;
  void OnTriggerEnter(EngineEntity* other) override;
  void OnTriggerLeave(EngineEntity* other) override;
  void Think() override;

  // Switched on and thinking; what is tracked stays. Authority only (a replica logs and refuses).
  void Activate();
  // Switched off; both lists are forgotten. The next think stops thinking. Authority only.
  void Deactivate();
  bool IsActive() const { return !m_disabled; }
  // The level's state: `Deactivate` when "start_disabled", else `Activate`.
  void ApplyStartState();
  // The reset step of the game's entities: every volume in the reset list takes its start state.
  static void ApplyStartStates();
  bool InResetList() const { return m_inResetList; }
  // From a car's think: every volume that holds `position` owes the car one hit now.
  static void OweHitToCar(EngineEntity* car, const Vec3& position);

  struct Record {
    EntityHandle entity = kNoEntityHandle;
    f64 nextHit = 0.0;  // 0 in the left list: a hit is owed
  };
  const InlineVector<Record, 2>& Inside() const { return m_inside; }
  const InlineVector<Record, 2>& Left() const { return m_left; }
  bool Disabled() const { return m_disabled; }

  f32 m_damage = 0.0f;
  f32 m_calcination = 0.0f;
  i32 m_impactType = 0;
  bool m_startDisabled = false;

 private:
  void Hurt(const Record& record);

  bool m_disabled = false;
  bool m_inResetList = false;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<HurtEntitiesVolume, &HurtEntitiesVolume::m_listIndex>;

 private:
  InlineVector<Record, 2> m_inside;
  InlineVector<Record, 2> m_left;
};
