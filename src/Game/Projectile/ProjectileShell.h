// Spent cartridge cases that weapons eject as physics bodies. Cases of the ten common definitions come
// from their kind's shell pool, whose size the shell quality setting (`cl_shellsQuality`) decides: a
// pooled case that has faded out of the fade-and-remove list is parked (hidden, its body out of the
// simulation) instead of removed, and the next case of its kind takes it back before a new one is made;
// at the limit the oldest live case is reused. Cases of other definitions are made and removed freely.
// Shells do not think; the fade list ages them.
//
// The pools are owned with the game world they serve (the game logic keeps the main world's) and hold
// handles, so a case removed by other means only leaves a stale handle behind. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BaseEntity.h"

class AutoRemoveList;
class EntityWorld;
class PhysicsWorld;
class ShellPool;
struct EntityDef;
struct Transform;

class ProjectileShell : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  ProjectileShell();

  // Removed as any entity, then out of its pool's list.
  void Remove() override;
  // The player-variant test of the fade list and the debris sounds: the case came from the local player.
  bool UsesPlayerVariant() const override { return m_fromLocalPlayer; }

  // Parked: hidden with its body out of the physics world, waiting in its pool for reuse.
  bool IsParked() const { return m_parked; }

  bool m_fromLocalPlayer = false;
  ShellPool* m_shellPool = nullptr;  // the pool whose list holds it; none for a case of another kind
  f64 m_spawnTime = 0.0;             // game time of its last spawn or reuse
  bool m_parked = false;
  PhysicsWorld* m_parkedFrom = nullptr;  // the world its body left when parked, none without a body
};

// The shell of an entity, null when it is none.
ProjectileShell* AsProjectileShell(EngineEntity* entity);

// One kind of pooled case: its definition name, its size at the two quality levels and its live cases.
class ShellPool {
 public:
  static constexpr u32 kInlineShells = 64;

  ShellPool(const char* definition, u32 capacityAtQuality1, u32 capacityAtQuality2);

  u32 DefinitionName() const { return m_definition; }  // NameTable id
  // The size the shell quality allows: the first figure at quality 1, the second at 2, else 0.
  u32 Capacity() const;
  u32 Count() const { return m_count; }
  ProjectileShell* At(u32 i) const;
  // The first parked case, null for none.
  ProjectileShell* FirstParked() const;
  // The live case spawned first (the first of equal times), null for none.
  ProjectileShell* Oldest() const;
  // False when the inline room is used up (the case stays outside the pool).
  bool Join(ProjectileShell* shell);
  // The last case moves into its place; nothing when it is not listed.
  void Leave(const ProjectileShell* shell);
  // Drops the handles of cases that no longer resolve.
  void Prune();
  void Clear() { m_count = 0; }

 private:
  u32 m_definition;
  u32 m_capacity[2];
  EntityHandle m_shells[kInlineShells];
  u32 m_count = 0;
};

// The ten pooled kinds, in their fixed order.
class ShellPools {
 public:
  static constexpr u32 kKinds = 10;
  ShellPools();
  // The pool of a definition name (NameTable id), null for a kind that is not pooled.
  ShellPool* Find(u32 definitionName);
  ShellPool& At(u32 i) { return m_pools[i]; }
  // Every list emptied (a level reset: the cases went with the level).
  void Clear();

 private:
  ShellPool m_pools[kKinds];
};

// The fade list's parking of a pooled case (`AutoRemoveHooks::park`): hidden (unless hidden already),
// its body taken out of the physics world once and its simulation disabled. False for anything that is
// not a pooled case, which the fade list then removes.
bool ParkPooledShell(EngineEntity& entity);
// Takes a parked case back into use: shown, its body back in the world it left and simulated, its
// effects below it started again. Nothing for a case that is not parked.
void ReturnParkedShell(ProjectileShell& shell);
// Installs the parking into a world's fade list, keeping its other hooks.
void InstallShellParking(AutoRemoveList& fades);

// A case ejected by a weapon: of the definition's pool when it has one (a parked case first, else a new
// one while the pool is below its size, else its oldest case; none from a pool of size 0 with no cases),
// else a new one. The case takes the layer mask, the local-player flag, the transform, the velocity and a
// random spin, and joins the fade list as an ejected shell. A case without a body is refused with an
// ERROR and removed (it is returned all the same, removed). Null when no case could be had.
ProjectileShell* SpawnProjectileShell(ShellPools& pools, AutoRemoveList& fades, const EntityDef* def,
                                      EntityWorld& world, u32 layerMask, const Transform& transform,
                                      const Vec3& velocity, bool fromLocalPlayer);

// What this machine's cases did, for the battle's summary: cases
// ejected, made new, taken back from parking, reused while still live (a full pool's oldest) and parked
// by the fade list, since the program started. Main thread only.
struct ShellFigures {
  u32 ejected = 0;
  u32 made = 0;
  u32 returned = 0;
  u32 reusedLive = 0;
  u32 parked = 0;
};
ShellFigures& ShellTally();
