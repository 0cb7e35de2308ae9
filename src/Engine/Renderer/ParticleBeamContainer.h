// The scene's particle beam container (kind "Particle Beams"): each item is a beam drawn with a
// particle effect between a start and an end point. Every frame a beam is seen, the particles of each
// of its emitters are laid out anew along the segment, evenly spaced, with texture coordinates that
// tile along it. A beam whose effect is not looped stops at its first wrap.
//
// A beam whose effect cycle lasts no time is added stopped and draws nothing; a beam whose start and
// end coincide draws no particles until they part (its direction would be undefined).
//
// Every item operation takes a handle and traps on one that is not valid. Game thread only; beams are
// rebuilt inline.
#pragma once
#include "Core/Containers/HierBitSet.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/SceneContainer.h"

struct ParticleBeamItemDesc {
  u32 userFlags = 0;
  u32 lodClass = 0;
  Vec4 start;
  Vec4 end;
  Vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
};

struct ParticleBeamItem {
  Vector<BeamEmitterInstance*> beamEmitters;
  Vec4 start;
  Vec4 end;
  f32 params[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  ParticleEffect* effect = nullptr;  // counted reference
  f32 phase = 0.0f;                  // shifts the texture along the beam; drawn at every start
  Vec4 colour;
};

class ParticleBeamContainer : public SceneContainer {
 public:
  explicit ParticleBeamContainer(const u32* lockWord = nullptr);
  ~ParticleBeamContainer() override;

  // Fills a freshly allocated item; the effect must not be null (callers put the fallback in place of
  // an unloaded one). The parameters start at 0.
  void AddItem(SceneItemHandle handle, const ParticleBeamItemDesc& desc, ParticleEffect* effect);
  // Clamped to [0, 1].
  void SetParam(SceneItemHandle handle, u32 index, f32 value);
  // The world box becomes the box the two points span.
  void SetEndpoints(SceneItemHandle handle, const Vec4& start, const Vec4& end);
  void GetEndpoints(SceneItemHandle handle, Vec4& start, Vec4& end) const;
  bool IsPlaying(SceneItemHandle handle) const { return m_playing.Test(Resolve(handle)); }
  bool IsOneShot(SceneItemHandle handle) const { return m_oneShot.Test(Resolve(handle)); }
  f32 Time(SceneItemHandle handle) const { return m_time[Resolve(handle)]; }
  const ParticleBeamItem& Item(SceneItemHandle handle) const { return m_items[Resolve(handle)]; }

  // The frame's update over the items the visibility pass found visible (a set of the container's
  // size).
  void Update(const HierBitSet& visible, f32 dt);
  // Items of `oldEffect` take `newEffect` and lay out their particles again at once.
  void OnEffectReloaded(ParticleEffect* oldEffect, ParticleEffect* newEffect);

 protected:
  void OnRelease(u32 dense) override;
  void OnResize(u32 capacity) override;
  void Describe(u32 dense) const override;
  void OnSwap(u32 a, u32 b) override;
  void OnCleared() override;

 private:
  void Restart(u32 dense);
  void RebuildEmitters(ParticleBeamItem& item);
  void ReleaseItem(ParticleBeamItem& item);
  void SetSpanBounds(u32 dense);
  void BuildBeam(u32 dense, f32 dt);

  Vector<ParticleBeamItem> m_items;
  Vector<f32> m_duration;
  Vector<f32> m_time;
  HierBitSet m_playing;
  HierBitSet m_oneShot;
  HierBitSet m_unusedSet;  // resized, swapped and cleared with the others; never set
};
