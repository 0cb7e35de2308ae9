// The collision sounds of one game world, merged before they play: every contact reports a
// material's collision sound with a strength, reports of one sound in one scene layer merge into one
// pending sound, at most 64 are pending (the nearest to the listener kept), and the game audio plays
// the strongest few once per frame and empties the list. Only the sounds the game materials name
// (and their "_p" player variants) are known; others are ignored. Owned by the game logic; main
// thread only; reporting never allocates.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

class GameMaterialManager;
struct GameMaterial;

class ImpactSoundPool {
 public:
  static constexpr u32 kMaxPending = 64;

  struct KnownSound {
    f64 lastPlayed = 0.0;  // game time
    u32 name = 0;          // NameTable id
  };
  struct Pending {
    u32 layerMask = 0;
    u32 sound = 0;  // index into the known sounds
    Vec3 position;
    f32 strength = 0.0f;
  };

  // Empties both lists and learns every collision sound of the materials, each with its variant.
  void RebuildKnownSounds(const GameMaterialManager& materials);
  void RebuildKnownSounds(const GameMaterial* materials, u32 count);
  // Appends a sound unless it is known already.
  void AddKnownSound(u32 name);

  // The listener's position and world scale (distances are |s p - L| / s) and the audible distance.
  void SetListener(const Vec3& position, f32 scale);
  void SetMaxDistance(f32 distance) { m_maxDistanceSq = distance * distance; }

  void Report(u32 layerMask, u32 soundName, const Vec3& position, f32 strength);

  u32 PendingCount() const { return m_pendingCount; }
  const Pending& PendingAt(u32 i) const { return m_pending[i]; }
  KnownSound& Known(u32 index) { return m_known[index]; }
  u32 KnownCount() const { return m_known.Size(); }
  void ClearPending() { m_pendingCount = 0; }
  // The squared hearing distance of a world position from the listener.
  f32 DistanceSq(const Vec3& p) const;

 private:
  i32 FindKnown(u32 name) const;

  Vector<KnownSound> m_known;
  Pending m_pending[kMaxPending];
  u32 m_pendingCount = 0;
  Vec3 m_listener;
  f32 m_listenerScale = 1.0f;
  f32 m_maxDistanceSq = 0.0f;
};
