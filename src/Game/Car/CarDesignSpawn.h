// Spawning a car from a design: the car entity of the chassis, one part entity for every present design
// part placed by its weld placement relative to the chassis, the weld graph built from the car's and the
// parts' slot markers, the parts that hang by no weld removed, the rest joined to the car's part list.
//
// A weld placement is a position, an orientation index into the part orientation table (0..23; any other
// index is logged and reads as the identity) and a mirror flag (scale (-1, 1, 1)). Parts are placed
// relative to the chassis placement, so the car keeps its shape wherever the chassis sits in the design.
// At most `kMaxDesignParts` design parts are read; the rest are logged and left out.
// A socket part is equipped into its parent's socket (the parent's sockets component) as in-battle
// equipping does, and keeps only what equipping gives it.
//
// Spawn flags: 0x10 no weld step (nothing is removed as unwelded), 0x800 every part removed as unwelded
// is logged. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"

class Car;
class CarPart;
namespace DamageItems {
struct ItemRef;
}
class Dict;
class EngineEntity;
struct EntityDef;
class EntityContainer;

constexpr u32 kCarSpawnNoWeld = 0x10;
constexpr u32 kCarSpawnLogUnwelded = 0x800;

struct CarDesignPlacement {
  Vec3 position;
  i32 orientation = 0;
  bool mirrored = false;
  // Translation = position, rotation = the table entry, scale (-1, 1, 1) when mirrored.
  Matrix4 ToMatrix() const;
};

struct CarDesignPartEntry {
  u32 defName = 0;  // interned name of the part's item, which names its entity definition
  CarDesignPlacement placement;
  u8 weaponGroup = 0;
  u8 parentIndex = 255;  // 255: welded; else a socket part (0: the car, k: the k-th spawned part)
  u8 parentSocketType = 0;
  u8 parentSocketIndex = 0;
  u8 powerExhaustFirst = 0;  // "powerExhaustFirst": the power component's exhaust-first mark
  u8 present = 1;
  u32 cover = 0;     // interned cover item ("cover"), 0: none
  u32 coverDye = 0;  // interned cover dye ("codye"), 0: none
};

// A decal of the design, in design space.
struct CarDesignDecalEntry {
  u32 defName = 0;  // interned decal item name
  Vec3 position;
  Quat rotation = Quat::Identity();
  f32 scale = 1.0f;
};

struct CarDesignLayout {
  static constexpr u32 kMaxDesignParts = 1024;
  static constexpr u32 kMaxDesignDecals = 24;
  u32 chassisName = 0;  // interned; 0: no chassis
  CarDesignPlacement chassis;
  u8 chassisWeaponGroup = 0;
  u32 carHero = 0;  // interned hero name ("carHero"), 0: none
  u8 designType = 0;  // 0 car, 1 leviathan, 2 helicopter
  // The leviathan's weapon groups ("LeviathanConfig"), a bit per group.
  u8 autonomousGroups = 128;
  u8 semiAutonomousGroups = 4;
  // On the vehicle line allocator: every spawn reads a layout, and the next one reuses the blocks.
  Vector<CarDesignPartEntry> parts{VehicleInternal::LineAllocator()};
  Vector<CarDesignDecalEntry> decals{VehicleInternal::LineAllocator()};

  // Takes room for the most parts and decals a design reads into, so that no later read grows the lists
  // (a read keeps its layout's room).
  void KeepRoomForEveryPart();
  void Clear() {
    parts.Clear();
    decals.Clear();
  }
};

// The design's blueprint type from its record: "type" by name ("Leviathan" 1, "Helicopter" 2, anything
// else or none 0), or 1 when the older "isLeviathan" is true (a text beginning with 1, t, T, y or Y).
u8 ReadCarDesignType(const Dict& design);

// What a design spawn asks of the weapons (installed with their component kinds; none: nothing is given).
struct CarDesignSpawnHooks {
  // Gives a leviathan car, spawned while its weapon groups are on, the record that spreads its weapons'
  // targets.
  void (*giveGunOrchestrator)(Car& car) = nullptr;
};
CarDesignSpawnHooks& CarDesignSpawning();

// The layout of a design file's "CarDesign" element as read into its record (attributes as texts, child
// elements in arrays under their names): "Chassis" with "def", "pos" and "weaponGroup"; its "Part"
// elements are welded parts, the root's "Part" elements socket parts. A part has "def", "weld_pos",
// "weld_rot_idx" (kept only for 1..23), "weld_mirror", "weaponGroup" (1..7), "parentIndex",
// "parentSocketType", "parentSocketIndex"; the root's "carHero" names the car's hero, its "type" (or
// "isLeviathan") the design type and its "LeviathanConfig" element the two weapon-group masks
// ("autonomousGroups" 128 and "semiAutonomousGroups" 4 when absent or not a number, low 8 bits kept). The
// root's first 24 "Decal" elements are its decals ("def", "pos", "rot" as yaw, pitch and angle in
// radians, "scale" 1 when absent; missing components 0, position components below 0.0005 in size 0).
// False (logged with `label`) without a chassis; a part or decal without "def" or with a number that
// does not read is logged and left out.
bool ReadCarDesignLayout(const Dict& design, CarDesignLayout& out, const char* label);
// Whether the design's record names a chassis (a design without one is empty); logs nothing.
bool CarDesignHasChassis(const Dict& design);

struct CarDesignSpawnOptions {
  // Called for the car and each part right after its creation (tests give models built in code).
  void (*onCreated)(void* context, EngineEntity& entity) = nullptr;
  void* context = nullptr;
  // Resolves item names to definitions in place of the definition table (tools and benchmarks that
  // build their definitions in code).
  const EntityDef* (*findDef)(void* context, u32 nameId) = nullptr;
};

// A part made for a car is that car's: it carries its item and its damage source {item, definition
// name}, and the damage it takes is handed to the car (not on a replica).
void TiePartToCar(Car& car, CarPart& part, const DamageItems::ItemRef& item);

// The car, with the design's hero when the hero table holds it, its design type and weapon-group masks
// (a leviathan spawned while `car_leviathanWeaponGroups` is on gets its weapons' target sharing) and
// the design's decals whose item the item table knows (placed relative to the chassis), or null (logged) when the chassis has no definition or the car cannot be created. `local`:
// entities without network ids (a client's own presentation cars).
Car* SpawnCarDesign(EntityContainer& container, bool local, const CarDesignLayout& design,
                    const Transform& spawnTransform, StringView name, bool initPhysics, i32 playerIndex, u32 flags,
                    const CarDesignSpawnOptions* options = nullptr);

// The spawn-rate warning that ends every car spawn while the battle is running (`active`): a WARNING
// when another car was spawned less than 0.1 s of frame clock before; the last 4 spawn times are kept.
// Returns whether it warned.
bool CheckCarSpawnRate(f64 frameClock, bool active);
