// The shows of a launch that every peer plays for itself: a deploying projectile launching the child
// named by its "projectile_def" (its launch sound and effect, the child under the server's id), and an
// instant shot's laser beam. The authority runs each locally, then tells the clients through the named
// remote calls "EmitLaunchProjectileEffect" and "EmitLaserBeamEffect" (message 164). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/GameRpc.h"

class EngineEntity;
class EntityWorld;
class Projectile;

// The child of `projectile`'s "projectile_def" launched from `position` along `direction` with the
// parent's deploy values as its main blast values, under `networkId` (kNoNetworkId: a fresh one); its
// launch sound and effect play. Null, silently, without a valid projectile definition; on clients the
// call changes nothing.
Projectile* EmitLaunchProjectileEffect(Projectile& projectile, const Vec3& position, const Vec3& direction,
                                       u32 networkId);
// The clients' part of a launch whose child (`childNetworkId`) the authority spawned.
void SendEmitLaunchProjectileEffect(Projectile& projectile, const Vec3& position, const Vec3& direction,
                                    u32 childNetworkId);
// The beam `effect` of `source` from `start` to `end`, here and on every client.
void SendEmitLaserBeamEffect(const Game::EntityReference& source, const char* effect, const Vec3& start,
                             const Vec3& end, EntityWorld* world);
// The `Rope` entity of the definition `name` at `position`; null when the name is not defined.
EngineEntity* SpawnRopeEntity(const char* name, EntityWorld& world, i32 relationshipGroup, const Vec3& position);
