/*
 * Keeps two counters per kind, carried and acted, in a fixed array that the kind's enum value
 * indexes. Every lookup goes through Index, which maps an out-of-range kind to kKinds, so counting
 * skips it and reading yields zeros or an empty name. FirstOf only remembers and answers; it
 * raises no counter itself. Reset clears both the counters and the remembered keys.
 */
#include "Game/Car/CarPartsTally.h"

namespace CarPartsTally {
namespace {
Counts s_counts[kKinds];
// Indexed by Kind, so the order must follow the enum.
constexpr const char* kNames[kKinds] = {"fireworks", "activeDecor", "stagedPerk", "cabinPerk", "nestedCar", "deathBlast", "legs", "repair", "perkExplode", "auraMovement", "multiPart", "damageCounter", "blower", "leviathanCore", "quickMsg", "hero", "partLights", "partCover", "fieldPerk", "auraModifier", "overload", "focus"};
constexpr u32 kKeptKeys = 1024;
struct Seen {
  u32 kind;
  u32 key;
  u32 step;
};
Seen s_seen[kKeptKeys];
u32 s_seenCount = 0;
u32 Index(Kind kind) { return static_cast<u32>(kind) < kKinds ? static_cast<u32>(kind) : kKinds; }
}  // namespace

void MarkCarried(Kind kind) {
  if (const u32 i = Index(kind); i < kKinds) ++s_counts[i].carried;
}
void CountAct(Kind kind) {
  if (const u32 i = Index(kind); i < kKinds) ++s_counts[i].acted;
}
const Counts& Of(Kind kind) {
  static const Counts none;
  const u32 i = Index(kind);
  return i < kKinds ? s_counts[i] : none;
}
const char* Name(Kind kind) {
  const u32 i = Index(kind);
  return i < kKinds ? kNames[i] : "";
}
bool FirstOf(Kind kind, u32 key, u32 step) {
  const u32 k = Index(kind);
  if (k >= kKinds) return false;
  for (u32 i = 0; i < s_seenCount; ++i)
    if (s_seen[i].kind == k && s_seen[i].key == key && s_seen[i].step == step) return false;
  // A full list answers false, so a key that can't be remembered is not reported as new again and
  // again.
  if (s_seenCount >= kKeptKeys) return false;
  s_seen[s_seenCount++] = Seen{k, key, step};
  return true;
}
void Reset() {
  for (Counts& c : s_counts) c = Counts();
  s_seenCount = 0;
}
}  // namespace CarPartsTally
