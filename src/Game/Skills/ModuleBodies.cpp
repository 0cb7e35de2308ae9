/*
 * Walks the entity parent chain to find kinship, bodies and cars, and turns entities into network
 * references and back. Both upward searches start at the entity itself and stop at the first
 * match, so the nearest one wins. ReferenceFromWire hands a found entity to ReferenceOf, so
 * received and local references take the same form.
 */
#include "Game/Skills/ModuleBodies.h"

#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Entity/SnapshotContext.h"

namespace ModuleBodies {
bool Related(const EngineEntity* a, const EngineEntity& b) {
  if (!a) return false;
  for (const EngineEntity* p = a; p; p = p->Parent())
    if (p == &b) return true;
  for (const EngineEntity* p = &b; p; p = p->Parent())
    if (p == a) return true;
  return false;
}

RigidObject* BodyUp(EngineEntity* e) {
  for (; e; e = e->Parent()) {
    if (Car* car = AsCar(e)) {
      if (car->Vehicle() && car->Vehicle()->body) return car->Vehicle()->body;
      // A car without a vehicle body is passed over, its rigid body component untried, and the
      // search goes on at its parent.
      continue;
    }
    if (e->HasComponent(RigidObjectComponent::s_typeId))
      if (RigidObjectComponent* r = e->GetRigidObject(); r && r->mainBody) return r->mainBody;
  }
  return nullptr;
}

Car* CarUp(EngineEntity* e) {
  for (; e; e = e->Parent())
    if (Car* c = AsCar(e)) return c;
  return nullptr;
}

Game::EntityReference ReferenceOf(const EngineEntity& e) {
  if (e.NetworkId() != kNoNetworkId)
    return Game::EntityReference{0, GameRpcManager::LevelSerial(), static_cast<i32>(e.NetworkId())};
  return Game::EntityReference{1, 0xFFFFFFFFu, static_cast<i32>(e.Handle())};
}

Game::EntityReference ReferenceFromWire(const SnapshotContext& context, u32 idPlusOne) {
  if (idPlusOne == 0) return Game::kNoEntityReference;
  if (context.lookup.find)
    if (EngineEntity* e = context.lookup.find(context.lookup.context, idPlusOne - 1)) return ReferenceOf(*e);
  // The wire value 8 stands for id 7, and an id the lookup can't find still gives {0, level
  // serial, 7}.
  return Game::EntityReference{0, GameRpcManager::LevelSerial(), static_cast<i32>(idPlusOne - 1)};
}

bool MovementFlagged(Car& car) {
  return CarThink().anyMovementPartFlagged ? CarThink().anyMovementPartFlagged(car) : car.m_movementPartFlag;
}
}  // namespace ModuleBodies
