// What the ropes, couplers and physics skills share about entities: kinship along the parent chain,
// the first body up the chain, entity references for the wire, and the car's movement-part flag.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/GameRpc.h"

class Car;
class EngineEntity;
struct RigidObject;
struct SnapshotContext;

namespace ModuleBodies {
// `a` is `b`, one of its ancestors or one of its descendants (false for a null `a`).
bool Related(const EngineEntity* a, const EngineEntity& b);
// The first body from `e` up its parents (a car's vehicle body, else the main rigid body).
RigidObject* BodyUp(EngineEntity* e);
// The nearest car from `e` up its parents (`e` itself when it is one).
Car* CarUp(EngineEntity* e);
// By network id {0, level serial, id} when the entity has one, else by handle {1, -1, handle}.
Game::EntityReference ReferenceOf(const EngineEntity& e);
// A wire id + 1 (0: none): the receiving world's entity when its lookup knows the id, else the id.
Game::EntityReference ReferenceFromWire(const SnapshotContext& context, u32 idPlusOne);
// A movement part of the car has its activity flag set.
bool MovementFlagged(Car& car);
}  // namespace ModuleBodies
