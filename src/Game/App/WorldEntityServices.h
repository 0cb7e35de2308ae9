// The answers world entities get from the running game, installed by the game logic's start and
// removed by its end: the ambient sounds' rays (the level's physics world), their named call to the
// clients (the main world's route to them) and the client test; the item references' text and bits
// (the form the server objects give items). A service a caller installed in the meantime is left to
// it. Also the game logic's presentation stores of the main world with their answers: the projectile
// loop sounds (the sound service, the definitions, entity positions) and the skid marks (the main
// scene's decal items and the world's viewers; the strip builder and the wheels come with the cars).
// The sound probes (listener, debug rays) and the blow effects' obstruction, occlusion and push
// drawing on the main world's level physics come and go with them too. Main thread only.
#pragma once

class EntityWorld;
class ProjectileLoopSounds;
class SkidMarks;
class TimedDebugShapes;
struct PhysicsQueryWorld;

namespace GameLogic {
// `queries` may be null (no physics module): rays then hit nothing. Makes the stores.
void InstallWorldEntityServices(EntityWorld* world, PhysicsQueryWorld* queries);
// Empties and drops the stores.
void RemoveWorldEntityServices();
// Once per frame from the game-logic update.
void UpdateWorldEntityStores();
// A level reset: every skid mark goes; loop sounds end with their parents or their time.
void ClearWorldEntityStores();
// Null while the game logic is not initialised.
ProjectileLoopSounds* LoopSounds();
SkidMarks* SkidMarkStore();
// The debug shapes that last a while (the sound probes' rays, the blow effects' pushes), advanced by
// the frame's update; the renderer's debug pass replays them into its view.
TimedDebugShapes& DebugShapes();
}  // namespace GameLogic
