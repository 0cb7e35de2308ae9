#include "Game/Projectile/ShotRoom.h"

#include <algorithm>
#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ClassRegistry/ClassRoom.h"
#include "Core/Containers/NameTable.h"
#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileParams.h"

namespace shotroom {
namespace {

// The launchers alive, by shell, bound and scene: a handful of kinds a battle. The definitions and
// the scene are only compared once counted (a launcher's level may end before it is dropped); the
// classes are static.
struct Launchers {
  const EntityDef* shell;
  Bound bound;
  Scene* scene;
  ClassDescriptor* shellClass;
  ClassDescriptor* droneClass;
  u32 shellBones, droneBones;  // the bone room of their models' poses (1 without a model)
  u32 alive;
};
Vector<Launchers>& Alive() {
  static Vector<Launchers> s_alive{"ShotRoom"};
  return s_alive;
}
// The spare poses made so far, by scene and bone room, and what each asker wants kept: the spares
// are shared, so room for both is their sum, taken together.
struct PoseRoom {
  const Scene* scene;
  u32 bones;
  u32 made;
  u32 wanted[kPoseAskers];
};
Vector<PoseRoom>& PoseRooms() {
  static Vector<PoseRoom> s_rooms{"ShotRoom"};
  return s_rooms;
}
DroneRoomFn s_droneRoom = nullptr;

u32 Ceil(f32 v) { return std::isfinite(v) && v > 0.0f ? static_cast<u32>(std::min(std::ceil(v), 65536.0f)) : 0u; }

ClassDescriptor* ClassOf(const EntityDef& def) { return const_cast<ClassDescriptor*>(def.classRecord); }

u32 BonesOf(const EntityDef* def) {
  ModelManager* models = ModelManager::Get();
  RenderModel* model = def && def->model && models ? models->GetModel(def->model, false) : nullptr;
  const u32 bones = model && model->BoneCount() ? model->BoneCount() : 1;
  if (model) models->Release(model);
  return bones;
}

void KeepShotPoses(Scene& scene, u32 bones, u32 count) { KeepPoses(scene, bones, count, kShotPoses); }

// Each class gets the sum over the kinds alive whose shells (or drones) are of it, the scene of the
// launcher just counted its poses (the only scene known to be alive), and the drone module the sum of
// every drone.
void MakeRoom(Scene* scene) {
  const Vector<Launchers>& all = Alive();
  u32 everyDrone = 0;
  for (const Launchers& k : all) {
    if (k.alive == 0) continue;
    everyDrone += k.bound.drones * k.alive;
    u32 shells = 0, drones = 0, spawns = 0, shellPoses = 0, dronePoses = 0;
    for (const Launchers& o : all) {
      if (o.alive == 0) continue;
      if (o.shellClass == k.shellClass) shells += o.bound.shells * o.alive;
      if (o.droneClass == k.droneClass) drones += o.bound.drones * o.alive;
      if (o.scene != k.scene) continue;
      spawns += (o.bound.shells + o.bound.drones) * o.alive;
      if (o.shellBones == k.shellBones) shellPoses += o.bound.shells * o.alive;
      if (o.droneBones == k.shellBones) shellPoses += o.bound.drones * o.alive;
      if (o.droneBones == k.droneBones) dronePoses += o.bound.drones * o.alive;
      if (o.shellBones == k.droneBones) dronePoses += o.bound.shells * o.alive;
    }
    if (k.shellClass) Rtti::KeepRoom(*k.shellClass, shells);
    if (k.droneClass) Rtti::KeepRoom(*k.droneClass, drones);
    if (!scene || k.scene != scene) continue;
    // Every entity's spawn takes a pose of one bone, which a model then trades for one of its bones.
    KeepShotPoses(*scene, 1, spawns);
    if (k.shellBones > 1) KeepShotPoses(*scene, k.shellBones, shellPoses);
    if (k.bound.drones && k.droneBones > 1) KeepShotPoses(*scene, k.droneBones, dronePoses);
  }
  if (s_droneRoom) s_droneRoom(everyDrone);
}

Launchers* Find(const EntityDef& shell, const Bound& b, const Scene* scene) {
  for (Launchers& l : Alive())
    if (l.shell == &shell && l.scene == scene && l.bound.shells == b.shells && l.bound.drones == b.drones &&
        l.bound.drone == b.drone)
      return &l;
  return nullptr;
}

}  // namespace

void KeepPoses(Scene& scene, u32 bones, u32 count, PoseAsker asker) {
  PoseRoom* room = nullptr;
  for (PoseRoom& r : PoseRooms())
    if (r.scene == &scene && r.bones == bones) room = &r;
  if (!room) {
    PoseRooms().PushBack(PoseRoom{&scene, bones, 0, {}});
    room = &PoseRooms()[PoseRooms().Size() - 1];
  }
  room->wanted[asker] = std::max(room->wanted[asker], count);
  count = 0;
  for (u32 w : room->wanted) count += w;
  if (room->made >= count) return;
  Vector<ModelPose*> taken{"ShotRoom"};
  taken.Reserve(count);
  for (u32 i = 0; i < count; ++i) taken.PushBack(scene.AllocatePose(bones));
  for (ModelPose* p : taken) scene.FreePose(p);
  room->made = count;
}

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

Bound CountLauncher(const EntityDef& shell, const ProjectileParams& launch, f32 shotsPerSecond, Scene* scene) {
  const Bound b = BoundOf(shell, launch, shotsPerSecond);
  if (b.shells == 0 && b.drones == 0) return b;
  Launchers* kind = Find(shell, b, scene);
  if (!kind) {
    Alive().PushBack(Launchers{&shell, b, scene, ClassOf(shell), b.drone && b.drones ? ClassOf(*b.drone) : nullptr,
                               BonesOf(&shell), b.drone ? BonesOf(b.drone) : 1, 0});
    kind = &Alive()[Alive().Size() - 1];
  }
  ++kind->alive;
  MakeRoom(scene);
  return b;
}

void DropLauncher(const EntityDef& shell, const Bound& counted, Scene* scene) {
  Launchers* kind = Find(shell, counted, scene);
  if (!kind || kind->alive == 0) return;
  // A kind with no launcher left goes: its definitions may go with their level, and nothing may
  // read them after.
  if (--kind->alive == 0) {
    *kind = Alive()[Alive().Size() - 1];
    Alive().PopBack();
  }
  for (const Launchers& l : Alive())
    if (l.scene == scene && l.alive > 0) return;
  // The scene's last launcher went (its level ended, or its weapons did): what was made for it is
  // forgotten, so that a later scene in the same place gets its own room.
  Vector<PoseRoom>& rooms = PoseRooms();
  for (u32 i = rooms.Size(); i-- > 0;)
    if (rooms[i].scene == scene) {
      rooms[i] = rooms[rooms.Size() - 1];
      rooms.PopBack();
    }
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
