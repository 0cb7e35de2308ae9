/*
 * Keeps the sound zones in one process-wide list ordered by falling priority and answers which
 * zone governs a point. Register and Update maintain that order and the two queries depend on it:
 * they walk from the front and stop at the first enabled zone that contains the point, so no
 * priorities are compared during a query. Zones are addressed by id, because a record's index
 * shifts as others come and go.
 */
#include "Engine/Sound/SoundZoneRegistry.h"

#include <algorithm>
#include <cmath>

#include "Core/Containers/Vector.h"

namespace sound_zone_registry {
Vector<SoundZoneRecord>& List() {
  static Vector<SoundZoneRecord> s_list;
  return s_list;
}
// Clear leaves the counter alone, so an id handed out before it does not name a zone registered
// after it.
u32& Counter() {
  static u32 s_counter = 0;
  return s_counter;
}
i32 IndexOf(u32 id) {
  const Vector<SoundZoneRecord>& list = List();
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i].id == id) return static_cast<i32>(i);
  return -1;
}
// NaN fails both comparisons and so counts as out of range.
bool InUnit(f32 v) { return v >= 0.0f && v <= 1.0f; }
}  // namespace sound_zone_registry

using namespace sound_zone_registry;

bool SoundZoneRecord::Contains(const Vec3& point) const {
  // Undoing position, rotation and scale reduces the test to a unit shape. The scale is a half
  // extent: x = 3 at scale 4 becomes 0.75, inside.
  const Vec3 unrotated = rotation.InverseRotate(point - position);
  // A zero scale component contains nothing off its plane: no division by it.
  const auto along = [](f32 v, f32 s) { return s != 0.0f ? v / s : (v == 0.0f ? 0.0f : 2.0f); };
  const Vec3 p(along(unrotated.x, scale.x), along(unrotated.y, scale.y), along(unrotated.z, scale.z));
  switch (shape) {
    case 0: return true;
    case 1: return std::fabs(p.x) <= 1.0f && std::fabs(p.y) <= 1.0f && std::fabs(p.z) <= 1.0f;
    case 2: return p.x * p.x + p.y * p.y + p.z * p.z <= 1.0f;
    case 3: return p.x * p.x + p.z * p.z <= 1.0f && std::fabs(p.y) <= 1.0f;
    default: return false;
  }
}

namespace SoundZoneRegistry {
u32 Register(const SoundZoneRecord& values) {
  Vector<SoundZoneRecord>& list = List();
  SoundZoneRecord r = values;
  r.id = Counter()++;
  // Binary search for the first record of a lower priority.
  u32 lo = 0, hi = list.Size();
  while (lo < hi) {
    const u32 mid = (lo + hi) / 2;
    if (list[mid].priority < r.priority)
      hi = mid;
    else
      lo = mid + 1;
  }
  list.PushBack(r);
  // Swaps the new record from the end to its place: among priorities 9, 5, 5, 1 a new 5 gets lo =
  // 3, behind its equals.
  for (u32 i = list.Size() - 1; i > lo; --i) std::swap(list[i], list[i - 1]);
  return r.id;
}

bool Update(u32 id, const SoundZoneRecord& values) {
  const i32 at = IndexOf(id);
  if (at < 0) return false;
  Vector<SoundZoneRecord>& list = List();
  // Must be read before the copy below overwrites the old priority.
  const bool resort = list[at].priority != values.priority;
  list[at] = values;
  list[at].id = id;
  if (resort)
    std::stable_sort(list.begin(), list.end(),
                     [](const SoundZoneRecord& a, const SoundZoneRecord& b) { return a.priority > b.priority; });
  return true;
}

void Unregister(u32 id) {
  const i32 at = IndexOf(id);
  if (at >= 0) List().EraseAt(static_cast<u32>(at));
}

void Clear() { List().Clear(); }
u32 Count() { return List().Size(); }
const SoundZoneRecord& At(u32 index) { return List()[index]; }

void SoundSpaceAt(const Vec3& point, f32& horizontal, f32& vertical) {
  for (const SoundZoneRecord& r : List()) {
    if (!r.soundSpaceEnabled || !r.Contains(point)) continue;
    horizontal = r.soundSpaceHorizontal;
    vertical = r.soundSpaceVertical;
    return;
  }
  horizontal = vertical = 1.0f;
}

bool ListenerSpaceAt(const Vec3& point, f32& horizontal, f32& vertical) {
  for (const SoundZoneRecord& r : List()) {
    if (!r.listenerSpaceOverrideEnabled || !r.Contains(point)) continue;
    // The first such zone answers; one with a value out of range counts as none (no further search).
    if (!InUnit(r.listenerSpaceHorizontal) || !InUnit(r.listenerSpaceVertical)) return false;
    horizontal = r.listenerSpaceHorizontal;
    vertical = r.listenerSpaceVertical;
    return true;
  }
  return false;
}
}  // namespace SoundZoneRegistry
