// `ProjectileLoopSounds`: the looping sounds some projectile blasts leave behind (a burning patch, a
// hissing cloud). A request close to a running loop of the same sound merges into it, no more than
// `Car.ProjectileLoopSound.MaxSounds` loops of one sound run before requests reuse one, and loops stop
// after their duration. At most 64 records, oldest first. Presentation only, never replicated; one
// per game logic. Game thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Text/StaticString.h"
#include "Game/WorldEntities/Services/LoopSoundServices.h"

struct ProjectileLoopSound {
  i32 cue = -1;
  StaticString<260> sound;
  u32 parent = kNoEntityHandle;
  Vec4 position;  // offset from the parent, or the world position without one
  f64 endTime = 0.0;
};

class ProjectileLoopSounds {
 public:
  static constexpr u32 kMaxRecords = 64;
  static constexpr u32 kMaxNameLength = 260;
  static constexpr f32 kHearingDistanceSq = 10000.0f;

  explicit ProjectileLoopSounds(LoopSoundServices& services);
  ProjectileLoopSounds(const ProjectileLoopSounds&) = delete;
  ProjectileLoopSounds& operator=(const ProjectileLoopSounds&) = delete;

  void Play(const Vec3& position, i32 tableIndex, const char* entryName, u32 parent);
  void Update();
  // Stops the record's cue and removes it (the last record takes its place).
  void RemoveAt(u32 index);
  // A parent that no longer resolves is a broken invariant here (trap).
  Vec3 WorldPosition(const ProjectileLoopSound& record);

  u32 Size() const { return m_records.Size(); }
  const ProjectileLoopSound& operator[](u32 i) const { return m_records[i]; }

 private:
  bool Live(const ProjectileLoopSound& record, f64 now);
  void Place(ProjectileLoopSound& record, const Vec3& world, u32 parent);

  LoopSoundServices& m_services;
  Vector<ProjectileLoopSound> m_records{"ProjectileLoopSounds"};
};
