// Whether one entity can see another, answered as obstruction bits so that each caller decides which
// kinds of obstruction matter (most treat the target as visible when the answer & 0xF1 is 0), and kept
// per unordered pair of entities for a caller-given age because several systems ask about the same
// pairs in the same frames. One cache per game logic; main thread only (the statistics counters are
// atomic).
//
// The cache owns the decisions (key order, freshness, categories, friendship); what it asks of the
// world (who an entity is, and the sight ray with the hits the ray filter keeps) comes through
// `VisibilityWorld`, filled by the game logic over the entity tables and the physics world.
//
// Unlike a cache that refuses new pairs once full (so that dead pairs would fill it for good and every
// later request would cast a ray), a full cache makes room: first by dropping the entries of entities
// that are gone or removed, else the entry answered longest ago.
#pragma once
#include <array>

#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;
class PhysicsWorld;
class RelationshipTable;

enum VisibilityFlags : u32 {
  VisibilityClear = 0,
  VisibilityBlocked = 1u << 0,
  VisibilityConcealed = 1u << 1,
  VisibilityBlockedByAlly = 1u << 2,
  VisibilityBlockedBySourceNonFriend = 1u << 3,
  VisibilityBlockedByTargetNonFriend = 1u << 4,
};

// What the cache needs to know of one entity.
struct SightSubject {
  bool removed = false;
  u32 layerMask = 0;
  Vec3 sightPoint;
  // Only game entities have a relationship group; anything else is nobody's friend.
  bool hasRelationship = false;
  i32 relationshipGroup = 0;
};

// One object the sight ray met and the ray filter kept.
struct SightHit {
  EntityHandle entity = kNoEntityHandle;  // kNoEntityHandle: world geometry (for a compound: its owner)
  u32 category = 0;                       // index of the lowest set collision-flag bit
};

class VisibilityWorld {
 public:
  static constexpr u32 kMaxHits = 16;
  // False when the handle names no living entity.
  virtual bool Describe(EntityHandle entity, SightSubject& out) = 0;
  // Casts from `from` to `to` through the physics world: objects whose layer mask overlaps `layerMask`,
  // of the blocking or examined categories, not switched off and not ignored by the ray filter for
  // this viewer and target. Writes at most kMaxHits hits, the closest first; returns their count.
  virtual u32 CastSightRay(EntityHandle viewer, EntityHandle target, const Vec3& from, const Vec3& to, u32 layerMask,
                           SightHit* hits) = 0;

 protected:
  ~VisibilityWorld() = default;
};

class VisibilityCache {
 public:
  static constexpr u32 kCapacity = 1024;

  struct Entry {
    EntityHandle low = kNoEntityHandle;
    EntityHandle high = kNoEntityHandle;
    u32 flags = VisibilityBlocked;  // bits 3 and 4 as seen from `low`
    f64 time = 0.0;
  };

  // Null relationships: the installed table at the time of asking.
  VisibilityCache(VisibilityWorld& world, const RelationshipTable* relationships)
      : m_world(world), m_relationships(relationships) {}

  // The obstruction bits of the line from viewer to target, from an entry no older than maxAge seconds
  // at game time `now`, else computed (one ray at most) and stored.
  u32 CheckVisible(EntityHandle viewer, EntityHandle target, f32 maxAge, f64 now);
  // The stored obstruction bits of the line from viewer to target when an entry no older than maxAge
  // seconds holds them; false (and no ray) otherwise.
  bool FreshAnswer(EntityHandle viewer, EntityHandle target, f32 maxAge, f64 now, u32& flags) const;
  // Index of the pair's entry, or -1.
  i32 Find(EntityHandle a, EntityHandle b) const;
  // Index of the pair's entry, made (flags Blocked, time now) when absent; a full cache makes room
  // first. -1 only for a pair naming no entity.
  i32 Insert(EntityHandle a, EntityHandle b, f64 now);
  // Drops every entry of the entity, keeping the order of the rest.
  void Purge(EntityHandle entity);

  u32 Size() const { return m_count; }
  const Entry& At(u32 index) const { return m_entries[index]; }

 private:
  u32 Compute(EntityHandle viewer, EntityHandle target, const SightSubject& v, const SightSubject& t);
  bool AreFriends(const SightSubject& a, const SightSubject& b) const;
  u32 LowerBound(EntityHandle low, EntityHandle high) const;
  void MakeRoom();
  template <typename Drop>
  u32 RemoveWhere(Drop drop);

  VisibilityWorld& m_world;
  const RelationshipTable* m_relationships;
  std::array<Entry, kCapacity> m_entries{};
  u32 m_count = 0;
};

// The world as the game logic holds it: entities through the handle table (sight point: the centre of
// the entity's bounds; game entities carry a relationship group) and the sight ray through the level's
// physics world, each body standing for its owner.
class EntitySightWorld final : public VisibilityWorld {
 public:
  // Collision groups a sight ray looks at: 0-3 and 14 block outright, 8, 13 and 16 per entity.
  static constexpr u32 kSightGroups = 0x400Fu | 0x12100u;

  // Without a physics world every sight ray is clear.
  explicit EntitySightWorld(const PhysicsWorld* physics) : m_physics(physics) {}
  void SetPhysics(const PhysicsWorld* physics) { m_physics = physics; }

  bool Describe(EntityHandle entity, SightSubject& out) override;
  u32 CastSightRay(EntityHandle viewer, EntityHandle target, const Vec3& from, const Vec3& to, u32 layerMask,
                   SightHit* hits) override;

  // True when a hit on `hit` does not count for the line from viewer to target: entities that do not
  // block sight, the two ends themselves, breakables, a car carrying either end or carried by it, and
  // anything carried by either end. World geometry (null) always counts.
  static bool RayFilter(const EngineEntity* viewer, const EngineEntity* target, const EngineEntity* hit);
  // Set by the car classes when they register: whether an entity is a car.
  static bool (*s_isCar)(const EngineEntity* entity);

 private:
  const PhysicsWorld* m_physics;
};
