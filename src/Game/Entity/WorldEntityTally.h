// The battle's tally of the level's world entities: per kind, how many the level spawned and how often
// they acted (a timer fired, a gate opened, a storm or damaging area dealt damage...), and the net states
// that went to the clients and that a client took, for the summaries the battle server and its clients
// log at the battle's end. A kind is a fixed index and every count is an array cell,
// so counting takes no heap block. Main thread only.
#pragma once
#include "Core/Base/Types.h"

namespace WorldEntityTally {
enum class Kind : u8 {
  LogicTimer,
  LogicCounter,
  LogicRelay,
  LogicBranch,
  LogicMapLoad,
  LogicConsoleCommand,
  LogicEvalScript,
  Gate,
  SuddenDeathArea,
  RoundSuddenDeathArea,
  DamagingArea,
  RivalryPoint,
  DpsMeter,
  HurtVolume,
  DvBaseEntity,
  PlasmaLaser,  // a sweep's pass done; amount: the health its beam took
  JumpPad,      // a body thrown
  Geyser,       // an eruption
  Collectable,  // collected by a player
  FlyingMine,   // a flight ordered or a blast
  HurtBox,      // a body come in to burn
  TriggerHurt,  // a car hurt
  SoftWall,     // a car held back
  PlasmaHoop,   // a working phase begun
  Shredder,     // a turn of its blades with a body in them
  Smasher,      // a press come down
  CarLauncher,  // a car launched
  TargetDummy,  // a dummy brought down
  Breakable,    // broken
  NumericDisplay,  // a new number shown; amount: the numbers' sum
  MapBound,        // placed: a bound of the level; acted: a car destroyed for leaving the active one
  AnimatedEntity,  // an activity the level's actions or scripts started; amount: its seconds
  CrackingEntity,  // placed with its pieces; acted: the whole object or one piece broken
  SpeedMeter,      // a speed measured and shown; amount: the km/h shown
  HighStriker,     // a car scored on its sensor; amount: the scores
  BombSite,        // a bomb planted on it, defused or gone off
  SkillTestCheckpoint,  // a point passed in a skill-test run (the start: a run begun)
  WarningVolume,        // a car warned to leave, or destroyed for staying; amount: the cars destroyed
  CablePath,            // a segment of a burning cable burnt through
  PhysJoint,            // a joint broken (by the level's action or a joined entity gone)
  FrameCommand,         // a frame command of a playing sequence carried out
  Count
};
constexpr u32 kKinds = static_cast<u32>(Kind::Count);

struct Counts {
  u32 placed = 0;  // spawned by the level or the battle
  u32 acted = 0;   // times one of them acted
  f64 amount = 0;  // damage dealt, sectors taken...: the kind's own measure
  u32 written = 0;     // net states the authority wrote for its clients
  f64 firstWritten = -1;  // game time of the first of them (-1: none yet)
  u32 replicated = 0;  // net states a client read and took
};

// The kind's name in the summary ("LogicTimer"...); "" past the last.
const char* Name(Kind kind);
void CountPlaced(Kind kind);
void CountActed(Kind kind, f64 amount = 0);
void CountWritten(Kind kind);
void CountReplicated(Kind kind);
const Counts& Of(Kind kind);
// The level's end: every count back to zero.
void ResetCounts();
}  // namespace WorldEntityTally
