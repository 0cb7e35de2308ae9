// The game's rules for impact decals on hit entities: a decal goes on a car, on a static scene object
// and on a car part unless the part's state forbids it (states 3 and 4), with a part in state 2 taking
// it only on its sides (the hit normal within about 25.8 degrees of the part's side axis either way);
// a part's state is the number its state getter gives (`CarPart::GetUiAimType`). The decal follows the
// bone that the rope's snapping gives for the hit point (0 when none). Both rules only read the
// entity. Installed in the impact decal manager when the game systems start. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class EngineEntity;

constexpr f32 kImpactDecalSideDot = 0.9f;
bool CanPlaceImpactDecal(const EngineEntity* entity, const Vec3& normal);
i32 FindImpactDecalBone(EngineEntity& entity, const Vec3& point);
