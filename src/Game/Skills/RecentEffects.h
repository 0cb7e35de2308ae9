// The register of recent effects: where visual effects were emitted in the last 0.3 s, so that many
// effects at nearly the same place and time collapse into one. Users check, then add: weapons use
// kinds 1 and 2 for the ground effects of their shots (value -1), blasts and spawned point lights kind
// 0 with their own value. Kind 0 counts as near under `cl_nearBlastDistance` (a squared distance),
// kinds 1 and 2 under 25; any other kind is never near and adds nothing.
//
// One register per process (the effects it suppresses are only seen on this machine's views); the
// game logic's update purges it every frame while it holds entries, and the level reset empties it.
// Main thread only; entries are unordered and a lookup is a linear scan.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"

class RecentEffects {
 public:
  static constexpr u32 kKinds = 3;
  static constexpr f64 kLifeSeconds = 0.3;
  static constexpr f32 kNearSquared = 25.0f;  // kinds 1 and 2
  struct Entry {
    Vec3 position;
    f64 expiry = 0.0;  // game time
    i32 value = 0;
  };

  static RecentEffects& Get();

  bool IsNearRecent(u32 kind, const Vec3& position, i32 value) const;
  void AddRecent(u32 kind, const Vec3& position, i32 value, f64 now);
  // Drops the entries whose expiry `now` has reached; nothing while the register is empty.
  void Update(f64 now);
  void Clear();
  u32 Count(u32 kind) const;

 private:
  template <class List>
  static void PurgeExpired(List& list, f64 now);

  InlineVector<Entry, 16> m_blasts;     // kind 0
  InlineVector<Entry, 4> m_ground[2];   // kinds 1 and 2
  bool m_notEmpty = false;
};
