// `HurtEntitiesBox`: an oriented box (the entity's own bounding box, placed like the entity) that
// every half second deals damage and calcination to each damageable entity inside that is no friend
// of its team. Legged cars report their feet (`AddContact`), so a box reaches a car whose body stays
// above it. An entity that steps out keeps its schedule for half a second, so stepping out and back
// earns no extra hit. Server only: client copies never think.
//
// Main thread only. Every live box is in the class list.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"

class HurtEntitiesBox : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr f64 kTickSeconds = 0.5;
  static constexpr u32 kPartsMask = 0x20000003u;  // the query's groups with "damage_in_parts"
  static constexpr u32 kCarsMask = 0x1010Bu;      // and without

  struct Record {
    u32 entity = 0xFFFFFFFFu;  // entity handle
    f64 nextTick = 0.0;        // game time; 0: hit at once
  };

  HurtEntitiesBox();
  ~HurtEntitiesBox() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The box query, then the schedule.
  void Think() override;
  // The schedule over the entities the query found this think (steps after the query).
  void TickWith(const u32* found, u32 count);

  // Server copy only: thinking on and enabled, or both lists emptied and disabled.
  void Activate();
  void Deactivate();
  bool IsActive() const { return !m_disabled; }
  // A leg's foot at `point` (a world position): every enabled box holding it tracks the car (or the
  // leg itself with "damage_in_parts").
  static void AddContact(EngineEntity* leg, const Vec3& point);
  // The reset of the game's entities: every server box back to its start state.
  static void ResetAll();
  // The rules' strength for every box: each value that is not 0 replaces the level's.
  static void OverrideStrength(f32 damage, f32 calcination);
  // The point in the box's frame lies within its half extents, faces included.
  bool Contains(const Vec3& point) const;

  const InlineVector<Record, 2>& Inside() const { return m_insideList; }
  const InlineVector<Record, 2>& Contacts() const { return m_contactList; }

  f32 m_damage = 0.0f;        // "damage_per_second"
  f32 m_calcination = 0.0f;   // "calcination", per tick
  bool m_startDisabled = false;  // "start_disabled"
  bool m_isDamageInParts = false;  // "damage_in_parts"
  i32 m_impactType = 0;       // "impact_type" (kept for the impact handling)

 private:
  void ApplyTick(u32 entity);
  bool ApplyCalcinationTree(EngineEntity* entity);

  InlineVector<Record, 2> m_insideList;
  InlineVector<Record, 2> m_contactList;
  bool m_disabled = false;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<HurtEntitiesBox, &HurtEntitiesBox::m_listIndex>;
};
