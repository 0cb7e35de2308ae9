// The sound zones of the level as the sound system consults them: one record per zone, in a list
// sorted by priority, highest first (equal priorities in registration order). A sound takes its
// "sound_space" parameters from the first zone with sound space that contains it; the listener
// placement takes its space from the first zone with the listener override that contains the
// listener, when its two values lie in [0, 1]. Main thread only.
#pragma once
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

struct SoundZoneRecord {
  u32 id = 0;
  i32 priority = 0;
  i32 shape = 0;  // 0 everywhere, 1 box, 2 sphere, 3 cylinder (vertical y); others contain nothing
  Vec3 position;
  Quat rotation;
  Vec3 scale{1.0f, 1.0f, 1.0f};
  bool soundSpaceEnabled = false;
  f32 soundSpaceHorizontal = 0.0f;
  f32 soundSpaceVertical = 0.0f;
  bool listenerSpaceOverrideEnabled = false;
  f32 listenerSpaceHorizontal = 0.0f;
  f32 listenerSpaceVertical = 0.0f;

  // The point in the zone's unit shape (mapped by the inverse of its position, rotation and scale).
  bool Contains(const Vec3& point) const;
};

namespace SoundZoneRegistry {
// Inserts the record after every record of its priority or higher; returns its new id.
u32 Register(const SoundZoneRecord& values);
// Copies the values (not the id); the list is sorted again when the priority changed. False for an
// unknown id.
bool Update(u32 id, const SoundZoneRecord& values);
void Unregister(u32 id);
void Clear();
u32 Count();
const SoundZoneRecord& At(u32 index);
// The first sound-space zone containing the point: its two values; 1 and 1 when none does.
void SoundSpaceAt(const Vec3& point, f32& horizontal, f32& vertical);
// The first listener-override zone containing the point: its two values when both lie in [0, 1];
// false when there is none or its values leave that range.
bool ListenerSpaceAt(const Vec3& point, f32& horizontal, f32& vertical);
}  // namespace SoundZoneRegistry
