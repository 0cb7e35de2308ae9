// `FootballGoal`: a trigger box in front of a gate model. Whatever has health and touches the box on
// the authority takes damage of its whole health, and the gate (an animated child, activity 7 raised,
// 8 lowered) drops for `drop_time` seconds before it rises again. A reset of the game's entities
// (entering the car editor) raises every gate at once. Replicas and the level editor make no box, so
// only the authority scores. Main thread only.
#pragma once
#include "Core/Math/Vector.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"

struct EntityDef;
struct PreservedAssetSet;
struct RigidObject;

class alignas(16) FootballGoal : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kActivityRaised = 7;
  static constexpr i32 kActivityLowered = 8;
  static constexpr i32 kBoxCollisionGroup = 4;
  static constexpr f32 kMinHalfExtent = 2.0f;  // metres, each axis
  // A body carrying this collision flag (a contact-callback object: shots, sensors) never scores.
  static constexpr i32 kIgnoredCollisionFlag = 8;
  static constexpr u32 kKillFlags = 0x201u;
  static constexpr u32 kBoundsColour = 0xFFFF00FFu;
  static constexpr u32 kBoxColour = 0xFFFF0000u;

  FootballGoal();
  ~FootballGoal() override;

  void DebugInfo(void* view) override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // With physics allowed: the base bodies, then (authority, outside the editor) the goal box, a static
  // trigger that reports contacts without pushing.
  void InitPhysics() override;
  void ReleasePhysics() override;
  void OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) override;
  void Think() override;
  void Remove() override;

  // The goal's answer to a contact with `other` on the box: damage of its whole health, and the gate
  // drops when it may.
  void Score(EngineEntity* other, const Vec3& direction);
  // The gate up at once and the drop timer stopped.
  void RaiseGate();
  // Every goal of the process raises its gate (the game entities' reset).
  static void ResetAll();

  // The base precache, then the gate model.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  static void PrecachePreview(PreservedAssetSet& set, const EntityDef& def);
  // A plain entity with the gate model, hung on the preview entity's root bone.
  static void SpawnPreview(EngineEntity& preview, const ScriptTable& definition, i32 stage);

  const Vec3& BoxMin() const { return m_boxMin; }
  const Vec3& BoxMax() const { return m_boxMax; }
  RigidObject* GoalBox() const { return m_goalBox; }
  EntityHandle Gate() const { return m_gate; }
  f64 DropTimer() const { return m_dropTimer; }
  f32 DropTime() const { return m_dropTime; }
  bool GateRequestedRaised() const { return m_gateRequested; }
  bool GateAppliedRaised() const { return m_gateApplied; }

  i32 m_listIndex = -1;

 private:
  void SetGateActivity(bool raised, bool immediate);
  bool PointInBox(const Vec3& world) const;

  RigidObject* m_goalBox = nullptr;
  EntityHandle m_gate = kNoEntityHandle;
  f64 m_dropTimer = 0.0;  // game time the gate rises again; 0: not running
  f32 m_dropTime = 0.0f;  // "drop_time", seconds; 0: the gate never drops
  bool m_gateRequested = true;
  bool m_gateApplied = true;
  Vec3 m_boxMin;
  Vec3 m_boxMax;

 public:
  using List = UnorderedObjectList<FootballGoal, &FootballGoal::m_listIndex>;
};
