/*
 * Registers the weapon component types and spreads a car's weapons over different targets. Weapons
 * call Report to replace their claim and IsGranted to weigh a candidate against the claims of
 * others. Update prunes the shared claim list, while IsGranted skips dead claimants itself and so
 * does not depend on that pruning.
 */
#include "Game/Weapons/WeaponComponents.h"

#include <algorithm>

#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/GameEntity/EntityMeshItems.h"
#include "Game/Weapons/ArtilleryComponent.h"
#include "Game/Weapons/BallLightningComponent.h"
#include "Game/Weapons/CabinSaw.h"
#include "Game/Weapons/PreDeployComponent.h"

u32 GunOrchestratorComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind GunOrchestratorComponent::s_kind = GunOrchestratorComponentType::Describe("GunOrchestratorComponent");

namespace {
// A world without the kind's storage gives nothing.
void GiveGunOrchestrator(Car& car) {
  if (GunOrchestratorComponentType::StorageOf(&car)) GunOrchestratorComponentType::GetOrAdd(&car);
}
}  // namespace

void RegisterWeaponComponentTypes() {
  // A hook that is already set is kept.
  if (!CarDesignSpawning().giveGunOrchestrator) CarDesignSpawning().giveGunOrchestrator = &GiveGunOrchestrator;
  GunOrchestratorComponentType::Register();
  PreDeployComponentType::Register();
  ArtilleryComponentType::Register();
  BallLightningComponentType::Register();
  CabinSawComponentType::Register();
}

// ---- gun orchestration ----

namespace {
constexpr u32 kNoHandle = 0xFFFFFFFFu;
u32 HandleOf(const EngineEntity* e) { return e ? e->Handle() : kNoHandle; }
// A claim packs both handles: target 5 and launcher 7 make 0x0000000500000007. Report builds the
// same layout.
u32 LauncherOf(u64 claim) { return static_cast<u32>(claim); }
u32 TargetOf(u64 claim) { return static_cast<u32>(claim >> 32); }
f32 DistanceSq(const EngineEntity& a, const EngineEntity& b) {
  return (a.GetTransform().position - b.GetTransform().position).LengthSq();
}
// Strict: an entity is not its own ancestor, so Update compares the car with the launcher
// separately.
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
  // Compacts in place, keeping the order of the other claims; dropping the old claim first leaves
  // a launcher with one at most.
  for (u32 i = 0; i < claims.Size(); ++i)
    if (LauncherOf(claims[i]) != own) claims[n++] = claims[i];
  claims.Resize(n);
  if (target) claims.PushBack((static_cast<u64>(target->Handle()) << 32) | own);
}

bool GunOrchestratorComponent::IsGranted(const EngineEntity* launcher, const EngineEntity* candidate) const {
  if (!candidate) return true;
  const u32 target = candidate->Handle();
  // Without a launcher the distance is 0, and no other can be smaller, so the candidate is
  // granted.
  const f32 d = launcher ? DistanceSq(*launcher, *candidate) : 0.0f;
  for (u64 claim : claims) {
    if (TargetOf(claim) != target) continue;
    const EngineEntity* other = Live(LauncherOf(claim));
    if (!other || other == launcher) continue;
    // Squared distances suffice for the comparison: 81 against 100 refuses the launcher at 10 m
    // when another stands at 9 m. Equal distances grant both.
    if (DistanceSq(*other, *candidate) < d) return false;
  }
  return true;
}

void GunOrchestratorComponent::Update(f32) {
  // If the component does not sit on a car this is null, and only the liveness checks below apply.
  const EngineEntity* car = entity && entity->IsA(Car::s_class) ? entity : nullptr;
  u32 n = 0;
  for (u32 i = 0; i < claims.Size(); ++i) {
    const EngineEntity* launcher = Live(LauncherOf(claims[i]));
    if (!launcher || !Live(TargetOf(claims[i]))) continue;
    // A launcher belongs to the car when either one is above the other in the parent chain, or
    // both are the same entity.
    if (car && car != launcher && !IsAncestor(car, launcher) && !IsAncestor(launcher, car)) continue;
    claims[n++] = claims[i];
  }
  claims.Resize(n);
}
