// Room made ahead for what a launcher can have alive at once: its shells in flight and the drones they
// let out. The data bounds both (the launcher's rate times the shell's life, or times the drone's
// working time), so the room is made when a launcher is made, at a car's spawn, rather than from the
// heap at a new high mid-battle: in the shells' and drones' class allocators and in the scene's spare
// poses (one of one bone each, as every entity takes at spawn, and one of its model's bones for a
// shell or drone with a model). Only capacity: no shell or drone is ever refused or changed; past the
// room the heap serves as before. Main thread.
#pragma once
#include "Core/Base/Types.h"

struct EntityDef;
struct ProjectileParams;
class Scene;

namespace shotroom {

struct Bound {
  u32 shells = 0;
  u32 drones = 0;
  const EntityDef* drone = nullptr;  // the shell's "quadrocopter_def", when it names one
};

// For a launcher firing `shotsPerSecond` of `shell` with its launch parameters `launch`: ceil(rate x
// the shell's life) shells; with a "quadrocopter_def" naming a definition and a positive
// "quadrocopter_work_time" (lengthened by the launch's work-time bonus), ceil(rate x that time) drones.
// A drone without a working time lives until destroyed: the data gives no bound, so none is counted.
Bound BoundOf(const EntityDef& shell, const ProjectileParams& launch, f32 shotsPerSecond);

// A launcher made in `scene` (null: no poses): its bound is counted with those of the launchers
// alive, which are summed per class and per scene, and a class or a scene whose sum passes the room
// made for it before gets room for the sum (the room never shrinks, so a car respawned with the same
// launchers makes none). A class whose allocator keeps no blocks gets nothing (Rtti::KeepRoom).
// Returns the bound counted, which the launcher hands back to DropLauncher when it goes (before its
// definitions go: a kind is forgotten once its last launcher is dropped, and DropLauncher itself
// only compares the definition's address).
Bound CountLauncher(const EntityDef& shell, const ProjectileParams& launch, f32 shotsPerSecond, Scene* scene);
void DropLauncher(const EntityDef& shell, const Bound& counted, Scene* scene);

// Spare poses of `bones` bones kept in `scene` for what `asker` may have alive at once beyond what is
// live now: the room made is the sum of every asker's largest wish, taken together and given back
// together (spares taken apart would serve each other). Never shrinks while the scene has launchers.
enum PoseAsker : u32 { kShotPoses, kCarPoses, kPoseAskers };
void KeepPoses(Scene& scene, u32 bones, u32 count, PoseAsker asker);

// Set by the drone module at start-up: makes room in what every drone takes (their routes) for
// `count` drones alive at once. The drones' class recyclers get their room here.
using DroneRoomFn = void (*)(u32 count);
void SetDroneRoom(DroneRoomFn fn);

// What the launchers alive bound now, summed over every class (for tests and the console).
u32 CountedShells();
u32 CountedDrones();

}  // namespace shotroom
