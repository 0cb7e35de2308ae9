/*
 * Ejects spent cartridge cases as physics entities and recycles the common kinds through pools of
 * handles. A spawn finds the pool by definition name, prunes it, takes a parked case, makes a new
 * one or reuses the oldest, then sets its motion and restarts its fade entry. When the fade list
 * calls the park hook, a pooled case is hidden and its body leaves the simulation until a later
 * spawn brings it back. InstallShellParking must have set that hook on the list first.
 */
#include "Game/Projectile/ProjectileShell.h"

#include <btBulletDynamicsCommon.h>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Math/Transform.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/AutoRemoveList.h"

DURN_RTTI_CLASS_RECYCLED(ProjectileShell, BaseEntity, "ProjectileShell");

ProjectileShell::ProjectileShell() { SetClass(&s_class); }

void ProjectileShell::Remove() {
  // A second call stops here, so the pool is left only once.
  if (IsRemoved()) return;
  BaseEntity::Remove();
  if (m_shellPool) m_shellPool->Leave(this);
  m_shellPool = nullptr;
}

ProjectileShell* AsProjectileShell(EngineEntity* entity) {
  return entity && entity->IsA(ProjectileShell::s_class) ? static_cast<ProjectileShell*>(entity) : nullptr;
}

// ---- pools ----

ShellPool::ShellPool(const char* definition, u32 capacityAtQuality1, u32 capacityAtQuality2)
    : m_definition(NameTable::Intern(StringView(definition))), m_capacity{capacityAtQuality1, capacityAtQuality2} {}

u32 ShellPool::Capacity() const {
  const i32 quality = cl_shellsQuality.Int();
  // The test keeps the index at 0 or 1. Lowering the quality removes no listed case; it only stops
  // new ones from being made.
  return quality == 1 || quality == 2 ? m_capacity[quality - 1] : 0;
}

ProjectileShell* ShellPool::At(u32 i) const {
  CORE_CHECK(i < m_count);
  return AsProjectileShell(EntityIdTable::Get(m_shells[i]));
}

ProjectileShell* ShellPool::FirstParked() const {
  for (u32 i = 0; i < m_count; ++i)
    if (ProjectileShell* s = At(i); s && s->IsParked()) return s;
  return nullptr;
}

ProjectileShell* ShellPool::Oldest() const {
  ProjectileShell* oldest = nullptr;
  for (u32 i = 0; i < m_count; ++i) {
    ProjectileShell* s = At(i);
    // The strict comparison keeps the earlier entry on equal times. List order says nothing about
    // age, because removals shuffle it.
    if (s && !s->IsRemoved() && (!oldest || s->m_spawnTime < oldest->m_spawnTime)) oldest = s;
  }
  return oldest;
}

bool ShellPool::Join(ProjectileShell* shell) {
  // The largest pool size is 56, so a spawn reaches its capacity check before this limit of 64.
  if (m_count >= kInlineShells) return false;
  m_shells[m_count++] = shell->Handle();
  // This is a raw pointer back, so the pool must stay at its address while cases refer to it.
  shell->m_shellPool = this;
  return true;
}

void ShellPool::Leave(const ProjectileShell* shell) {
  for (u32 i = 0; i < m_count; ++i) {
    if (m_shells[i] != shell->Handle()) continue;
    m_shells[i] = m_shells[--m_count];
    return;
  }
}

void ShellPool::Prune() {
  for (u32 i = 0; i < m_count;) {
    const ProjectileShell* s = At(i);
    if (s && !s->IsRemoved()) {
      ++i;
      continue;
    }
    // The index stays put because the handle moved in is still unchecked: with [a, stale, c], c
    // lands at 1 and is tested there next.
    m_shells[i] = m_shells[--m_count];
  }
}

ShellPools::ShellPools()
    : m_pools{{"Shell_Small", 28, 56},          {"Shell_Medium", 12, 24},
              {"Shell_Medium_AC", 12, 24},      {"Shell_BigAutocannon", 12, 24},
              {"Shell_Shotgun", 12, 24},        {"Shell_Heavy", 4, 8},
              {"Bullet_Shell_HeavySG", 4, 8},   {"Shell_LaserShotgun", 4, 8},
              {"Shell_RevolverShotgun", 6, 12}, {"Shell_Reffilable_Revolver", 6, 12}} {}

ShellPool* ShellPools::Find(u32 definitionName) {
  for (ShellPool& p : m_pools)
    if (p.DefinitionName() == definitionName) return &p;
  return nullptr;
}

void ShellPools::Clear() {
  for (ShellPool& p : m_pools) p.Clear();
}

// ---- parking ----

