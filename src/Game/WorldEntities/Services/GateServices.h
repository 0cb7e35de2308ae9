// What a gate asks of the game around it: the entity of each player slot (the game network's player
// records), the navigation mesh's obstacle update (the car AI's tile cache), the gameplay rules' kill
// report and the destruction effects (the effect systems). Those owners fill it; without it the gate
// sees no players and tells nobody. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;
class GateEntity;

class GateServices {
 public:
  // The entity of player slot 0..31, or null.
  virtual EngineEntity* PlayerEntity(u32 slot) const = 0;
  // The mesh drops the gate's current obstacles and queues its active boxes for the next tile-cache
  // update.
  virtual void RefreshObstacles(GateEntity& gate) = 0;
  // The active gameplay rules hear that the gate was killed.
  virtual void EntityKilled(EngineEntity& entity) = 0;
  // The entity's destruction effects, with an empty impulse record.
  virtual void PlayBlowEffect(EngineEntity& entity) = 0;

  static GateServices* Get() { return s_instance; }
  static void Install(GateServices* services) { s_instance = services; }

 protected:
  ~GateServices() = default;

 private:
  static inline GateServices* s_instance = nullptr;
};
