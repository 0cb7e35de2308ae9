/*
 * Collects impact reports in a fixed array until the list is read and cleared. RebuildKnownSounds
 * fills the list of distinct names first, because Report drops a name it can't find there. A
 * pending entry stores an index into that list, not a name, so the two lists live and die
 * together. The maximum distance starts at 0 and has to be set before reports from around the
 * listener get through.
 */
#include "Game/GameEntity/ImpactSoundPool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Game/Entity/GameMaterials.h"

namespace {
const char* const kCollisionSoundKeys[] = {
    "collision_sound",     "shell_car_collision_sound", "spider_collision_sound",
    "car_collision_sound", "vehicle_collision_sound",   "ship_collision_sound",
};
}  // namespace

void ImpactSoundPool::RebuildKnownSounds(const GameMaterialManager& materials) {
  RebuildKnownSounds(materials.Count() ? &materials.At(0) : nullptr, materials.Count());
}

void ImpactSoundPool::RebuildKnownSounds(const GameMaterial* materials, u32 count) {
  // Pending entries index the known list and would point at the wrong sounds once it is refilled.
  m_pendingCount = 0;
  m_known.Clear();
  m_known.Reserve(count * 2);
  for (u32 i = 0; i < count; ++i) {
    const GameMaterial& m = materials[i];
    for (const char* key : kCollisionSoundKeys) {
      // The vehicle sound has a field of its own; the others are contact names.
      const u32 name = std::strcmp(key, "vehicle_collision_sound") == 0 ? m.vehicle_collision_sound : m.NameOf(key);
      const char* text = name ? NameTable::GetText(name) : nullptr;
      if (!text || text[0] == '\0') continue;
      AddKnownSound(name);
      char variant[512];
      std::snprintf(variant, sizeof(variant), "%s_p", text);
      AddKnownSound(NameTable::Intern(StringView(variant)));
    }
  }
}

void ImpactSoundPool::AddKnownSound(u32 name) {
  if (FindKnown(name) >= 0) return;
  KnownSound k;
  k.name = name;
  m_known.PushBack(k);
}

i32 ImpactSoundPool::FindKnown(u32 name) const {
  for (u32 i = 0; i < m_known.Size(); ++i)
    if (m_known[i].name == name) return static_cast<i32>(i);
  return -1;
}

void ImpactSoundPool::SetListener(const Vec3& position, f32 scale) {
  m_listener = position;
  m_listenerScale = scale;
}

f32 ImpactSoundPool::DistanceSq(const Vec3& p) const {
  // With scale 2, a listener at 10 and a point at 8 on one axis, 16 - 10 = 6 and 36 / 4 = 9, a
  // distance of 3. The scale must not be 0.
  return (p * m_listenerScale - m_listener).LengthSq() / (m_listenerScale * m_listenerScale);
}

void ImpactSoundPool::Report(u32 layerMask, u32 soundName, const Vec3& position, f32 strength) {
  const f32 d = DistanceSq(position);
  // Written as a negated comparison so that a NaN distance is refused too.
  if (!(d <= m_maxDistanceSq) || soundName == 0) return;
  const i32 known = FindKnown(soundName);
  if (known < 0) return;
  const u32 sound = static_cast<u32>(known);
  for (u32 i = 0; i < m_pendingCount; ++i) {
    Pending& p = m_pending[i];
    if (p.sound != sound || p.layerMask != layerMask) continue;
    // Compared with the sum gathered so far, hence before the next line changes it: after 0.3 +
    // 0.3, a report of 0.5 leaves the position alone.
    if (strength > p.strength) p.position = position;
    p.strength = std::min(std::max(p.strength + strength, 0.0f), 1.0f);
    return;
  }
  const Pending fresh{layerMask, sound, position, strength};
  if (m_pendingCount < kMaxPending) {
    m_pending[m_pendingCount++] = fresh;
    return;
  }
  u32 farthest = 0;
  f32 farthestSq = -1.0f;
  for (u32 i = 0; i < m_pendingCount; ++i) {
    const f32 di = DistanceSq(m_pending[i].position);
    if (di >= farthestSq) {  // the later of equals
      farthestSq = di;
      farthest = i;
    }
  }
  // A full list gives up its farthest entry only to a strictly nearer report; at equal distance
  // the old entry stays.
  if (farthestSq > d) m_pending[farthest] = fresh;
}
