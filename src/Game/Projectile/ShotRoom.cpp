#include "Game/Projectile/ShotRoom.h"

#include <algorithm>
#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ClassRegistry/ClassRoom.h"
#include "Core/Containers/NameTable.h"
#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileParams.h"

namespace shotroom {
namespace {

// The launchers alive, by shell and bound: a handful of kinds a battle.
struct Launchers {
  const EntityDef* shell;
  Bound bound;
  u32 alive;
};
Vector<Launchers>& Alive() {
  static Vector<Launchers> s_alive{"ShotRoom"};
  return s_alive;
}
DroneRoomFn s_droneRoom = nullptr;

u32 Ceil(f32 v) { return std::isfinite(v) && v > 0.0f ? static_cast<u32>(std::min(std::ceil(v), 65536.0f)) : 0u; }

ClassDescriptor& ClassOf(const EntityDef& def, ClassDescriptor& fallback) {
  return def.classRecord ? *const_cast<ClassDescriptor*>(def.classRecord) : fallback;
}

// Each class gets the sum over the kinds alive whose shells (or drones) are of it; the drone module
// the sum of every drone.
void MakeRoom() {
  const Vector<Launchers>& all = Alive();
  u32 everyDrone = 0;
  for (u32 i = 0; i < all.Size(); ++i) {
    ClassDescriptor& shells = ClassOf(*all[i].shell, Projectile::s_class);
    u32 sum = 0;
    for (u32 j = 0; j < all.Size(); ++j)
      if (&ClassOf(*all[j].shell, Projectile::s_class) == &shells) sum += all[j].bound.shells * all[j].alive;
    Rtti::KeepRoom(shells, sum);
    everyDrone += all[i].bound.drones * all[i].alive;
    if (!all[i].bound.drone || !all[i].bound.drone->classRecord) continue;
    ClassDescriptor& drones = ClassOf(*all[i].bound.drone, Projectile::s_class);
    u32 alive = 0;
    for (u32 j = 0; j < all.Size(); ++j)
      if (all[j].bound.drone && all[j].bound.drone->classRecord == &drones) alive += all[j].bound.drones * all[j].alive;
    Rtti::KeepRoom(drones, alive);
  }
  if (s_droneRoom) s_droneRoom(everyDrone);
}

}  // namespace

Bound BoundOf(const EntityDef& shell, const ProjectileParams& launch, f32 shotsPerSecond) {
  Bound b;
  if (!(shotsPerSecond > 0.0f)) return b;
  b.shells = Ceil(shotsPerSecond * launch.projectile_ttl);
  const ScriptTable* t = shell.scriptTable && shell.scriptTable->IsTable() ? shell.scriptTable : nullptr;
  const char* name = nullptr;
  const EntityDefTable* defs = EntityDefTable::Get();
  if (!t || !defs || !t->GetString("quadrocopter_def", name) || !name || !*name) return b;
  b.drone = defs->Find(NameTable::Intern(StringView(name)));
  f32 work = -1.0f;
  t->GetFloat("quadrocopter_work_time", work);
  // A bonus lengthens the time (a malus only shortens it, which the plain time still bounds).
  const f32 longer = launch.deploy_work_time_mul > 0.0f ? 1.0f + launch.deploy_work_time_mul : 1.0f;
  if (b.drone) b.drones = Ceil(shotsPerSecond * work * longer);
  return b;
}

namespace {
Launchers* Find(const EntityDef& shell, const Bound& b) {
  for (Launchers& l : Alive())
    if (l.shell == &shell && l.bound.shells == b.shells && l.bound.drones == b.drones && l.bound.drone == b.drone)
      return &l;
  return nullptr;
}
}  // namespace

Bound CountLauncher(const EntityDef& shell, const ProjectileParams& launch, f32 shotsPerSecond) {
  const Bound b = BoundOf(shell, launch, shotsPerSecond);
  if (b.shells == 0 && b.drones == 0) return b;
  Launchers* kind = Find(shell, b);
  if (!kind) {
    Alive().PushBack(Launchers{&shell, b, 0});
    kind = &Alive()[Alive().Size() - 1];
  }
  ++kind->alive;
  MakeRoom();
  return b;
}

void DropLauncher(const EntityDef& shell, const Bound& counted) {
  if (Launchers* kind = Find(shell, counted); kind && kind->alive > 0) --kind->alive;
}

void SetDroneRoom(DroneRoomFn fn) { s_droneRoom = fn; }

u32 CountedShells() {
  u32 n = 0;
  for (const Launchers& l : Alive()) n += l.bound.shells * l.alive;
  return n;
}

u32 CountedDrones() {
  u32 n = 0;
  for (const Launchers& l : Alive()) n += l.bound.drones * l.alive;
  return n;
}

}  // namespace shotroom
