// A shooting gallery. `PracticeRange` is an animated stand with numbered mounting points
// ("fire_01", "fire_02", ...); at spawn the authority creates one `PracticeRangeTarget` per entry of
// the definition's "target_def" list and hangs it on its point, and on its first think the range and
// its targets get one fade distance so they fade together. A target takes hits until they add up to
// its knock-down damage, falls over, stays down for its knock-down time and stands up again; one that
// something drives into, that is obstructed at its "target" bone or that is killed blows up and goes.
// Clients get the targets by replication and follow the state byte they carry. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Text/String.h"
#include "Game/GameEntity/AnimatedEntity.h"

class BitStreamDelta;
struct EntityDef;
struct PreservedAssetSet;
struct BlowEffectParams;
struct DamageInfo;

class PracticeRange : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kWorkSoundChannel = 4;

  // Activity 1 looped, the work sound, and on the authority the targets.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The base's, then once the fade distance of the range and everything hung on it.
  void Think() override;
  void Remove() override;
  // The base entity's record, then the progress of the playing activity (16 bits), read back through
  // the activity reader.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // "target_def": a list (elements 1, 2, ... up to the first that is not a string) or one string.
  // False when it names nothing.
  static bool ReadTargetDefs(const ScriptTable& definition, Vector<String>& out);
  // What loading its definition precaches: the game entity's keys, then each target definition once
  // (by name, in sorted order) through its own class's routine and with its death effects.
  static void CollectDefResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // The box of the range (scaled) and its direct children in the range's frame, and the distance it
  // fades at: max(32, half its diagonal / the important-group percentage).
  Aabb Bounds() const;
  f32 FadeDistance() const;
  bool BoundsDone() const { return m_boundsDone; }

  // Outside a battle (class hooks of the part previews and the garage editor):
  // the preview entity gets its targets by name hung at "fire_01", ... and, when the definition has
  // both "preview_bbox_min" and "preview_bbox_max", those as its local box;
  static void SpawnPreview(EngineEntity& entity, const ScriptTable& definition, i32 stage);
  // a preview loads each distinct target definition's model and what that definition precaches;
  static void PrecachePreview(PreservedAssetSet& set, const EntityDef& def);
  // the editor's placement body: the box "editor_bbox_min" to "editor_bbox_max" when both are given,
  // else the listed targets' shapes at their mounting points with the stand posed in activity 1.
  static bool EditorBounds(EngineEntity& entity, const EntityDef& def);

 private:
  bool m_boundsDone = false;
};

// A preview's entity of the named definition (which must be an animated entity's) in `world`; null
// when the definition is missing or creation fails.
EngineEntity* SpawnPreviewEntity(u32 defName, EntityWorld& world, u32 layerMask, const Transform& placement);

class PracticeRangeTarget : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  enum TargetState : i32 { kNone = 0, kStanding = 1, kStandingUp = 2, kDown = 3 };
  static constexpr f64 kObstructionInterval = 0.25;

  // Damage and death hooks; on the authority the knock-down values and standing; the work sound.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The definition's solid, every body switched to a sensor: the target never pushes anything.
  void InitPhysics() override;
  // Anything outside collision groups 5 to 7 that enters blows the target up (authority only).
  void OnTriggerEnter(EngineEntity* other) override;
  // A replica follows the replicated state; the authority stands the target up when its time is
  // over and blows it up when something stands where its "target" bone is.
  void Think() override;
  // The base entity's record, then the state as one byte, which a replica's think applies.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // False when the stream is lost (nothing changed).
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  void SetState(i32 state);
  // The blow effect (with the hit's place and direction when given), then removal.
  void BlowUp(const BlowEffectParams* hit);
  void OnDamage(f32 amount);

  i32 State() const { return m_state; }
  f32 Remaining() const { return m_remaining; }
  f64 StandUpTime() const { return m_standUpTime; }
  bool Obstructed() const { return m_obstructed; }

  f64 m_standUpTime = 0.0;
  f32 m_knockdownDuration = 1.0f;
  f32 m_knockdownDamage = 1.0f;
  f32 m_remaining = 1.0f;
  i32 m_state = kNone;
  i32 m_replicatedState = kNone;
  bool m_obstructed = false;
  f64 m_nextObstructionTest = 0.0;

 private:
  void KnockDown();
  void SetDamageable(bool on);
  static void OnDamaged(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
  static void OnDied(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
};
