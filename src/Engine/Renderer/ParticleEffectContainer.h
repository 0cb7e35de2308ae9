// The scene's particle effect container (kind "Particle Effects"): each item is one playing instance
// of an effect with one emitter instance per emitter of the effect. It keeps the effect's clock,
// decides each frame which items advance (visible or always updated, active and playing), lets their
// emitters emit and simulate, keeps their bounds and retires items whose effect has finished.
//
// An effect whose cycle lasts no time cannot be played: such an item is added stopped, without
// emitter instances, and draws no particles (reported once per add with the effect's name).
//
// Every item operation takes a handle and traps on one that is not valid. Game thread only; the
// simulation runs on task workers in batches of 8 items and the update waits for it.
#pragma once
#include "Core/Containers/HierBitSet.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/SceneContainer.h"

struct ParticleEffectItemDesc {
  u32 userFlags = 0;
  u32 lodClass = 0;
  Vec4 transform[4] = {Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 0, 0, 1)};
  Vec4 velocity;
  u32 flags = 0;  // bit 0: static behaviour (not advanced while unseen)
  Vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
  f32 scale = 1.0f;
};

enum ParticleItemState : u32 {
  PARTICLE_ITEM_PLAYING = 0,
  PARTICLE_ITEM_STOPPING = 1,
  PARTICLE_ITEM_STOPPED = 2,
};

// How Stop ends an item: 0 pauses the clock and emission (live particles play out), 1 stops and
// rewinds (particles play out, the next play emits the burst again), 2 stops, rewinds and kills the
// particles.
enum ParticleStopKind : u32 {
  PARTICLE_STOP_PAUSE = 0,
  PARTICLE_STOP_PLAY_OUT = 1,
  PARTICLE_STOP_KILL = 2,
};

struct ParticleEffectItem {
  Vec4 transform[4] = {Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 0, 0, 1)};
  Vec4 velocity;
  Vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
  f32 cycleTime = 0.0f;
  f32 totalTime = 0.0f;
  f32 scale = 1.0f;
  Vector<ParticleEmitterInstance*> emitterInstances;
  f32 params[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  ParticleEffect* effect = nullptr;  // counted reference
  u32 state = PARTICLE_ITEM_STOPPED;
  u8 dynamicBounds = 0;
  u8 screenEffect = 0;
  const void* camera = nullptr;
};

class ParticleEffectContainer : public SceneContainer {
 public:
  explicit ParticleEffectContainer(const u32* lockWord = nullptr);
  ~ParticleEffectContainer() override;

  // Fills a freshly allocated item; the effect must not be null (callers put the fallback in place of
  // an unloaded one).
  void AddItem(SceneItemHandle handle, const ParticleEffectItemDesc& desc, ParticleEffect* effect);
  void SetStaticBehavior(SceneItemHandle handle, bool on);
  // Clamped to [0, 1].
  void SetParam(SceneItemHandle handle, u32 index, f32 value);
  void SetColor(SceneItemHandle handle, const Vec3& rgb);
  // The item's colour alpha (effect entities fade through it).
  void SetAlpha(SceneItemHandle handle, f32 alpha);
  void SetScale(SceneItemHandle handle, f32 scale);
  // The owner moved: every particle follows it.
  void SetTransform(SceneItemHandle handle, const Vec4 matrix[4]);
  // The owner jumped: only particles that always follow it move.
  void Teleport(SceneItemHandle handle, const Vec4 matrix[4]);
  void SetVelocity(SceneItemHandle handle, const Vec4& velocity);
  void SetCamera(SceneItemHandle handle, const void* camera);
  void SetScreenEffect(SceneItemHandle handle, bool on);
  void Play(SceneItemHandle handle);
  void Stop(SceneItemHandle handle, u32 kind);
  bool IsPlaying(SceneItemHandle handle) const;
  // Some emitter instance holds live particles.
  bool HasParticles(SceneItemHandle handle) const;
  u32 GetEffectId(SceneItemHandle handle) const;
  void GetLocalBounds(SceneItemHandle handle, Vec4& min, Vec4& max) const;
  const ParticleEffectItem& Item(SceneItemHandle handle) const { return m_items[Resolve(handle)]; }
  bool IsAlwaysUpdated(SceneItemHandle handle) const { return m_alwaysUpdate.Test(Resolve(handle)); }
  bool IsInPlayingSet(SceneItemHandle handle) const { return m_playing.Test(Resolve(handle)); }

  // The frame's update over the items the visibility pass found visible (a set of the container's
  // size).
  void Update(const HierBitSet& visible, f32 dt);
  // Items of `oldEffect` take `newEffect` and start again.
  void OnEffectReloaded(ParticleEffect* oldEffect, ParticleEffect* newEffect);

  // The emission rate factor of a rate preset: 0.5, 0.75 or 1.0 for 0, 1 and 2 (others are taken as
  // the nearer of 0 and 2).
  static void SetRatePreset(i32 preset);
  static f32 RateFactor();

 protected:
  void OnRelease(u32 dense) override;
  void OnResize(u32 capacity) override;
  void Describe(u32 dense) const override;
  void OnSwap(u32 a, u32 b) override;
  void OnCleared() override;

 private:
  void ReleaseInstances(ParticleEffectItem& item);
  void RebuildInstances(ParticleEffectItem& item);
  f32 StartTime(const ParticleEffectItem& item) const;
  void FillEmitterParams(const ParticleEffectItem& item, f32 dt, ParticleEmitterParams& out) const;
  void SetWorldBounds(u32 dense);
  void ComputeDynamicBounds(u32 dense);
  void Advance(u32 dense, f32 dt);
  void SimulateItem(u32 dense, f32 dt);
  void Finish(u32 dense);
  void MoveTo(SceneItemHandle handle, const Vec4 matrix[4], bool carryAll);

  Vector<ParticleEffectItem> m_items;
  Vector<Vec4> m_localMin;
  Vector<Vec4> m_localMax;
  HierBitSet m_alwaysUpdate;
  HierBitSet m_playing;
  HierBitSet m_unusedSet;   // resized, swapped and cleared with the others; never set
  Vector<u32> m_frameList;  // dense indices gathered for this frame's simulation
  f32 m_dt = 0.0f;          // the step being simulated
};
