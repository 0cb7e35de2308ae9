/*
 * Keeps a table of running loops and decides for a new blast whether to extend one of them or
 * start another. Play drops requests it cannot use, then scans the live loops of the same sound
 * once and merges with a near one, takes one over or appends a record. Update has to run
 * regularly: it stops finished loops and moves the cues of those hung on a parent.
 */
#include "Game/WorldEntities/ProjectileLoopSounds.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Game/Entity/GameModuleConsole.h"

namespace {
f32 DistanceSq(const Vec3& a, const Vec3& b) { return (a - b).LengthSq(); }
}  // namespace

ProjectileLoopSounds::ProjectileLoopSounds(LoopSoundServices& services) : m_services(services) {
  m_records.Reserve(kMaxRecords);
}

Vec3 ProjectileLoopSounds::WorldPosition(const ProjectileLoopSound& record) {
  const Vec3 offset = record.position.Xyz();
  if (record.parent == kNoEntityHandle) return offset;
  Vec3 parent;
  CORE_CHECK(m_services.EntityPosition(record.parent, parent));
  return parent + offset;
}

bool ProjectileLoopSounds::Live(const ProjectileLoopSound& record, f64 now) {
  Vec3 unused;
  // Play and Update ask this before WorldPosition, which traps on a parent that no longer
  // resolves.
  return m_services.IsCueValid(record.cue) && now < record.endTime &&
         (record.parent == kNoEntityHandle || m_services.EntityPosition(record.parent, unused));
}

// Stores `world` relative to the parent when there is one.
void ProjectileLoopSounds::Place(ProjectileLoopSound& record, const Vec3& world, u32 parent) {
  record.parent = parent;
  Vec3 base;
  if (parent != kNoEntityHandle && m_services.EntityPosition(parent, base))
    record.position = Vec4(world - base, 0.0f);
  else
    record.position = Vec4(world, 0.0f);
}

void ProjectileLoopSounds::Play(const Vec3& position, i32 tableIndex, const char* entryName, u32 parent) {
  const f32 scale = m_services.WorldToSoundScale();
  // A scale of 0 would put every blast at the listener and divide by zero.
  if (!(scale > 0.0f) || !std::isfinite(scale)) return;
  // The listener is in sound units, so the position is scaled for the comparison and the result
  // brought back to world units. With scale 2 and a blast 60 world units away, 14400 / 4 = 3600,
  // under the limit of 10000.
  if (DistanceSq(position * scale, m_services.ListenerPosition()) / (scale * scale) > kHearingDistanceSq) return;
  if (tableIndex == -1 || entryName == nullptr || entryName[0] == 0) return;
  LoopSoundEntry entry;
  if (!m_services.FindLoopSound(tableIndex, entryName, entry) || entry.sound.Empty()) return;
  if (entry.sound.Length() > kMaxNameLength) {
    // A cut name could match another sound's loop.
    CORE_LOG(LOG_ERROR, "ProjectileLoopSounds::Play: loop sound name of '%s' longer than %u characters, ignored",
             entryName, kMaxNameLength);
    return;
  }
  const f32 duration = entry.hasDuration ? entry.duration : Car_ProjectileLoopSound_DurationSec.Float();
  const f64 now = m_services.NowSeconds();

  u32 live = 0;
  i32 squash = -1;
  f32 squashDistanceSq = Car_ProjectileLoopSound_SquashDistance.Float();
  // Squared once here, then lowered to the best match so far, so the nearest loop wins: from 25,
  // loops 4 and 3 away lower it to 16, then 9.
  squashDistanceSq *= squashDistanceSq;
  i32 reuse = -1;
  f64 leastLeft = std::numeric_limits<f64>::infinity();
  for (u32 i = 0; i < m_records.Size(); ++i) {
    const ProjectileLoopSound& r = m_records[i];
    if (std::strcmp(r.sound.c_str(), entry.sound.c_str()) != 0 || !Live(r, now)) continue;
    ++live;
    if (r.parent == parent) {
      const f32 d = DistanceSq(WorldPosition(r), position);
      if (d < squashDistanceSq) {
        squashDistanceSq = d;
        squash = static_cast<i32>(i);
      }
    }
    if (r.endTime - now < leastLeft) {
      leastLeft = r.endTime - now;
      reuse = static_cast<i32>(i);
    }
  }
  if (squash >= 0) {
    ProjectileLoopSound& r = m_records[static_cast<u32>(squash)];
    Place(r, (WorldPosition(r) + position) * 0.5f, parent);
    r.endTime = now + duration;
    return;
  }
  // The loop with the least time left is taken over without starting a new cue: at a limit of 3
  // with 1.5, 0.4 and 2 seconds left, the second is used. With none live, reuse is -1 and a loop
  // starts even at a limit of 0.
  if (reuse >= 0 && live >= static_cast<u32>(Car_ProjectileLoopSound_MaxSounds.Int())) {
    ProjectileLoopSound& r = m_records[static_cast<u32>(reuse)];
    Place(r, position, parent);
    r.endTime = now + duration;
    return;
  }
  // Makes room whichever sound slot 0 holds, so the table stays within the capacity reserved at
  // construction.
  if (m_records.Size() == kMaxRecords) RemoveAt(0);
  ProjectileLoopSound record;
  record.cue = m_services.SoundEnabled() ? m_services.StartCue(entry.sound.c_str(), position, 1.0f, parent) : -1;
  record.sound.Assign(entry.sound.c_str(), entry.sound.Length());
  Place(record, position, parent);
  record.endTime = now + duration;
  m_records.PushBack(record);
}

void ProjectileLoopSounds::RemoveAt(u32 index) {
  CORE_CHECK(index < m_records.Size());
  if (m_records[index].cue != -1) m_services.StopCue(m_records[index].cue);
  m_records.EraseSwap(index);
}

void ProjectileLoopSounds::Update() {
  const f64 now = m_services.NowSeconds();
  const f32 scale = m_services.WorldToSoundScale();
  u32 i = 0;
  while (i < m_records.Size()) {
    ProjectileLoopSound& r = m_records[i];
    if (!Live(r, now)) {
      // The last record now sits at i, so the index stays put to test that one too.
      RemoveAt(i);
      continue;
    }
    if (r.parent != kNoEntityHandle) m_services.MoveCue(r.cue, WorldPosition(r) * scale);
    ++i;
  }
}
