#include "Game/Car/CarPartsTally.h"

namespace CarPartsTally {
namespace {
Counts s_counts[kKinds];
constexpr const char* kNames[kKinds] = {"fireworks", "activeDecor", "stagedPerk", "cabinPerk", "nestedCar", "deathBlast", "legs", "repair", "perkExplode", "auraMovement", "multiPart", "damageCounter", "blower", "leviathanCore", "quickMsg", "hero", "partLights", "partCover"};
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
void Reset() {
  for (Counts& c : s_counts) c = Counts();
}
}  // namespace CarPartsTally
