// Heat and cold on entities (calcination): the entry point through which projectiles, damaging areas,
// weapons and sticky bombs add heat to an entity, and the replicated form of an entity's heat state.
// The state itself is the entity core's `CalcinationComponent`; a hit adds a percentage held for 5 s.
//
// Replicated state, in order, through the delta stream:
//   level      u8: trunc(max((level + 1) / 2, 0) * 255 + 0.5); read back as byte * 2/255 - 1
//   rest level delta float
//   rise hold  delta float, the writer's game time (0: none)
//   fall hold  delta float, as the rise hold
//   frozen     bit
// A reader turns hold times into its own game time (value - snapshot's server time + local time).
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

class BitStreamDelta;
class EngineEntity;
struct CalcinationComponent;

constexpr f32 kCalcinationHoldSeconds = 5.0f;

// What the car layer answers for an entity that belongs to a car (installed by the car's owner; none:
// no car modifies heat). False when the car is immune; else `*mul` is the summed modifier of the car
// (its hero's "self_calcination_dec_mul" where it applies, plus the car's own multiplier).
struct CalcinationHooks {
  bool (*carModifier)(EngineEntity* entity, f32* mul) = nullptr;
};
CalcinationHooks& Calcination();

// Adds `percent` hundredths of heat (negative: cold) to the entity, held for 5 s, after the car's
// modifier. False without effect for a null entity, a percent of 0 or one that is not finite, and an
// immune car; true otherwise, also for an entity without the component. `attacker` (none: -1) does
// not change the result.
bool ApplyCalcination(EntityHandle attacker, EngineEntity* entity, f32 percent);

void WriteCalcinationNetState(const CalcinationComponent& c, BitStreamDelta& stream);
// False when the stream failed or a value is not finite (the component is left as it was).
bool ReadCalcinationNetState(CalcinationComponent& c, BitStreamDelta& stream, f64 snapshotServerTime, f64 localNow);
// An entity's block: its component's state, or a fresh component's when it has none, so that both
// sides read the same bits whatever they hold; a reader without the component reads and drops it.
void WriteEntityCalcination(const EngineEntity& entity, BitStreamDelta& stream);
bool ReadEntityCalcination(EngineEntity& entity, BitStreamDelta& stream, f64 snapshotServerTime);
