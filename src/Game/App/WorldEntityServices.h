// The answers world entities get from the running game, installed by the game logic's start and
// removed by its end: the ambient sounds' rays (the level's physics world), their named call to the
// clients (the main world's route to them) and the client test; the item references' text and bits
// (the form the server objects give items). A service a caller installed in the meantime is left to
// it. Main thread only.
#pragma once

class EntityWorld;
struct PhysicsQueryWorld;

namespace GameLogic {
// `queries` may be null (no physics module): rays then hit nothing.
void InstallWorldEntityServices(EntityWorld* world, PhysicsQueryWorld* queries);
void RemoveWorldEntityServices();
}  // namespace GameLogic
