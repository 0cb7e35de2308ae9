// `EffectEntity`: shows one particle effect at its place in the world. It owns one item of the scene's
// particle effect container and forwards every request to it; while its effect loads, the requests
// go into the state kept in its particle-effect load record, and the item is made from that state when
// the load completes. Told to kill itself after playing, it watches its item every frame and removes
// itself when the effect is over, unseen after stopping, or its timer has run out.
//
// Game thread only.
#pragma once
#include "Core/Math/Vector.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/PropertyTable.h"

class ParticleEffectContainer;
struct ParticleEffectLoadComponent;

// The requests an effect entity keeps while its effect loads.
struct EffectLoadState {
  bool killAfterPlay = false;
  f32 killTimer = 0.0f;
  f32 params[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // unclamped
  u8 playState = 2;                          // 0 stopped, 1 paused, 2 playing
  u8 staticBehavior = 2;                     // 1 on, 2 off, others: the effect's looped flag
  bool autoEmitterVelocity = true;
  Vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
  Vec4 emitterVelocity;

  // The state as the four vectors of a load record and back.
  void ToParams(Vec4 out[4]) const;
  static EffectLoadState FromParams(const Vec4* in);
};

// The start of an entity's change of effect: its pending load is dropped and the effect asked for. A
// loaded effect is returned (a counted reference the caller releases); one still loading waits in a
// new load record holding `state`, and null is returned, as for an unknown name.
ParticleEffect* RequestEntityEffect(EngineEntity* entity, u32 effectId, const EffectLoadState& state);
// What an item of `effect` shows: the effect when it has loaded, else the library's fallback (null
// without a library).
ParticleEffect* ShownEffect(ParticleEffect* effect);

class EffectEntity : public EngineEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;

  ~EffectEntity() override;

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  StringView GetNameVirtual() const override;
  bool SetAttribute(StringView name, StringView text) override;
  bool GetAttribute(StringView name, PropertyValue& value) override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  void Think() override;
  void ApplyHidden(bool hidden) override;
  void SetOpacity(f32 opacity) override;
  void OnParticleEffectLoaded(ParticleEffect* effect, const Vec4* params) override;
  void OnTransformChanged(bool moved, const Transform& transform) override;

  void SetEffect(u32 effectId);
  u32 GetEffectId() const;
  // The effect last asked for by `SetEffect`, whether or not its scene item exists yet.
  u32 RequestedEffect() const { return m_requestedEffect; }
  bool HasEffect() const;
  void Play();
  void Pause();
  void Stop();
  void StopImmediately();
  bool IsPlaying() const;
  void SetKillAfterPlay(bool kill, f32 seconds);
  // The effects' name for the same switch: (true, 0) lets a played effect go at once, (false, 0) keeps it.
  void SetEmitting(bool killAfterPlay, f32 seconds) { SetKillAfterPlay(killAfterPlay, seconds); }
  void StopAndKill(f32 seconds);
  void SetUserParam(u32 index, f32 value);
  f32 GetFirstUserParam() const;
  void SetColor(const Vec4& rgba);
  void SetEmitterParams(const Vec4& velocity);
  // Draws the item in that camera's space (screen effects; null: no camera to bind, nothing changes);
  // false while the entity has no item.
  bool BindToCamera(const void* camera);
  void ForceStaticBehavior();
  void ApplyEnvScale();
  void Start(bool killAfterPlay);
  void Restart(bool killAfterPlay);
  // Replaces the item by one of `effect` (or the library's fallback when it is not loaded) set up
  // from `state`.
  void CreateSceneItem(ParticleEffect* effect, const EffectLoadState& state);

  // The live effect entity behind a handle; null for a stale handle, a removed entity or another class.
  static EffectEntity* FromHandle(EntityHandle handle);
  // The entity as an effect: null for none, a removed one or another class.
  static EffectEntity* FromEntity(EngineEntity* entity);
  // A new effect entity of the definition "EffectEntity"; null without that definition.
  static EffectEntity* Create(EntityWorld& world, u32 layerMask, const Transform& transform);
  // Null for the empty effect name.
  static EffectEntity* Spawn(u32 effectId, EntityWorld& world, u32 layerMask, bool killAfterPlay,
                             EngineEntity* parent = nullptr, i32 bone = 0);
  static EffectEntity* SpawnWithParams(u32 effectId, EntityWorld& world, u32 layerMask, const Matrix4& matrix,
                                       const Vec4& velocity, const Vec4& colour, f32 p0, f32 p1, f32 p2, f32 p3,
                                       i32 fadeGroup);

  u32 m_requestedEffect = 0;
  f32 m_envScale = 1.0f;
  bool m_startupPlay = true;
  bool m_autoEmitterVelocity = true;
  bool m_killAfterPlay = false;
  f32 m_killTimer = 0.0f;
  Vec4 m_lastPosition;

 private:
  // The container when the item handle is valid in it.
  ParticleEffectContainer* Items() const;
  ParticleEffectLoadComponent* Pending() const;
  // Changes the pending state through `fn`; false without a record.
  template <class Fn>
  bool EditPending(Fn&& fn);
  void UpdateThink() { SetThinkEnabled(m_autoEmitterVelocity || m_killAfterPlay); }
};
