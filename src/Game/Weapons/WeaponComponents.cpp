#include "Game/Weapons/WeaponComponents.h"

#include <algorithm>

#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Game/Car/Car.h"
#include "Game/GameEntity/EntityMeshItems.h"
#include "Game/Weapons/ArtilleryComponent.h"
#include "Game/Weapons/BallLightningComponent.h"
#include "Game/Weapons/PreDeployComponent.h"

u32 GlowAnimComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind GlowAnimComponent::s_kind = GlowAnimComponentType::Describe("GlowAnimComponent");
u32 GunOrchestratorComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind GunOrchestratorComponent::s_kind = GunOrchestratorComponentType::Describe("GunOrchestratorComponent");

void RegisterWeaponComponentTypes() {
  GlowAnimComponentType::Register();
  GunOrchestratorComponentType::Register();
  PreDeployComponentType::Register();
  ArtilleryComponentType::Register();
  BallLightningComponentType::Register();
}

// ---- glow ----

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
  if (target == value) return;
  value = target;
  WriteModelGlow(*entity, value);
}

void GlowAnimComponent::Update(f32 dt) {
  if (dt == 0.0f || !(duration > 0.0f) || !HasGlowTarget(entity)) return;
  if ((rising && value >= 1.0f) || (!rising && value <= 0.0f)) return;
  value = std::clamp(value + (rising ? 1.0f : -1.0f) / duration * dt, 0.0f, 1.0f);
  WriteModelGlow(*entity, value);
}

// ---- gun orchestration ----

namespace {
constexpr u32 kNoHandle = 0xFFFFFFFFu;
u32 HandleOf(const EngineEntity* e) { return e ? e->Handle() : kNoHandle; }
u32 LauncherOf(u64 claim) { return static_cast<u32>(claim); }
u32 TargetOf(u64 claim) { return static_cast<u32>(claim >> 32); }
f32 DistanceSq(const EngineEntity& a, const EngineEntity& b) {
  return (a.GetTransform().position - b.GetTransform().position).LengthSq();
}
bool IsAncestor(const EngineEntity* ancestor, const EngineEntity* e) {
  for (const EngineEntity* p = e ? e->Parent() : nullptr; p; p = p->Parent())
    if (p == ancestor) return true;
  return false;
}
EngineEntity* Live(u32 handle) {
  EngineEntity* e = EntityIdTable::Get(handle);
  return e && !e->IsRemoved() ? e : nullptr;
}
}  // namespace

void GunOrchestratorComponent::Report(const EngineEntity* launcher, const EngineEntity* target) {
  const u32 own = HandleOf(launcher);
  u32 n = 0;
  for (u32 i = 0; i < claims.Size(); ++i)
    if (LauncherOf(claims[i]) != own) claims[n++] = claims[i];
  claims.Resize(n);
  if (target) claims.PushBack((static_cast<u64>(target->Handle()) << 32) | own);
}

bool GunOrchestratorComponent::IsGranted(const EngineEntity* launcher, const EngineEntity* candidate) const {
  if (!candidate) return true;
  const u32 target = candidate->Handle();
  const f32 d = launcher ? DistanceSq(*launcher, *candidate) : 0.0f;
  for (u64 claim : claims) {
    if (TargetOf(claim) != target) continue;
    const EngineEntity* other = Live(LauncherOf(claim));
    if (!other || other == launcher) continue;
    if (DistanceSq(*other, *candidate) < d) return false;
  }
  return true;
}

void GunOrchestratorComponent::Update(f32) {
  const EngineEntity* car = entity && entity->IsA(Car::s_class) ? entity : nullptr;
  u32 n = 0;
  for (u32 i = 0; i < claims.Size(); ++i) {
    const EngineEntity* launcher = Live(LauncherOf(claims[i]));
    if (!launcher || !Live(TargetOf(claims[i]))) continue;
    if (car && car != launcher && !IsAncestor(car, launcher) && !IsAncestor(launcher, car)) continue;
    claims[n++] = claims[i];
  }
  claims.Resize(n);
}
