// The game's rules for impact decals on hit entities: a decal goes on a car, on a static scene object
// and on a car part unless the part's state forbids it (states 3 and 4), with a part in state 2 taking
// it only on its sides (the hit normal within about 25.8 degrees of the part's side axis either way);
// the decal follows the bone that the rope's nearest-bone query gives (0 when none). Both rules only
// read the entity. Installed in the impact decal manager when the game systems start. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class CarPart;
class EngineEntity;

// What the rules ask of the car part model and the rope, which are not in yet: a part's state (null:
// state 0) and the rope's nearest snap bone of an entity for a point (null: none found, -1).
struct ImpactDecalRuleHooks {
  i32 (*carPartState)(const CarPart& part) = nullptr;
  i32 (*nearestRopeSnapBone)(EngineEntity& entity, const Vec3& point) = nullptr;
};
ImpactDecalRuleHooks& GetImpactDecalRuleHooks();

constexpr f32 kImpactDecalSideDot = 0.9f;
bool CanPlaceImpactDecal(const EngineEntity* entity, const Vec3& normal);
i32 FindImpactDecalBone(EngineEntity& entity, const Vec3& point);
