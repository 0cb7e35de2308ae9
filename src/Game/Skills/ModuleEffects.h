// The battle's tally of what the car modules did once they came into action: drones launched and their
// shots, shield domes raised and the shots they stopped, deployed units and the turrets' shots, ropes
// tied and broken, stealth entered and stealthed enemies found by a detector, the poles' beam hits,
// spells cast, sonic blasts, magnet pulls, couplers linked, shield damage buffs, and the physics skills'
// modifier phases applied and cleared, hops started and ended, the movement toggles' switches, the
// magnets' catches, the deployers' target locks, the turrets' own blasts, the drones that took their
// circle round their car, stealth broken by attack or damage, maintained auras that ran out and the bot
// cars deployers set out, the domes' beams, the pressed boosters' pushes and the couplers unlinked. The
// authority counts; the battle server logs the figures at the battle's end.
// Fixed cells: counting takes no heap block. Main thread only.
#pragma once
#include "Core/Base/Types.h"

namespace ModuleEffects {
enum class Effect : u8 {
  DronesLaunched,   // a drone came into the battle
  DroneShots,       // a drone fired
  DomesRaised,      // a shield skill raised its dome
  ShotsStopped,     // a shot ended on a shield dome
  UnitsDeployed,    // a deployer set down a unit (turret, pole, drone)
  TurretShots,      // a turret fired
  RopesAttached,    // a rope tied its two ends
  RopesBroken,      // a rope tore apart (stretch, impulse or obstruction)
  StealthEntered,   // a car's stealth came on
  StealthDetected,  // a detector found a stealthed enemy it had not held before
  PoleBeamHits,     // an electric pole's beam hurt an enemy
  SpellsCast,       // a spell took effect on a target
  SonicBlasts,      // a sonic emitter let its blast go
  MagnetPulls,      // a magnetic field took hold of a body
  JointsLinked,     // two couplers linked their cars
  ShieldBuffs,      // a dome hit while it could not be hurt gave its owner the damage buff
  MagnetPushes,     // a magnetic field's push threw a body out of it
  ModifiersApplied,  // a physics modifiers skill reached a phase's full values (first or second)
  ModifiersCleared,  // a physics modifiers skill eased out and left the car's drive as it was
  HopsStarted,       // a hopping skill raised its wheels
  HopsEnded,         // a hop ran out and the wheels took their own suspension again
  WheelToggles,      // a hopping wheel switched between its raised and lowered suspension
  LegSwitches,       // a wheeling leg finished turning into a wheel or back into a leg
  MagnetHolds,       // a magnetic field caught a body and held it at its muzzle
  LocksCommitted,    // a deployer locked its unit onto the target its car aimed at
  TurretBlasts,      // a turret went up in its own blast as it was killed or its time ran out
  DronesCircling,    // a drone took its slot in the circle round the car that launched it
  StealthBroken,     // a car's stealth was ended by its own attack, a module's use or damage
  MaintainedAurasEnded,  // a spell module's maintained aura ran out and the module went to its cooldown
  BotCarsDeployed,   // a deployer set out a bot car from its design to ride with its car
  ShieldBeams,       // a dome drew a beam from its emitter to a hit it took or from its emitter to itself
  BoostsFired,       // a booster pressed once threw its car forward for its work time
  JointsUnlinked,    // two linked couplers let each other go
  Count
};
constexpr u32 kEffects = static_cast<u32>(Effect::Count);

void Count(Effect effect);
u32 Of(Effect effect);
// The effect's name in the summary ("dronesLaunched", ...).
const char* Name(Effect effect);
// A new battle starts with every count at zero.
void Reset();
}  // namespace ModuleEffects
