// The points of one or more convex hull records gathered for a single convex child of a car's body:
// their mass, the volume of their boxes and of the bounds, the mass moment and the part ids, and the
// shape built from them (reduced by the library's hull builder from 42 points on, when that is shorter).
// Main thread, outside a world step.
#pragma once
#include <LinearMath/btTransform.h>

#include "Core/Containers/Vector.h"

class btConvexHullShape;
struct CollisionShapeRecord;

class ConvexHullData {
 public:
  // A record for a new hull: one given back by Release (emptied, its lists keeping their storage), or a
  // new one. Cars build the same hulls again on every respawn, so a respawn takes no heap block here.
  static ConvexHullData* Create();
  // Gives a record from Create back for the next hull (null is ignored); past the kept bound it is freed.
  static void Release(ConvexHullData* hull);
  // How many given-back records wait for the next Create.
  static u32 KeptCount();
  // While it lives, counts the records this thread took from Create less those it gave back, and the
  // most it held at once. Tallies nest; only the innermost counts.
  class Tally {
   public:
    Tally();
    ~Tally();
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;
    u32 Peak() const { return m_peak; }
    i32 Held() const { return m_held; }
    void OnCreate() {
      if (++m_held > 0 && static_cast<u32>(m_held) > m_peak) m_peak = static_cast<u32>(m_held);
    }
    void OnRelease() { --m_held; }

   private:
    i32 m_held = 0;
    u32 m_peak = 0;
    Tally* m_outer = nullptr;
  };

  // Back to a new record's state; the lists keep their storage.
  void Clear();

  // The entry's box (its two corners placed by `transform`) grows `boxMin`..`boxMax` and adds its
  // absolute volume to `accumulatedVolume`; false for an entry that is not a convex hull.
  static bool GrowBoxByEntry(const CollisionShapeRecord& entry, const btTransform& transform, f32& accumulatedVolume,
                             btVector3& boxMin, btVector3& boxMax);
  // Every point of the entry, placed by `transform`; false for an entry that is not a convex hull.
  bool AddEntry(const CollisionShapeRecord& entry, const btTransform& transform, u32 partId, f32 mass);
  // The same for a bare point set (its box is the points' own).
  void AddPoints(const btVector3* points, u32 count, const btTransform& transform, u32 partId, f32 mass);
  // Null without points.
  btConvexHullShape* BuildShape();
  // A hull shape's block held aside for a car that is still to come (a design's spare, while the last
  // car of the design lies as a wreck): its room among the physics library's kept blocks is made first,
  // so once given back it stays kept, and the next new shape takes it rather than one from the heap.
  static void* HoldShapeBlock();
  static void GiveShapeBlock(void* block);

  f32 mass = 0.0f;
  f32 partsVolume = 0.0f;
  f32 boundsVolume = 0.0f;
  Vector<btVector3> points;
  Vector<btVector3> reducedPoints;
  btVector3 boundsMin{-1, -1, 1};
  btVector3 boundsMax{1, 1, 1};
  Vector<u32> partIds;
  btVector3 massMoment{0, 0, 0};

 private:
  ConvexHullData* m_nextKept = nullptr;
  void AddBox(const btVector3& a, const btVector3& b, const btTransform& transform, u32 partId, f32 entryMass);
};
