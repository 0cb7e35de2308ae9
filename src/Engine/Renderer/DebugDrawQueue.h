// Debug shapes that any thread may hand to a scene: each entry is added whole under the queue's lock
// and drawn into the scene's debug view by whoever drains the queue; an entry with a lifetime stays
// that many seconds of game time, one without is drawn once. One queue per scene, found by the scene.
#pragma once
#include <mutex>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

class DebugDrawView;

class DebugDrawQueue {
 public:
  enum Kind : u32 { kArrow = 0, kSphere = 1, kLine = 2, kCone = 3 };
  struct Entry {
    u32 kind = kArrow;
    Vec3 from;  // arrow start, sphere centre, cone apex
    Vec3 to;    // arrow end, the centre of a cone's base
    f32 radius = 0.0f;  // of a sphere, of a cone's base
    u32 argb = 0;
    f32 lifetime = 0.0f;  // seconds; 0: drawn once
    bool depthTest = true;
    f64 expires = 0.0;  // set when added
  };
  // A queue nobody drains must not grow without end: past this many entries new ones are dropped.
  static constexpr u32 kMaxEntries = 1u << 14;

  static Entry Arrow(const Vec3& from, const Vec3& to, u32 argb);
  static Entry Sphere(const Vec3& centre, f32 radius, u32 argb);
  static Entry Line(const Vec3& from, const Vec3& to, u32 argb);
  // A wire cone from its apex to the centre of its base (eight spokes and the rim).
  static Entry Cone(const Vec3& apex, const Vec3& baseCentre, f32 baseRadius, u32 argb);
  // Adds the entry at game time `now`; false when the queue is full.
  bool Add(const Entry& entry, f64 now);
  // Every entry into the view; the ones whose time is over (and those drawn once) go.
  void Drain(DebugDrawView& view, f64 now);
  void Clear();
  u32 Size() const;
  // A copy of the entries (tests and the debug windows).
  void Snapshot(Vector<Entry>& out) const;

  // The queue of a scene (null: the queue of worlds without a scene); made on first use.
  static DebugDrawQueue& ForScene(const void* scene);
  // The scene goes: its queue with it.
  static void ReleaseScene(const void* scene);

 private:
  mutable std::mutex m_lock;
  Vector<Entry> m_entries;
};
