// `SawEntity`: an animated hazard placed in a level or spawned by another entity (its owner). Over its
// animated base it keeps its relationship group in its replicated state, may be left out of AI
// targeting, glows for a while after it appears and, when its definition gives it health, dies with
// a blow effect and goes. Every live saw is listed for the car AI's target search. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"

class BitStreamDelta;
struct EntityDef;
struct PreservedAssetSet;
struct DamageInfo;

class SawEntity : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr f32 kDefaultGlowSeconds = 3.0f;
  static constexpr f32 kMinGlowSeconds = 0.1f;
  static constexpr u32 kRenderValue = 4;

  SawEntity();
  ~SawEntity() override;

  // What loading its definition precaches: the game entity's keys, then the death effects.
  static void CollectDefResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // The render value, "no_target", the aggression list, the glow and the death hook.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The base entity's record, then the relationship group as one byte. A group out of range is
  // refused (ERROR) and the read still succeeds; a lost stream changes nothing (false).
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // The entity that spawned the saw; none for a level saw.
  void SetOwner(EntityHandle owner) { m_owner = owner; }
  EntityHandle GetOwnerHandle() const override { return m_owner; }
  f32 GlowSeconds() const { return m_glowSeconds; }

  static const Vector<SawEntity*>& All() { return List::All(); }

 private:
  static void OnDied(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);

  EntityHandle m_owner = kNoEntityHandle;
  f32 m_glowSeconds = 0.0f;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<SawEntity, &SawEntity::m_listIndex>;
};
