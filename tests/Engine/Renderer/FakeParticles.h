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

class FakeParticles : public ParticlesLibrary {
 public:
  FakeParticles() {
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

  std::map<u32, std::unique_ptr<ParticleEffect>> effects;
  std::map<const ParticleEffect*, int> refs;
  std::vector<std::unique_ptr<FakeEmitter>> emitters;  // every instance handed out, in order
  int taken = 0;
  ParticleEffect fallback;
};

}  // namespace particletest
