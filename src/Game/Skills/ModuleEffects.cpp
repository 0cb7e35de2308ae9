/*
 * Keeps one counter per effect in a fixed array with a parallel table of names. Count, Of and Name
 * all go through Index, so a value outside the enum is ignored, reads as 0 or gets an empty name.
 * Counts add up until Reset clears them.
 */
#include "Game/Skills/ModuleEffects.h"

namespace ModuleEffects {
namespace {
u32 s_counts[kEffects] = {};
// Names are found by position, so the order must follow the Effect enum. An effect added without
// its name here would leave a null pointer at the end of the table.
constexpr const char* kNames[kEffects] = {"dronesLaunched", "droneShots",   "domesRaised",   "shotsStopped",
                                          "unitsDeployed",  "turretShots",  "ropesAttached", "ropesBroken",
                                          "stealthEntered", "stealthDetected", "poleBeamHits", "spellsCast",
                                          "sonicBlasts",    "magnetPulls",  "jointsLinked",  "shieldBuffs",
                                          "magnetPushes",   "modifiersApplied", "modifiersCleared", "hopsStarted",
                                          "hopsEnded",      "wheelToggles",     "legSwitches",
                                          "magnetHolds",    "locksCommitted",   "turretBlasts",
                                          "dronesCircling",   "stealthBroken",    "maintainedAurasEnded",
                                          "botCarsDeployed",   "shieldBeams",      "boostsFired",      "jointsUnlinked"};
u32 Index(Effect effect) { return static_cast<u32>(effect) < kEffects ? static_cast<u32>(effect) : kEffects; }
}  // namespace

void Count(Effect effect) {
  if (const u32 i = Index(effect); i < kEffects) ++s_counts[i];
}
u32 Of(Effect effect) {
  const u32 i = Index(effect);
  return i < kEffects ? s_counts[i] : 0;
}
const char* Name(Effect effect) {
  const u32 i = Index(effect);
  return i < kEffects ? kNames[i] : "";
}
void Reset() {
  for (u32& c : s_counts) c = 0;
}
}  // namespace ModuleEffects
