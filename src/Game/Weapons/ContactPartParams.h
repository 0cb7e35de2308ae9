// The parameter pass of the contact weapons that are not built on the gun's own pass: the saw parts,
// the shredder's blade and the exploding spear. The car's parts refresh calls
// `ReadContactPartParams` for every part (after the part's own read); it recomputes what the item's
// perks, the item set and the gameplay modifiers change. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class Car;
class CarPart;
struct SawDamageInputs;

// The sum of a perk key over the part's own perk (its definition's "perk") and the perk named by its
// item's qualifier; 0 without perks.
f32 PartPerkKeySum(const CarPart& part, const char* key);
// The sum of `key` over the definitions of the car's parts that belong to the part's item set ("item_set"),
// the part itself among them; a part that needs power and is switched off does not count. 0 without a set.
f32 PartItemSetKeySum(const CarPart& part, const char* key);
// 1 + the damage bonus the part's perk stage machine gives (its "damage" modifier).
f32 PartPerkDamageMultiplier(const CarPart& part);
// The part's damage multiplier parameter: its perks' "damage_mul" (as for the guns' damage), read with
// the part's parameters.
f32 PartDamageMulParam(const CarPart& part);
// The car's share of a saw's charge duration: the sum over the saw and the car's other powered parts
// of each part's "charging_time_mul" taken by the multiplier rule with its perks' "charging_time_mul_mul".
// A part without movement always counts; a propeller counts on a car with a flagged movement part, any
// other movement part on a car without one. 0 without such keys.
f32 ModulesChargingTimeMul(const CarPart& saw);
// `x` with the damage multiplier parameter `p` by the multiplier rule; a `p` of 0 leaves it.
f32 ApplyPartDamageMul(f32 x, f32 p);
// What a saw part's or the shredder's damage recomputation is handed: the source item is the car's
// (the cabin's item, which the car's parts refresh reads the parts for), none before the part has a car.
SawDamageInputs SawDamageInputsOf(CarPart& part);
// The same for the car's cabin saw: the car reads it for its own item, whose perks count once (there is
// no grinder share: the owner's own perks only join for another item), and the car's parts of its
// definition's item set.
SawDamageInputs CabinSawDamageInputs(Car& car);
// Recomputes the contact parameters of a saw part, a shredder or a spear; other parts are left alone.
void ReadContactPartParams(CarPart& part);
