// The weapons' part in the battle's tally per family (Game/Entity/FamilyTally.h).
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;

// The family a weapon part counts for, from its class and definition: "SwarmStrike" for a swarm-strike
// launcher, "CruiseMissile" and "ChaoticMissile" for a weapon whose main projectile is one, "InstantShot"
// for one whose shots resolve at once (a tracer definition), "Spiral" for spiral shots, "SubShot" for
// shots that let out sub-shots when they go off, else the
// family bound to its class or nearest ancestor (0xFFFF for none).
u16 WeaponTallyFamilyOf(const EngineEntity& weapon);
// Binds the weapon classes to their families and installs the weapons' resolver (start-up).
void RegisterWeaponTally();

// What the weapons did on this machine since the level started, for the battle's summary: targets their
// own AI took, charges begun, swarm salvos that found their ground points, overheats, shots taken from a
// clip and rounds a clip loaded (by a refill, or a revolver's refund back into its drum); hits that a
// weapon's perk mechanics took and the enemy hits among them that moved the perk's stacks (raised them,
// or filled them and started them over); saw strikes; ball lightnings fired and the merges of two; clips
// a weapon emptied to refill them at once; tension pulls begun, the shots let go before the full tension
// and the pulls held past it. Main thread only.
struct WeaponActions {
  u32 aiTargets = 0;
  u32 charges = 0;
  u32 swarmSalvos = 0;
  u32 overheats = 0;
  u32 clipShots = 0;
  u32 reloads = 0;
  u32 perkHits = 0;
  u32 perkStacks = 0;
  u32 sawStrikes = 0;
  u32 balls = 0;
  u32 ballMerges = 0;
  u32 forceRefills = 0;
  u32 tensionPulls = 0;
  u32 tensionShots = 0;
  u32 overPulls = 0;
  // Guided missiles: launched on a laser, and the launcher's frames that steered one along it.
  u32 laserMissiles = 0;
  u32 laserSteers = 0;
  // Homing missiles that left their launcher with a target to home on.
  u32 homingTargets = 0;
  // Chaotic missiles a launcher set on a path to a ground point; turrets a script took the aim of, and the
  // shots they fired under the script's orders.
  u32 chaoticPaths = 0;
  u32 scriptAims = 0;
  u32 scriptTurretShots = 0;
  // Turrets that shots set down where they landed.
  u32 shotTurrets = 0;
  // Charges that ended without a burst (a blank shot or a latched failure), and tension pulls held past
  // the full tension that blew up in the barrel instead of firing.
  u32 failedCharges = 0;
  u32 barrelBursts = 0;
};
WeaponActions& WeaponActionTally();
void ResetWeaponActionTally();
