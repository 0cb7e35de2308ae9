// What a shot asks of the cars, the weapons and the spells, joined at start-up: the blast of a terminal
// hit on a decoration part passes on to the first part behind the car's decorations, the shot's hit
// spells are cast, the launching weapon's perk scales the shot's damage, and the shot's perk
// record (its mechanics, damage factor and range) is read for the shot's range rules; a part's sticky-bomb
// perk stage counts the bombs it fired that stick to enemy cars. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class EngineEntity;
struct DecorPassShot;

namespace ShotCarJoins {
void Install();
void Remove();

// The decoration pass of a blast (see ProjectileFeedback::passThroughDecorParts).
Vec3 PassThroughDecorParts(const DecorPassShot& shot, const Vec3& entry, const Vec3& direction, f32 blastRadius,
                           f32 blastDamage, u32 damageType, EngineEntity* partHit, EngineEntity** damaged,
                           u32 capacity, u32* count);
}  // namespace ShotCarJoins
