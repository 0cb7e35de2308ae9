/*
 * Keeps three kinds of per-entity record and the class tests used beside them. The glow setters
 * choose a value, a direction and a duration, Update then moves the value each frame, and their
 * writes all go through WriteModelGlow. The type ids start out unregistered until
 * RegisterProjectileComponentTypes has run.
 */
#include "Game/Projectile/ProjectileComponents.h"

#include <algorithm>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Game/GameEntity/EntityMeshItems.h"
#include "Game/Projectile/Services/ItemTagDef.h"

u32 ItemTagComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind ItemTagComponent::s_kind = ItemTagComponentType::Describe("ItemTagComponent");
u32 DelayedStopAndKillComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DelayedStopAndKillComponent::s_kind =
    DelayedStopAndKillComponentType::Describe("DelayedStopAndKillComponent");
u32 GlowAnimComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind GlowAnimComponent::s_kind = GlowAnimComponentType::Describe("GlowAnimComponent");

ItemTagComponent* ItemTagComponent::Add(EngineEntity* entity) {
  // Returning early leaves the mask of an existing record as it is; the definition is read only
  // for a new one.
  if (ItemTagComponent* existing = ItemTagComponentType::Get(entity)) return existing;
  ItemTagComponent* c = ItemTagComponentType::GetOrAdd(entity);
  const EntityDef* def = entity->Def();
  c->mask = def && def->scriptTable ? ItemTagDef::Mask(*def->scriptTable, "item_tags") : 0;
  return c;
}

ItemTagComponent* ItemTagComponent::Get(const EngineEntity* entity) { return ItemTagComponentType::Get(entity); }

DelayedStopAndKillComponent* DelayedStopAndKillComponent::Add(EngineEntity* entity) {
  return DelayedStopAndKillComponentType::GetOrAdd(entity);
}

void DelayedStopAndKillComponent::Update(f32 dt) {
  remaining -= dt;
  // The countdown runs on below 0 after the end, so `done` is what keeps StopAndKill from being
  // called every frame.
  if (done || !entity || entity->IsRemoved() || !entity->IsA(EffectEntity::s_class)) return;
  EffectEntity* effect = static_cast<EffectEntity*>(entity);
  if (remaining > 0.0f) {
    // With a duration of 2 s and 0.5 s remaining the parameter is 0.25.
    effect->SetUserParam(0, duration > 0.0f ? remaining / duration : 0.0f);
    return;
  }
  effect->StopAndKill(0.0f);
  // The step that reaches 0 skips the write above, so the last value is set here.
  effect->SetUserParam(0, 0.0f);
  done = true;
}

GlowAnimComponent* GlowAnimComponent::Add(EngineEntity* entity) { return GlowAnimComponentType::GetOrAdd(entity); }

bool WriteModelGlow(EngineEntity& entity, f32 value) {
  MeshContainer* items = MeshesOf(entity);
  if (!items) return false;
  WriteItemFloats(*items, entity.m_sceneItem, kSceneItemGlowValue, &value);
  return true;
}

namespace {
bool HasGlowTarget(EngineEntity* e) { return e && MeshesOf(*e) != nullptr; }
}  // namespace

void GlowAnimComponent::FlashAndFade(f32 seconds) {
  if (!HasGlowTarget(entity)) return;
  value = 1.0f;
  rising = false;
  // The floor keeps the division in Update finite; a record that never started a fade has duration
  // 0 and Update leaves it alone.
  duration = std::max(seconds, 0.1f);
  WriteModelGlow(*entity, value);
}

void GlowAnimComponent::FadeIn(f32 seconds) {
  if (!HasGlowTarget(entity)) return;
  value = 0.0f;
  rising = true;
  duration = std::max(seconds, 0.1f);
  WriteModelGlow(*entity, value);
}

void GlowAnimComponent::Finish() {
  if (!HasGlowTarget(entity)) return;
  const f32 target = rising ? 1.0f : 0.0f;
  // Exact comparison works because the clamp in Update ends on exactly 0 or 1; a fade already over
  // writes nothing.
  if (target == value) return;
  value = target;
  WriteModelGlow(*entity, value);
}

void GlowAnimComponent::Update(f32 dt) {
  if (dt == 0.0f || !(duration > 0.0f) || !HasGlowTarget(entity)) return;
  if ((rising && value >= 1.0f) || (!rising && value <= 0.0f)) return;
  // Rising over 2 s, a 0.5 s step adds 0.25; the clamp absorbs the overshoot of the last step.
  value = std::clamp(value + (rising ? 1.0f : -1.0f) / duration * dt, 0.0f, 1.0f);
  WriteModelGlow(*entity, value);
}


void RegisterProjectileComponentTypes() {
  ItemTagComponentType::Register();
  DelayedStopAndKillComponentType::Register();
  GlowAnimComponentType::Register();
}

namespace {
// The classes live above this layer; they are found by name once they are registered.
EngineEntity* OfClass(EngineEntity* entity, const char* name) {
  if (!entity) return nullptr;
  const ClassDescriptor* cls = ClassRegistry::FindByName(name);
  // A class name not registered yet gives null, the same as an entity of another class.
  return cls && entity->IsA(*cls) ? entity : nullptr;
}
}  // namespace

EngineEntity* EntityIsWeapon(EngineEntity* entity) { return OfClass(entity, "Weapon"); }
EngineEntity* EntityIsTurret(EngineEntity* entity) { return OfClass(entity, "Turret"); }
EngineEntity* EntityIsQuadrocopter(EngineEntity* entity) { return OfClass(entity, "Quadrocopter"); }
