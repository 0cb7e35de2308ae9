// The service that makes cars for the scripts: the car module installs it (none until then).
// - A player's car: the spawn removes the slot's previous car, names the new one after the player
//   ("player_%d" without a nickname), binds it to the slot with the slot's team as its relationship
//   group, tells the rules and the level's scripts ("SV_OnPlayerCarSpawned") and, on a network server,
//   sends it to the clients.
// - Cars of no player: from a design file or a socket table under a name already made unique, with
//   layer mask 1; a mob from its definition (a blueprint the rules choose, else one at random; named
//   after the definition; its relation group set; "SV_OnMobCarSpawned" fired); a wagon coupled behind a
//   car (removed again when the couplers refuse).
// Designs are the player table's design ids (0: none).
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

struct CarDesign;
class Dict;
class EngineEntity;
class ScriptTable;
struct Transform;

// How a player's car is spawned: `storeDesign` makes the design the slot's current one (with its
// universal rating); `handOver` lets the slot's previous car set the new one up as its nested car; the
// two names (null: none given) become the car's replicated display name and second name text.
struct PlayerCarOptions {
  bool storeDesign = false;
  bool handOver = false;
  const char* displayName = nullptr;
  const char* secondName = nullptr;
};

class CarSpawning {
 public:
  virtual ~CarSpawning() = default;
  // The design read from a design file, false when it cannot be read.
  virtual bool LoadDesignFromFile(StringView path, u32& design) = 0;
  // The new car, null when the spawn failed (logged there).
  virtual EngineEntity* SpawnPlayerCar(u32 slot, u32 design, const Transform& transform,
                                       const PlayerCarOptions& options) = 0;
  // A car built from a socket design table ("cabin", "parts" and the part entries); the slot's stored
  // design is left as it was.
  virtual EngineEntity* SpawnPlayerCarWithSockets(u32 slot, const ScriptTable& designTable,
                                                  const Transform& transform) = 0;

  // A car of no player from a design file; null when the file cannot be read or the spawn failed.
  virtual EngineEntity* SpawnCarDesignFromFile(StringView path, StringView name, const Transform& transform,
                                               bool createPhysics) = 0;
  virtual EngineEntity* SpawnCarWithSockets(const ScriptTable& designTable, StringView name,
                                            const Transform& transform, bool createPhysics) = 0;
  // Null when the definition is unknown or has no blueprint (logged there).
  virtual EngineEntity* SpawnMob(StringView mobDefName, const Transform& transform, i32 relationGroup,
                                 bool createPhysics) = 0;
  // The wagon of `design` coupled behind `parent` (a car), or null (logged there: no spawn, no coupler).
  virtual EngineEntity* SpawnWagon(EngineEntity& parent, u32 design, bool damageable, bool staticPhysics) = 0;
  // The design file's design as the design writer puts it (an empty design when it cannot be read).
  virtual void ReadDesignFile(StringView path, Dict& out) = 0;
  // A design that came for a slot over the network, as that slot's one received design (the next one
  // replaces it): its id, 0 when it does not read as a car.
  virtual u32 AdoptDesign(u32 slot, const CarDesign& design) {
    (void)slot, (void)design;
    return 0;
  }
  // What the design needs is held for the slot's car (what was held for the slot before goes): the
  // spawn of a player's car does it, and a client when a player's car is announced with its design.
  virtual void HoldSpawnedDesign(u32 slot, const CarDesign& design) { (void)slot, (void)design; }
  // The design record of an id; null for none.
  virtual const CarDesign* DesignRecord(u32 design) const {
    (void)design;
    return nullptr;
  }
  // Scales a spawned car's health (the car keeps at least 1e-4; a non-finite scale is 1). A service
  // whose spawns make no cars of the car class has nothing to scale.
  virtual void SetCarHealthScale(EngineEntity& car, f32 scale) { (void)car, (void)scale; }

  static CarSpawning* Get() { return s_instance; }
  static void Install(CarSpawning* service) { s_instance = service; }

  // Told the slot of every player's car the service spawned, after the rules and the level's scripts;
  // none by default. Null removes it.
  using PlayerCarListener = void (*)(u32 slot);
  static void SetPlayerCarListener(PlayerCarListener listener) { s_playerCarListener = listener; }
  static PlayerCarListener GetPlayerCarListener() { return s_playerCarListener; }

 private:
  static inline CarSpawning* s_instance = nullptr;
  static inline PlayerCarListener s_playerCarListener = nullptr;
};
