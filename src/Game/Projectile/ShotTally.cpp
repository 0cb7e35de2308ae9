/*
 * One zero-initialised tally built on first use; a reset overwrites it in place.
 */
#include "Game/Projectile/ShotTally.h"

ShotActions& ShotActionTally() {
  static ShotActions actions;
  return actions;
}

void ResetShotActionTally() { ShotActionTally() = ShotActions(); }
