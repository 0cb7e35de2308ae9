/*
 * Keeps one row of counters per kind in a fixed array that lasts as long as the process. Each
 * counting function turns its kind into an index and bumps cells of that row. An index past the
 * last kind is ignored when counting and reads back as an empty name or an all-zero row, so
 * callers need no check of their own. The rows add up until ResetCounts clears them.
 */
#include "Game/Entity/WorldEntityTally.h"

#include "Core/Time/FrameTimer.h"

namespace WorldEntityTally {
namespace {
const char* const kNames[] = {"LogicTimer",      "LogicCounter",         "LogicRelay",   "LogicBranch",
                                    "LogicMapLoad",    "LogicConsoleCommand",  "LogicEvalScript", "Gate",
                                    "SuddenDeathArea", "RoundSuddenDeathArea", "DamagingArea", "RivalryPoint",
                                    "DpsMeter",        "HurtVolume",           "DvBaseEntity",    "PlasmaLaser",
                                    "JumpPad",         "Geyser",               "Collectable",  "FlyingMine",
                                    "HurtBox",         "TriggerHurt",          "SoftWall",     "PlasmaHoop",
                                    "Shredder",        "Smasher",              "CarLauncher",  "TargetDummy",
                                    "Breakable",
                                    "NumericDisplay",
                                    "MapBound",
                                    "AnimatedEntity",
                                    "CrackingEntity",
                                    "SpeedMeter",
                                    "HighStriker",
                                    "BombSite",
                                    "SkillTestCheckpoint",
                                    "WarningVolume",
                                    "CablePath",
                                    "PhysJoint",
                                    "FrameCommand"};
// Checks the number of names, not their order: a kind inserted in the middle of the enum needs its
// name at the same place here.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == kKinds, "a name for every kind");
Counts s_counts[kKinds] = {};
const Counts kZero{};
u32 Index(Kind kind) { return static_cast<u32>(kind); }
}  // namespace

const char* Name(Kind kind) { return Index(kind) < kKinds ? kNames[Index(kind)] : ""; }

void CountPlaced(Kind kind) {
  if (Index(kind) < kKinds) ++s_counts[Index(kind)].placed;
}

void CountActed(Kind kind, f64 amount) {
  if (Index(kind) >= kKinds) return;
  ++s_counts[Index(kind)].acted;
  s_counts[Index(kind)].amount += amount;
}

void CountWritten(Kind kind) {
  if (Index(kind) >= kKinds) return;
  Counts& c = s_counts[Index(kind)];
  // The count is tested before it goes up, so just the first write since a reset stores the game
  // time.
  if (c.written++ == 0) c.firstWritten = g_FrameTimer.gameTime;
}

void CountReplicated(Kind kind) {
  if (Index(kind) < kKinds) ++s_counts[Index(kind)].replicated;
}

// The reference points at the live row: it shows later counts and goes blank on ResetCounts.
const Counts& Of(Kind kind) { return Index(kind) < kKinds ? s_counts[Index(kind)] : kZero; }

void ResetCounts() {
  for (Counts& c : s_counts) c = Counts{};
}
}  // namespace WorldEntityTally
