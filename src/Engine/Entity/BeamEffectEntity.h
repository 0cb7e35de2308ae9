// `BeamEffectEntity`: a particle beam (laser, lightning, tether) between two points, through one item of
// the scene's particle beam container. Each end is a fixed world point or a point in the space of a
// bone of another entity; the owner moves the ends every frame with UpdateEndpoints, which also ends
// the beam when its time is up or its effect has finished. While the effect loads, the parameters and
// the kill request wait in the entity's particle-effect load record.
//
// Game thread only.
#pragma once
#include "Core/Math/Vector.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"

class ParticleBeamContainer;

// What every entity drawn as a particle beam shares: its scene's beam container while the entity's
// item is a valid beam there (else null), and a new item of `shown` (an effect that can be drawn,
// see ShownEffect) with the entity's layer bits and fade group, which becomes the entity's item (the
// container grows when full).
ParticleBeamContainer* EntityBeamItems(const EngineEntity& entity);
SceneItemHandle AddEntityBeamItem(EngineEntity& entity, ParticleEffect* shown);

class BeamEffectEntity : public EngineEntity {
 public:
  static ClassDescriptor s_class;

  BeamEffectEntity();
  ~BeamEffectEntity() override;

  void Think() override;
  void OnParticleEffectLoaded(ParticleEffect* effect, const Vec4* params) override;

  void SetEffect(u32 effectId);
  // Replaces the item by one of `effect` (or the library's fallback when it is not loaded).
  void CreateSceneItem(ParticleEffect* effect, const EffectLoadState& state);
  // Both ends to the item as they stand now.
  void PushEndpoints();
  void GetEndpoints(Vec4& start, Vec4& end) const;
  // Called by the owner every frame: ends the beam when its time is up or its effect has stopped,
  // else follows the entities the ends hang on.
  void UpdateEndpoints();
  void SetParam(u32 index, f32 value);
  void KillWhenFinished();

  // A new beam of the definition "BeamEffectEntity"; null without that definition.
  static BeamEffectEntity* Create(EntityWorld& world, u32 layerMask);
  // A beam of the effect between two world points with the fade group; null for the empty effect name
  // or without the definition.
  static BeamEffectEntity* Between(u32 effectId, EntityWorld& world, u32 layerMask, const Vec4& startWorld,
                                   const Vec4& endWorld, i32 fadeGroup);
  // Such a beam that removes itself when its effect has finished.
  static void Spawn(u32 effectId, EntityWorld& world, u32 layerMask, const Vec4& startWorld, const Vec4& endWorld,
                    i32 fadeGroup);

  Vec4 m_startOffset;  // in the space of bone m_startBone of m_startEntity, or a world point
  Vec4 m_endOffset;
  EntityHandle m_startEntity = kNoEntityHandle;
  EntityHandle m_endEntity = kNoEntityHandle;
  i32 m_startBone = -1;  // a bone the entity's pose lacks is its root
  i32 m_endBone = -1;
  f64 m_endTime = 0.0;  // game time at which UpdateEndpoints removes the beam
  bool m_killWhenFinished = false;

 private:
  // The container when the item handle is valid in it.
  ParticleBeamContainer* Items() const;
  // The end as its entity places it; `found` tells whether the entity exists.
  Vec4 EndPoint(const Vec4& offset, EntityHandle entity, i32 bone, EngineEntity** found) const;
};
