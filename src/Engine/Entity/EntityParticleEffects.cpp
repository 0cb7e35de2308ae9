// Particle effects an entity waits for: the record that holds the effect until it has loaded, and the
// frame step that tells the entity.
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Renderer/ParticleEffect.h"

namespace {
void ReleaseEffect(ParticleEffect*& effect) {
  if (effect)
    if (ParticlesLibrary* library = ParticlesLibrary::Get()) library->Release(effect);
  effect = nullptr;
}
}  // namespace

ParticleEffectLoadComponent& ParticleEffectLoadComponent::operator=(ParticleEffectLoadComponent&& o) noexcept {
  if (this == &o) return *this;
  ReleaseEffect(effect);
  entity = o.entity;
  effect = o.effect;
  o.effect = nullptr;
  for (u32 i = 0; i < 4; ++i) params[i] = o.params[i];
  state = o.state;
  return *this;
}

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
  auto* store = EngineStorageOf<ParticleEffectLoadComponent>(world);
  if (!store || store->Count() == 0) return;
  struct Ready {
    EntityHandle entity;
    ParticleEffect* effect;  // the reference taken from the record
    Vec4 params[4];
  };
  Vector<Ready> ready;
  ready.Reserve(store->Count());
  store->Walk([&](ParticleEffectLoadComponent& r) {
    if (!r.entity || !r.effect || !r.effect->IsLoaded()) return;
    Ready k{r.entity->Handle(), r.effect, {}};
    for (u32 i = 0; i < 4; ++i) k.params[i] = r.params[i];
    r.effect = nullptr;
    ready.PushBack(k);
  });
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
