// The particle effects that entities show and the scene's effect container plays: the effect's name,
// whether its resources have loaded, the values of one cycle, and the emitter instances that emit and
// simulate its particles.
//
// The particles library is an interface: the effect streaming installs the real one; tests install a
// fake whose effects they load. References are counted by the library (`AddRef` / `Release`). Game
// thread only, except `ParticleEmitterInstance::Simulate`, which runs on task workers (one instance on
// one worker at a time).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

enum ParticleEffectFlag : u32 {
  PARTICLE_EFFECT_LOOPED = 1,
  PARTICLE_EFFECT_DYNAMIC_BOUNDS = 4,
  PARTICLE_EFFECT_RANDOM_START = 8,
};

struct ParticleEffect {
  u32 name = 0;         // NameTable id (the effect's file)
  bool loaded = false;  // also set when the load failed: the effect then shows nothing
  f32 duration = 1.0f;  // seconds of one cycle
  u32 flags = 0;        // ParticleEffectFlag bits
  Vec4 boundsMin{-1.0f, -1.0f, -1.0f, 0.0f};
  Vec4 boundsMax{1.0f, 1.0f, 1.0f, 0.0f};
  u32 emitterCount = 0;

  bool IsLoaded() const { return loaded; }
  bool IsLooped() const { return (flags & PARTICLE_EFFECT_LOOPED) != 0; }
};

// What every emitter instance of an item is given each frame.
struct ParticleEmitterParams {
  f32 dt = 0.0f;
  f32 totalTime = 0.0f;
  f32 frameSteps = 0.0f;  // dt x 30
  Vec4 velocity;
  Vec4 transform[4];  // three basis rows and the position row
  f32 normalizedTime = 0.0f;
  f32 params[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  f32 rateFactor = 1.0f;
  const void* camera = nullptr;
};

// The live state of one emitter of an effect in one item.
class ParticleEmitterInstance {
 public:
  virtual ~ParticleEmitterInstance() = default;
  // New particles of this frame (called only while the item plays).
  virtual void Emit(const ParticleEmitterParams& params) = 0;
  virtual void Simulate(const ParticleEmitterParams& params, u32 effectName) = 0;
  virtual u32 LiveParticles() const = 0;
  // The particles die at once (their memory goes back).
  virtual void KillParticles() = 0;
  // The next play emits the initial burst again.
  virtual void ClearInitialBurst() = 0;
  // The owner moved from `from` to `to`: particles that follow it move along; with `carryAll` every
  // particle does.
  virtual void CarryParticles(const Vec4 from[4], const Vec4 to[4], bool carryAll) = 0;
  // The centre of the live particles, and the radius of one particle around it.
  virtual Vec3 ParticleCentre() const = 0;
  virtual f32 ParticleRadius() const = 0;
};

// One particle of a beam as the beam layout writes it.
struct BeamParticle {
  Vec4 position;
  Vec4 direction;
  f32 ageFraction = 0.0f;
  f32 texCoord = 0.0f;
};

// What a beam's particle initialisers are given: the beam frame (side, third axis, direction, start),
// its length and clock, the item's parameters, the rate factor and the step.
struct BeamBuildParams {
  Vec4 frame[4];
  f32 length = 0.0f;
  f32 normalizedTime = 0.0f;
  f32 params[4] = {};
  f32 rateFactor = 1.0f;
  f32 dt = 0.0f;
};

// The particles of one emitter of an effect drawn along one beam.
class BeamEmitterInstance {
 public:
  static constexpr u32 kMaxParticles = 1024;
  virtual ~BeamEmitterInstance() = default;
  // The emitter has at least one emission module.
  virtual bool HasEmission() const = 0;
  // The rate of the first emission module (particles per 100 units of beam).
  virtual f32 EmissionRate() const = 0;
  // The beam length over which the texture repeats once.
  virtual f32 TileLength() const = 0;
  virtual void FreeParticles() = 0;
  // False when the storage has no room for it.
  virtual bool Append(const BeamParticle& particle) = 0;
  virtual u32 ParticleCount() const = 0;
  // The particle-initialiser modules over the particles [first, first + count).
  virtual void Initialise(const BeamBuildParams& params, u32 first, u32 count) = 0;
};

class ParticlesLibrary {
 public:
  virtual ~ParticlesLibrary() = default;
  virtual void AddRef(ParticleEffect* effect) = 0;
  virtual void Release(ParticleEffect* effect) = 0;
  // A counted reference to the effect of that name, loading in the background when it is not in
  // memory; null for a name that cannot load.
  virtual ParticleEffect* GetEffect(u32 nameId) = 0;
  // The effect shown in place of one that is not loaded or not usable (loaded, no reference taken).
  virtual ParticleEffect* Fallback() = 0;
  // An emitter instance of emitter `index` of the effect, from the library's pool; given back with
  // ReleaseEmitter (its particles freed).
  virtual ParticleEmitterInstance* AcquireEmitter(ParticleEffect* effect, u32 index) = 0;
  virtual void ReleaseEmitter(ParticleEmitterInstance* instance) = 0;
  // A beam instance of emitter `index` (its particles freed when given back); null when the library
  // draws no beams.
  virtual BeamEmitterInstance* AcquireBeamEmitter(ParticleEffect*, u32) { return nullptr; }
  virtual void ReleaseBeamEmitter(BeamEmitterInstance*) {}

  // The preload flags, fixed at creation: the library keeps every UI (world) effect of the
  // "particles" folder in its UI (world) preload list.
  bool PreloadsUi() const { return m_preloadUi; }
  bool PreloadsWorld() const { return m_preloadWorld; }
  // Every effect of the preload lists has finished loading, with its textures and models.
  virtual bool ArePreloadedEffectsReady() const { return true; }
  // Drops every effect that only the library itself references.
  virtual void UnloadUnused() {}

  // The installed library, or null.
  static ParticlesLibrary* Get();
  static void Set(ParticlesLibrary* library);

 protected:
  explicit ParticlesLibrary(bool preloadUi = false, bool preloadWorld = false)
      : m_preloadUi(preloadUi), m_preloadWorld(preloadWorld) {}

 private:
  bool m_preloadUi;
  bool m_preloadWorld;
};

// Every particle library of the process (its creator adds it, and removes it before destroying it);
// walked under the list's lock, so a visitor must not add or remove one.
namespace ParticleLibraryList {
void Add(ParticlesLibrary* library);
void Remove(ParticlesLibrary* library);
void ForEach(void (*visit)(ParticlesLibrary& library, void* user), void* user);
// What a level stop does: unloads the unused effects of every library that does not keep both kinds
// of effect.
void UnloadUnusedOfLevel();
}  // namespace ParticleLibraryList

// The game thread's generator of random phases shared by the particle containers: a fraction in
// [0, 1).
f32 NextParticlePhase();
