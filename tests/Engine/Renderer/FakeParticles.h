// A particles library whose effects, loads and particles the tests set and read: effects by name,
// counted references, emitter instances that count their calls and hold as many live particles as
// they were told (each Emit adds `emitPerCall`).
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/ParticleEffect.h"

namespace particletest {

class FakeEmitter : public ParticleEmitterInstance {
 public:
  void Emit(const ParticleEmitterParams& p) override {
    ++emits;
    live += emitPerCall;
    last = p;
  }
  void Simulate(const ParticleEmitterParams& p, u32) override {
    ++simulations;
    last = p;
  }
  u32 LiveParticles() const override { return live; }
  void KillParticles() override { live = 0; }
  void ClearInitialBurst() override { ++burstResets; }
  void CarryParticles(const Vec4*, const Vec4*, bool all) override { carries.push_back(all); }
  Vec3 ParticleCentre() const override { return centre; }
  f32 ParticleRadius() const override { return radius; }

  u32 live = 0;
  u32 emitPerCall = 0;
  int emits = 0;
  int simulations = 0;
  int burstResets = 0;
  std::vector<bool> carries;
  Vec3 centre{0, 0, 0};
  f32 radius = 0.5f;
  ParticleEmitterParams last;
};

// A beam emitter with a fixed rate and tiling length whose storage holds `capacity` particles.
class FakeBeamEmitter : public BeamEmitterInstance {
 public:
  bool HasEmission() const override { return emission; }
  f32 EmissionRate() const override { return rate; }
  f32 TileLength() const override { return tile; }
  void FreeParticles() override { particles.clear(); }
  bool Append(const BeamParticle& p) override {
    if (particles.size() >= capacity) return false;
    particles.push_back(p);
    return true;
  }
  u32 ParticleCount() const override { return static_cast<u32>(particles.size()); }
  void Initialise(const BeamBuildParams& p, u32 first, u32 count) override {
    ++initialised;
    last = p;
    lastFirst = first;
    lastCount = count;
  }

  bool emission = true;
  f32 rate = 50.0f;
  f32 tile = 4.0f;
  u32 capacity = kMaxParticles;
  std::vector<BeamParticle> particles;
  int initialised = 0;
  BeamBuildParams last;
  u32 lastFirst = 0;
  u32 lastCount = 0;
};

class FakeParticles : public ParticlesLibrary {
 public:
  explicit FakeParticles(bool preloadUi = false, bool preloadWorld = false)
      : ParticlesLibrary(preloadUi, preloadWorld) {
    fallback.name = NameTable::Intern(StringView("effects/fallback"));
    fallback.loaded = true;
    ParticlesLibrary::Set(this);
  }
  ~FakeParticles() override { ParticlesLibrary::Set(nullptr); }

  // An effect of that name with `emitters` emitters.
  ParticleEffect& Add(const char* name, bool loaded, u32 emitters = 1, f32 duration = 1.0f, u32 flags = 0) {
    auto e = std::make_unique<ParticleEffect>();
    e->name = NameTable::Intern(StringView(name));
    e->loaded = loaded;
    e->emitterCount = emitters;
    e->duration = duration;
    e->flags = flags;
    ParticleEffect& r = *e;
    effects[e->name] = std::move(e);
    return r;
  }

  void AddRef(ParticleEffect* e) override { ++refs[e]; }
  void Release(ParticleEffect* e) override { --refs[e]; }
  ParticleEffect* GetEffect(u32 name) override {
    auto it = effects.find(name);
    if (it == effects.end()) return nullptr;
    AddRef(it->second.get());
    return it->second.get();
  }
  ParticleEffect* Fallback() override { return &fallback; }
  ParticleEmitterInstance* AcquireEmitter(ParticleEffect*, u32) override {
    emitters.push_back(std::make_unique<FakeEmitter>());
    ++taken;
    return emitters.back().get();
  }
  void ReleaseEmitter(ParticleEmitterInstance*) override { --taken; }
  BeamEmitterInstance* AcquireBeamEmitter(ParticleEffect*, u32) override {
    beams.push_back(std::make_unique<FakeBeamEmitter>());
    beams.back()->rate = beamRate;
    beams.back()->tile = beamTile;
    beams.back()->capacity = beamCapacity;
    ++beamsTaken;
    return beams.back().get();
  }
  void ReleaseBeamEmitter(BeamEmitterInstance*) override { --beamsTaken; }

  std::map<u32, std::unique_ptr<ParticleEffect>> effects;
  std::map<const ParticleEffect*, int> refs;
  std::vector<std::unique_ptr<FakeEmitter>> emitters;  // every instance handed out, in order
  int taken = 0;
  std::vector<std::unique_ptr<FakeBeamEmitter>> beams;  // every beam instance handed out, in order
  int beamsTaken = 0;
  f32 beamRate = 50.0f;  // what the next beam instances get
  f32 beamTile = 4.0f;
  u32 beamCapacity = BeamEmitterInstance::kMaxParticles;
  ParticleEffect fallback;
};

}  // namespace particletest
