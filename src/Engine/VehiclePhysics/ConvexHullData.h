// The points of one or more convex hull records gathered for a single convex child of a car's body:
// their mass, the volume of their boxes and of the bounds, the mass moment and the part ids, and the
// shape built from them (reduced by the library's hull builder from 42 points on, when that is shorter).
// Main thread, outside a world step.
#pragma once
#include <LinearMath/btTransform.h>

#include "Core/Containers/Vector.h"

class btCompoundShape;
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
  // Room made ahead (at load) for `records` more hulls alive at once than are now: where wrecks keep
  // their cars' hulls, each respawn builds a new set. That many given-back records wait, each with room
  // for `points` points, `reduced` reduced points and `ids` part ids (a waiting record found smaller
  // grows now), and their shapes' blocks wait among the physics library's kept blocks. Create hands out
  // the records with that room first: one given back smaller waits behind them. The room only grows
  // (asking for no more makes nothing); past it, the heap as before.
  static void KeepRoom(u32 records, u32 points, u32 reduced, u32 ids);
  // The records the room was last made for (0 before any).
  static u32 RoomMade();
  // Room, alike, among the physics library's kept blocks for `bodies` more compounds of as many children
  // as `like` (a car's body that its hulls become children of): the compound and its child tree, its
  // child list at the size its doublings end at, and the tree's nodes. Asking for no more makes nothing.
  static void KeepCompoundRoom(const btCompoundShape& like, u32 bodies);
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
  // Room for `morePoints` points and `moreEntries` entries beyond those held, in one block each (at
  // least doubling, as the lists grow anyway): a hull gathered from several entries grows once.
  void RoomFor(u32 morePoints, u32 moreEntries);
  // The same for a bare point set (its box is the points' own).
  void AddPoints(const btVector3* points, u32 count, const btTransform& transform, u32 partId, f32 mass);
  // Null without points.
  btConvexHullShape* BuildShape();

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
  // Onto the kept list (its lock held): ahead of the rest when it has the room KeepRoom asked for.
  static void Keep(ConvexHullData* hull);
  void AddBox(const btVector3& a, const btVector3& b, const btTransform& transform, u32 partId, f32 entryMass);
};
