/*
 * Compares two kept states part by part and stops at the first difference, so the list, the
 * longest part, is walked last.
 */
#include "Game/UI/BlueprintViewState.h"

#include <cmath>

bool BlueprintViewState::Differs(const BlueprintViewState& other) const {
  for (u32 i = 0; i < kWords; ++i)
    if (words[i] != other.words[i]) return true;
  for (u32 i = 0; i < kSwitches; ++i)
    if (switches[i] != other.switches[i]) return true;
  // A position that is no number differs from everything.
  const auto moved = [](f32 a, f32 b) { return !(std::fabs(a - b) < kPositionTolerance); };
  if (moved(position.x, other.position.x) || moved(position.y, other.position.y) ||
      moved(position.z, other.position.z))
    return true;
  if (hasList != other.hasList) return true;
  // The flags are equal here, so neither side has a list and leftover entries must not count.
  if (!hasList) return false;
  if (list.Size() != other.list.Size()) return true;
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i] != other.list[i]) return true;
  return false;
}