namespace {
RigidObject* MainBodyOf(EngineEntity& entity) {
  if (!entity.HasComponent(RigidObjectComponent::s_typeId)) return nullptr;
  RigidObject* body = entity.GetRigidObject()->mainBody;
  return body && !body->IsDestroyed() ? body : nullptr;
}

bool IsHidden(const EngineEntity& entity) { return (entity.m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }

// The effects below the case play again from their start.
void RestartEffects(EngineEntity& entity) {
  // Visits the whole subtree below the entity, but not the entity itself.
  for (EngineEntity* c = entity.FirstChild(); c; c = c->NextSibling()) {
    if (c->IsA(EffectEntity::s_class)) static_cast<EffectEntity*>(c)->Restart(false);
    RestartEffects(*c);
  }
}
}  // namespace

bool ParkPooledShell(EngineEntity& entity) {
  ProjectileShell* shell = AsProjectileShell(&entity);
  if (!shell || !shell->m_shellPool || shell->IsRemoved()) return false;
  if (!IsHidden(*shell)) shell->SetHidden(true);
  if (RigidObject* body = MainBodyOf(*shell)) {
    if (body->world) {
      // Noted before the removal, since ReturnParkedShell needs it to add the body back. A body
      // already outside a world leaves the noted one untouched.
      shell->m_parkedFrom = body->world;
      body->world->RemoveObject(body);
    }
    if (body->body) body->body->forceActivationState(DISABLE_SIMULATION);
  }
  shell->m_parked = true;
  ++ShellTally().parked;
  return true;
}

void ReturnParkedShell(ProjectileShell& shell) {
  if (!shell.IsParked()) return;
  if (RigidObject* body = MainBodyOf(shell)) {
    if (!body->world && shell.m_parkedFrom) shell.m_parkedFrom->AddObject(body);
    // Bullet's plain setActivationState ignores changes once DISABLE_SIMULATION is set, so the
    // state has to be forced.
    if (body->body) body->body->forceActivationState(ACTIVE_TAG);
  }
  shell.m_parked = false;
  shell.m_parkedFrom = nullptr;
  RestartEffects(shell);
  shell.SetHidden(false);
}

void InstallShellParking(AutoRemoveList& fades) {
  // Starts from the hooks already set, so replacing park leaves the rest as they were.
  AutoRemoveHooks hooks = fades.Hooks();
  hooks.park = &ParkPooledShell;
  fades.SetHooks(hooks);
}

// ---- spawning ----

namespace {
// One draw of the shared generator in [-1, 1).
f32 SpinDraw() { return static_cast<f32>(static_cast<f64>(SharedRandom::NextRaw()) * (1.0 / 2147483648.0) - 1.0); }

ProjectileShell* CreateShell(const EntityDef* def, EntityWorld& world, u32 layerMask, const Transform& transform) {
  if (!world.HasContainer()) return nullptr;
  EngineEntity* e = world.Container().CreateEntity(def, ProjectileShell::s_class, Guid(), 0, layerMask, nullptr,
                                                   transform, ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
  return AsProjectileShell(e);
}
}  // namespace

ProjectileShell* SpawnProjectileShell(ShellPools& pools, AutoRemoveList& fades, const EntityDef* def,
                                      EntityWorld& world, u32 layerMask, const Transform& transform,
                                      const Vec3& velocity, bool fromLocalPlayer) {
  if (!def) return nullptr;
  ShellPool* pool = pools.Find(def->nameId);
  ProjectileShell* shell = nullptr;
  if (!pool) {
    shell = CreateShell(def, world, layerMask, transform);
    if (shell) ++ShellTally().made;
  } else {
    // Stale handles would count against the capacity: a Shell_Heavy pool at quality 1 holds 4, so
    // with one of four stale, pruning leaves 3 and a new case can be made.
    pool->Prune();
    shell = pool->FirstParked();
    if (shell) {
      ++ShellTally().returned;
    } else if (pool->Count() < pool->Capacity()) {
      shell = CreateShell(def, world, layerMask, transform);
      if (shell) pool->Join(shell);
      if (shell) ++ShellTally().made;
    } else {
      // Reached with no parked case and no room left. An empty pool of capacity 0 gives null, and
      // nothing is ejected.
      shell = pool->Oldest();
      if (shell) ++ShellTally().reusedLive;
    }
    // A recycled case still carries the mask of its previous use.
    if (shell) shell->SetLayerMask(layerMask);
  }
  if (!shell) return nullptr;
  RigidObject* body = MainBodyOf(*shell);
  if (!body || !body->body) {
    const StringView name = def->Name();
    CORE_LOG(LOG_ERROR, "ProjectileShell '%.*s' has no physics!", static_cast<int>(name.len), name.ptr);
    // Taken off the fade list before removal; Remove then also drops it from its pool. Callers get
    // a removed entity, not null.
    fades.Remove(shell);
    shell->Remove();
    return shell;
  }
  shell->m_fromLocalPlayer = fromLocalPlayer;
  // Must come before the motion is set, so that the body is back in its world and active when
  // woken.
  if (shell->IsParked()) ReturnParkedShell(*shell);
  // Listed as an ejected shell, or its entry re-armed when it is reused while still fading.
  fades.Restart(shell);
  // Renewing the time makes a reused case the newest, so a full pool cycles through its cases.
  shell->m_spawnTime = g_FrameTimer.gameTime;
  shell->SetTransform(transform);
  // Receives only the shell, so the new transform must already be set on it.
  TeleportEntityBodies(shell);
  body->WakeUp();
  body->body->setLinearVelocity(btVector3(velocity.x, velocity.y, velocity.z));
  // Separate statements fix the draw order as z, y, x; C++ leaves the order of calls inside an
  // argument list open. A raw draw of 0 gives -1, and 2147483648 gives 0.
  const f32 z = SpinDraw();
  const f32 y = SpinDraw();
  const f32 x = SpinDraw();
  body->body->setAngularVelocity(btVector3(x, y, z));
  ++ShellTally().ejected;
  return shell;
}

ShellFigures& ShellTally() {
  // Built on the first call and shared by all pools; clearing the pools does not reset it.
  static ShellFigures figures;
  return figures;
}
