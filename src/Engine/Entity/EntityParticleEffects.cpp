// Particle effects an entity waits for: the record that holds the effect until it has loaded, and the
// frame step that tells the entity.
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Renderer/ParticleEffect.h"

namespace {
RecordComponentStorage<ParticleEffectLoadComponent>* Store(EntityWorld& world) {
  if (ParticleEffectLoadComponent::s_typeId == ComponentKind::kUnregistered) return nullptr;
  return static_cast<RecordComponentStorage<ParticleEffectLoadComponent>*>(
      world.Storage(ParticleEffectLoadComponent::s_typeId));
}

void ReleaseEffect(ParticleEffect*& effect) {
  if (effect)
    if (ParticlesLibrary* library = ParticlesLibrary::Get()) library->Release(effect);
  effect = nullptr;
}
}  // namespace

ParticleEffectLoadComponent::~ParticleEffectLoadComponent() { ReleaseEffect(effect); }

ParticleEffectLoadComponent* BeginParticleEffectLoad(EngineEntity* entity, ParticleEffect* effect,
                                                     const Vec4 params[4]) {
  ParticleEffectLoadComponent* r = CreateEngineComponent<ParticleEffectLoadComponent>(entity);
  if (!r) return nullptr;
  if (effect)
    if (ParticlesLibrary* library = ParticlesLibrary::Get()) library->AddRef(effect);
  ReleaseEffect(r->effect);
  r->effect = effect;
  for (u32 i = 0; i < 4; ++i) r->params[i] = params ? params[i] : Vec4();
  return r;
}

void UpdateParticleEffectLoads(EntityWorld& world) {
  auto* store = Store(world);
  if (!store || store->Size() == 0) return;
  struct Ready {
    EntityHandle entity;
    ParticleEffect* effect;  // the reference taken from the record
    Vec4 params[4];
  };
  Vector<Ready> ready;
  ready.Reserve(store->Size());
  store->ForEach([&](EntityHandle h, const ParticleEffectLoadComponent* r) {
    if (r->effect && r->effect->IsLoaded()) {
      Ready k{h, r->effect, {}};
      for (u32 i = 0; i < 4; ++i) k.params[i] = r->params[i];
      ready.PushBack(k);
    }
  });
  for (const Ready& k : ready)
    if (EngineEntity* e = EntityIdTable::Get(k.entity))
      if (ParticleEffectLoadComponent* r = store->Find(e)) r->effect = nullptr;
  // The entity is told first and loses its record after; a record that holds an effect again was
  // filled by the call (another load) and stays for the next step.
  for (Ready& k : ready) {
    EngineEntity* e = EntityIdTable::Get(k.entity);
    if (e && !e->IsRemoved()) e->OnParticleEffectLoaded(k.effect, k.params);
    e = EntityIdTable::Get(k.entity);
    if (e)
      if (ParticleEffectLoadComponent* r = store->Find(e); r && !r->effect) store->Remove(e);
  }
  for (Ready& k : ready) ReleaseEffect(k.effect);
}
