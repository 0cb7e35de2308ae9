// `EntitiesSquad`: AI-driven entities (mobs) grouped into one squad. Scripts spawn members from entity
// definitions around it, give the squad and its members behaviour trees, move the squad as a grid
// formation 10 units apart and ask for its members and their pooled health. The squad sits at the
// centre of its living members, remembers whoever hurts or kills one of them (unless a friend of its
// group) in its own enemy memory, and removes itself on the think after its last member died or left.
// On a replica it keeps no statistics, spawns nothing and takes no behaviour.
//
// Members are kept by handle in join order, each with its formation offset (relative to the squad's
// destination) and the maximum health it brought; a member removed by other means stays as a stale
// handle until "ExcludeRemovedMembers". Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/EntitiesSquadBehaviorController.h"

struct DamageInfo;
class ScriptTable;

class alignas(16) EntitiesSquad : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr f32 kFormationSpacing = 10.0f;

  struct Member {
    EntityHandle handle = kNoEntityHandle;
    Vec3 offset;           // in the formation, from the destination
    f32 maxHealth = 0.0f;  // what it added to the squad's maximum when it joined
  };

  EntitiesSquad();
  ~EntitiesSquad() override;
  EntitiesSquad(const EntitiesSquad&) = delete;
  EntitiesSquad& operator=(const EntitiesSquad&) = delete;

  // The base spawn, then the squad's own enemy memory (where the world keeps them).
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The statistics; the path of the squad's behaviour controller while it moves, and the formation
  // toward its next waypoint; then without a living member the squad removes itself.
  void Think() override;
  // Disbands (the members stay), drops its behaviour, then the base removal.
  void Remove() override;

  // The squad's tree by name with its settings (null: none); an empty name clears it (true). False on a
  // replica, without a scheduler or when no tree was made.
  bool SetBehavior(const char* name, const ScriptTable* settings);
  // False for null, a replica's call or an entity already in the squad.
  bool IncludeMember(EngineEntity* member);
  // False for null or an entity that is not a member.
  bool ExcludeMember(EngineEntity* member);
  // Drops the handles that no longer name a live entity.
  void ExcludeRemovedMembers();
  // Each table of the array: {def, count = 1, spawn_radius = 10, scale = 1, behavior = {name, settings}}.
  // Entries without a known definition are skipped, a member placement that is not finite is refused
  // (ERROR) and the member removed. False on a replica.
  bool SpawnMembers(const ScriptTable& entries);
  // Every live member leaves the squad and is removed.
  void RemoveMembers();
  // Every member leaves; the entities stay in the level.
  void Disband();
  // Lays out the grid around the destination (snapped to the navigation mesh where there is one) and
  // starts moving; false without members.
  bool MoveFormation(const Vec3& destination);
  // Stops moving and sets every offset to zero.
  void CancelMoving();
  // The living members (not removed, not dead), their health and their centre, where the squad is put.
  void UpdateStats();

  EngineEntity* GetTarget() const;
  void SetTarget(EntityHandle target) { m_target = target; }
  // The member's entity by index (null for a stale handle, a removed member or an index past the end).
  EngineEntity* GetMember(u32 index) const;
  const Member* FindMember(EntityHandle handle) const;
  u32 MemberCount() const { return m_members.Size(); }
  u32 LivingCount() const { return m_livingCount; }
  f32 Health() const { return m_health; }
  // What the members still present brought when they joined; it never falls below 0, however their
  // health changed meanwhile.
  f32 MaxHealth() const;
  bool IsMoving() const { return m_moving; }
  const Vec3& Destination() const { return m_destination; }
  const Vec3& Centre() const { return m_centre; }

 private:
  // The just appended member: the damage and kill listeners bound to the squad, and its maximum health.
  void AttachMember(Member& member, EngineEntity& entity);
  void DetachMember(EngineEntity& entity);
  u32 IndexOf(const EngineEntity* entity) const;
  static EngineEntity* Live(EntityHandle handle);
  static void OnMemberDamaged(EngineEntity* squad, EngineEntity* member, const DamageInfo& request, f32 damage);
  static void OnMemberKilled(EngineEntity* squad, EngineEntity* member, const DamageInfo& request, f32 damage);
  void AddThreat(const DamageInfo& request, f32 amount);
  // With "Game.EntitiesSquad.Ai.Draw" above 0: the controller's path as white lines.
  void DrawPath(const EntitiesSquadBehaviorController& controller) const;

  Vector<Member> m_members;
  EntityHandle m_target = kNoEntityHandle;
  f32 m_health = 0.0f;
  u32 m_livingCount = 0;
  Vec3 m_centre;
  Vec3 m_destination;
  bool m_moving = false;
};
