// What the shots did on this machine since the level started, for the battle's summary: instant shots
// resolved and those that hit, detonations that let out sub-shots and the sub-shots they let out,
// spiral shots launched, spreading areas made, the points they spread to and the ticks they dealt a
// target, harpoon ropes attached and the ropes whose time ran out on an enemy and hurt it, land mines
// whose fuse fired and those that went off (with a blast or as duds), physic mines launched that draw
// the bots, go off in stages or stick bombs on cars, the bots they drew, the further stages they let
// out and the mines that turned into sticky bombs; thrown mines that landed on the ground, and those
// whose proximity fuse fired or whose time ran out.
// Counted by the authority only. Main thread only.
#pragma once
#include "Core/Base/Types.h"

struct ShotActions {
  u32 instantShots = 0;
  u32 instantHits = 0;
  u32 subShotBursts = 0;
  u32 subShots = 0;
  u32 spirals = 0;
  u32 spreadingAreas = 0;
  u32 spreadPoints = 0;
  u32 spreadTicks = 0;
  u32 ropes = 0;
  u32 ropeTimeouts = 0;
  u32 landMineFuses = 0;
  u32 landMineBlasts = 0;
  u32 landMineDuds = 0;
  u32 lureMines = 0;
  u32 stagedMines = 0;
  u32 stickMines = 0;
  u32 mineLures = 0;
  u32 mineStages = 0;
  u32 mineStickyBombs = 0;
  u32 thrownMinesLanded = 0;
  u32 thrownMineFuses = 0;
  u32 thrownMineExpiries = 0;
  // Thrown mines that landed on the level's own ground (its props and landscape, not a placed block), and
  // those whose proximity fuse fired while they lay on the ground (a car came over them).
  u32 minesOnLevelGround = 0;
  u32 groundMineFuses = 0;
  // Shots that flew inside a shield of their own, and the parts such a shield paid damage to on its way.
  u32 shieldFlights = 0;
  u32 shieldPays = 0;
  // A client's replicated physic mines: net states taken, next stages spawned under the server's id, and
  // death effects played with the wreck they left.
  u32 mineNetStates = 0;
  u32 mineReplicaStages = 0;
  u32 mineDeathEffects = 0;
  u32 mineWrecks = 0;
  // Sticky bombs' periodic hits on what their box held, and bombs shot down before they went off.
  u32 bombPeriodicHits = 0;
  u32 bombsShotDown = 0;
  // Blasts of the shrapnel and the cumulative kinds.
  u32 shrapnelBlasts = 0;
  u32 cumulativeBlasts = 0;
  // A client's replicated spiral shots: the net states of their paths taken.
  u32 spiralNetStates = 0;
  // Shots that let out their child projectile at their deploy range, and the calls a client was told of
  // them by.
  u32 shotDeploys = 0;
  u32 deployCalls = 0;
};
ShotActions& ShotActionTally();
void ResetShotActionTally();
