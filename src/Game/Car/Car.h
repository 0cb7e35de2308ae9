// The car entity as the rest of the game reaches it so far: the class (cars are animated entities),
// the reference to its driver, whether it is occupied, and the replicated lock state in which it takes
// no driver commands and no new driver. The car's own code fills in the rest. Main thread.
#pragma once
#include "Game/Entity/GameRpc.h"
#include "Game/GameEntity/AnimatedEntity.h"

class Car : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  Car();

  // The car effect settings, made when the world systems are created (see CarEffectsSettings.h).
  static void LoadEffectsSettings();

  // The driver it names while that one lives, else null.
  EngineEntity* Driver() const { return Game::ResolveEntityReference(m_driver); }

  Game::EntityReference m_driver = Game::kNoEntityReference;
  bool m_occupied = false;
  bool m_replicatedLocked = false;
};

// The car of an entity, null when it is none.
Car* AsCar(EngineEntity* entity);
