// What the PvE rules' player placement and party respawn ask of the level: its spawn spots by handle
// (position, occupancy, busy time, transforms), the live cars that might see a spot, and where an
// entity stands. The level installs the spots' own answers (SpawnSpotServices); a test installs a
// recording world. Without one the PvE rules fall back to the base rules' spot search.
//
// Handles are entity handles; one that no longer resolves answers false (or "occupied").
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Transform.h"

class PveSpawnWorld {
 public:
  struct SpotEntry {
    u32 handle = 0xFFFFFFFFu;
    i32 group = 0;
    i32 type = 0;  // SpawnSpotType
    bool spawnArea = false;
    bool spawnInactive = false;  // its definition's "spawn_inactive"
  };
  struct CarEntry {
    u32 handle = 0xFFFFFFFFu;
    i32 group = 0;
  };

  // Every spawn spot of the world, in the world's order.
  virtual void ListSpots(Vector<SpotEntry>& out) const = 0;
  virtual bool SpotPosition(u32 spot, Vec3& out) const = 0;
  virtual const char* SpotName(u32 spot) const = 0;
  virtual bool SpotHasArea(u32 spot) const = 0;
  // Something other than a killed car or a breakable stands on it (a lost handle counts as occupied).
  virtual bool IsOccupied(u32 spot) const = 0;
  virtual f64 BusyUntil(u32 spot) const = 0;
  virtual void SetBusyUntil(u32 spot, f64 gameTime) = 0;
  virtual bool SpawnTransform(u32 spot, Transform& out) const = 0;
  // A free random point of the spot's area (the overlap checked); false leaves `out` unchanged.
  virtual bool AreaSpawnTransform(u32 spot, Transform& out) const = 0;
  // The cars of the world that are not dead, with their relationship group.
  virtual void LiveCars(Vector<CarEntry>& out) const = 0;
  // The visibility test from the car to the spot (offset 0.5) reports the spot hidden.
  virtual bool HiddenFrom(u32 car, u32 spot) const = 0;
  virtual bool EntityPosition(u32 entity, Vec3& out) const = 0;

  static PveSpawnWorld* Get() { return s_instance; }
  static void Install(PveSpawnWorld* world) { s_instance = world; }

 protected:
  ~PveSpawnWorld() = default;

 private:
  static inline PveSpawnWorld* s_instance = nullptr;
};
