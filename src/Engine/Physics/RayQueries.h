// Ray queries of a level: is the segment between two points blocked, and by what. Each query looks
// into the level's PhysicsWorld and, when the collision mask has bit 29, into its hit-collision world;
// counts its calls in the "Trace helpers" statistics group; and draws the segment while
// `Game.VisualizeTraceLines` is set.
//
// Any thread, while no step of the PhysicsWorld runs. The closest and any forms allocate nothing.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Physics/PhysicsQueries.h"

class EngineEntity;
class PhysicsWorld;
class StatGroup;
struct RigidObject;

struct alignas(16) TraceHit {
  EngineEntity* owner = nullptr;  // null: no hit
  RigidObject* body = nullptr;
  void* hitObject = nullptr;  // the hit-world object
  const btCollisionShape* shape = nullptr;
  u32 objectFlags = 0;
  i32 materialIndex = -1;
  f32 distance = 0.0f;
  f32 fraction = 1.0f;
  Vec3 point;
  Vec3 normal;
};

// Decides which candidates a query leaves out (true skips).
class TraceFilter {
 public:
  virtual bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32 flags) = 0;

 protected:
  ~TraceFilter() = default;
};

// The level's hit-collision world as the ray queries use it (the hit-box world implements it).
class HitWorldRays {
 public:
  // The closest hit's object, or null; `hitOut` is written only on a hit.
  virtual void* RayTestClosest(QueryHit* hitOut, const Vec3& from, const Vec3& to, u32 layerMask,
                               QueryIgnoreFilter* ignore) = 0;
  virtual void RayTestAll(const Vec3& from, const Vec3& to, u32 layerMask, QueryIgnoreFilter* ignore,
                          QueryHitVisitor& visitor) = 0;
  virtual bool RayTestAny(const Vec3& from, const Vec3& to, u32 layerMask) = 0;
  // Every hit of `shape` swept over `displacement`.
  virtual void SweepAll(const QueryShape& shape, const Vec3& displacement, u32 layerMask, QueryIgnoreFilter* ignore,
                        QueryHitVisitor& visitor) = 0;
  // The owner rule of a hit-world object and its flags.
  virtual EngineEntity* OwnerOf(void* object) = 0;
  virtual u32 FlagsOf(void* object) = 0;
  // Hit-owner resolution: the part entity and value that the owner's hit boxes name for `shape`, else
  // the object's owner and flags.
  virtual void ResolveHitOwner(void* object, const btCollisionShape* shape, EngineEntity*& entity, u32& value) = 0;

 protected:
  ~HitWorldRays() = default;
};

// Where visualised rays go (the scene's debug-shape queue); safe from any thread.
class TraceLineSink {
 public:
  virtual void AddLine(const Vec3& from, const Vec3& to, u32 argb) = 0;

 protected:
  ~TraceLineSink() = default;
};

// The physics side of a loaded level's entity world: what the queries use (its own name, so it never
// meets the engine's entity world in one program). The PhysicsWorld's user pointer is this record.
struct PhysicsQueryWorld {
  PhysicsWorld* physicsWorld = nullptr;
  HitWorldRays* hitWorld = nullptr;
  EngineEntity* sceneCollisionEntity = nullptr;  // owner of objects with secondary flag 0x10
  TraceLineSink* debugLines = nullptr;

  // The closest hit in both worlds; always writes a complete result. No counting, no drawing.
  void RayCastClosest(const Vec3& start, const Vec3& end, TraceHit& out, TraceFilter* filter, u32 collisionMask,
                      u32 layerMask);
};

constexpr u32 kSecondarySceneOwner = 0x10;
constexpr u32 kTraceColourHit = 0xFFFF5555u;
constexpr u32 kTraceColourMiss = 0xFFFF0000u;
// Longest piece count of a stepped ray: a longer segment gets longer pieces.
constexpr u32 kMaxTracePieces = 1024;

// A query layer filter pair over a TraceFilter: the body face skips objects whose secondary flags meet
// the skip mask, then asks the filter; the hit-box face ignores every hit-world object.
class BodyOnlyIgnoreFilter final : public QueryIgnoreFilter {
 public:
  BodyOnlyIgnoreFilter(u32 skipMask, TraceFilter* filter) : m_skipMask(skipMask), m_filter(filter) {}
  bool Ignore(void* object) override;
  QueryIgnoreFilter& HitBoxFace() { return m_hitBoxFace; }

 private:
  struct IgnoreAll final : QueryIgnoreFilter {
    bool Ignore(void*) override { return true; }
  };
  u32 m_skipMask;
  TraceFilter* m_filter;
  IgnoreAll m_hitBoxFace;
};

// A ray filter of weapons and effects: only entities with the top bit of their flags byte set stop the
// ray, never the filter's own entity; a candidate without an entity is kept. The entity layer, which
// owns the byte, gives its reader.
class OwnEntityFlagFilter final : public TraceFilter {
 public:
  using FlagsReader = u8 (*)(const EngineEntity* entity);
  OwnEntityFlagFilter(EngineEntity* own, FlagsReader flagsOf) : m_own(own), m_flagsOf(flagsOf) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32 flags) override;

 private:
  EngineEntity* m_own;
  FlagsReader m_flagsOf;
};

namespace Physics {
// The owner of a PhysicsWorld object by the owner rule.
EngineEntity* OwnerOfBody(const RigidObject* object);
void TraceLine(TraceHit& out, PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, TraceFilter* filter,
               u32 collisionMask, u32 layerMask);
// The segment tested in pieces of `stepLength` (held to [1, 10000]; at most kMaxTracePieces pieces);
// distance and fraction of the result refer to the whole segment.
void TraceLineStepped(TraceHit& out, PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, TraceFilter* filter,
                      u32 collisionMask, u32 layerMask, f32 stepLength);
bool TraceLineAny(PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, TraceFilter* filter, u32 collisionMask,
                  u32 layerMask);
// The "Trace helpers" group (made by Physics::Init); the counters publish calls per frame.
StatGroup* TraceStats();
void InitTraceStats();
}  // namespace Physics
