// The service that makes a player's car: the car module installs it (none until then). A spawn
// removes the slot's previous car, names the new one after the player ("player_%d" without a
// nickname), binds it to the slot with the slot's team as its relationship group, tells the rules and
// the level's scripts ("SV_OnPlayerCarSpawned") and, on a network server, sends it to the clients.
// Designs are the player table's design ids (0: none).
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class EngineEntity;
class ScriptTable;
struct Transform;

class PlayerCarSpawning {
 public:
  virtual ~PlayerCarSpawning() = default;
  // The design read from a design file, false when it cannot be read.
  virtual bool LoadDesignFromFile(StringView path, u32& design) = 0;
  // The new car, null when the spawn failed (logged there). `storeDesign`: the design becomes the
  // slot's current one.
  virtual EngineEntity* SpawnPlayerCar(u32 slot, u32 design, const Transform& transform, bool storeDesign) = 0;
  // A car built from a socket design table ("cabin", "parts" and the part entries); the slot's stored
  // design is left as it was.
  virtual EngineEntity* SpawnPlayerCarWithSockets(u32 slot, const ScriptTable& designTable,
                                                  const Transform& transform) = 0;

  static PlayerCarSpawning* Get() { return s_instance; }
  static void Install(PlayerCarSpawning* service) { s_instance = service; }

 private:
  static inline PlayerCarSpawning* s_instance = nullptr;
};
